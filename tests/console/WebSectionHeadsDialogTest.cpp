// The web view's section heads dialog driven offscreen against a real collection server and a
// private machine store: the tree with the sections that are gone, adding and removing heads,
// what "登録" writes, its questions, and a store or lock that is not there.

#include "ConsoleTestSupport.h"
#include "SectionFixture.h"
#include "console/gui/TdlgWebSectionHeads.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QTimer>

using namespace qmk;
using namespace qmk::console;
using namespace Qt::StringLiterals;
using qmk::test::control;

namespace {

// Sections A (1) ⊃ B (2) ⊃ C (3) and a deleted 4. Users u1, u2 in no section, u3 in A, u4 in B.
// The setting names a head of A in another letter case, a garbled part, a head of the deleted
// section and one of a section that never was.
const QString kStored = u"U3=1; BAD; u4=2; old=4; gone=9"_s;

void fill(const test::SectionFixture& f)
{
    f.db().addSectionTree();
    f.db().addUser(1, u"u1"_s);
    f.db().addUser(2, u"u2"_s);
    f.db().addUser(3, u"u3"_s, 1);
    f.db().addUser(4, u"u4"_s, 2);
    TdmRegistryCtl().write(settings::WebSectionHeads, kStored);
}

QString stored()
{
    return TdmRegistryCtl().read(settings::WebSectionHeads);
}

QStringList texts(const QListWidget* list)
{
    return listTexts(list);
}

QStringList texts(const QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i) {
        out << box->itemText(i);
    }
    return out;
}

void select(TdlgWebSectionHeads& dlg, int id)
{
    control<SectionTreeView>(dlg, "tvwSection")->select(dlg.sections().find(id));
}

void add(TdlgWebSectionHeads& dlg, const QString& user)
{
    control<QComboBox>(dlg, "cmbUser")
        ->setCurrentIndex(int(texts(control<QComboBox>(dlg, "cmbUser")).indexOf(user)));
    control<QPushButton>(dlg, "btnAdd")->click();
}

void removeHead(TdlgWebSectionHeads& dlg, const QString& user)
{
    control<QListWidget>(dlg, "lbHeads")
        ->setCurrentRow(int(texts(control<QListWidget>(dlg, "lbHeads")).indexOf(user)));
    control<QPushButton>(dlg, "btnRemove")->click();
}

QStringList questions()
{
    QStringList out;
    for (const auto& shown : MessageBox::takeShown()) {
        out << shown.text.section(u'\n', 0, 0);
    }
    return out;
}

const QString kGarbledQuestion = u"設定に読めない部分があります:"_s;
const QString kChangedQuestion = u"この画面を開いた後に、設定が別の場所で変更されています。"_s;

TEST(WebSectionHeadsDialog, ShowsEveryHeadAndWritesTheEditedSetting)
{
    test::SectionFixture f;
    fill(f);
    TdlgWebSectionHeads dlg(*f.session);
    dlg.show();
    EXPECT_EQ(f.session->locksTaken(), 1); // the tree and the users together
    EXPECT_EQ(dlg.windowTitle(), u"Web閲覧の部署責任者"_s);
    test::expectControls(dlg, {{"Label1", u"部署一覧"_s},
                               {"Label2", u"部署責任者"_s},
                               {"Label3", u"追加するユーザー"_s},
                               {"btnAdd", u"追加"_s},
                               {"btnRemove", u"削除"_s},
                               {"btnSave", u"登録"_s},
                               {"btnClose", u"閉じる"_s},
                               {"Label4", u""_s}});
    EXPECT_TRUE(control<QLabel>(dlg, "lblNote")->text().contains(u"qmkWeb"_s));
    auto* btnSave = control<QPushButton>(dlg, "btnSave");
    EXPECT_FALSE(btnSave->isEnabled());

    // The garbled part and the sections that are gone are told, and those are at the tree's end.
    auto* lblWarning = control<QLabel>(dlg, "lblWarning");
    EXPECT_FALSE(lblWarning->isHidden());
    EXPECT_TRUE(lblWarning->text().contains(u"BAD"_s)) << lblWarning->text().toStdString();
    EXPECT_TRUE(lblWarning->text().contains(u"4, 9"_s)) << lblWarning->text().toStdString();
    ASSERT_EQ(dlg.sections().rowCount(), 3);
    EXPECT_EQ(dlg.sections().index(1, 0).data().toString(), u"（存在しない部署 ID 4）"_s);
    EXPECT_EQ(dlg.sections().sectionId(dlg.sections().index(2, 0)), 9);

    // The first section: its head in the stored letter case, its members to add (the head is
    // one of them, in another case), or every user.
    auto* gpbHeads = control<QGroupBox>(dlg, "gpbHeads");
    EXPECT_EQ(gpbHeads->title(), u"A"_s);
    auto* lbHeads = control<QListWidget>(dlg, "lbHeads");
    EXPECT_EQ(texts(lbHeads), QStringList{u"U3"_s});
    auto* cmbUser = control<QComboBox>(dlg, "cmbUser");
    EXPECT_TRUE(texts(cmbUser).isEmpty());
    EXPECT_FALSE(control<QPushButton>(dlg, "btnAdd")->isEnabled());
    control<QCheckBox>(dlg, "chkAllUsers")->click();
    EXPECT_EQ(texts(cmbUser), (QStringList{u"u1"_s, u"u2"_s, u"u4"_s}));
    add(dlg, u"u1"_s);
    EXPECT_EQ(texts(lbHeads), (QStringList{u"U3"_s, u"u1"_s}));
    EXPECT_EQ(texts(cmbUser), (QStringList{u"u2"_s, u"u4"_s}));
    auto* Label4 = control<QLabel>(dlg, "Label4");
    EXPECT_EQ(Label4->text(), u"編集中"_s);
    EXPECT_TRUE(btnSave->isEnabled());

    select(dlg, 3);
    EXPECT_EQ(gpbHeads->title(), u"A B C"_s);
    EXPECT_TRUE(texts(lbHeads).isEmpty());
    select(dlg, 2);
    removeHead(dlg, u"u4"_s);
    EXPECT_TRUE(texts(lbHeads).isEmpty());
    select(dlg, 9);
    EXPECT_EQ(gpbHeads->title(), u"（存在しない部署 ID 9）"_s);
    removeHead(dlg, u"gone"_s);
    EXPECT_EQ(stored(), kStored);

    // Cancelled at the question about the garbled part: nothing written.
    MessageBox::setNextAnswer(QMessageBox::Cancel);
    btnSave->click();
    EXPECT_EQ(questions(), QStringList{kGarbledQuestion});
    EXPECT_EQ(stored(), kStored);
    EXPECT_EQ(Label4->text(), u"編集中"_s);

    // Kept: the garbled part and the head of the deleted section stay.
    MessageBox::setNextAnswer(QMessageBox::Yes);
    btnSave->click();
    EXPECT_EQ(questions(), QStringList{kGarbledQuestion});
    EXPECT_EQ(stored(), u"U3=1; old=4; u1=1; BAD"_s);
    EXPECT_EQ(Label4->text(), u"登録しました"_s);
    EXPECT_FALSE(btnSave->isEnabled());
    EXPECT_TRUE(lblWarning->text().contains(u"ID 4、"_s)) << lblWarning->text().toStdString();

    // Dropped on purpose the next time.
    select(dlg, 4);
    removeHead(dlg, u"old"_s);
    MessageBox::setNextAnswer(QMessageBox::No);
    btnSave->click();
    EXPECT_EQ(questions(), QStringList{kGarbledQuestion});
    EXPECT_EQ(stored(), u"U3=1; u1=1"_s);
    EXPECT_TRUE(lblWarning->isHidden());
    EXPECT_EQ(headedSections(stored(), u"u3"_s), QList<int>{1});
    EXPECT_FALSE(f.session->held());
    EXPECT_EQ(f.session->locksTaken(), 1); // the setting is no database work
    EXPECT_TRUE(MessageBox::takeShown().isEmpty());
}

TEST(WebSectionHeadsDialog, AChangedOrUnwritableStoreIsNeverWrittenOverUnasked)
{
    test::SectionFixture f;
    fill(f);
    TdmRegistryCtl().write(settings::WebSectionHeads, u"u3=1"_s);
    TdlgWebSectionHeads dlg(*f.session);
    dlg.show();
    EXPECT_TRUE(control<QLabel>(dlg, "lblWarning")->isHidden());
    select(dlg, 2);
    add(dlg, u"u4"_s);
    TdmRegistryCtl().write(settings::WebSectionHeads, u"u3=1; u2=3"_s); // qmkreg, meanwhile

    MessageBox::setNextAnswer(QMessageBox::Cancel);
    auto* btnSave = control<QPushButton>(dlg, "btnSave");
    btnSave->click();
    EXPECT_EQ(questions(), QStringList{kChangedQuestion});
    EXPECT_EQ(stored(), u"u3=1; u2=3"_s);

    {
        // The store cannot be written: the error is shown, and the edits stay to be registered.
        QFile file(f.env.path(u"plainfile"_s));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        test::ScopedEnv store("QMK_MACHINE_STORE", f.env.path(u"plainfile/machine.db"_s).toUtf8());
        MessageBox::setNextAnswer(QMessageBox::Ok);
        btnSave->click();
        const auto shown = MessageBox::takeShown();
        ASSERT_EQ(shown.size(), 2);
        EXPECT_EQ(shown[0].text.section(u'\n', 0, 0), kChangedQuestion);
        EXPECT_EQ(shown[1].icon, QMessageBox::Critical);
        EXPECT_TRUE(shown[1].text.contains(u"plainfile/machine.db"_s))
            << shown[1].text.toStdString();
        EXPECT_EQ(control<QLabel>(dlg, "Label4")->text(), u"編集中"_s);
    }
    EXPECT_EQ(stored(), u"u3=1; u2=3"_s);

    MessageBox::setNextAnswer(QMessageBox::Ok);
    btnSave->click();
    EXPECT_EQ(questions(), QStringList{kChangedQuestion});
    EXPECT_EQ(stored(), u"u3=1; u4=2"_s);

    // Closing with edits asks first; reopening reads the setting again.
    control<QCheckBox>(dlg, "chkAllUsers")->click();
    add(dlg, u"u2"_s);
    MessageBox::setNextAnswer(QMessageBox::Ok);
    control<QPushButton>(dlg, "btnClose")->click();
    EXPECT_EQ(questions(),
              QStringList{u"登録していませんが変更を無視してウィンドウを閉じますか。"_s});
    EXPECT_FALSE(dlg.isVisible());
    dlg.show();
    select(dlg, 2);
    EXPECT_EQ(texts(control<QListWidget>(dlg, "lbHeads")), QStringList{u"u4"_s});
    EXPECT_EQ(control<QLabel>(dlg, "Label4")->text(), u""_s);
}

TEST(WebSectionHeadsDialog, NothingCanBeEditedWithoutTheTreeOrTheStore)
{
    test::SectionFixture f;
    fill(f);
    ASSERT_EQ(f.server.stop(), 0);
    TdlgWebSectionHeads dlg(*f.session);
    dlg.show();
    // Without the tree no head is taken for one of a section that is gone.
    EXPECT_EQ(dlg.sections().rowCount(), 0);
    auto* lblWarning = control<QLabel>(dlg, "lblWarning");
    EXPECT_TRUE(lblWarning->isHidden());
    EXPECT_FALSE(control<QPushButton>(dlg, "btnAdd")->isEnabled());
    EXPECT_FALSE(control<QPushButton>(dlg, "btnRemove")->isEnabled());
    control<QPushButton>(dlg, "btnSave")->click();
    EXPECT_EQ(stored(), kStored);
    MessageBox::takeShown();

    // A machine store that is no store: told, and nothing to edit.
    QDir(f.env.path()).mkdir(u"notastore"_s);
    test::ScopedEnv store("QMK_MACHINE_STORE", f.env.path(u"notastore"_s).toUtf8());
    dlg.close();
    dlg.show();
    EXPECT_FALSE(lblWarning->isHidden());
    EXPECT_TRUE(lblWarning->text().contains(u"notastore"_s)) << lblWarning->text().toStdString();
    EXPECT_EQ(dlg.sections().rowCount(), 0);
    EXPECT_FALSE(control<QPushButton>(dlg, "btnAdd")->isEnabled());
    EXPECT_TRUE(MessageBox::takeShown().isEmpty());
}

// The maintenance menu's item opens the dialog on the main window's database and lock.
TEST(WebSectionHeadsDialog, OpenedFromTheMaintenanceMenu)
{
    test::SectionFixture f;
    fill(f);
    TMainForm form;
    auto* item = form.findChild<QAction*>(u"MainteWebSectionHeadsItem"_s);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), u"Web閲覧の部署責任者..."_s);
    QTimer::singleShot(0, &form, [&] {
        auto* dlg = form.findChild<TdlgWebSectionHeads*>();
        ASSERT_NE(dlg, nullptr);
        select(*dlg, 2);
        removeHead(*dlg, u"u4"_s);
        MessageBox::setNextAnswer(QMessageBox::Yes);
        control<QPushButton>(*dlg, "btnSave")->click();
        control<QPushButton>(*dlg, "btnClose")->click();
    });
    item->trigger();
    EXPECT_EQ(stored(), u"U3=1; old=4; gone=9; BAD"_s);
    EXPECT_EQ(questions(), QStringList{kGarbledQuestion});
}

} // namespace
