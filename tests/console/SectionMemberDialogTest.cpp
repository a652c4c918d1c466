// The section members dialog driven offscreen against a real collection server: the two lists,
// moving and registering, the two questions, and the console lock.

#include "ConsoleTestSupport.h"
#include "SectionFixture.h"
#include "console/gui/TdlgSectionMember.h"

#include <QTimer>
#include <functional>

using namespace qmk;
using namespace qmk::console;
using namespace Qt::StringLiterals;
using qmk::test::control;

namespace {

// Sections A (1) ⊃ B (2) ⊃ C (3) and a deleted 4. Users: u1 and u2 in no section, u3 in A, u4 in
// B, u5 in the deleted section, u6 in a section that does not exist, and a second row named "U2"
// (names compare without regard to letter case) in the deleted section.
const QStringList kUsers{u"1|u1|0"_s, u"2|u2|0"_s,  u"3|u3|1"_s, u"4|u4|2"_s,
                         u"5|u5|4"_s, u"6|u6|99"_s, u"7|U2|4"_s};

// Splits each "id|name|section" row into a user record, after the section tree those numbers refer
// to. SectionFixture::users() reads rows back in the same form, which lets kUsers serve as both
// the input and the expected result.
void addUsers(const test::ConsoleDb& db)
{
    db.addSectionTree();
    for (const QString& row : kUsers) {
        const QStringList v = row.split(u'|');
        db.addUser(v[0].toInt(), v[1], v[2].toInt());
    }
}

// Keeps the list's own order, so tests can see that a moved name is appended: u1 moved right gives
// u3, u1.
QStringList texts(const QListWidget* list)
{
    QStringList out;
    for (int row = 0; row < list->count(); ++row) {
        out << list->item(row)->text();
    }
    return out;
}

void select(TdlgSectionMember& dlg, int id)
{
    control<SectionTreeView>(dlg, "tvwSection")->select(dlg.sections().find(id));
}

void moveRight(TdlgSectionMember& dlg, const QString& name)
{
    control<QListWidget>(dlg, "lbMemberFrom")
        ->setCurrentRow(int(texts(control<QListWidget>(dlg, "lbMemberFrom")).indexOf(name)));
    control<QPushButton>(dlg, "Button1")->click();
}

void moveLeft(TdlgSectionMember& dlg, const QString& name)
{
    control<QListWidget>(dlg, "lbMemberTo")
        ->setCurrentRow(int(texts(control<QListWidget>(dlg, "lbMemberTo")).indexOf(name)));
    control<QPushButton>(dlg, "Button2")->click();
}

void expectEditing(const TdlgSectionMember& dlg, bool editing)
{
    EXPECT_EQ(dlg.modified(), editing);
    EXPECT_EQ(control<QPushButton>(dlg, "Button3")->isEnabled(), editing);
    EXPECT_EQ(control<QLabel>(dlg, "Label4")->text(), editing ? u"編集中"_s : u""_s);
}

// takeShown also empties the record, so each question has to be checked before the next one is
// raised, and a box nobody checked makes the closing isEmpty test fail.
void expectQuestion(const QString& text)
{
    const auto shown = MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].text, text);
    EXPECT_EQ(shown[0].caption, u""_s);
}

const QString kDiscard = u"変更を破棄しますか？"_s;
const QString kClose = u"登録していませんが変更を無視してウィンドウを閉じますか。"_s;

TEST(SectionMemberDialog, MovesQuestionsAndWhatRegisteringWrites)
{
    const struct {
        const char* name;
        std::function<void(TdlgSectionMember&)> act;
        QStringList expected;
    } cases[] = {
        {"opening shows the first section; users of no live section are on neither side",
         [](TdlgSectionMember& d) {
             EXPECT_EQ(control<QGroupBox>(d, "gpbMember")->title(), u"A"_s);
             EXPECT_FALSE(d.sections().flags(d.sections().find(1)).testFlag(Qt::ItemIsEditable));
             EXPECT_EQ(texts(control<QListWidget>(d, "lbMemberFrom")),
                       QStringList({u"u1"_s, u"u2"_s}));
             EXPECT_EQ(texts(control<QListWidget>(d, "lbMemberTo")), QStringList({u"u3"_s}));
             control<QPushButton>(d, "Button3")->click(); // nothing moved: nothing written
         },
         kUsers},
        {"moved right and registered; every listed name is written, on all its rows",
         [](TdlgSectionMember& d) {
             moveRight(d, u"u1"_s);
             expectEditing(d, true);
             EXPECT_EQ(texts(control<QListWidget>(d, "lbMemberFrom")), QStringList({u"u2"_s}));
             EXPECT_EQ(texts(control<QListWidget>(d, "lbMemberTo")),
                       QStringList({u"u3"_s, u"u1"_s}));
             control<QPushButton>(d, "Button3")->click();
             expectEditing(d, false);
         },
         test::withRows(kUsers, {u"1|u1|1"_s, u"7|U2|0"_s})},
        {"moved left and registered",
         [](TdlgSectionMember& d) {
             moveLeft(d, u"u3"_s);
             EXPECT_EQ(texts(control<QListWidget>(d, "lbMemberFrom")),
                       QStringList({u"u1"_s, u"u2"_s, u"u3"_s}));
             control<QPushButton>(d, "Button3")->click();
         },
         test::withRows(kUsers, {u"3|u3|0"_s, u"7|U2|0"_s})},
        {"another section, answered OK: the moves are dropped and it is shown",
         [](TdlgSectionMember& d) {
             moveRight(d, u"u1"_s);
             MessageBox::setNextAnswer(QMessageBox::Ok);
             select(d, 3);
             expectQuestion(kDiscard);
             EXPECT_EQ(control<QGroupBox>(d, "gpbMember")->title(), u"A-B-C"_s);
             EXPECT_EQ(texts(control<QListWidget>(d, "lbMemberFrom")),
                       QStringList({u"u1"_s, u"u2"_s}));
             EXPECT_TRUE(texts(control<QListWidget>(d, "lbMemberTo")).isEmpty());
             expectEditing(d, false);
             moveRight(d, u"u2"_s);
             control<QPushButton>(d, "Button3")->click();
         },
         test::withRows(kUsers, {u"1|u1|0"_s, u"2|u2|3"_s, u"7|U2|3"_s})},
        {"another section, answered Cancel: back to the section shown, moves kept",
         [](TdlgSectionMember& d) {
             moveRight(d, u"u1"_s);
             MessageBox::setNextAnswer(QMessageBox::Cancel);
             select(d, 2);
             expectQuestion(kDiscard);
             EXPECT_EQ(control<SectionTreeView>(d, "tvwSection")->selected(), d.sections().find(1));
             EXPECT_EQ(control<QGroupBox>(d, "gpbMember")->title(), u"A"_s);
             EXPECT_EQ(texts(control<QListWidget>(d, "lbMemberTo")),
                       QStringList({u"u3"_s, u"u1"_s}));
             expectEditing(d, true);
             control<QPushButton>(d, "Button3")->click();
         },
         test::withRows(kUsers, {u"1|u1|1"_s, u"7|U2|0"_s})},
        {"closing with moves: Cancel stays, OK closes, and reopening asks nothing",
         [](TdlgSectionMember& d) {
             moveRight(d, u"u1"_s);
             MessageBox::setNextAnswer(QMessageBox::Cancel);
             control<QPushButton>(d, "Button4")->click();
             expectQuestion(kClose);
             EXPECT_TRUE(d.isVisible());
             MessageBox::setNextAnswer(QMessageBox::Ok);
             control<QPushButton>(d, "Button4")->click();
             expectQuestion(kClose);
             EXPECT_FALSE(d.isVisible());
             d.show();
             expectEditing(d, false);
             EXPECT_EQ(texts(control<QListWidget>(d, "lbMemberTo")), QStringList({u"u3"_s}));
             select(d, 2);
             control<QPushButton>(d, "Button4")->click();
             EXPECT_FALSE(d.isVisible());
         },
         kUsers},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::SectionFixture f;
        addUsers(f.db());
        TdlgSectionMember dlg(*f.session);
        dlg.show();
        EXPECT_EQ(f.session->locksTaken(), 2); // the tree, then the lists of its first section
        expectEditing(dlg, false);
        c.act(dlg);
        EXPECT_FALSE(f.session->held());
        EXPECT_EQ(f.users(), c.expected);
        EXPECT_TRUE(MessageBox::takeShown().isEmpty());
    }
}

TEST(SectionMemberDialog, ControlsAndAnEmptyTree)
{
    test::SectionFixture f;
    f.db().addUser(1, u"u1"_s);
    TdlgSectionMember dlg(*f.session);
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), u"部員登録"_s);
    test::expectControls(dlg, {
                                  {"Label1", u"部署一覧"_s},
                                  {"Label2", u"無所属"_s},
                                  {"Label3", u"所属メンバー"_s},
                                  {"Button1", u"≫"_s},
                                  {"Button2", u"≪"_s},
                                  {"Button3", u"登録"_s},
                                  {"Label4", u""_s},
                                  {"Button4", u"閉じる"_s},
                              });
    for (const char* name : {"tvwSection", "gpbMember", "lbMemberFrom", "lbMemberTo"}) {
        EXPECT_NE(dlg.findChild<QWidget*>(QLatin1String(name)), nullptr) << name;
    }

    // No sections: nothing selected, the lists not loaded, registering does nothing.
    EXPECT_EQ(dlg.sections().rowCount(), 0);
    EXPECT_FALSE(control<SectionTreeView>(dlg, "tvwSection")->selected().isValid());
    EXPECT_EQ(control<QGroupBox>(dlg, "gpbMember")->title(), u""_s);
    EXPECT_EQ(control<QListWidget>(dlg, "lbMemberFrom")->count(), 0);
    EXPECT_EQ(f.session->locksTaken(), 1);
    control<QPushButton>(dlg, "Button3")->click();
    EXPECT_EQ(f.session->locksTaken(), 1);
}

TEST(SectionMemberDialog, NothingIsReadOrWrittenWithoutTheLock)
{
    test::SectionFixture f;
    addUsers(f.db());
    TdlgSectionMember dlg(*f.session);
    dlg.show();
    moveRight(dlg, u"u1"_s);
    ASSERT_EQ(f.server.stop(), 0);

    // Refused on registering: nothing written, the moves stay unsaved.
    control<QPushButton>(dlg, "Button3")->click();
    EXPECT_EQ(f.users(), kUsers);
    expectEditing(dlg, true);

    // Refused on showing another section: its caption shows, but no list of another section
    // stays to be registered under it.
    MessageBox::setNextAnswer(QMessageBox::Ok);
    select(dlg, 2);
    expectQuestion(kDiscard);
    EXPECT_EQ(control<QGroupBox>(dlg, "gpbMember")->title(), u"A-B"_s);
    EXPECT_EQ(control<QListWidget>(dlg, "lbMemberFrom")->count() +
                  control<QListWidget>(dlg, "lbMemberTo")->count(),
              0);
    expectEditing(dlg, false);

    // Refused on opening: an empty tree and empty lists.
    dlg.close();
    dlg.show();
    EXPECT_EQ(dlg.sections().rowCount(), 0);
    EXPECT_EQ(control<QListWidget>(dlg, "lbMemberFrom")->count() +
                  control<QListWidget>(dlg, "lbMemberTo")->count(),
              0);
    EXPECT_EQ(control<QGroupBox>(dlg, "gpbMember")->title(), u""_s);
    EXPECT_EQ(f.users(), kUsers);
    EXPECT_TRUE(MessageBox::takeShown().isEmpty());
}

TEST(SectionMemberDialog, AFailedRegistrationLeavesEveryUserAsItWas)
{
    test::SectionFixture f;
    addUsers(f.db());
    f.refuse(u"BEFORE UPDATE ON tblUserInfo WHEN NEW.UserName = 'u3'"_s);
    TdlgSectionMember dlg(*f.session);
    dlg.show();
    moveRight(dlg, u"u1"_s);
    control<QPushButton>(dlg, "Button3")->click();
    test::expectRefusalShown();
    EXPECT_EQ(f.users(), kUsers);
    expectEditing(dlg, true);
    EXPECT_FALSE(f.session->held());
}

// The menu item opens the dialog on the main window's database and lock.
TEST(SectionMemberDialog, OpenedFromTheMainWindow)
{
    test::SectionFixture f;
    addUsers(f.db());
    TMainForm form;
    QTimer::singleShot(0, &form, [&] {
        auto* dlg = form.findChild<TdlgSectionMember*>();
        ASSERT_NE(dlg, nullptr);
        moveRight(*dlg, u"u2"_s);
        control<QPushButton>(*dlg, "Button3")->click();
        control<QPushButton>(*dlg, "Button4")->click();
    });
    form.MenteSectionMember();
    EXPECT_EQ(f.users(), test::withRows(kUsers, {u"2|u2|1"_s, u"7|U2|1"_s}));
    EXPECT_TRUE(MessageBox::takeShown().isEmpty());
}

} // namespace
