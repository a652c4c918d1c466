// "ディレクトリ同期" from the console's menu, offscreen, against a real collection server and a
// CSV directory: the last run and the users who print with no section, the preview, the sync and
// the question past the share limit.

#include "DirectoryData.h"
#include "MainteFixture.h"
#include "shared/gui/MessageBox.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace qmk;
using namespace qmk::console;
using namespace Qt::StringLiterals;

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Opens the dialog from the menu and runs check in it; the dialog is closed afterwards.
void inDialog(MainteFixture& f, const std::function<void(QDialog&)>& check)
{
    bool ran = false;
    inNextModal([&] {
        auto* dlg = f.form->findChild<QDialog*>(u"dlgDirSync"_s);
        ASSERT_NE(dlg, nullptr);
        ran = true;
        check(*dlg);
        dlg->reject();
    });
    f.form->findChild<QAction*>(u"MainteDirSyncItem"_s)->trigger();
    EXPECT_TRUE(ran);
}

template <typename W> W* control(QDialog& dlg, const char* name)
{
    W* w = dlg.findChild<W*>(QLatin1String(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

TEST(DirSyncDialog, PreviewThenSyncAndTheQuestionPastTheShare)
{
    MainteFixture f;
    f.server.sendAgent(
        test::agentFrame("202601051030000000", 3, 3, 3, u"P1"_s, u"carol"_s, u"pc"_s));
    ASSERT_TRUE(f.server.waitForRows(1));
    const QString csv = f.env.path(u"users.csv"_s);
    test::DirectoryData data = test::DirectoryData::office(9);
    writeFile(csv, data.csv());
    const TdmRegistryCtl reg;
    reg.write(settings::DirSyncSource, u"csv"_s);
    reg.write(settings::DirSyncCsvFile, csv);

    inDialog(f, [&](QDialog& dlg) {
        EXPECT_EQ(control<QLabel>(dlg, "lblLastRun")->text(),
                  u"前回の同期: まだ同期していません"_s);
        EXPECT_EQ(listTexts(control<QListWidget>(dlg, "lbUnsectioned")),
                  QStringList{u"carol (carol): 3 枚、最後は 2026-01"_s});
        auto* sync = control<QPushButton>(dlg, "btnSync");
        EXPECT_FALSE(sync->isEnabled());
        control<QPushButton>(dlg, "btnPreview")->click();
        const QString changes = control<QPlainTextEdit>(dlg, "memChanges")->toPlainText();
        EXPECT_TRUE(changes.contains(u"new user user002: Sales East Retail"_s))
            << changes.toStdString();
        EXPECT_EQ(f.data.rows(u"SELECT COUNT(*) FROM tblSectionInfo"_s), QStringList{u"0"_s});
        ASSERT_TRUE(sync->isEnabled());
        sync->click();
        const auto shown = MessageBox::takeShown();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown[0].text.startsWith(u"同期しました。"_s)) << shown[0].text.toStdString();
        EXPECT_TRUE(control<QLabel>(dlg, "lblLastRun")->text().contains(u"完了"_s));
        EXPECT_FALSE(sync->isEnabled());
    });
    EXPECT_EQ(f.data.rows(u"SELECT COUNT(*) FROM tblSectionInfo"_s), QStringList{u"10"_s});
    EXPECT_TRUE(f.serverWrites()); // the lock was given back

    // Everyone elsewhere: past the share, the sync asks; Cancel writes nothing.
    for (test::DirectoryPerson& p : data.people) {
        p.path = {u"Elsewhere"_s};
    }
    writeFile(csv, data.csv());
    const QStringList before = f.data.rows(u"SELECT * FROM tblUserInfo"_s);
    inDialog(f, [&](QDialog& dlg) {
        control<QPushButton>(dlg, "btnPreview")->click();
        MessageBox::setNextAnswer(QMessageBox::Cancel);
        control<QPushButton>(dlg, "btnSync")->click();
        const auto shown = MessageBox::takeShown();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown[0].text.contains(u"上限 (10 %) を超えます"_s))
            << shown[0].text.toStdString();
    });
    EXPECT_EQ(f.data.rows(u"SELECT * FROM tblUserInfo"_s), before);
}

} // namespace
