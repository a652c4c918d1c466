#pragma once
// Helpers for tests: a private settings store, run folder and database per test, and running the
// real programs as processes.

// The print data's columns as every record has them, for a test's INSERT (steps add columns that
// a row of the first version leaves NULL).
#define QMK_DATA_COLUMNS                                                                           \
    " (UserID, PrinterID, ComputerName, DocumentPages, SidesOfPaper, SheetsOfPaper, dbDateTime) "

#include "shared/db/DatabaseTarget.h"

#include <QObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <array>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <vector>

// Readable QString and QByteArray values in test failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QByteArray& b, std::ostream* os)
{
    *os << '"' << b.toStdString() << '"';
}

namespace qmk::test {

// Sets (or, with a null value, removes) an environment variable for the life of the object and
// then puts back what was there, also when a failed assertion leaves the test early.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    QByteArray m_saved;
    bool m_wasSet;
};

// Points QMK_MACHINE_STORE, QMK_USER_STORE, QMK_RUN_DIR, QMK_SYSTEMD_DIR and XDG_CACHE_HOME into
// a fresh temporary folder for the life of the object (child processes inherit them), and puts
// back what they were on every path out of a test.
class TempEnv {
public:
    static constexpr int kPlaces = 5;

    TempEnv();
    ~TempEnv();
    // The variables it points into its folder.
    static const std::array<const char*, kPlaces>& placeVariables();
    TempEnv(const TempEnv&) = delete;
    TempEnv& operator=(const TempEnv&) = delete;

    QString path(const QString& name = {}) const;
    // A copy of the delivered empty print database inside the folder.
    QString freshDatabase(const QString& name = QStringLiteral("qmkDatabase.mdb")) const;
    // An empty print database on engine, as its DatabasePath value: the copy above, or a new
    // database on the tests' PostgreSQL server, dropped with this object.
    QString freshDatabase(Engine engine) const;
    // A place for a print database without its tables, as its DatabasePath value: a file name
    // not yet taken in the folder, or a new, empty database on the tests' PostgreSQL server,
    // dropped with this object.
    QString emptyDatabase(Engine engine, const QString& name = QStringLiteral("empty.mdb")) const;

private:
    QString newPostgresDatabase(const QString& options) const;
    QTemporaryDir m_dir;
    mutable QStringList m_postgresDatabases;
    std::optional<ScopedEnv> m_vars[kPlaces];
};

// A built program of the project, by name (an absolute path stands for itself).
QString programPath(const QString& name);

struct ProcessResult {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs a program to its end (at most timeoutMs) and collects its output.
ProcessResult runProgram(const QString& name, const QStringList& args, int timeoutMs = 30000);

// A second local user ("nobody") that programs can be run as: only when the tests run as root.
struct OtherUser {
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups = {}; // supplementary groups
};
std::optional<OtherUser> otherUser();
// runProgram in a child that has dropped to user before it starts the program.
ProcessResult runProgramAs(const OtherUser& user, const QString& name, const QStringList& args,
                           int timeoutMs = 30000);

// A form's control as a test finds it: the one object of type T named name among parent's
// children at any depth. When there is none, or more than one, the test fails with what was
// looked for and ends there (by an exception, which the test reports).
template <typename T> T* control(const QObject& parent, const char* name)
{
    const QList<T*> found = parent.findChildren<T*>(QLatin1String(name));
    if (found.size() == 1) {
        return found.first();
    }
    const std::string what = std::string(found.isEmpty() ? "no " : "more than one ") +
                             T::staticMetaObject.className() + " named " + name + " in " +
                             parent.metaObject()->className() + " " +
                             parent.objectName().toStdString();
    ADD_FAILURE() << what;
    throw std::logic_error(what);
}
template <typename T> T* control(const QObject* parent, const char* name)
{
    return control<T>(*parent, name);
}

// Polls condition every 20 ms until it holds (true) or timeoutMs has passed (false).
bool waitUntil(const std::function<bool()>& condition, int timeoutMs);

// Waits until the system clock is in a later second than now, for what stamps whole seconds
// (CUPS's job times).
void waitForTheNextSecond();

// The engines a parameterised database test runs on, and their part of the test's name.
inline const auto kEngines = ::testing::Values(Engine::SQLite, Engine::PostgreSQL);
std::string engineName(const ::testing::TestParamInfo<Engine>& info);

// The statements that make a trigger name on event ("BEFORE UPDATE ON tblX") fail the statement
// with message where condition (over NEW or OLD) holds, and the statement that drops it.
QStringList refusingTrigger(Engine engine, const QString& name, const QString& event,
                            const QString& condition, const QString& message);
QString dropTrigger(Engine engine, const QString& name, const QString& table);

// Each totals table (per month, per key over every month, section pages per month) whose rows
// differ from a fresh grouping of the print data, with both sets of rows; empty when every table
// is exact.
QStringList monthTotalsMismatches(const QSqlDatabase& db);

// The project's version as the build sets it.
QString projectVersion();

// A TCP port free on the loopback now, below the range the system gives outgoing connections.
quint16 freePort();

} // namespace qmk::test
