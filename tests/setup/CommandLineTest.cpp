// The setup programs without a window write what their forms write: one table, each row set up
// once through the form and once through the command line, and the stores compared.

#include "SetupTestSupport.h"
#include "TestSupport.h"
#include "setup/core/SetupCommandLine.h"
#include "setup/gui/ClientInitForm.h"
#include "setup/gui/ServerInitForm.h"
#include "shared/TdmRegistryCtl.h"
#include "shared/gui/MessageBox.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace qmk;
using namespace qmk::setup;
using qmk::test::control;

namespace {

// Everything a setup writes: the settings keys of both stores and the logon start entry.
QString written(const test::TempEnv& env)
{
    QString all;
    const QStringList keys[] = {
        {"machine", kSettingsKey},
        {"machine", kLayoutKey},
        {"machine", "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"},
        {"user", kSettingsKey},
    };
    for (const QStringList& key : keys) {
        all += test::runProgram("qmkreg", {"list", key[0], key[1]}).out;
    }
    QFile autostart(env.path("autostart/qmkWatcher.desktop"));
    if (autostart.open(QIODevice::ReadOnly)) {
        all += QString::fromUtf8(autostart.readAll());
    }
    return all;
}

struct Row {
    const char* name;
    bool server;
    const char* ini;
    QStringList arguments; // the command line
    // The same through the form's fields: server {folder, port}; client {mode item, address,
    // port, retry, temp dir}.
    QStringList fields;
};

// Runs the setup through the form (fields) or the command line in a fresh environment and
// returns what it wrote and what it reported.
QString setUp(const Row& row, bool form, QStringList* reported)
{
    test::TempEnv env;
    test::ScopedEnv autostart{"QMK_AUTOSTART_DIR", env.path("autostart").toUtf8()};
    const QString programs = QStringLiteral("/opt/qmk");
    const QString ini = env.path("setup.INI");
    test::writeFile(ini, row.ini);
    const TdmRegistryCtl reg;
    TOKBottomDlg chooser;
    if (!form) {
        const auto run = row.server ? runServerCommandLine(row.arguments, ini, reg)
                                    : runClientCommandLine(row.arguments, programs, ini, reg);
        EXPECT_EQ(run.exitCode, 0) << run.messages.join(u'\n').toStdString();
        *reported = run.messages;
    } else if (row.server) {
        server::TForm1 f(programs, ini, chooser);
        f.FormCreate();
        control<QLineEdit>(f, "Edit1")->setText(row.fields[0]);
        control<QLineEdit>(f, "Edit3")->setText(row.fields[1]);
        control<QPushButton>(f, "Button1")->click();
    } else {
        client::TForm1 f(programs, ini, chooser);
        f.FormCreate();
        control<QComboBox>(f, "ComboBox1")->setCurrentIndex(row.fields[0].toInt());
        control<QLineEdit>(f, "Edit2")->setText(row.fields[1]);
        control<QLineEdit>(f, "Edit3")->setText(row.fields[2]);
        control<QLineEdit>(f, "Edit4")->setText(row.fields[3]);
        control<QLineEdit>(f, "Edit10")->setText(row.fields[4]);
        // The watcher is not there to start: the form writes and stays open.
        control<QPushButton>(f, "Button1")->click();
    }
    if (form) {
        for (const auto& shown : MessageBox::takeShown()) {
            *reported << shown.text;
        }
    }
    return written(env);
}

TEST(SetupCommandLine, WritesWhatTheFormsWrite)
{
    const Row rows[] = {
        {"server, ports from the INI",
         true,
         "[CONNECTION]\nPORT_NUMBER=2000\n",
         {"--folder", "/srv/qmk/"},
         {"/srv/qmk", "2000"}},
        {"server, port given",
         true,
         "",
         {"--folder", "/srv/qmk", "--port", "3000"},
         {"/srv/qmk", "3000"}},
        {"server, names in lower case",
         true,
         "[connection]\nport_number=2500\n",
         {"--folder", "/data"},
         {"/data", "2500"}},
        {"server, a PostgreSQL database",
         true,
         "",
         {"--folder", "postgresql://qmk@db.example:5433/prints?sslmode=require"},
         {"postgresql://qmk@db.example:5433/prints?sslmode=require", "1033"}},
        {"client online, names in lower case",
         false,
         "[connection]\nip_address=server01\nPort_Number=2000\n[FinePrint]\nmoniter_time=5\n",
         {"--server", "server01"},
         {"1", "server01", "2000", "300", "/opt/qmk"}},
        {"client online, values given",
         false,
         "",
         {"--server", "10.0.0.5", "--port", "1500", "--retry", "60", "--temp-dir", "/var/tmp/q"},
         {"1", "10.0.0.5", "1500", "60", "/var/tmp/q"}},
        {"client local",
         false,
         "[CONNECTION]\nIP_ADDRESS=LocalHost\n",
         {"--local"},
         {"0", "LocalHost", "1033", "300", "/opt/qmk"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QStringList formReported;
        QStringList lineReported;
        const QString byForm = setUp(row, true, &formReported);
        EXPECT_EQ(setUp(row, false, &lineReported), byForm);
        EXPECT_TRUE(byForm.contains(QLatin1String(row.server ? "PortNumber" : "IPAddress")));
        EXPECT_TRUE(formReported.isEmpty());
        EXPECT_TRUE(lineReported.isEmpty());
    }
}

TEST(SetupCommandLine, UnusableValuesAreReported)
{
    test::TempEnv env;
    const QString ini = env.path("setup.INI");
    test::writeFile(ini, "[Connection]\nPort_Number=10x\nERROR_RETRY_TIMER=soon\n");
    const TdmRegistryCtl reg;
    auto run = runServerCommandLine({"--folder", "/srv"}, ini, reg);
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.messages.size(), 1);
    EXPECT_TRUE(run.messages[0].contains("Port_Number=10x")) << run.messages[0].toStdString();
    EXPECT_EQ(reg.read(settings::PortNumber), 1033);

    TOKBottomDlg chooser;
    client::TForm1 form(env.path(), ini, chooser);
    form.FormCreate();
    const auto shown = MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].text.contains("ERROR_RETRY_TIMER=soon"));

    const struct {
        bool server;
        QStringList arguments;
    } refused[] = {
        {true, {}},
        {true, {"--folder", "/srv", "--port", "70000"}},
        {true, {"--folder", "/srv", "--console-port", "x"}},
        {true, {"--folder", "/srv", "extra"}},
        {true, {"--folder", "postgresql://qmk:secret@db.example/prints"}},
        {false, {"--port", "2000"}},
        {false, {"--local", "--server", "a"}},
        {false, {"--server", "a", "--retry", "-1"}},
        {false, {"--bogus"}},
        {false, {"--local", "--enrol", "abc"}},
        {false, {"--server", "a", "--request", "-"}},
        {false, {"--certificate", "c.pem", "--request", "r.pem"}},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.arguments.join(' ').toStdString());
        run = r.server ? runServerCommandLine(r.arguments, ini, reg)
                       : runClientCommandLine(r.arguments, env.path(), ini, reg);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_FALSE(run.messages.isEmpty());
        EXPECT_FALSE(run.messages.join(' ').contains("secret"));
    }
}

// The programs themselves start without a display when given options.
TEST(SetupCommandLine, ProgramsRunWithoutADisplay)
{
    test::TempEnv env;
    test::ScopedEnv autostart{"QMK_AUTOSTART_DIR", env.path("autostart").toUtf8()};
    test::ScopedEnv noDisplay{"QT_QPA_PLATFORM", "xcb"};
    auto r = test::runProgram(
        "qmkServerInit", {"--folder", env.path("db"), "--port", "4000", "--console-port", "4100"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    r = test::runProgram("qmkClientInit", {"--server", "srv", "--port", "4000"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    const TdmRegistryCtl reg;
    EXPECT_EQ(reg.read(settings::DatabasePath), env.path("db/qmkDatabase.mdb"));
    EXPECT_EQ(reg.read(settings::PortNumber), 4000);
    EXPECT_EQ(reg.read(settings::PortNumberConsole), 4100);
    EXPECT_EQ(reg.read(settings::IPAddress), "srv");
    EXPECT_EQ(test::runProgram("qmkServerInit", {"--port", "1"}).exitCode, 2);
}

} // namespace
