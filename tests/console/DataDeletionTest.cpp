// The print data deletion form, the about box and the three menu items that open them, driven
// offscreen against a fixture database with a real collection server for the console lock.

#include "console/core/DataDeletion.h"
#include "MainteFixture.h"
#include "console/gui/TAboutBox.h"
#include "console/gui/TfrmDelete.h"
#include "console/gui/TfrmPrinterSet.h"
#include "shared/Version.h"

using namespace qmk;
using namespace qmk::console;
using namespace Qt::StringLiterals;
using qmk::test::control;

namespace {

// Has no ORDER BY: the results are compared as sorted lists, which is what rowsOf gives by
// default.
const QString kStamps = u"SELECT dbDateTime FROM tblPrintingData"_s;
// The month totals' delete trigger as the engine holds it: its text, or its name and whether it
// is enabled.
QString triggerQuery(Engine engine)
{
    // PostgreSQL folds unquoted names to lower case, hence the lower-case name there, while
    // sqlite_master keeps the name as it was written.
    return engine == Engine::SQLite
               ? u"SELECT sql FROM sqlite_master WHERE name = 'trgPrintingDataTotalsDelete'"_s
               : u"SELECT tgname, tgenabled FROM pg_trigger"
                 " WHERE tgname = 'trgprintingdatatotalsdelete'"_s;
}

// The cases that change the print data, on either engine.
class TfrmDeleteOn : public ::testing::TestWithParam<Engine> {};

// Records on both sides of the month ends that matter, one stamp of another form (u"2009-01"_s,
// counted in January 2009 but sorting before its first instant), over two users and printers.
const QStringList kRecords{
    u"2008-11-15T08:00:00.000"_s, u"2008-12-31T23:59:59.999"_s, u"2009-01"_s,
    u"2009-01-01T00:00:00.000"_s, u"2009-03-31T23:59:59.999"_s, u"2009-04-01T00:00:00.000"_s,
    u"2026-01-05T10:00:00.000"_s};

// Replaces the print data with the seven records of kRecords. Users 1 and 2 alternate and printers
// 1 to 3 take turns, while pages and sides grow with the index: record 4 is user 1, printer 2,
// "PC0", 6 pages, 5 sides, 1 sheet. A total that loses or keeps the wrong record therefore shows.
void addRecords(const test::ConsoleDb& data)
{
    data.exec(QStringLiteral("DELETE FROM tblPrintingData"));
    for (qsizetype i = 0; i < kRecords.size(); ++i) {
        data.addRecord(int(i % 2) + 1, int(i % 3) + 1, QStringLiteral("PC%1").arg(i % 2),
                       int(i) + 2, int(i) + 1, 1, kRecords[i]);
    }
}

void chooseMonth(TfrmDelete& form, int year, int month)
{
    control<QRadioButton>(form, "RadioButton2")->click();
    control<UpDown>(form, "UpDown1")->setPosition(year);
    form.UpDown1Click();
    control<UpDown>(form, "UpDown2")->setPosition(month);
    form.UpDown2Click();
}

TEST(DataDeletion, CutoffIsTheFirstInstantOfTheNextMonth)
{
    EXPECT_EQ(deletionCutoff(2008, 12), QDateTime(QDate(2009, 1, 1), QTime(0, 0)));
    EXPECT_EQ(deletionCutoff(2009, 3), QDateTime(QDate(2009, 4, 1), QTime(0, 0)));
    EXPECT_EQ(deletionQuestion(std::nullopt), u"全てのプリントデータを削除します。"_s);
    EXPECT_EQ(deletionCountText({5, 7}), u"全 7 件のうち 5 件 (71 %) が削除されます。"_s);
    EXPECT_EQ(deletionCountText({0, 0}), u"全 0 件のうち 0 件 (0 %) が削除されます。"_s);
    EXPECT_EQ(deletionQuestion(std::pair(2009, 3)),
              u"2009年3月以前のプリントデータを削除します。"_s);
}

TEST_P(TfrmDeleteOn, DeletesUpToTheChosenMonthOrAllAndKeepsTheTotalsExact)
{
    MainteFixture f(GetParam());
    TfrmDelete& form = *f.form->deleteForm();
    const QString kTrigger = triggerQuery(GetParam());
    const QString trigger = f.data.rows(kTrigger).value(0);
    ASSERT_FALSE(trigger.isEmpty());
    const struct {
        int year; // 0: all data
        int month;
        QString question;
        QStringList kept;
    } cases[] = {
        {2008,
         12,
         u"2008年12月以前のプリントデータを削除します。"_s,
         {u"2009-01-01T00:00:00.000"_s, u"2009-03-31T23:59:59.999"_s, u"2009-04-01T00:00:00.000"_s,
          u"2026-01-05T10:00:00.000"_s}},
        {2009,
         3,
         u"2009年3月以前のプリントデータを削除します。"_s,
         {u"2009-04-01T00:00:00.000"_s, u"2026-01-05T10:00:00.000"_s}},
        {2008, 10, u"2008年10月以前のプリントデータを削除します。"_s, kRecords},
        {0, 0, u"全てのプリントデータを削除します。"_s, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.question.toStdString());
        addRecords(f.data);
        ASSERT_TRUE(f.data.totalsMismatches().isEmpty());
        form.show();
        if (c.year == 0) {
            control<QRadioButton>(form, "RadioButton1")->click();
        } else {
            chooseMonth(form, c.year, c.month);
        }
        MessageBox::setNextAnswer(QMessageBox::Ok);
        form.Button1Click();
        const auto shown = MessageBox::takeShown();
        ASSERT_EQ(shown.size(), 2);
        EXPECT_EQ(shown[0].caption, u"削除"_s);
        // How many records go, of how many, before the question.
        const qint64 gone = kRecords.size() - c.kept.size();
        EXPECT_EQ(shown[0].text, deletionCountText({gone, kRecords.size()}) + u'\n' + c.question);
        // Then how many records went.
        EXPECT_EQ(shown[1].icon, QMessageBox::Information);
        EXPECT_EQ(shown[1].text, deletionDoneText(kRecords.size() - c.kept.size()));
        EXPECT_FALSE(form.isVisible());
        QStringList kept = c.kept;
        kept.sort();
        EXPECT_EQ(f.data.rows(kStamps), kept);
        EXPECT_EQ(f.data.totalsMismatches(), QStringList());
        // The delete trigger is back as it was, and keeps the totals as rows go.
        EXPECT_EQ(f.data.rows(kTrigger), QStringList({trigger}));
        f.data.exec(QStringLiteral("DELETE FROM tblPrintingData WHERE dbDateTime >= '2026'"));
        EXPECT_EQ(f.data.totalsMismatches(), QStringList());
    }
    EXPECT_TRUE(f.serverWrites());
}

TEST_P(TfrmDeleteOn, CancelLockRefusedOrAnErrorDeleteNothingAndKeepTheFormOpen)
{
    MainteFixture f(GetParam());
    TfrmDelete& form = *f.form->deleteForm();
    addRecords(f.data);
    form.show();
    chooseMonth(form, 2009, 3);

    MessageBox::setNextAnswer(QMessageBox::Cancel);
    form.Button1Click();
    EXPECT_EQ(MessageBox::takeShown().size(), 1);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(f.data.rows(kStamps).size(), kRecords.size());

    // A database error: shown, nothing deleted, and the lock given back.
    f.data.exec(
        test::dropTrigger(GetParam(), u"trgPrintingDataTotalsDelete"_s, u"tblPrintingData"_s));
    MessageBox::setNextAnswer(QMessageBox::Ok);
    form.Button1Click();
    auto shown = MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[1].icon, QMessageBox::Critical);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(f.data.rows(kStamps).size(), kRecords.size());
    EXPECT_TRUE(f.serverWrites());

    ASSERT_EQ(f.server.stop(), 0);
    MessageBox::setNextAnswer(QMessageBox::Ok);
    form.Button1Click();
    EXPECT_EQ(MessageBox::takeShown().size(), 0); // the count not read: nothing asked
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(f.data.rows(kStamps).size(), kRecords.size() + 1);
}

TEST(TfrmDelete, StartsAtTheMonthAYearAgoAndKeepsTheChoiceBetweenOpenings)
{
    MainteFixture f; // today is 20 January 2026
    TfrmDelete& form = *f.form->deleteForm();
    EXPECT_EQ(form.windowTitle(), u"データ削除"_s);
    auto* RadioButton1 = control<QRadioButton>(form, "RadioButton1");
    EXPECT_FALSE(RadioButton1->isChecked());
    auto* RadioButton2 = control<QRadioButton>(form, "RadioButton2");
    EXPECT_TRUE(RadioButton2->isChecked());
    EXPECT_EQ(RadioButton1->text(), u"すべてのデータを削除する"_s);
    EXPECT_EQ(RadioButton2->text(), u"指定月以前のデータを削除する"_s);
    auto* Label1 = control<QLabel>(form, "Label1");
    EXPECT_EQ(Label1->text(), u"2025年"_s);
    auto* Label2 = control<QLabel>(form, "Label2");
    EXPECT_EQ(Label2->text(), u" 1月"_s);
    auto* UpDown1 = control<UpDown>(form, "UpDown1");
    auto* UpDown2 = control<UpDown>(form, "UpDown2");
    for (QWidget* w : std::initializer_list<QWidget*>{Label1, UpDown1, Label2, UpDown2}) {
        EXPECT_TRUE(w->isEnabled());
    }

    // The up-downs stop at their ends.
    const struct {
        UpDown* upDown;
        QLabel* label;
        int start;
        UpDown::Button button;
        QString shows;
    } ends[] = {
        {UpDown1, Label1, 2200, UpDown::Button::Up, u"2200年"_s},
        {UpDown1, Label1, 1900, UpDown::Button::Down, u"1900年"_s},
        {UpDown2, Label2, 12, UpDown::Button::Up, u"12月"_s},
        {UpDown2, Label2, 1, UpDown::Button::Down, u" 1月"_s},
    };
    for (const auto& e : ends) {
        e.upDown->setPosition(e.start);
        e.upDown->click(e.button);
        EXPECT_EQ(e.upDown->position(), e.start);
        EXPECT_EQ(e.label->text(), e.shows);
    }

    form.show();
    chooseMonth(form, 2009, 3);
    EXPECT_TRUE(UpDown1->isEnabled());
    EXPECT_EQ(Label2->text(), u" 3月"_s);
    control<QPushButton>(form, "Button2")->click(); // CANCEL
    EXPECT_FALSE(form.isVisible());
    form.show();
    EXPECT_TRUE(RadioButton2->isChecked());
    EXPECT_TRUE(Label2->isEnabled());
    EXPECT_EQ(Label1->text(), u"2009年"_s);
    EXPECT_EQ(UpDown2->position(), 3);
    RadioButton1->click();
    EXPECT_FALSE(UpDown2->isEnabled());
    EXPECT_TRUE(MessageBox::takeShown().isEmpty());
}

TEST(TMainFormMainte, MenuItemsOpenTheDialogsModally)
{
    MainteFixture f;
    f.data.addPrinter(1, QStringLiteral("P1"), 0, 1, QStringLiteral("Office"));
    TMainForm& main = *f.form;

    QStringList groups;
    inNextModal([&] {
        groups = itemsOf(control<QComboBox>(*main.printerSetForm(), "ComboBox1"));
        control<QPushButton>(*main.printerSetForm(), "Button2")->click();
    });
    main.findChild<QAction*>(QStringLiteral("MaintePrinterName"))->trigger();
    EXPECT_EQ(groups, QStringList({u"Office"_s}));
    EXPECT_FALSE(main.printerSetForm()->isVisible());

    bool shown = false;
    inNextModal([&] {
        shown = main.deleteForm()->isVisible() && main.deleteForm()->isModal();
        control<QPushButton>(*main.deleteForm(), "Button2")->click();
    });
    main.findChild<QAction*>(QStringLiteral("MainteDelete"))->trigger();
    EXPECT_TRUE(shown);

    QStringList texts;
    inNextModal([&] {
        const TAboutBox& box = *main.aboutBox();
        texts = {box.windowTitle(), control<QLabel>(box, "Comments")->text(),
                 control<QLabel>(box, "ProductName")->text(),
                 control<QLabel>(box, "Version")->text(),
                 control<QLabel>(box, "lblVersion")->text()};
        control<QPushButton>(*main.aboutBox(), "OKButton")->click();
    });
    main.findChild<QAction*>(QStringLiteral("HelpAboutItem"))->trigger();
    EXPECT_EQ(texts, QStringList({u"バージョン情報"_s, u"Quillmark"_s, u"qmkConsole"_s,
                                  u"version"_s, test::projectVersion()}));
    EXPECT_FALSE(main.aboutBox()->isVisible());
    EXPECT_NE(test::projectVersion(), u"(未定義)"_s);
    EXPECT_EQ(versionText(QString()), u"(未定義)"_s); // what a build without a version shows
    EXPECT_TRUE(MessageBox::takeShown().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(, TfrmDeleteOn, test::kEngines, test::engineName);

} // namespace
