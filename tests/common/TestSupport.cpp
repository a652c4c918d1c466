#include "TestSupport.h"

#include "PostgresServer.h"
#include "platform/Locations.h"
#include "platform/TcpSocket.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QUuid>
#include <cstdlib>
#include <grp.h>
#include <pwd.h>
#include <stdexcept>
#include <unistd.h>

namespace qmk::test {

// The old value is read in the initialiser list, before the body changes it. Only the pointer to
// the name is kept, so the name must outlive the object.
ScopedEnv::ScopedEnv(const char* name, const QByteArray& value)
    : m_name(name), m_saved(qgetenv(name)), m_wasSet(qEnvironmentVariableIsSet(name))
{
    // Null and empty differ here: an empty but non-null value sets the variable to an empty
    // string.
    if (value.isNull()) {
        qunsetenv(name);
    } else {
        qputenv(name, value);
    }
}

ScopedEnv::~ScopedEnv()
{
    // The separate flag lets a variable that was set but empty come back as empty instead of being
    // removed.
    if (m_wasSet) {
        qputenv(m_name, m_saved);
    } else {
        qunsetenv(m_name);
    }
}

namespace {

// A change in the number of override variables stops the build here, so that the table below is
// looked at again.
static_assert(Locations::overrideVariables().size() == 3, "a temporary place for each");
const std::pair<const char*, const char*> kPlaceNames[TempEnv::kPlaces] = {
    {Locations::kMachineStoreVar, "machine.db"},
    {Locations::kUserStoreVar, "user.db"},
    {Locations::kRunDirVar, "run"},
    {Locations::kUnitDirVar, "units"},
    {"XDG_CACHE_HOME", "cache"}, // the agent's fallback buffer
};

} // namespace

TempEnv::TempEnv()
{
    // Thrown before the loop, so no variable has been changed when there is no folder to point to.
    if (!m_dir.isValid()) {
        throw std::runtime_error("cannot make a temporary folder");
    }
    for (int i = 0; i < kPlaces; ++i) {
        m_vars[i].emplace(kPlaceNames[i].first,
                          path(QLatin1String(kPlaceNames[i].second)).toUtf8());
    }
}

const std::array<const char*, TempEnv::kPlaces>& TempEnv::placeVariables()
{
    static const std::array<const char*, kPlaces> names = [] {
        std::array<const char*, kPlaces> out{};
        for (std::size_t i = 0; i < out.size(); ++i) {
            out[i] = kPlaceNames[i].first;
        }
        return out;
    }();
    return names;
}

// The databases go first, in the body. The members follow in reverse order of declaration, so the
// variables are restored before the folder is deleted.
TempEnv::~TempEnv()
{
    for (const QString& name : m_postgresDatabases) {
        try {
            // FORCE ends sessions still connected to the database, which would otherwise make the
            // drop fail.
            postgresAdmin(postgresSocketDir(),
                          QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
        } catch (const std::exception& e) {
            // An exception leaving a destructor would end the whole test binary, so it becomes a
            // test failure and the loop goes on to the next database.
            ADD_FAILURE() << e.what();
        }
    }
}

QString TempEnv::path(const QString& name) const
{
    return name.isEmpty() ? m_dir.path() : m_dir.filePath(name);
}

QString TempEnv::freshDatabase(const QString& name) const
{
    const QString target = path(name);
    // QFile::copy does not overwrite, so a file from an earlier call with this name has to go
    // first.
    QFile::remove(target);
    if (!QFile::copy(QStringLiteral(QMK_EMPTY_DATABASE), target)) {
        throw std::runtime_error("cannot copy the empty database");
    }
    // The copy takes over the source's permissions, which may be read-only.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    return target;
}

QString TempEnv::freshDatabase(Engine engine) const
{
    // Repeated SQLite calls replace the same default file, while each PostgreSQL call makes
    // another database.
    if (engine == Engine::SQLite) {
        return freshDatabase();
    }
    return newPostgresDatabase(QStringLiteral(" TEMPLATE ") + QLatin1String(kPostgresTemplate));
}

QString TempEnv::emptyDatabase(Engine engine, const QString& name) const
{
    // For SQLite nothing is created, only a path returned. For PostgreSQL the name is ignored and
    // the database exists on return.
    return engine == Engine::SQLite ? path(name) : newPostgresDatabase({});
}

QString TempEnv::newPostgresDatabase(const QString& options) const
{
    // The prefix and 16 lower-case hex digits form an identifier that needs no quoting in SQL.
    const QString name =
        QStringLiteral("qmk_") + QUuid::createUuid().toString(QUuid::Id128).left(16);
    postgresAdmin(postgresSocketDir(), QStringLiteral("CREATE DATABASE %1%2").arg(name, options));
    // Noted only after the creation succeeded, so the destructor does not try to drop one that was
    // never made.
    m_postgresDatabases << name;
    return postgresTarget(postgresSocketDir(), name);
}

std::string engineName(const ::testing::TestParamInfo<Engine>& info)
{
    return info.param == Engine::SQLite ? "SQLite" : "PostgreSQL";
}

QStringList refusingTrigger(Engine engine, const QString& name, const QString& event,
                            const QString& condition, const QString& message)
{
    // The texts are pasted in unescaped: the message must hold no single quote, and in
    // PostgreSQL's RAISE a percent sign is a placeholder.
    if (engine == Engine::SQLite) {
        return {QStringLiteral("CREATE TRIGGER %1 %2 WHEN %3 BEGIN SELECT RAISE(ABORT, '%4'); END")
                    .arg(name, event, condition, message)};
    }
    // PostgreSQL needs the function before the trigger that calls it, so the statements must run
    // in list order. Both carry the same name.
    return {QStringLiteral("CREATE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS"
                           " $$BEGIN RAISE EXCEPTION '%2'; END$$")
                .arg(name, message),
            QStringLiteral("CREATE TRIGGER %1 %2 FOR EACH ROW WHEN (%3) EXECUTE FUNCTION %1()")
                .arg(name, event, condition)};
}

QString dropTrigger(Engine engine, const QString& name, const QString& table)
{
    // PostgreSQL trigger names belong to a table, so only there is the table needed.
    return engine == Engine::SQLite ? QStringLiteral("DROP TRIGGER %1").arg(name)
                                    : QStringLiteral("DROP TRIGGER %1 ON %2").arg(name, table);
}

QString programPath(const QString& name)
{
    return name.startsWith(QLatin1Char('/')) ? name : QStringLiteral(QMK_BIN_DIR "/") + name;
}

namespace {

ProcessResult run(QProcess& p, const QString& name, const QStringList& args, int timeoutMs)
{
    p.start(programPath(name), args);
    ProcessResult r;
    // Starting has its own default wait, so timeoutMs limits only the run after it.
    if (!p.waitForStarted() || !p.waitForFinished(timeoutMs)) {
        p.kill();
        // Waits for the killed process to be gone before the caller's QProcess is destroyed. Its
        // output is dropped and exitCode stays -1.
        p.waitForFinished();
        r.err = QStringLiteral("did not run or did not finish");
        return r;
    }
    // After a crash exitCode() means nothing, so -1 stands for it, but the output is still
    // collected.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace

ProcessResult runProgram(const QString& name, const QStringList& args, int timeoutMs)
{
    QProcess p;
    return run(p, name, args, timeoutMs);
}

std::optional<OtherUser> otherUser()
{
    const passwd* pw = getpwnam("nobody");
    // Only root can switch to another user, and a "nobody" with uid 0 would be no other user at
    // all.
    if (geteuid() != 0 || !pw || pw->pw_uid == 0) {
        return std::nullopt;
    }
    return OtherUser{pw->pw_uid, pw->pw_gid};
}

ProcessResult runProgramAs(const OtherUser& user, const QString& name, const QStringList& args,
                           int timeoutMs)
{
    QProcess p;
    p.setChildProcessModifier([user] {
        // Runs in the child before the program is loaded. The groups must change before the user,
        // because after setuid the process may no longer change them.
        if (setgroups(user.groups.size(), user.groups.data()) != 0 || setgid(user.gid) != 0 ||
            setuid(user.uid) != 0) {
            // Ends the child at once, without the parent's exit handlers, so the program never
            // starts with the old rights.
            _exit(127);
        }
    });
    return run(p, name, args, timeoutMs);
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so it runs at least once even with a zero timeout,
    // and once more after the last sleep.
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        QThread::msleep(20);
    }
    return true;
}

void waitForTheNextSecond()
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    waitUntil([&] { return QDateTime::currentSecsSinceEpoch() > now; }, 2000);
}

QStringList monthTotalsMismatches(const QSqlDatabase& db)
{
    const auto rows = [&](const QString& sql) {
        QStringList out;
        QSqlQuery q(db);
        if (!q.exec(sql)) {
            return QStringList{q.lastError().text()};
        }
        while (q.next()) {
            QStringList fields;
            for (int i = 0; i < q.record().count(); ++i) {
                fields << q.value(i).toString().toLower();
            }
            out << fields.join(u'|');
        }
        return out;
    };
    static const QList<std::pair<QString, QString>> tables{
        {QStringLiteral("tblMonthUser"), QStringLiteral("UserID")},
        {QStringLiteral("tblMonthPrinter"), QStringLiteral("PrinterID")},
        {QStringLiteral("tblMonthComputer"), QStringLiteral("ComputerName")},
        {QStringLiteral("tblMonthUserPrinter"), QStringLiteral("PrinterID, UserID")},
    };
    QStringList out;
    const auto compare = [&](const QString& table, const QStringList& kept,
                             const QStringList& fresh) {
        if (fresh != kept) {
            out << table + QStringLiteral(": kept ") + kept.join(u' ').left(300) +
                       QStringLiteral(" fresh ") + fresh.join(u' ').left(300);
        }
    };
    const QString sums = QStringLiteral(
        "COUNT(*), SUM(DocumentPages), SUM(SidesOfPaper), SUM(SheetsOfPaper) FROM tblPrintingData");
    // A key's totals are the sums over its parts; a key whose parts come to nothing is none.
    const QString kept = QStringLiteral(
        "CAST(SUM(Jobs) AS BIGINT), CAST(SUM(DocumentPages) AS BIGINT),"
        " CAST(SUM(SidesOfPaper) AS BIGINT), CAST(SUM(SheetsOfPaper) AS BIGINT) FROM");
    const QString counted = QStringLiteral(
        " HAVING SUM(Jobs) <> 0 OR SUM(DocumentPages) <> 0 OR SUM(SidesOfPaper) <> 0 OR"
        " SUM(SheetsOfPaper) <> 0");
    for (const auto& [table, keys] : tables) {
        compare(table,
                rows(QStringLiteral("SELECT Month, %1, %2 %3 GROUP BY Month, %1%4 ORDER BY 1, %1")
                         .arg(keys, kept, table, counted)),
                rows(QStringLiteral("SELECT substr(dbDateTime, 1, 7), %1, %2 GROUP BY 1, %1"
                                    " ORDER BY 1, %1")
                         .arg(keys, sums)));
        // The same sums over every month; a computer keeps the spelling of whichever record
        // came first, and names compare without letter case.
        const QString keyTable =
            QString(table).replace(QStringLiteral("tblMonth"), QStringLiteral("tblTotal"));
        compare(keyTable,
                rows(QStringLiteral("SELECT %1, %2 %3 GROUP BY %1%4 ORDER BY %1")
                         .arg(keys, kept, keyTable, counted)),
                rows(QStringLiteral("SELECT %1, %2 GROUP BY %1 ORDER BY %1").arg(keys, sums)));
    }
    // The records that tell their colour or paper, and those that tell their colour.
    const QString paperKeys = QStringLiteral("Month, PrinterID, UserID, ComputerName, MediaSize");
    const QString paperGroup = QStringLiteral(
        "substr(dbDateTime, 1, 7), PrinterID, UserID, ComputerName, COALESCE(MediaSize, '')");
    compare(
        QStringLiteral("tblMonthPaper"),
        rows(QStringLiteral("SELECT %1, Jobs, DocumentPages, SidesOfPaper, SheetsOfPaper,"
                            " ColorPages FROM tblMonthPaper ORDER BY 1, 2, 3, 4, 5")
                 .arg(paperKeys)),
        rows(QStringLiteral("SELECT %1, COUNT(*), SUM(DocumentPages), SUM(SidesOfPaper),"
                            " SUM(SheetsOfPaper), SUM(COALESCE(ColorPages, 0)) FROM"
                            " tblPrintingData WHERE ColorPages IS NOT NULL OR MediaSize IS NOT"
                            " NULL OR PagesExact IS NOT NULL GROUP BY %1 ORDER BY 1, 2, 3, 4, 5")
                 .arg(paperGroup)));
    compare(QStringLiteral("tblMonthColor"),
            rows(QStringLiteral("SELECT %1, Jobs, DocumentPages, ColorPages FROM tblMonthColor"
                                " ORDER BY 1, 2, 3, 4, 5")
                     .arg(paperKeys)),
            rows(QStringLiteral("SELECT %1, COUNT(*), SUM(DocumentPages), SUM(ColorPages) FROM"
                                " tblPrintingData WHERE ColorPages IS NOT NULL GROUP BY %1"
                                " ORDER BY 1, 2, 3, 4, 5")
                     .arg(paperGroup)));
    // The pages per month of each section the users are in now (rows that come to 0 may stay).
    compare(QStringLiteral("tblMonthSection"),
            rows(QStringLiteral("SELECT Month, SectionID, CAST(SUM(DocumentPages) AS BIGINT) FROM"
                                " tblMonthSection GROUP BY 1, 2 HAVING SUM(DocumentPages) <> 0"
                                " ORDER BY 1, 2")),
            rows(QStringLiteral(
                "SELECT substr(d.dbDateTime, 1, 7), u.SectionID, SUM(d.DocumentPages)"
                " FROM tblPrintingData AS d JOIN tblUserInfo AS u ON d.UserID = u.UserID"
                " GROUP BY 1, 2 HAVING SUM(d.DocumentPages) <> 0 ORDER BY 1, 2")));
    // Every record's counts per month, user, printer, computer and paper size, and the same by
    // each user's present section (rows that come to 0 may stay there).
    compare(QStringLiteral("tblMonthCost"),
            rows(QStringLiteral("SELECT Month, UserID, PrinterID, ComputerName, MediaSize,"
                                " CAST(SUM(Jobs) AS BIGINT), CAST(SUM(DocumentPages) AS BIGINT),"
                                " CAST(SUM(SidesOfPaper) AS BIGINT),"
                                " CAST(SUM(SheetsOfPaper) AS BIGINT),"
                                " CAST(SUM(ColorPages) AS BIGINT) FROM tblMonthCost"
                                " GROUP BY 1, 2, 3, 4, 5 HAVING SUM(Jobs) <> 0 OR"
                                " SUM(DocumentPages) <> 0 OR SUM(SidesOfPaper) <> 0 OR"
                                " SUM(SheetsOfPaper) <> 0 OR SUM(ColorPages) <> 0"
                                " ORDER BY 1, 2, 3, 4, 5")),
            rows(QStringLiteral("SELECT substr(dbDateTime, 1, 7), UserID, PrinterID,"
                                " ComputerName, COALESCE(MediaSize, ''), COUNT(*),"
                                " SUM(DocumentPages), SUM(SidesOfPaper), SUM(SheetsOfPaper),"
                                " SUM(COALESCE(ColorPages, 0)) FROM tblPrintingData"
                                " GROUP BY 1, 2, 3, 4, 5 ORDER BY 1, 2, 3, 4, 5")));
    compare(QStringLiteral("tblMonthSectionCost"),
            rows(QStringLiteral("SELECT Month, SectionID, PrinterID, MediaSize,"
                                " CAST(SUM(Jobs) AS BIGINT), CAST(SUM(DocumentPages) AS BIGINT),"
                                " CAST(SUM(SidesOfPaper) AS BIGINT),"
                                " CAST(SUM(SheetsOfPaper) AS BIGINT),"
                                " CAST(SUM(ColorPages) AS BIGINT) FROM tblMonthSectionCost"
                                " GROUP BY 1, 2, 3, 4 HAVING SUM(Jobs) <> 0"
                                " ORDER BY 1, 2, 3, 4")),
            rows(QStringLiteral(
                "SELECT substr(d.dbDateTime, 1, 7), u.SectionID, d.PrinterID,"
                " COALESCE(d.MediaSize, ''), COUNT(*), SUM(d.DocumentPages),"
                " SUM(d.SidesOfPaper), SUM(d.SheetsOfPaper), SUM(COALESCE(d.ColorPages, 0))"
                " FROM tblPrintingData AS d JOIN tblUserInfo AS u ON d.UserID = u.UserID"
                " GROUP BY 1, 2, 3, 4 ORDER BY 1, 2, 3, 4")));
    return out;
}

QString projectVersion()
{
    return QStringLiteral(QMK_PROJECT_VERSION);
}

quint16 freePort()
{
    // Below the system's range for outgoing connections (32768 and up), so that a client socket
    // of another test cannot take the port between this check and the server's listen.
    QString error;
    for (int attempt = 0; attempt < 200; ++attempt) {
        // bounded(12000) yields 0 to 11999, so the port lies between 20000 and 31999.
        const auto port = quint16(20000 + QRandomGenerator::global()->bounded(12000));
        if (TcpSocket::listen(QStringLiteral("127.0.0.1"), port, &error)) {
            return port;
        }
    }
    // After 200 misses port 0 lets the system choose, possibly above that range. The result is 0
    // if even this fails.
    const auto s = TcpSocket::listen(QStringLiteral("127.0.0.1"), 0, &error);
    return s ? s->localPort() : 0;
}

} // namespace qmk::test
