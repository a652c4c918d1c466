// qmkServerInit's form and the folder chooser, driven offscreen.

#include "SetupTestSupport.h"
#include "TestSupport.h"
#include "setup/gui/ServerInitForm.h"
#include "shared/TdmRegistryCtl.h"

#include <QDir>
#include <QFile>
#include <QStorageInfo>
#include <gtest/gtest.h>

using namespace qmk;
using namespace qmk::setup;
using qmk::test::control;

TEST(ServerInit, WritesFolderPortsAndResetsConsoleLayout)
{
    const struct {
        const char* name;
        const char* ini;   // nullptr: no INI file
        const char* typed; // nullptr: keep the port shown
        const char* shown;
        int port;
    } cases[] = {
        {"INI port", "[CONNECTION]\nPORT_NUMBER=2000\n", nullptr, "2000", 2000},
        {"no INI", nullptr, nullptr, "1033", 1033},
        {"INI without the key", "[CONNECTION]\nIP_ADDRESS=x\n", nullptr, "1033", 1033},
        {"INI port not a number", "[CONNECTION]\nPORT_NUMBER=abc\n", nullptr, "1033", 1033},
        {"typed port", nullptr, "2000", "1033", 2000},
        {"empty port", nullptr, "", "1033", 1033},
        {"letters", nullptr, "12ab", "1033", 1033},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempEnv env;
        TdmRegistryCtl reg;
        reg.writeKey(HKEY_LOCAL_MACHINE, kLayoutKey, settings::layout::WindowHeight, 600);
        reg.writeKey(HKEY_LOCAL_MACHINE, kLayoutKey, settings::layout::WindowWidth, 800);
        const QString ini = env.path("qmkServerInit.INI");
        if (c.ini) {
            test::writeFile(ini, c.ini);
        }
        TOKBottomDlg chooser;
        server::TForm1 form(QStringLiteral("/srv/App"), ini, chooser);
        form.FormCreate();
        form.show();
        EXPECT_EQ(control<QLineEdit>(form, "Edit1")->text(), "/srv/App");
        EXPECT_EQ(control<QLineEdit>(form, "Edit3")->text(), QString::fromUtf8(c.shown));
        if (c.typed) {
            control<QLineEdit>(form, "Edit3")->setText(QString::fromUtf8(c.typed));
        }
        control<QPushButton>(form, "Button1")->click();
        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(reg.read(settings::DatabasePath), "/srv/App/qmkDatabase.mdb");
        EXPECT_EQ(reg.read(settings::PortNumber), c.port);
        EXPECT_EQ(reg.read(settings::PortNumberConsole), c.port + 1);
        EXPECT_EQ(reg.readKey(HKEY_LOCAL_MACHINE, kLayoutKey, settings::layout::WindowHeight), 0);
        EXPECT_EQ(reg.readKey(HKEY_LOCAL_MACHINE, kLayoutKey, settings::layout::WindowWidth), 0);
    }
}

TEST(FolderChooser, OkTakesTheFolderCancelAndTitleBarKeepTheField)
{
    test::TempEnv env;
    const QString chosen = env.path("data/quillmark");
    ASSERT_TRUE(QDir().mkpath(chosen));
    TOKBottomDlg chooser;
    server::TForm1 form(env.path("start"), env.path("none.INI"), chooser);
    form.FormCreate();
    form.show();

    // Cancel keeps the field and leaves "0".
    test::whenChooserShown(
        [](TOKBottomDlg& dlg) { control<QPushButton>(dlg, "CancelBtn")->click(); });
    auto* Button3 = control<QPushButton>(form, "Button3");
    Button3->click();
    auto* Edit1 = control<QLineEdit>(form, "Edit1");
    EXPECT_EQ(Edit1->text(), env.path("start"));
    EXPECT_EQ(chooser.selectedDirectory(), "0");

    // A start folder that does not exist opens at its nearest existing parent; OK takes the
    // folder made current.
    QString shownAt;
    test::whenChooserShown([&](TOKBottomDlg& dlg) {
        shownAt = control<QLabel>(dlg, "Label1")->text();
        dlg.setCurrentDirectory(chosen);
        control<QPushButton>(dlg, "OKBtn")->click();
    });
    Button3->click();
    EXPECT_EQ(shownAt, env.path());
    EXPECT_EQ(Edit1->text(), chosen);

    // Closed from the title bar: the field keeps its text.
    test::whenChooserShown([](TOKBottomDlg& dlg) { dlg.close(); });
    Button3->click();
    EXPECT_EQ(Edit1->text(), chosen);
}

TEST(FolderChooser, ListsTheRootFirstAndFollowsTheFolder)
{
    test::TempEnv env;
    TOKBottomDlg chooser;
    auto* DriveComboBox1 = control<QComboBox>(chooser, "DriveComboBox1");
    ASSERT_GT(DriveComboBox1->count(), 0);
    EXPECT_EQ(DriveComboBox1->itemText(0), "/");
    EXPECT_EQ(chooser.selectedDirectory(), "");

    chooser.setCurrentDirectory(env.path());
    EXPECT_EQ(control<QLabel>(chooser, "Label1")->text(), env.path());
    EXPECT_EQ(DriveComboBox1->currentText(), QStorageInfo(env.path()).rootPath());
    EXPECT_EQ(nearestExistingFolder(env.path("a/b/c")), env.path());
    EXPECT_EQ(nearestExistingFolder(QStringLiteral("/no-such-folder/x")), "/");
}
