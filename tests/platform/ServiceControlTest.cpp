/*
 * Installs a service unit for programs in folders with awkward names and compares the unit's text
 * with the expected quoting. Where systemd-analyze is found, systemd also has to accept the unit.
 * Program paths with quotes or backslashes must be refused without leaving a unit file behind.
 */
#include "platform/ServiceControl.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace qmk;

namespace {

QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

// The unit carries paths exactly: systemd must read back the program and the store locations
// that were installed, whatever characters they hold.
TEST(ServiceControl, UnitQuotesPathsAsSystemdReadsThem)
{
    test::TempEnv env;
    const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    // A percent sign starts a specifier in a unit file, so "100%" has to be written "100%%".
    // Blanks need only the quotes around the whole, and the dollar sign is expected unchanged.
    const struct {
        const char* name;
        QString folder;
        QString execStart; // after env.path()
        QString environment;
    } cases[] = {
        {"blanks", "a  b", "a  b", "a  b"},
        {"percent", "100%", "100%%", "100%%"},
        {"dollar", "$HOME", "$HOME", "$HOME"},
        {"all", "x y%z$w", "x y%%z$w", "x y%%z$w"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = env.path(QStringLiteral("p/") + c.folder);
        ASSERT_TRUE(QDir().mkpath(dir));
        const QString program = dir + QStringLiteral("/qmkRetriever");
        ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/true"), program));
        // Set before the install, because the unit's Environment= line has to name this case's
        // folder.
        qputenv("QMK_RUN_DIR", (dir + QStringLiteral("/run")).toUtf8());

        const ServiceControl control;
        ASSERT_EQ(control.install(program), QString());
        const QString text = readAll(control.unitFile());
        const QString base = env.path(QStringLiteral("p/"));
        // arg() with two strings fills both places in one pass, so the percent signs in "100%%"
        // are not taken for place markers.
        EXPECT_TRUE(text.contains(
            QStringLiteral("ExecStart=\"%1%2/qmkRetriever\"\n").arg(base, c.execStart)))
            << text.toStdString();
        EXPECT_TRUE(text.contains(
            QStringLiteral("Environment=\"QMK_RUN_DIR=%1%2/run\"\n").arg(base, c.environment)))
            << text.toStdString();
        if (!analyze.isEmpty()) {
            // verify fails when the program it reads from ExecStart= does not exist.
            const auto r =
                test::runProgram(analyze, {QStringLiteral("verify"), control.unitFile()});
            EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        }
        ASSERT_EQ(control.uninstall(), QString());
    }
}

TEST(ServiceControl, QuotesAndBackslashesInValuesAndRefusedPrograms)
{
    // A real line break would end the assignment inside the unit file, so it must come out as a
    // backslash and an n.
    EXPECT_EQ(ServiceControl::quotedValue(QStringLiteral("A=x\"y\\z\n\t")),
              QStringLiteral("\"A=x\\\"y\\\\z\\n\\t\""));
    test::TempEnv env;
    const ServiceControl control;
    for (const QString& bad :
         {QStringLiteral("/opt/a\"b/qmkRetriever"), QStringLiteral("/opt/a'b/qmkRetriever"),
          QStringLiteral("/opt/a\\b/qmkRetriever")}) {
        EXPECT_EQ(ServiceControl::unitText(bad), QString());
        EXPECT_TRUE(control.install(bad).contains(QStringLiteral("systemd cannot run")));
        EXPECT_FALSE(QFile::exists(control.unitFile()));
    }
}
