// qmkClientInit's form, driven offscreen, and its start of a real qmkWatcher.

#include "RetrieverHarness.h"
#include "SetupTestSupport.h"
#include "TestSupport.h"
#include "platform/ProcessLauncher.h"
#include "setup/core/Autostart.h"
#include "setup/core/ClientSetup.h"
#include "setup/gui/ClientInitForm.h"
#include "shared/ClientEnrolment.h"
#include "shared/TdmRegistryCtl.h"
#include "shared/gui/MessageBox.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace qmk;
using namespace qmk::setup;
using qmk::test::control;

namespace {

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A private settings store, autostart folder and program folder; the form over them.
struct ClientFixture {
    test::TempEnv env;
    TdmRegistryCtl reg;
    test::ScopedEnv autostart{"QMK_AUTOSTART_DIR", env.path("autostart").toUtf8()};
    QString programs = env.path("programs");
    QString ini = env.path("programs/qmkClientInit.INI");
    TOKBottomDlg chooser;
    std::unique_ptr<client::TForm1> form;

    ClientFixture() { QDir().mkpath(programs); }
    client::TForm1& open(const QString& programFolder = {})
    {
        form = std::make_unique<client::TForm1>(
            programFolder.isEmpty() ? programs + u'/' : programFolder, ini, chooser);
        form->FormCreate();
        form->show();
        return *form;
    }
};

} // namespace

TEST(ClientInit, FillsTheFormFromTheIni)
{
    const struct {
        const char* name;
        const char* ini; // nullptr: no INI file
        bool local;
        const char* address;
        const char* port;
        const char* retry;
        const char* monitor;
    } cases[] = {
        {"no INI", nullptr, true, "LocalHost", "1033", "300", "3"},
        {"address and port", "[CONNECTION]\nIP_ADDRESS=server01\nPORT_NUMBER=2000\n", false,
         "server01", "2000", "300", "3"},
        {"every key",
         "[CONNECTION]\nIP_ADDRESS=LocalHost\nPORT_NUMBER=1500\nERROR_RETRY_TIMER=60\n"
         "[FINEPRINT]\nMONITER_TIME=5\nUSE_VERSION=2000\n",
         true, "LocalHost", "1500", "60", "5"},
        {"case differs from LocalHost", "[CONNECTION]\nIP_ADDRESS=localhost\n", false, "localhost",
         "1033", "300", "3"},
        {"numbers not numbers", "[CONNECTION]\nPORT_NUMBER=x\nERROR_RETRY_TIMER=\n", true,
         "LocalHost", "1033", "300", "3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClientFixture f;
        if (c.ini) {
            test::writeFile(f.ini, c.ini);
        }
        client::TForm1& form = f.open();
        EXPECT_EQ(control<QComboBox>(form, "ComboBox1")->currentText(),
                  QString::fromLatin1(c.local ? "Local" : "Online"));
        EXPECT_EQ(control<QLineEdit>(form, "Edit2")->text(), QString::fromUtf8(c.address));
        EXPECT_EQ(control<QLineEdit>(form, "Edit3")->text(), QString::fromUtf8(c.port));
        EXPECT_EQ(control<QLineEdit>(form, "Edit4")->text(), QString::fromUtf8(c.retry));
        EXPECT_EQ(control<QLineEdit>(form, "Edit9")->text(), QString::fromUtf8(c.monitor));
        for (QWidget* w : {static_cast<QWidget*>(control<QLineEdit>(form, "Edit2")),
                           static_cast<QWidget*>(control<QLineEdit>(form, "Edit3")),
                           static_cast<QWidget*>(control<QLineEdit>(form, "Edit4")),
                           static_cast<QWidget*>(control<QLabel>(form, "StaticText3"))}) {
            EXPECT_EQ(w->isEnabled(), !c.local) << w->objectName().toStdString();
        }
        EXPECT_EQ(control<QLineEdit>(form, "Edit1")->text(), f.programs);
        EXPECT_EQ(control<QLineEdit>(form, "Edit10")->text(), f.programs);
        EXPECT_FALSE(control<QLineEdit>(form, "Edit9")->isVisible());
        EXPECT_FALSE(control<QRadioButton>(form, "RadioButton3")->isVisible());
    }
}

TEST(ClientInit, WritesEveryValueAndStaysOpenWithoutAWatcher)
{
    const struct {
        const char* name;
        int item;          // ComboBox1 index chosen by the user
        const char* typed; // nullptr: leave the box's text
        const char* port;
        const char* retry;
        int mode;
        int portWritten;
        int retryWritten;
        bool serverFieldsOn;
    } cases[] = {
        {"Local", 0, nullptr, "1033", "300", 2, 1033, 300, false},
        {"Online", 1, nullptr, "2000", "60", 0, 2000, 60, true},
        {"typed text counts as Online", 0, "Locale", "", "x", 0, 1033, 300, true},
        {"letters in the numbers", 1, nullptr, "abc", "1a", 0, 1033, 300, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClientFixture f;
        // The counter source's totals now: the baseline starts from them.
        f.reg.writeKey(HKEY_CURRENT_USER, CupsCounterSource::keyMain(), settings::PagesPrinted,
                       120);
        f.reg.writeKey(HKEY_CURRENT_USER, CupsCounterSource::keyMain(), settings::SheetsPrinted,
                       70);
        f.reg.writeKey(HKEY_CURRENT_USER, kSettingsKey, settings::PagesPrinted, 5);
        client::TForm1& form = f.open();
        control<QComboBox>(form, "ComboBox1")->setCurrentIndex(c.item);
        control<QComboBox>(form, "ComboBox1")->activated(c.item);
        if (c.typed) {
            control<QComboBox>(form, "ComboBox1")->lineEdit()->setText(QString::fromUtf8(c.typed));
            control<QComboBox>(form, "ComboBox1")
                ->lineEdit()
                ->textEdited(QString::fromUtf8(c.typed));
        }
        EXPECT_EQ(control<QLineEdit>(form, "Edit2")->isEnabled(), c.serverFieldsOn);
        control<QLineEdit>(form, "Edit2")->setText(QStringLiteral(" server 01 "));
        control<QLineEdit>(form, "Edit3")->setText(QString::fromUtf8(c.port));
        control<QLineEdit>(form, "Edit4")->setText(QString::fromUtf8(c.retry));
        control<QLineEdit>(form, "Edit10")->setText(f.env.path("buffer"));

        control<QPushButton>(form, "Button1")->click();

        const QString folder = f.programs;
        EXPECT_EQ(f.reg.ReadKeyString(HKEY_LOCAL_MACHINE, kLogonStartKey, kLogonStartValue),
                  folder + "/qmkWatcher");
        EXPECT_EQ(f.reg.read(settings::AgentPath), folder + "/qmkAgent");
        EXPECT_EQ(f.reg.read(settings::Mode), c.mode);
        EXPECT_EQ(f.reg.read(settings::IPAddress), " server 01 ");
        EXPECT_EQ(f.reg.read(settings::PortNumber), c.portWritten);
        EXPECT_EQ(f.reg.read(settings::Interval), c.retryWritten);
        EXPECT_EQ(f.reg.read(settings::MonitorTime), 3);
        EXPECT_EQ(f.reg.read(settings::TempDir), f.env.path("buffer"));
        EXPECT_EQ(f.reg.read(settings::FPVersion), 3);
        EXPECT_EQ(f.reg.read(settings::FPKeyMain), "SOFTWARE\\Quillmark\\CupsCounter");
        EXPECT_EQ(f.reg.read(settings::FPKeyPrint), "SOFTWARE\\Quillmark\\CupsCounter");
        EXPECT_EQ(f.reg.readKey(HKEY_CURRENT_USER, kSettingsKey, settings::PagesPrinted), 120);
        EXPECT_EQ(f.reg.readKey(HKEY_CURRENT_USER, kSettingsKey, settings::SheetsPrinted), 70);
        EXPECT_TRUE(readFile(f.env.path("autostart/qmkWatcher.desktop"))
                        .contains("\nExec=" + (folder + "/qmkWatcher").toUtf8() + "\n"));
        // No watcher in that folder: nothing shown, the form stays open.
        EXPECT_FALSE(form.watcherStarted());
        EXPECT_TRUE(form.isVisible());
    }
}

TEST(ClientInit, TakesTheIniFromWkDirOnce)
{
    ClientFixture f;
    const QString source = f.env.path("wk");
    QDir().mkpath(source);
    test::writeFile(f.ini, "[CONNECTION]\nIP_ADDRESS=old\n");
    test::writeFile(source + "/qmkClientInit.INI", "[CONNECTION]\nIP_ADDRESS=server02\n");
    f.reg.write(settings::wkDir, source + "/");

    EXPECT_EQ(control<QLineEdit>(f.open(), "Edit2")->text(), "server02");
    EXPECT_EQ(f.reg.read(settings::ErrorMsg), "Success");
    EXPECT_EQ(f.reg.read(settings::wkDir), "");

    // wkDir emptied: a later start copies nothing.
    test::writeFile(source + "/qmkClientInit.INI", "[CONNECTION]\nIP_ADDRESS=server03\n");
    EXPECT_EQ(control<QLineEdit>(f.open(), "Edit2")->text(), "server02");

    // A failed copy keeps the INI file and the system's text of the failure.
    f.reg.write(settings::wkDir, f.env.path("nowhere"));
    EXPECT_EQ(control<QLineEdit>(f.open(), "Edit2")->text(), "server02");
    EXPECT_EQ(f.reg.read(settings::ErrorMsg), "No such file or directory");
    EXPECT_EQ(f.reg.read(settings::wkDir), "");
}

TEST(ClientInit, ChooserFillsEitherFolder)
{
    ClientFixture f;
    client::TForm1& form = f.open();
    test::whenChooserShown([&](TOKBottomDlg& dlg) {
        dlg.setCurrentDirectory(f.env.path());
        control<QPushButton>(dlg, "OKBtn")->click();
    });
    control<QPushButton>(form, "Button2")->click();
    EXPECT_EQ(control<QLineEdit>(form, "Edit10")->text(), f.env.path());
    test::whenChooserShown(
        [](TOKBottomDlg& dlg) { control<QPushButton>(dlg, "CancelBtn")->click(); });
    control<QPushButton>(form, "Button3")->click();
    EXPECT_EQ(control<QLineEdit>(form, "Edit1")->text(), f.programs);
}

TEST(ClientInit, StartsTheRealWatcherAndEnds)
{
    ClientFixture f;
    client::TForm1& form = f.open(test::programPath(QString()));
    control<QLineEdit>(form, "Edit9")
        ->setText(QStringLiteral("1")); // the watcher polls each second
    control<QLineEdit>(form, "Edit10")->setText(f.env.path("buffer"));
    control<QPushButton>(form, "Button1")->click();
    ASSERT_TRUE(form.watcherStarted());
    EXPECT_FALSE(form.isVisible());

    // The watcher runs: it answers the stop flag at its next poll and ends.
    f.reg.write(settings::qmkWatchStop, settings::kStopRequested);
    EXPECT_TRUE(test::waitUntil(
        [&] { return f.reg.read(settings::qmkWatchStop) == settings::kStopAcknowledged; }, 10000));
    EXPECT_TRUE(test::waitUntil([] { return process::reapChildren() > 0; }, 10000));
}

TEST(Autostart, ExecLineQuotesWhatTheDesktopWouldSplit)
{
    EXPECT_TRUE(autostartEntryText("/opt/qmk/qmkWatcher").contains("\nExec=/opt/qmk/qmkWatcher\n"));
    EXPECT_TRUE(autostartEntryText("/opt/my progs/qmkWatcher")
                    .contains("\nExec=\"/opt/my progs/qmkWatcher\"\n"));
    EXPECT_TRUE(autostartEntryText("/opt/100%/$x/qmkWatcher")
                    .contains("\nExec=\"/opt/100%%/\\\\$x/qmkWatcher\"\n"));
    EXPECT_FALSE(writeAutostartEntry("/opt/a\nb").isEmpty());
}

// A code typed into the form enrols the computer at the server the form names, through a real
// server's enrolment; a code the server no longer has is said, and the form stays open.
TEST(ClientInit, TheEnrolmentCodeEnrolsThisComputer)
{
    ClientFixture f;
    ASSERT_EQ(test::runProgram("qmkenrol", {"init"}).exitCode, 0);
    test::RetrieverProcess server(f.env);
    ASSERT_TRUE(server.start());
    auto issue = [] {
        const test::ProcessResult r = test::runProgram("qmkenrol", {"issue"});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        return r.out.trimmed();
    };
    const QString withdrawn = issue();
    ASSERT_EQ(test::runProgram("qmkenrol", {"withdraw", withdrawn.section(u'.', 0, 0)}).exitCode,
              0);

    client::TForm1& form = f.open();
    control<QComboBox>(form, "ComboBox1")->setCurrentIndex(1);
    control<QComboBox>(form, "ComboBox1")->activated(1);
    control<QLineEdit>(form, "Edit2")->setText(QStringLiteral("127.0.0.1"));
    control<QLineEdit>(form, "Edit3")->setText(QString::number(server.agentPort()));
    control<QLineEdit>(form, "Edit10")->setText(f.env.path("buffer"));
    auto* code = control<QLineEdit>(form, "EditEnrolCode");
    EXPECT_TRUE(code->isEnabled());
    MessageBox::takeShown();

    code->setText(withdrawn);
    control<QPushButton>(form, "Button1")->click();
    const QList<MessageBox::Shown> shown = MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].text.startsWith(QStringLiteral("この端末を登録できませんでした: ")))
        << shown[0].text.toStdString();
    EXPECT_FALSE(ClientEnrolment().enrolled());
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(code->text(), withdrawn);

    code->setText(issue());
    control<QPushButton>(form, "Button1")->click();
    EXPECT_TRUE(MessageBox::takeShown().isEmpty());
    EXPECT_TRUE(ClientEnrolment().enrolled());
    EXPECT_EQ(ClientEnrolment().certificate()->commonName, ClientEnrolment::computerName());
    EXPECT_TRUE(code->text().isEmpty());
}
