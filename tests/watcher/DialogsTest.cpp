// The watcher's tray menu and dialogs, driven offscreen.

#include "TestSupport.h"
#include "platform/TcpSocket.h"
#include "shared/Clock.h"
#include "shared/TdmRegistryCtl.h"
#include "shared/cupscounter/CupsCounter.h"
#include "watcher/gui/TForm1.h"

#include <QApplication>
#include <QFile>
#include <gtest/gtest.h>

using namespace qmk;
using namespace qmk::watcher;
using qmk::test::control;

namespace {

// The settings dialog with everything it works on. The order of the members matters: the temporary
// environment is built first and destroyed last, and timer1 and agentStarts exist before dlg is
// given them. dlg holds a callback that captures this fixture by its address, so a fixture must
// not be copied or moved. Starting the agent only raises agentStarts here.
struct SettingFixture {
    test::TempEnv env;
    TdmRegistryCtl reg;
    QTimer timer1;
    int agentStarts = 0;
    TdlgSetting dlg{timer1, [] { return false; }, [this] { ++agentStarts; }};

    // The timer's 3000 ms match the stored MonitorTime of 3 seconds, and it is already running, so
    // a test can see whether OK changes its interval or leaves it stopped.
    SettingFixture()
    {
        reg.write(settings::IPAddress, "server01");
        reg.write(settings::PortNumber, 1040);
        reg.write(settings::MonitorTime, 3);
        timer1.start(3000);
    }
};

TEST(TdlgSetting, ModeRules)
{
    const struct {
        int kept;
        QStringList items;
        const char* typed; // nullptr: leave the text as shown
        int modeAfter;
        int agentStarts;
    } cases[] = {
        {0, {"OnLine", "Local"}, nullptr, 0, 0},
        {0, {"OnLine", "Local"}, "Local", 2, 0},
        {0, {"OnLine", "Local"}, "online", 2, 0},
        {1, {"OffLine", "Local"}, nullptr, 1, 0},
        {1, {"OffLine", "Local"}, "Local", 2, 0},
        {1, {"OffLine", "Local"}, "OnLine", 2, 0},
        {2, {"OnLine", "Local"}, nullptr, 2, 0},
        {2, {"OnLine", "Local"}, "OnLine", 0, 1},
        {2, {"OnLine", "Local"}, "anything", 0, 1},
        {3, {}, nullptr, 3, 0},
        {3, {}, "OnLine", 3, 0},
    };
    for (const auto& c : cases) {
        SettingFixture f;
        f.reg.write(settings::Mode, c.kept);
        f.dlg.show();
        QStringList items;
        for (int i = 0; i < control<QComboBox>(f.dlg, "ComboBox1")->count(); ++i) {
            items << control<QComboBox>(f.dlg, "ComboBox1")->itemText(i);
        }
        EXPECT_EQ(items, c.items) << c.kept;
        if (c.typed) {
            control<QComboBox>(f.dlg, "ComboBox1")->setEditText(QString::fromUtf8(c.typed));
        }
        f.dlg.OKBtnClick();
        EXPECT_EQ(f.reg.read(settings::Mode), c.modeAfter) << c.kept << " " << c.typed;
        EXPECT_EQ(f.agentStarts, c.agentStarts) << c.kept << " " << c.typed;
        EXPECT_FALSE(f.dlg.isVisible());
        EXPECT_TRUE(f.timer1.isActive());
    }
}

TEST(TdlgSetting, NumbersFallBackAndOkAlwaysWrites)
{
    SettingFixture f;
    SettingsStore machine = SettingsStore::forRoot(Root::Machine);
    machine.removeValue(kSettingsKey, "PortNumber");
    machine.removeValue(kSettingsKey, "IPAddress");
    machine.removeValue(kSettingsKey, "MonitorTime");
    f.dlg.show();
    auto* Edit3 = control<QLineEdit>(f.dlg, "Edit3");
    EXPECT_EQ(Edit3->text(), "0");
    auto* Edit1 = control<QLineEdit>(f.dlg, "Edit1");
    EXPECT_EQ(Edit1->text(), "5");
    f.dlg.OKBtnClick(); // nothing changed: the three values are written all the same
    EXPECT_TRUE(machine.read(kSettingsKey, "PortNumber"));
    EXPECT_TRUE(machine.read(kSettingsKey, "IPAddress"));
    EXPECT_EQ(f.reg.read(settings::MonitorTime), 5);

    f.dlg.show();
    Edit3->setText("port");
    control<QLineEdit>(f.dlg, "Edit2")->setText("");
    Edit1->setText("0");
    f.dlg.OKBtnClick();
    EXPECT_EQ(f.reg.read(settings::PortNumber), 1033);
    EXPECT_EQ(f.reg.read(settings::IPAddress), "");
    EXPECT_EQ(f.reg.read(settings::MonitorTime), 0);
    EXPECT_EQ(f.timer1.interval(), 5000);
    f.dlg.show();
    EXPECT_EQ(Edit1->text(), "5");

    Edit1->setText("7");
    Edit3->setText(" 1050");
    f.dlg.OKBtnClick();
    EXPECT_EQ(f.timer1.interval(), 7000);
    EXPECT_EQ(f.reg.read(settings::PortNumber), 1050);
}

TEST(TdlgSetting, CancelWritesNothing)
{
    SettingFixture f;
    f.dlg.show();
    control<QLineEdit>(f.dlg, "Edit2")->setText("elsewhere");
    f.dlg.CancelBtnClick();
    EXPECT_FALSE(f.dlg.isVisible());
    EXPECT_EQ(f.reg.read(settings::IPAddress), "server01");
}

TEST(TdlgSetting, SourceControlsAreHiddenAndWorkWhenSet)
{
    SettingFixture f;
    f.reg.write(settings::FPVersion, 1);
    f.reg.write(settings::FPKeyMain, "SOFTWARE\\FinePrint Software\\FinePrint5");
    f.reg.WriteKeyInteger(HKEY_CURRENT_USER, "SOFTWARE\\FinePrint Software\\FinePrint5",
                          "PagesPrinted", 200);
    f.reg.WriteKeyInteger(HKEY_CURRENT_USER, "SOFTWARE\\FinePrint Software\\FinePrint5",
                          "SheetsPrinted", 120);
    f.reg.WriteKeyInteger(HKEY_CURRENT_USER, "SOFTWARE\\Pagewell", "PagesPrinted", 31);
    f.dlg.show();
    auto* lblRate = control<QLabel>(f.dlg, "lblRate");
    for (QWidget* w : std::initializer_list<QWidget*>{
             control<QLabel>(f.dlg, "Label1"), control<QRadioButton>(f.dlg, "RadioButton1"),
             control<QRadioButton>(f.dlg, "RadioButton2"),
             control<QRadioButton>(f.dlg, "RadioButton3"), control<QLabel>(f.dlg, "lblPage"),
             lblRate, control<QCheckBox>(f.dlg, "CheckBox1")}) {
        EXPECT_FALSE(w->isVisible()) << w->objectName().toStdString();
    }
    EXPECT_TRUE(control<QRadioButton>(f.dlg, "RadioButton2")->isChecked());
    EXPECT_EQ(control<QLabel>(f.dlg, "lblPage")->text(), "200");
    EXPECT_EQ(control<QLabel>(f.dlg, "lblSheet")->text(), "120");
    EXPECT_EQ(lblRate->text(), " 40.0");
    f.dlg.OKBtnClick(); // the hidden controls as shown: no switch, no reset
    EXPECT_EQ(f.reg.read(settings::FPVersion), 1);

    // Switching to Pagewell takes its keys and its present totals as the baseline.
    f.dlg.show();
    control<QRadioButton>(f.dlg, "RadioButton3")->setChecked(true);
    f.dlg.OKBtnClick();
    EXPECT_EQ(f.reg.read(settings::FPVersion), 2);
    EXPECT_EQ(f.reg.read(settings::FPKeyPrint), "SOFTWARE\\Pagewell");
    EXPECT_EQ(f.reg.ReadKeyInteger(HKEY_CURRENT_USER, kSettingsKey, "PagesPrinted"), 31);

    // The reset zeroes the source's totals and the baseline.
    f.dlg.show();
    EXPECT_EQ(lblRate->text(), "100.0");
    control<QCheckBox>(f.dlg, "CheckBox1")->setChecked(true);
    f.dlg.OKBtnClick();
    EXPECT_EQ(f.reg.ReadKeyInteger(HKEY_CURRENT_USER, "SOFTWARE\\Pagewell", "PagesPrinted"), 0);
    EXPECT_EQ(f.reg.ReadKeyInteger(HKEY_CURRENT_USER, kSettingsKey, "PagesPrinted"), 0);
    f.reg.WriteKeyInteger(HKEY_CURRENT_USER, "SOFTWARE\\Pagewell", "PagesPrinted", 0);
    f.dlg.show();
    EXPECT_EQ(lblRate->text(), "  0.0");
}

TEST(TdlgSetting, CupsSourceStaysAndItsKeyIsShownAndReset)
{
    SettingFixture f;
    const QString key = cupscounter::kCounterKey;
    f.reg.write(settings::FPVersion, cupscounter::kSourceVersion);
    f.reg.write(settings::FPKeyMain, key);
    f.reg.write(settings::FPKeyPrint, key);
    f.reg.writeKey(HKEY_CURRENT_USER, key, settings::PagesPrinted, 50);
    f.reg.writeKey(HKEY_CURRENT_USER, key, settings::SheetsPrinted, 30);
    f.dlg.show();
    EXPECT_EQ(control<QLabel>(f.dlg, "lblPage")->text(), QStringLiteral(" 50"));
    EXPECT_EQ(control<QLabel>(f.dlg, "lblRate")->text(), QStringLiteral(" 40.0"));
    f.dlg.OKBtnClick();
    EXPECT_EQ(f.reg.read(settings::FPVersion), cupscounter::kSourceVersion);
    EXPECT_EQ(f.reg.read(settings::FPKeyMain), key);

    f.dlg.show();
    control<QCheckBox>(f.dlg, "CheckBox1")->setChecked(true);
    f.dlg.OKBtnClick();
    EXPECT_EQ(f.reg.read(settings::FPVersion), cupscounter::kSourceVersion);
    EXPECT_EQ(f.reg.readKey(HKEY_CURRENT_USER, key, settings::PagesPrinted), 0);
    EXPECT_EQ(f.reg.readKey(HKEY_CURRENT_USER, key, settings::SheetsPrinted), 0);
}

TEST(TdlgStatus, CupsSourceStateAndGap)
{
    test::TempEnv env;
    const TdmRegistryCtl reg;
    std::optional<bool> reachable;
    auto names = cupscounter::UserNames::Unauthenticated;
    TdlgStatus dlg([&] { return reachable; }, [&] { return names; });
    dlg.show();
    auto* StaticText8 = control<QLabel>(dlg, "StaticText8");
    EXPECT_FALSE(StaticText8->isVisible()); // another source: no row
    auto* NamesWarning = control<QLabel>(dlg, "NamesWarning");
    EXPECT_FALSE(NamesWarning->isVisible());

    dlg.OKBtnClick();
    reg.write(settings::FPVersion, cupscounter::kSourceVersion);
    reachable = false;
    dlg.show();
    EXPECT_TRUE(StaticText8->isVisible());
    EXPECT_EQ(StaticText8->text(), QStringLiteral("CUPS: 接続できません"));
    EXPECT_EQ(StaticText8->palette().color(QPalette::Window), QColor(Qt::yellow));
    auto* StaticText9 = control<QLabel>(dlg, "StaticText9");
    EXPECT_FALSE(StaticText9->isVisible());
    EXPECT_TRUE(NamesWarning->isVisible());
    EXPECT_TRUE(NamesWarning->text().startsWith(QStringLiteral("CUPSは認証なしに")));

    cupscounter::CountedJobs state;
    state.lastGap = cupscounter::Gap{12, 40, QDateTime(QDate(2026, 12, 14), QTime(17, 5))};
    reg.writeKey(HKEY_CURRENT_USER, cupscounter::kCounterKey, settings::CountedJobs,
                 state.toText());
    reachable = true;
    names = cupscounter::UserNames::Authenticated;
    dlg.OKBtnClick();
    dlg.show();
    EXPECT_FALSE(NamesWarning->isVisible());
    EXPECT_EQ(StaticText8->text(), QStringLiteral("CUPS"));
    EXPECT_TRUE(StaticText9->isVisible());
    EXPECT_EQ(StaticText9->text(), QStringLiteral("CUPSの履歴から数える前に消えたジョブがありま"
                                                  "す（2026/12/14 17:05、ジョブ番号 12〜40）"));
}

TEST(TdlgStatus, ModeTextsAndColours)
{
    test::TempEnv env;
    const TdmRegistryCtl reg;
    reg.write(settings::IPAddress, "server01");
    reg.write(settings::PortNumber, 1033);
    TdlgStatus dlg;
    EXPECT_EQ(dlg.windowTitle(), "サーバーステータス");
    const QColor face = dlg.palette().color(QPalette::Button);
    const struct {
        int mode;
        const char* text;
        QColor colour;
    } cases[] = {
        {1, "Offline", Qt::yellow}, {0, "Online", face}, {2, "Local", face}, {7, "-----", face}};
    for (const auto& c : cases) {
        reg.write(settings::Mode, c.mode);
        dlg.show();
        EXPECT_EQ(control<QLabel>(dlg, "StaticText4")->text(), "server01");
        EXPECT_EQ(control<QLabel>(dlg, "StaticText5")->text(), "1033");
        EXPECT_EQ(control<QLabel>(dlg, "StaticText6")->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(control<QLabel>(dlg, "StaticText6")->palette().color(QPalette::Window), c.colour)
            << c.mode;
        dlg.OKBtnClick();
        EXPECT_FALSE(dlg.isVisible());
    }
}

TEST(TAboutBox, ShowsTheBuildVersion)
{
    TAboutBox box;
    box.show();
    EXPECT_EQ(box.windowTitle(), "バージョン情報");
    EXPECT_EQ(control<QLabel>(box, "ProductName")->text(), "Quillmark qmkWatcher");
    EXPECT_EQ(control<QLabel>(box, "Label1")->text(), "Version");
    EXPECT_EQ(control<QLabel>(box, "Version")->text(), test::projectVersion());
    EXPECT_FALSE(control<QLabel>(box, "ProgramIcon")->pixmap().isNull());
    box.OKButtonClick();
    EXPECT_FALSE(box.isVisible());
}

TEST(TForm1, TrayMenuHasThreeCommandsAndASeparator)
{
    test::TempEnv env;
    TForm1 form(CounterMonitor([](const QString&, const QString&) { return true; },
                               [] { return qmk::Clock::now(); }));
    QStringList texts;
    for (QAction* a : control<QMenu>(form, "PopupMenu1")->actions()) {
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    }
    EXPECT_EQ(texts, (QStringList{"設定", "ステータス", "-", "バージョン情報"}));
    control<QAction>(form, "Status")->trigger();
    EXPECT_TRUE(form.statusDialog().isVisible());
    control<QAction>(form, "VersionInfo")->trigger();
    EXPECT_TRUE(form.aboutBox().isVisible());
    control<QAction>(form, "Setting")->trigger();
    EXPECT_TRUE(form.settingDialog().isVisible());
    // None of them ends the watcher: it polls on.
    form.FormCreate();
    EXPECT_TRUE(control<QTimer>(form, "Timer1")->isActive());
    form.FormClose();
    EXPECT_FALSE(form.settingDialog().isVisible());
    EXPECT_EQ(form.trayIcon(), nullptr);
}

// The real trust check: an agent program that others could have changed is not run, and the
// status dialog says why.
TEST(TForm1, RefusedAgentPathIsShownInTheStatusDialog)
{
    test::TempEnv env;
    const QString program = env.path("qmkAgent");
    QFile f(program);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    ASSERT_TRUE(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                 QFile::WriteOther));
    TdmRegistryCtl().write(settings::AgentPath, program);
    TForm1 form;
    auto* AgentProblem = control<QLabel>(form.statusDialog(), "AgentProblem");
    EXPECT_TRUE(AgentProblem->isHidden());
    form.FormCreate();
    EXPECT_FALSE(AgentProblem->isHidden());
    EXPECT_TRUE(AgentProblem->text().contains(program));
    EXPECT_TRUE(AgentProblem->text().contains("writable by other users"));
    form.FormClose();
}

// A CUPS server that accepts and never answers: the poll runs on while the tray's commands
// answer at once, ends at the source's deadline with the server shown as unreachable, and the
// stop flag is answered.
TEST(TForm1, StalledCupsServerFreezesNeitherTheMenuNorTheStop)
{
    test::TempEnv env;
    QString error;
    const auto silent = TcpSocket::listen(QStringLiteral("127.0.0.1"), test::freePort(), &error);
    ASSERT_TRUE(silent) << error.toStdString();
    const test::ScopedEnv server("CUPS_SERVER",
                                 "127.0.0.1:" + QByteArray::number(silent->localPort()));
    const test::ScopedEnv deadline("QMK_CUPS_DEADLINE_MS", "3000");
    TdmRegistryCtl reg;
    reg.write(settings::FPVersion, cupscounter::kSourceVersion);
    reg.write(settings::qmkWatchStop, settings::kStopRequested);
    TForm1 form(CounterMonitor([](const QString&, const QString&) { return true; },
                               [] { return qmk::Clock::now(); }));
    form.Timer1Timer();
    // The poll is under way; the window's thread is free.
    control<QAction>(form, "Status")->trigger();
    EXPECT_TRUE(form.statusDialog().isVisible());
    EXPECT_EQ(reg.read(settings::qmkWatchStop), settings::kStopRequested);
    EXPECT_TRUE(test::waitUntil(
        [&] {
            QApplication::processEvents();
            return reg.read(settings::qmkWatchStop) == settings::kStopAcknowledged;
        },
        30000));
    EXPECT_EQ(form.statusDialog().isVisible(), false); // the stop closed the watcher
}

} // namespace
