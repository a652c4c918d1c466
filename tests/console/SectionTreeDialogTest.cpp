// The section tree dialog driven offscreen against a real collection server: numbering, the
// edits, what OK writes in one transaction, the console lock, and the roll-up after it closes.

#include "ConsoleTestSupport.h"
#include "SectionFixture.h"
#include "console/gui/TdlgSection.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>
#include <functional>

using namespace qmk;
using namespace qmk::console;
using namespace Qt::StringLiterals;
using qmk::test::control;

namespace {

// A (1) ⊃ B (2) ⊃ C (3), and D (4) ⊃ E (5).
const QStringList kFive{u"1|A|0|1|A"_s, u"2|B|1|2|A B"_s, u"3|C|2|3|A B C"_s, u"4|D|0|1|D"_s,
                        u"5|E|4|2|D E"_s};
// A deleted section keeps its row. The ID goes in front, so section 1 becomes
// "1|delete|-1|-1|delete".
const QString kDeleted = u"|delete|-1|-1|delete"_s;

// Writes the same five rows that kFive lists, so a test can compare an untouched table with kFive.
// The two must change together.
void addFive(const test::ConsoleDb& db)
{
    db.addSection(1, u"A"_s, 0, 1, u"A"_s);
    db.addSection(2, u"B"_s, 1, 2, u"A B"_s);
    db.addSection(3, u"C"_s, 2, 3, u"A B C"_s);
    db.addSection(4, u"D"_s, 0, 1, u"D"_s);
    db.addSection(5, u"E"_s, 4, 2, u"D E"_s);
}

void select(TdlgSection& dlg, int id)
{
    control<SectionTreeView>(dlg, "tvwSection")
        ->select(id ? dlg.sections().find(id) : QModelIndex());
}

void key(QWidget* target, int key)
{
    // The event goes straight to the widget and is handled before sendEvent returns, so no window
    // focus is needed offscreen.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
}

// Edits a node's name in the tree as the operator does; Return commits, Escape cancels.
void renameInPlace(TdlgSection& dlg, int id, const QString& name, int endKey = Qt::Key_Return)
{
    const QModelIndex index = dlg.sections().find(id);
    control<SectionTreeView>(dlg, "tvwSection")->edit(index);
    auto* editor = control<SectionTreeView>(dlg, "tvwSection")->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText(name);
    key(editor, endKey);
    QApplication::processEvents();
}

// Reading the texts also takes the boxes away, so a case that expects messages must call this
// before the common check that no box is left.
QStringList shownTexts()
{
    QStringList out;
    for (const auto& box : MessageBox::takeShown()) {
        out << box.text;
    }
    return out;
}

// One run of the dialog: setup fills the table before the dialog is made, edit acts on the open
// dialog, and expected is the table after OK as "ID|name|parent|level|full name".
struct TreeCase {
    const char* name;
    std::function<void(const test::ConsoleDb&)> setup;
    std::function<void(TdlgSection&)> edit;
    QStringList expected;
};

// The cases that read and write the tree, on either engine.
class SectionTreeDialogOn : public ::testing::TestWithParam<Engine> {};

TEST_P(SectionTreeDialogOn, EditsAndWhatOkWrites)
{
    const TreeCase cases[] = {
        {"empty table: the first section gets 1",
         [](const auto&) {},
         [](TdlgSection& d) {
             control<QLineEdit>(d, "edtSectionName")->setText(u"総務部"_s);
             control<QPushButton>(d, "btnAddSection1")->click();
         },
         {u"1|総務部|0|1|総務部"_s}},
        {"a blank name and the popup items give SectionName",
         [](const auto&) {},
         [](TdlgSection& d) {
             control<QPushButton>(d, "btnAddSection1")->click();
             control<QLineEdit>(d, "edtSectionName")->setText(u"typed"_s);
             select(d, 1);
             control<QAction>(d, "AddSection2")->trigger();
             EXPECT_EQ(control<SectionTreeView>(d, "tvwSection")->selected(),
                       d.sections().find(1)); // stays on the parent
             control<QAction>(d, "AddSection1")->trigger();
         },
         {u"1|SectionName|0|1|SectionName"_s, u"2|SectionName|1|2|SectionName SectionName"_s,
          u"3|SectionName|0|1|SectionName"_s}},
        {"live 1..5 and deleted 9: new sections get 6 and 7",
         [](const auto& db) {
             addFive(db);
             db.addSection(9, u"delete"_s, -1, -1, u"delete"_s);
         },
         [](TdlgSection& d) {
             control<QLineEdit>(d, "edtSectionName")->setText(u"F"_s);
             control<QPushButton>(d, "btnAddSection1")->click();
             select(d, 6);
             control<QLineEdit>(d, "edtSectionName")->setText(u"G"_s);
             control<QPushButton>(d, "btnAddSection2")->click();
         },
         test::withRows(kFive, {u"6|F|0|1|F"_s, u"7|G|6|2|F G"_s, u"9"_s + kDeleted})},
        {"live 1..5 and deleted 6: the new section takes over row 6",
         [](const auto& db) {
             addFive(db);
             db.addSection(6, u"delete"_s, -1, -1, u"delete"_s);
         },
         [](TdlgSection& d) {
             control<QLineEdit>(d, "edtSectionName")->setText(u"F"_s);
             control<QPushButton>(d, "btnAddSection1")->click();
         },
         test::withRows(kFive, {u"6|F|0|1|F"_s})},
        {"deleting a section marks it and every row below it", addFive,
         [](TdlgSection& d) {
             select(d, 1);
             control<QPushButton>(d, "btnDeleteSection")->click();
             EXPECT_EQ(control<QLineEdit>(d, "edtSelectSection")->text(),
                       u"D"_s); // the next section is selected
         },
         test::withRows(kFive, {u"1"_s + kDeleted, u"2"_s + kDeleted, u"3"_s + kDeleted})},
        {"the popup deletes the section selected", addFive,
         [](TdlgSection& d) {
             select(d, 4);
             control<QAction>(d, "DeleteSection")->trigger();
         },
         test::withRows(kFive, {u"4"_s + kDeleted, u"5"_s + kDeleted})},
        {"renaming a top-level section rewrites the full names below it", addFive,
         [](TdlgSection& d) {
             select(d, 1);
             renameInPlace(d, 1, u"Z"_s);
             EXPECT_EQ(control<QLineEdit>(d, "edtSelectSection")->text(), u"Z"_s);
         },
         test::withRows(kFive, {u"1|Z|0|1|Z"_s, u"2|B|1|2|Z B"_s, u"3|C|2|3|Z B C"_s})},
        {"a row whose parent is not loaded goes under the row loaded before it",
         [](const auto& db) {
             db.addSection(1, u"A"_s, 0, 1, u"A"_s);
             db.addSection(2, u"B"_s, 0, 1, u"B"_s);
             db.addSection(3, u"C"_s, 99, 2, u"X C"_s);
         },
         [](TdlgSection& d) { control<QPushButton>(d, "btnAddSection1")->click(); },
         {u"1|A|0|1|A"_s, u"2|B|0|1|B"_s, u"3|C|2|2|B C"_s, u"4|SectionName|0|1|SectionName"_s}},
        {"OK without edits writes nothing, not even a stale full name",
         [](const auto& db) {
             addFive(db);
             db.exec(u"UPDATE tblSectionInfo SET SectionFullName = 'stale' WHERE SectionID = 3"_s);
         },
         [](TdlgSection& d) { EXPECT_FALSE(d.modified()); },
         test::withRows(kFive, {u"3|C|2|3|stale"_s})},
        {"refused and cancelled edits change nothing", addFive,
         [](TdlgSection& d) {
             select(d, 0);
             control<QPushButton>(d, "btnAddSection2")->click();
             control<QAction>(d, "AddSection2")->trigger();
             control<QPushButton>(d, "btnDeleteSection")->click();
             EXPECT_EQ(shownTexts(), QStringList({u"上位部署が選択されていません。"_s,
                                                  u"上位部署が選択されていません。"_s,
                                                  u"部署が選択されていません。"_s}));
             renameInPlace(d, 2, u"Y"_s, Qt::Key_Escape);
             EXPECT_EQ(d.sections().data(d.sections().find(2)), u"B"_s);
             EXPECT_FALSE(d.modified());
         },
         kFive},
    };
    for (const TreeCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::SectionFixture f(GetParam());
        c.setup(f.db());
        TdlgSection dlg(*f.session);
        dlg.show();
        EXPECT_EQ(f.session->locksTaken(), 1);
        EXPECT_FALSE(f.session->held());
        c.edit(dlg);
        const int locksBefore = f.session->locksTaken();
        const bool modified = dlg.modified();
        control<QPushButton>(dlg, "OKBtn")->click();
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(f.session->locksTaken(),
                  locksBefore + (modified ? 1 : 0)); // no edit: not even the lock
        EXPECT_FALSE(f.session->held());
        EXPECT_EQ(f.sections(), c.expected);
        EXPECT_TRUE(MessageBox::takeShown().isEmpty());
    }
}

TEST(SectionTreeDialog, ControlsAndThePathBox)
{
    test::SectionFixture f;
    addFive(f.db());
    TdlgSection dlg(*f.session);
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), u"部署設定"_s);
    test::expectControls(dlg, {
                                  {"Label1", u"選択されている部署"_s},
                                  {"btnAddSection1", u"最上位部署追加"_s},
                                  {"btnAddSection2", u"追加"_s},
                                  {"btnDeleteSection", u"削除"_s},
                                  {"OKBtn", u"OK"_s},
                                  {"CancelBtn", u"キャンセル"_s},
                              });
    for (const char* name : {"edtSelectSection", "tvwSection", "edtSectionName", "PopupMenu1"}) {
        EXPECT_NE(dlg.findChild<QWidget*>(QLatin1String(name)), nullptr) << name;
    }
    QStringList items;
    for (const QAction* a : control<QMenu>(dlg, "PopupMenu1")->actions()) {
        items << a->objectName() + u'=' + a->text();
    }
    EXPECT_EQ(items, QStringList({u"AddSection1=最上位部署追加"_s, u"AddSection2=部署追加"_s,
                                  u"DeleteSection=部署削除"_s}));
    EXPECT_TRUE(control<QPushButton>(dlg, "OKBtn")->isDefault());
    auto* tvwSection = control<SectionTreeView>(dlg, "tvwSection");
    EXPECT_EQ(tvwSection->indentation(), 19);

    // The first section is selected after loading; the path box follows the selection.
    auto* edtSelectSection = control<QLineEdit>(dlg, "edtSelectSection");
    EXPECT_EQ(edtSelectSection->text(), u"A"_s);
    select(dlg, 3);
    EXPECT_EQ(edtSelectSection->text(), u"A->B->C"_s);
    select(dlg, 5);
    EXPECT_EQ(edtSelectSection->text(), u"D->E"_s);
    // A right click on another section leaves the selection for the popup items to act on.
    QWidget* viewport = tvwSection->viewport();
    const QPointF at = tvwSection->visualRect(dlg.sections().find(1)).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &press);
    EXPECT_EQ(tvwSection->selected(), dlg.sections().find(5));
    select(dlg, 0);
    EXPECT_EQ(edtSelectSection->text(), u""_s);
    EXPECT_FALSE(dlg.modified());
    EXPECT_EQ(dlg.maxSectionId(), 5);
}

TEST(SectionTreeDialog, NothingIsReadOrWrittenWithoutTheLock)
{
    test::SectionFixture f;
    addFive(f.db());
    {
        // Refused on OK: the dialog closes and the edits are lost.
        TdlgSection dlg(*f.session);
        dlg.show();
        select(dlg, 1);
        control<QPushButton>(dlg, "btnDeleteSection")->click();
        ASSERT_EQ(f.server.stop(), 0);
        control<QPushButton>(dlg, "OKBtn")->click();
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(f.sections(), kFive);

        // Refused on opening: an empty tree that cannot be edited, so that OK cannot mark the
        // sections it never read as deleted; the edits of the last opening are gone too.
        dlg.show();
        EXPECT_EQ(dlg.sections().rowCount(), 0);
        EXPECT_FALSE(dlg.modified());
        EXPECT_FALSE(control<QPushButton>(dlg, "btnAddSection1")->isEnabled());
        EXPECT_FALSE(control<QPushButton>(dlg, "btnAddSection2")->isEnabled());
        EXPECT_FALSE(control<QPushButton>(dlg, "btnDeleteSection")->isEnabled());
        EXPECT_FALSE(control<QAction>(dlg, "AddSection1")->isEnabled());
        control<QPushButton>(dlg, "OKBtn")->click();
        EXPECT_EQ(f.sections(), kFive);
    }
    EXPECT_TRUE(MessageBox::takeShown().isEmpty());
}

// A tree that could not be read whole must not be written back: OK would mark every section it
// did not read as deleted.
TEST(SectionTreeDialog, ATreeThatCannotBeReadCannotBeEdited)
{
    test::SectionFixture f;
    addFive(f.db());
    // The session's connection is open before the table goes, as a console's is.
    f.session->run(nullptr, [](const QSqlDatabase&) {});
    f.db().exec(u"ALTER TABLE tblSectionInfo RENAME TO tblSectionHidden"_s);
    TdlgSection dlg(*f.session);
    dlg.show();
    EXPECT_TRUE(MessageBox::takeShown().isEmpty()); // quietly
    EXPECT_EQ(dlg.sections().rowCount(), 0);
    EXPECT_FALSE(control<QPushButton>(dlg, "btnAddSection1")->isEnabled());
    EXPECT_FALSE(control<QAction>(dlg, "DeleteSection")->isEnabled());
    f.db().exec(u"ALTER TABLE tblSectionHidden RENAME TO tblSectionInfo"_s);
    control<QPushButton>(dlg, "OKBtn")->click();
    EXPECT_EQ(f.sections(), kFive);

    dlg.show(); // readable again: editable again
    EXPECT_EQ(dlg.sections().rowCount(), 2);
    EXPECT_TRUE(control<QPushButton>(dlg, "btnAddSection1")->isEnabled());
}

TEST(SectionTreeDialog, AFailedWriteLeavesTheTableAsItWasAndKeepsTheEdits)
{
    test::SectionFixture f;
    addFive(f.db());
    f.refuse(u"BEFORE INSERT ON tblSectionInfo WHEN NEW.SectionName = 'bad'"_s);
    TdlgSection dlg(*f.session);
    dlg.show();
    renameInPlace(dlg, 1, u"Z"_s);
    select(dlg, 4);
    control<QPushButton>(dlg, "btnDeleteSection")->click();
    control<QLineEdit>(dlg, "edtSectionName")->setText(u"bad"_s);
    control<QPushButton>(dlg, "btnAddSection1")->click();
    control<QPushButton>(dlg, "OKBtn")->click();

    test::expectRefusalShown();
    EXPECT_EQ(f.sections(), kFive);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(dlg.modified());
    EXPECT_FALSE(f.session->held());
    f.server.sendAgent(test::numberedFrame(1)); // the server writes again: the lock is back
    EXPECT_TRUE(f.server.waitForRows(1, 10000));

    f.db().exec(u"DROP TRIGGER refuse"_s);
    control<QPushButton>(dlg, "OKBtn")->click();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(f.sections(),
              test::withRows(kFive, {u"1|Z|0|1|Z"_s, u"2|B|1|2|Z B"_s, u"3|C|2|3|Z B C"_s,
                                     u"4"_s + kDeleted, u"5"_s + kDeleted, u"6|bad|0|1|bad"_s}));
}

// The menu item: the dialog, then the users rolled up to level 1 under the lock, whichever
// button closed it.
TEST(SectionTreeDialog, TheMainWindowRollsUpAfterTheDialogCloses)
{
    const struct {
        const char* name;
        std::function<void(TdlgSection&)> close;
        bool serverRuns;
        QString expected;
    } cases[] = {
        {"OK: members of the reused row follow it",
         [](TdlgSection& d) {
             control<QLineEdit>(d, "edtSectionName")->setText(u"F"_s);
             control<QPushButton>(d, "btnAddSection1")->click();
             control<QPushButton>(d, "OKBtn")->click();
         },
         true, u"1|u1|2|1|A,2|u2|6|6|F"_s},
        {"Cancel: rolled up all the same",
         [](TdlgSection& d) { control<QPushButton>(d, "CancelBtn")->click(); }, true,
         u"1|u1|2|1|A,2|u2|6|0|No Section"_s},
        {"lock refused: nothing",
         [](TdlgSection& d) { control<QPushButton>(d, "CancelBtn")->click(); }, false,
         u"1|u1|2|0|old,2|u2|6|0|old"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::SectionFixture f;
        addFive(f.db());
        f.db().addSection(6, u"delete"_s, -1, -1, u"delete"_s);
        f.db().addUser(1, u"u1"_s, 2);
        f.db().addUser(2, u"u2"_s, 6);
        f.db().exec(u"UPDATE tblUserInfo SET TargetLevelName = 'old'"_s);
        if (!c.serverRuns) {
            ASSERT_EQ(f.server.stop(), 0);
        }
        TMainForm form;
        QTimer::singleShot(0, &form, [&] {
            auto* dlg = form.findChild<TdlgSection*>();
            ASSERT_NE(dlg, nullptr);
            c.close(*dlg);
            if (dlg->isVisible()) {
                dlg->reject();
            }
        });
        form.MainteSection();
        EXPECT_EQ(f.db()
                      .rows(u"SELECT UserID, UserName, SectionID, TargetLevelID, TargetLevelName"
                            " FROM tblUserInfo"_s)
                      .join(u','),
                  c.expected);
        EXPECT_TRUE(MessageBox::takeShown().isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(, SectionTreeDialogOn, test::kEngines, test::engineName);

} // namespace
