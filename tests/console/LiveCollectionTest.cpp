// The console while the collection server keeps storing records: a job list longer than a page
// is shown, the server stores, and every maintenance write still goes through; the WAL file stays
// bounded while a view stays shown over thousands of commits.

#include "MainteFixture.h"
#include "console/gui/TdlgSection.h"
#include "console/gui/TdlgSectionMember.h"
#include "console/gui/TfrmDelete.h"
#include "console/gui/TfrmPrinterSet.h"
#include "console/gui/UsageTab.h"

#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>

using namespace qmk;
using namespace qmk::console;
using namespace Qt::StringLiterals;
using qmk::test::control;

namespace {

// count records of user 1 on printer 1, one a minute back from 2026-01-19 12:00, in one statement.
void addJobs(const test::ConsoleDb& data, int count)
{
    data.exec(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1)"
              " INSERT INTO tblPrintingData (UserID, PrinterID, ComputerName, DocumentPages,"
              " SidesOfPaper, SheetsOfPaper, dbDateTime)"
              " SELECT 1, 1, 'PC', 2, 2, 1,"
              " strftime('%Y-%m-%dT%H:%M:%f', '2026-01-19 12:00:00', '-' || i || ' minutes')"
              " FROM n"_s.arg(count));
}

// A fixture with users, printers and sections, and the job list shown with more rows than a page.
struct LiveFixture : MainteFixture {
    LiveFixture()
    {
        data.addSectionTree();
        data.addUser(1, u"alice"_s, 1);
        data.addUser(2, u"bob"_s, 0);
        data.addPrinter(1, u"P1"_s, 0, 0, u"P1"_s);
        data.addPrinter(2, u"P2"_s, 0, 0, u"P2"_s);
        addJobs(data, 700);
        control<QTabWidget>(*form, "PageControl1")->setCurrentIndex(TMainForm::TabRecive);
        form->show();
    }

    UsageModel& jobs() { return control<UsageGrid>(*form, "dbgReciveData")->model(); }
};

TEST(LiveCollection, MaintenanceWritesSucceedWhileALongJobListIsShown)
{
    LiveFixture f;
    const int firstPage = f.jobs().rowCount();
    ASSERT_GT(firstPage, 0);
    ASSERT_LT(firstPage, 700);
    ASSERT_TRUE(f.jobs().canFetchMore());
    ASSERT_TRUE(f.serverWrites());

    // 部署設定: the sections written, then the roll-up.
    QTimer::singleShot(0, f.form.get(), [&] {
        auto* dlg = f.form->findChild<TdlgSection*>();
        ASSERT_NE(dlg, nullptr);
        control<SectionTreeView>(*dlg, "tvwSection")->select(dlg->sections().find(3));
        control<QPushButton>(*dlg, "btnDeleteSection")->click();
        control<QPushButton>(*dlg, "OKBtn")->click();
    });
    f.form->MainteSection();
    EXPECT_TRUE(MessageBox::takeShown().isEmpty());
    EXPECT_EQ(f.data.rows(u"SELECT SectionID FROM tblSectionInfo WHERE ParentSectionID >= 0"_s),
              QStringList({u"1"_s, u"2"_s}));
    EXPECT_EQ(f.data.rows(u"SELECT TargetLevelName FROM tblUserInfo WHERE UserID = 1"_s),
              QStringList{u"A"_s});
    ASSERT_TRUE(f.serverWrites());

    // 部員登録: bob joins the first section.
    QTimer::singleShot(0, f.form.get(), [&] {
        auto* dlg = f.form->findChild<TdlgSectionMember*>();
        ASSERT_NE(dlg, nullptr);
        control<SectionTreeView>(*dlg, "tvwSection")->select(dlg->sections().find(1));
        const auto bob =
            control<QListWidget>(*dlg, "lbMemberFrom")->findItems(u"bob"_s, Qt::MatchExactly);
        ASSERT_FALSE(bob.isEmpty());
        control<QListWidget>(*dlg, "lbMemberFrom")->setCurrentItem(bob.first());
        control<QPushButton>(*dlg, "Button1")->click();
        control<QPushButton>(*dlg, "Button3")->click();
        control<QPushButton>(*dlg, "Button4")->click();
    });
    f.form->MenteSectionMember();
    EXPECT_TRUE(MessageBox::takeShown().isEmpty());
    EXPECT_EQ(f.data.rows(u"SELECT SectionID FROM tblUserInfo WHERE UserName = 'bob'"_s),
              QStringList{u"1"_s});
    ASSERT_TRUE(f.serverWrites());

    // The printer groups: P2 becomes a group of its own.
    TfrmPrinterSet& printers = *f.form->printerSetForm();
    printers.show();
    const auto p2 =
        control<QListWidget>(printers, "ListBox2")->findItems(u"P2"_s, Qt::MatchExactly);
    ASSERT_FALSE(p2.isEmpty());
    control<QListWidget>(printers, "ListBox2")->setCurrentItem(p2.first());
    printers.Button6Click();
    printers.close();
    EXPECT_TRUE(MessageBox::takeShown().isEmpty());
    EXPECT_EQ(f.data.rows(u"SELECT GroupPrinterID FROM tblPrintingMachineInfo"
                          " WHERE PrinterName = 'P2'"_s),
              QStringList{u"2"_s});
    ASSERT_TRUE(f.serverWrites());

    // The next page comes under a lock of its own, and the server still stores after it.
    f.jobs().fetchMore();
    EXPECT_GT(f.jobs().rowCount(), firstPage);
    ASSERT_TRUE(f.serverWrites());

    // データの削除: everything.
    TfrmDelete& deletion = *f.form->deleteForm();
    deletion.show();
    control<QRadioButton>(deletion, "RadioButton1")->click();
    MessageBox::setNextAnswer(QMessageBox::Ok);
    deletion.Button1Click();
    const auto shown = MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 2); // the question, then how many went
    EXPECT_EQ(shown[0].icon, QMessageBox::Question);
    EXPECT_EQ(shown[1].icon, QMessageBox::Information);
    EXPECT_EQ(f.server.scalar(u"SELECT count(*) FROM tblPrintingData"_s), 0);
}

// Ctrl+End reads the rest of the list page by page: every record once, newest first.
TEST(LiveCollection, CtrlEndReadsEveryPageInOrder)
{
    LiveFixture f;
    auto* dbgReciveData = control<UsageGrid>(*f.form, "dbgReciveData");
    dbgReciveData->setCurrentIndex(f.jobs().index(0, 0));
    QKeyEvent press(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
    QApplication::sendEvent(dbgReciveData, &press);
    ASSERT_EQ(f.jobs().rowCount(), 700);
    EXPECT_FALSE(f.jobs().canFetchMore());
    for (int row = 1; row < f.jobs().rowCount(); ++row) {
        ASSERT_GT(f.jobs().index(row - 1, 7).data(Qt::EditRole).toString(),
                  f.jobs().index(row, 7).data(Qt::EditRole).toString())
            << row;
    }
    EXPECT_EQ(dbgReciveData->currentIndex().row(), 699);
    EXPECT_TRUE(f.serverWrites());
}

// The WAL file of a database the server commits to thousands of times while a view stays shown:
// checkpoints keep it to about the autocheckpoint size.
TEST(LiveCollection, TheWalStaysBoundedWhileAViewIsShown)
{
    LiveFixture f;
    ASSERT_TRUE(f.jobs().canFetchMore());
    const QString wal = f.data.path() + u"-wal"_s;
    // The commits of a writer like the server's, each a transaction of its own.
    test::ConsoleDb writer(f.data.path());
    const int commits = qEnvironmentVariableIntValue("QMK_WAL_COMMITS") > 0
                            ? qEnvironmentVariableIntValue("QMK_WAL_COMMITS")
                            : 5000;
    for (int i = 0; i < commits; ++i) {
        writer.addRecord(2, 2, u"PC2"_s, 1, 1, 1,
                         u"2026-01-19T13:%1:%2.000"_s.arg(i / 60 % 60, 2, 10, QChar(u'0'))
                             .arg(i % 60, 2, 10, QChar(u'0')));
    }
    const qint64 size = QFileInfo(wal).size();
    std::printf("WAL after %d commits with the job list shown: %lld bytes\n", commits,
                static_cast<long long>(size));
    // 1000 pages of 4 KiB, with room for the commit that crosses it.
    EXPECT_LT(size, 8 * 1024 * 1024);
}

} // namespace
