// The printer group form and its rename dialog, driven offscreen against a fixture database with a
// real collection server for the console lock.

#include "MainteFixture.h"
#include "console/gui/TfrmPrinterSet.h"

#include <QSqlQuery>

using namespace qmk;
using namespace qmk::console;
using namespace Qt::StringLiterals;
using qmk::test::control;

namespace {

// Works the printer group window through its handlers and compares the lists, the unsaved state
// and the stored rows after each step. Moves between ListBox1, the shown group, and ListBox2, the
// printers in no group, stay in the window until Button5Click writes them; making, renaming and
// deleting a group write at once. Answers to message boxes are queued before the handler runs, and
// takeShown afterwards gives the boxes that appeared. The last test runs the rename dialog on a
// plain combo box without a database.
const QString kStored = u"SELECT PrinterID, ParentPrinterID, GroupPrinterID, CommonPrinterName"_s
                        u" FROM tblPrintingMachineInfo"_s;

// Office: head P1 with P2, P3; Lab: head P4 with a second printer named P6; P5 and P6 in no group.
void addPrinters(const test::ConsoleDb& data)
{
    // Starts from an empty table, so a test can call this again to undo what an earlier round
    // stored.
    data.exec(QStringLiteral("DELETE FROM tblPrintingMachineInfo"));
    data.addPrinter(1, QStringLiteral("P1"), 0, 1, QStringLiteral("Office"));
    data.addPrinter(2, QStringLiteral("P2"), 1, 1, QStringLiteral("Office"));
    data.addPrinter(3, QStringLiteral("P3"), 1, 1, QStringLiteral("Office"));
    data.addPrinter(4, QStringLiteral("P4"), 0, 4, QStringLiteral("Lab"));
    data.addPrinter(5, QStringLiteral("P5"), 0, 0, QStringLiteral("P5"));
    data.addPrinter(6, QStringLiteral("P6"), 0, 0, QStringLiteral("P6"));
    // The lists hold names, not numbers, so this row and printer 6 look the same to the form. The
    // tests use the pair to show that a write by name reaches both.
    data.addPrinter(7, QStringLiteral("P6"), 4, 4, QStringLiteral("Lab"));
}

// Fields are in the order of kStored. A head has parent 0 and its own number as group, a member
// has the head's number in both, and a printer in no group has 0 in both and its own name as the
// common name.
const QStringList kFixtureRows{u"1|0|1|Office"_s, u"2|1|1|Office"_s, u"3|1|1|Office"_s,
                               u"4|0|4|Lab"_s,    u"5|0|0|P5"_s,     u"6|0|0|P6"_s,
                               u"7|4|4|Lab"_s};

// The match is on the whole text, and the first of several equal names is taken. A failed ASSERT
// leaves only this helper, so the calling test carries on with the selection it had.
void select(QListWidget* list, const QString& text)
{
    const auto found = list->findItems(text, Qt::MatchExactly);
    ASSERT_FALSE(found.isEmpty()) << text.toStdString();
    list->setCurrentItem(found.first());
}

void choose(TfrmPrinterSet& form, int index)
{
    control<QComboBox>(form, "ComboBox1")->setCurrentIndex(index);
    form.ComboBox1Change();
}

bool groupButtons(const TfrmPrinterSet& form)
{
    return control<QPushButton>(form, "Button1")->isEnabled() &&
           control<QPushButton>(form, "Button3")->isEnabled() &&
           control<QPushButton>(form, "Button4")->isEnabled() &&
           control<QPushButton>(form, "Button7")->isEnabled();
}

// Renames through the dialog: the new name typed, the question answered; then the answer to the
// unsaved-moves question, if one is given.
void rename(TfrmPrinterSet& form, const QString& newName, QMessageBox::StandardButton answer,
            QMessageBox::StandardButton then = QMessageBox::NoButton)
{
    inNextModal([&form, newName, answer, then] {
        auto* dialog = control<TOKBottomDlg>(form, "OKBottomDlg");
        control<QLineEdit>(*dialog, "Edit2")->setText(newName);
        MessageBox::setNextAnswer(answer);
        if (then != QMessageBox::NoButton) {
            MessageBox::setNextAnswer(then);
        }
        dialog->OKBtnClick();
    });
    form.Button4Click();
}

TEST(PrinterSet, ShowsTheGroupHeadFirstAndRegistersBothLists)
{
    MainteFixture f;
    addPrinters(f.data);
    TfrmPrinterSet& form = *f.form->printerSetForm();
    form.show();
    EXPECT_EQ(form.windowTitle(), u"プリンタの設定"_s);
    EXPECT_EQ(itemsOf(control<QComboBox>(form, "ComboBox1")), QStringList({u"Office"_s, u"Lab"_s}));
    EXPECT_EQ(control<QComboBox>(form, "ComboBox1")->currentIndex(), 0);
    auto* ListBox1 = control<QListWidget>(form, "ListBox1");
    EXPECT_EQ(itemsOf(ListBox1), QStringList({u"P1"_s, u"P2"_s, u"P3"_s}));
    auto* ListBox2 = control<QListWidget>(form, "ListBox2");
    EXPECT_EQ(itemsOf(ListBox2), QStringList({u"P5"_s, u"P6"_s}));
    EXPECT_TRUE(groupButtons(form));
    auto* Button5 = control<QPushButton>(form, "Button5");
    EXPECT_FALSE(Button5->isEnabled());
    auto* Label4 = control<QLabel>(form, "Label4");
    EXPECT_EQ(Label4->text(), u""_s);

    // The head never moves out; a member does; a printer in no group moves in.
    select(ListBox1, QStringLiteral("P1"));
    form.Button1Click();
    EXPECT_FALSE(form.modified());
    EXPECT_EQ(ListBox1->count(), 3);
    select(ListBox1, QStringLiteral("P2"));
    form.Button1Click();
    select(ListBox2, QStringLiteral("P6"));
    form.Button3Click();
    EXPECT_EQ(itemsOf(ListBox1), QStringList({u"P1"_s, u"P3"_s, u"P6"_s}));
    EXPECT_EQ(itemsOf(ListBox2), QStringList({u"P5"_s, u"P2"_s}));
    EXPECT_TRUE(form.modified());
    EXPECT_EQ(Label4->text(), u"編集中"_s);
    EXPECT_TRUE(Button5->isEnabled());
    EXPECT_EQ(f.data.rows(kStored), kFixtureRows); // nothing written before registering

    form.Button5Click();
    // P2 leaves: 0 / 0 / its own name. Every row named P6 joins, the one from Lab too; the head
    // row stays as it was.
    EXPECT_EQ(f.data.rows(kStored),
              QStringList({u"1|0|1|Office"_s, u"2|0|0|P2"_s, u"3|1|1|Office"_s, u"4|0|4|Lab"_s,
                           u"5|0|0|P5"_s, u"6|1|1|Office"_s, u"7|1|1|Office"_s}));
    EXPECT_FALSE(form.modified());
    EXPECT_EQ(Label4->text(), u""_s);
    EXPECT_FALSE(Button5->isEnabled());
    EXPECT_TRUE(MessageBox::takeShown().isEmpty());
    EXPECT_TRUE(f.serverWrites());
}

TEST(PrinterSet, RenamesAGroupUnlessTheNameIsTaken)
{
    MainteFixture f;
    addPrinters(f.data);
    TfrmPrinterSet& form = *f.form->printerSetForm();
    form.show();
    const struct {
        QString name;
        QMessageBox::StandardButton answer;
        bool refused;
    } cases[] = {
        {u"Lab"_s, QMessageBox::Yes, true}, // another group
        {u"p5"_s, QMessageBox::Yes, true},  // a printer in no group, in another letter case
        {u"Office"_s, QMessageBox::Yes, false},
        {u"Main"_s, QMessageBox::No, false},
    };
    auto* ComboBox1 = control<QComboBox>(form, "ComboBox1");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        rename(form, c.name, c.answer);
        const auto shown = MessageBox::takeShown();
        ASSERT_GE(shown.size(), 1);
        EXPECT_EQ(shown[0].caption, u"確認"_s);
        EXPECT_EQ(shown[0].text,
                  QStringLiteral("<Office>を<%1>に変更します。よろしいですか。").arg(c.name));
        ASSERT_EQ(shown.size(), c.refused ? 2 : 1);
        if (c.refused) {
            EXPECT_EQ(shown[1].caption, u"エラー"_s);
            EXPECT_EQ(shown[1].text, u"同一名のプリンタが既に存在するため変更できません。"_s);
        }
        EXPECT_EQ(itemsOf(ComboBox1), QStringList({u"Office"_s, u"Lab"_s}));
        EXPECT_EQ(ComboBox1->currentIndex(), 0);
        EXPECT_EQ(f.data.rows(kStored), kFixtureRows);
    }

    rename(form, QStringLiteral("Main"), QMessageBox::Yes);
    EXPECT_EQ(MessageBox::takeShown().size(), 1);
    EXPECT_EQ(itemsOf(ComboBox1), QStringList({u"Main"_s, u"Lab"_s}));
    EXPECT_EQ(ComboBox1->currentIndex(), 0);
    EXPECT_EQ(itemsOf(control<QListWidget>(form, "ListBox1")),
              QStringList({u"P1"_s, u"P2"_s, u"P3"_s}));
    EXPECT_EQ(f.data.rows(kStored),
              QStringList({u"1|0|1|Main"_s, u"2|1|1|Main"_s, u"3|1|1|Main"_s, u"4|0|4|Lab"_s,
                           u"5|0|0|P5"_s, u"6|0|0|P6"_s, u"7|4|4|Lab"_s}));
    // Moves made before a rename are registered under the new name.
    select(control<QListWidget>(form, "ListBox1"), QStringLiteral("P3"));
    form.Button1Click();
    // No: keep the moves when the lists would reload.
    rename(form, QStringLiteral("Office"), QMessageBox::Yes, QMessageBox::No);
    EXPECT_EQ(MessageBox::takeShown().size(), 2);
    EXPECT_TRUE(form.modified());
    form.Button5Click();
    // Every name of both lists is written: P6, in no group, takes the row of Lab named so out too.
    EXPECT_EQ(f.data.rows(kStored),
              QStringList({u"1|0|1|Office"_s, u"2|1|1|Office"_s, u"3|0|0|P3"_s, u"4|0|4|Lab"_s,
                           u"5|0|0|P5"_s, u"6|0|0|P6"_s, u"7|0|0|P6"_s}));
}

TEST(PrinterSet, MakesAndDeletesGroupsUntilNoneIsLeft)
{
    MainteFixture f;
    addPrinters(f.data);
    TfrmPrinterSet& form = *f.form->printerSetForm();
    form.show();

    form.Button6Click();
    auto shown = MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].caption, u"注意"_s);
    EXPECT_EQ(shown[0].text,
              u"グループに所属していないプリンタを選択してからボタンを押してください。"_s);

    // A new group is named after its printer, which becomes its head; the other row named P6
    // leaves Lab for it.
    auto* ListBox2 = control<QListWidget>(form, "ListBox2");
    select(ListBox2, QStringLiteral("P6"));
    form.Button6Click();
    auto* ComboBox1 = control<QComboBox>(form, "ComboBox1");
    EXPECT_EQ(itemsOf(ComboBox1), QStringList({u"Office"_s, u"Lab"_s, u"P6"_s}));
    EXPECT_EQ(ComboBox1->currentIndex(), 2);
    EXPECT_EQ(form.shownGroupIndex(), 2);
    auto* ListBox1 = control<QListWidget>(form, "ListBox1");
    EXPECT_EQ(itemsOf(ListBox1), QStringList({u"P6"_s}));
    EXPECT_FALSE(form.modified());
    EXPECT_EQ(f.data.rows(kStored),
              QStringList({u"1|0|1|Office"_s, u"2|1|1|Office"_s, u"3|1|1|Office"_s, u"4|0|4|Lab"_s,
                           u"5|0|0|P5"_s, u"6|0|6|P6"_s, u"7|6|6|P6"_s}));

    // Deleting keeps the index, or takes the last entry when it is past the end.
    choose(form, 1);
    EXPECT_EQ(itemsOf(ListBox1), QStringList({u"P4"_s}));
    form.Button7Click();
    EXPECT_EQ(itemsOf(ComboBox1), QStringList({u"Office"_s, u"P6"_s}));
    EXPECT_EQ(ComboBox1->currentIndex(), 1);
    EXPECT_EQ(itemsOf(ListBox1), QStringList({u"P6"_s, u"P6"_s}));
    form.Button7Click();
    EXPECT_EQ(itemsOf(ComboBox1), QStringList({u"Office"_s}));
    EXPECT_EQ(ComboBox1->currentIndex(), 0);
    EXPECT_TRUE(groupButtons(form));
    form.Button7Click();
    EXPECT_EQ(ComboBox1->count(), 0);
    EXPECT_EQ(ComboBox1->currentText(), u""_s);
    EXPECT_FALSE(control<QPushButton>(form, "Button1")->isEnabled());
    EXPECT_FALSE(control<QPushButton>(form, "Button3")->isEnabled());
    EXPECT_FALSE(control<QPushButton>(form, "Button4")->isEnabled());
    EXPECT_FALSE(control<QPushButton>(form, "Button7")->isEnabled());
    const QStringList noGroups{u"1|0|0|P1"_s, u"2|0|0|P2"_s, u"3|0|0|P3"_s, u"4|0|0|P4"_s,
                               u"5|0|0|P5"_s, u"6|0|0|P6"_s, u"7|0|0|P6"_s};
    EXPECT_EQ(f.data.rows(kStored), noGroups);
    EXPECT_EQ(ListBox1->count(), 0);
    EXPECT_EQ(ListBox2->count(), 7);

    // With no group at all: only a new group, or a move and registering, can act.
    form.hide();
    form.show();
    EXPECT_EQ(ComboBox1->count(), 0);
    EXPECT_EQ(ListBox1->count(), 0);
    EXPECT_EQ(ListBox2->count(), 7);
    EXPECT_FALSE(groupButtons(form));
    EXPECT_TRUE(control<QPushButton>(form, "Button6")->isEnabled());
    select(ListBox2, QStringLiteral("P5"));
    form.Button3Click();
    form.Button5Click(); // no group is shown: nothing is written
    EXPECT_EQ(f.data.rows(kStored), noGroups);
    EXPECT_TRUE(MessageBox::takeShown().isEmpty());
}

TEST(PrinterSet, UnsavedMovesQuestionsAnsweredBothWays)
{
    MainteFixture f;
    TfrmPrinterSet& form = *f.form->printerSetForm();
    const QString drop = QStringLiteral("変更内容が登録されていません。");
    const struct {
        QString name;
        void (TfrmPrinterSet::*handler)();
        QString question;
    } cases[] = {
        {u"select"_s, &TfrmPrinterSet::ComboBox1Change,
         drop + QStringLiteral("変更を無効にてプリンタグループ名を選択しますか。")},
        {u"new group"_s, &TfrmPrinterSet::Button6Click,
         drop + QStringLiteral("変更を無効にて新規クループを作成しますか。")},
        {u"delete"_s, &TfrmPrinterSet::Button7Click,
         drop + QStringLiteral("変更を無効にてクループを削除しますか。")},
        {u"close"_s, &TfrmPrinterSet::Button2Click,
         drop + QStringLiteral("変更を無効にして終了しますか。")},
    };
    auto* ListBox1 = control<QListWidget>(form, "ListBox1");
    auto* ListBox2 = control<QListWidget>(form, "ListBox2");
    auto* ComboBox1 = control<QComboBox>(form, "ComboBox1");
    for (const auto& c : cases) {
        for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
            SCOPED_TRACE(
                (c.name + (answer == QMessageBox::Yes ? u" yes"_s : u" no"_s)).toStdString());
            addPrinters(f.data);
            form.hide();
            form.show();
            select(ListBox1, QStringLiteral("P2"));
            form.Button1Click();
            select(ListBox2,
                   QStringLiteral("P5")); // selected, and moved on u"新規グループ"_s
            if (c.handler != &TfrmPrinterSet::Button2Click) {
                ComboBox1->setCurrentIndex(1); // as the operator picks u"Lab"_s
            }
            MessageBox::setNextAnswer(answer);
            (form.*c.handler)();
            const auto shown = MessageBox::takeShown();
            ASSERT_GE(shown.size(), 1);
            EXPECT_EQ(shown[0].caption, u"確認"_s);
            EXPECT_EQ(shown[0].text, c.question);
            if (answer == QMessageBox::No) {
                EXPECT_EQ(shown.size(), 1);
                EXPECT_TRUE(form.modified());
                EXPECT_EQ(control<QLabel>(form, "Label4")->text(), u"編集中"_s);
                EXPECT_EQ(ComboBox1->currentIndex(), 0);
                EXPECT_EQ(itemsOf(ListBox1), QStringList({u"P1"_s, u"P3"_s}));
                EXPECT_EQ(itemsOf(ListBox2), QStringList({u"P5"_s, u"P6"_s, u"P2"_s}));
                EXPECT_TRUE(form.isVisible());
                EXPECT_EQ(f.data.rows(kStored), kFixtureRows);
                continue;
            }
            EXPECT_FALSE(form.modified());
            EXPECT_EQ(control<QLabel>(form, "Label4")->text(), u""_s);
            EXPECT_FALSE(control<QPushButton>(form, "Button5")->isEnabled());
            if (c.handler == &TfrmPrinterSet::Button2Click) {
                EXPECT_FALSE(form.isVisible());
                EXPECT_EQ(f.data.rows(kStored), kFixtureRows);
            } else if (c.handler == &TfrmPrinterSet::Button7Click) {
                // The moves are dropped and the shown group, Lab, deleted.
                EXPECT_EQ(itemsOf(ComboBox1), QStringList({u"Office"_s}));
                EXPECT_EQ(itemsOf(ListBox1), QStringList({u"P1"_s, u"P2"_s, u"P3"_s}));
                EXPECT_EQ(
                    f.data.rows(kStored),
                    QStringList({u"1|0|1|Office"_s, u"2|1|1|Office"_s, u"3|1|1|Office"_s,
                                 u"4|0|0|P4"_s, u"5|0|0|P5"_s, u"6|0|0|P6"_s, u"7|0|0|P6"_s}));
            } else {
                // The lists are those of the chosen group, reloaded; u"新規グループ"_s then finds
                // no printer selected.
                EXPECT_EQ(itemsOf(ListBox1), QStringList({u"P4"_s, u"P6"_s}));
                EXPECT_EQ(itemsOf(ListBox2), QStringList({u"P5"_s, u"P6"_s}));
                EXPECT_EQ(shown.size(), c.handler == &TfrmPrinterSet::Button6Click ? 2 : 1);
                EXPECT_EQ(f.data.rows(kStored), kFixtureRows);
            }
        }
    }
}

TEST(PrinterSet, LockRefusedWritesNothingAndListsStayWithTheirGroup)
{
    MainteFixture f;
    addPrinters(f.data);
    TfrmPrinterSet& form = *f.form->printerSetForm();
    form.show();
    ASSERT_EQ(f.server.stop(), 0);

    // The lists cannot follow the choice: they keep Office's printers.
    choose(form, 1);
    auto* ComboBox1 = control<QComboBox>(form, "ComboBox1");
    EXPECT_EQ(ComboBox1->currentText(), u"Lab"_s);
    auto* ListBox1 = control<QListWidget>(form, "ListBox1");
    EXPECT_EQ(itemsOf(ListBox1), QStringList({u"P1"_s, u"P2"_s, u"P3"_s}));
    form.Button7Click();
    EXPECT_EQ(itemsOf(ComboBox1), QStringList({u"Office"_s, u"Lab"_s}));
    select(ListBox1, QStringLiteral("P2"));
    form.Button1Click();
    form.Button5Click();
    EXPECT_TRUE(form.modified());
    EXPECT_EQ(f.data.rows(kStored), kFixtureRows);

    // With the lock back, Office's lists are still not written under Lab, nor Lab deleted with
    // Office's printers.
    ASSERT_TRUE(f.server.start());
    form.Button5Click();
    EXPECT_TRUE(form.modified());
    EXPECT_EQ(f.data.rows(kStored), kFixtureRows);
    ComboBox1->setCurrentIndex(0); // back to Office: its lists register
    form.Button5Click();
    EXPECT_FALSE(form.modified());
    EXPECT_EQ(f.data.rows(kStored)[1], u"2|0|0|P2"_s);
    EXPECT_TRUE(MessageBox::takeShown().isEmpty());

    // Showing without the lock: no groups, empty lists.
    ASSERT_EQ(f.server.stop(), 0);
    form.hide();
    form.show();
    EXPECT_EQ(ComboBox1->count(), 0);
    EXPECT_EQ(ListBox1->count() + control<QListWidget>(form, "ListBox2")->count(), 0);
    EXPECT_FALSE(groupButtons(form));
    EXPECT_TRUE(MessageBox::takeShown().isEmpty());
}

TEST(PrinterSet, ADatabaseErrorLeavesTheTableAndGivesTheLockBack)
{
    MainteFixture f;
    addPrinters(f.data);
    f.data.exec(QStringLiteral("CREATE TRIGGER trgRefuse BEFORE UPDATE ON tblPrintingMachineInfo"
                               " WHEN OLD.PrinterName = 'P6' BEGIN SELECT RAISE(ABORT, 'refused');"
                               " END"));
    TfrmPrinterSet& form = *f.form->printerSetForm();
    form.show();
    select(control<QListWidget>(form, "ListBox2"), QStringLiteral("P5"));
    form.Button3Click(); // written first, then P6 fails
    form.Button5Click();
    const auto shown = MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(shown[0].text.contains(QLatin1String("refused"))) << shown[0].text.toStdString();
    EXPECT_EQ(f.data.rows(kStored), kFixtureRows);
    EXPECT_TRUE(form.modified());
    EXPECT_TRUE(f.serverWrites());
}

TEST(OKBottomDlg, RenamesTheCurrentEntryInPlaceOnYes)
{
    test::TempEnv env;
    QWidget owner;
    QComboBox groups;
    const struct {
        QMessageBox::StandardButton answer; // Cancel: the dialog's own cancel button
        QStringList after;
    } cases[] = {
        {QMessageBox::No, {u"X"_s, u"A"_s, u"Y"_s}},
        {QMessageBox::Cancel, {u"X"_s, u"A"_s, u"Y"_s}},
        {QMessageBox::Yes, {u"X"_s, u"B"_s, u"Y"_s}},
    };
    for (const auto& c : cases) {
        groups.clear();
        groups.addItems({u"X"_s, u"A"_s, u"Y"_s});
        groups.setCurrentIndex(1);
        TOKBottomDlg dlg(groups, &owner);
        dlg.show();
        EXPECT_EQ(dlg.windowTitle(), u"プリンタ名の変更"_s);
        EXPECT_EQ(control<QLabel>(dlg, "StaticText1")->text(), u"A"_s);
        EXPECT_EQ(control<QLineEdit>(dlg, "Edit2")->text(), u"A"_s);
        control<QLineEdit>(dlg, "Edit2")->setText(u"B"_s);
        if (c.answer == QMessageBox::Cancel) {
            control<QPushButton>(dlg, "CancelBtn")->click();
            EXPECT_TRUE(MessageBox::takeShown().isEmpty());
        } else {
            MessageBox::setNextAnswer(c.answer);
            control<QPushButton>(dlg, "OKBtn")->click();
            const auto shown = MessageBox::takeShown();
            ASSERT_EQ(shown.size(), 1);
            EXPECT_EQ(shown[0].caption, u"確認"_s);
            EXPECT_EQ(shown[0].text, u"<A>を<B>に変更します。よろしいですか。"_s);
        }
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(itemsOf(&groups), c.after);
        EXPECT_EQ(groups.currentIndex(), 1);
    }
}

} // namespace
