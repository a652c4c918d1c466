#include "shared/PrintDatabase.h"

#include "shared/MonthTotalsSchema.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

namespace qmk {

namespace {

void execOrThrow(QSqlQuery& q, const QString& sql, const QString& path)
{
    if (!q.exec(sql)) {
        throw DatabaseError(QStringLiteral("The print database %1 cannot be used: %2")
                                .arg(path, q.lastError().text()));
    }
}

} // namespace

const QStringList& PrintDatabase::tableNames()
{
    static const QStringList names{QStringLiteral("tblPrintingData"), QStringLiteral("tblUserInfo"),
                                   QStringLiteral("tblPrintingMachineInfo"),
                                   QStringLiteral("tblSectionInfo")};
    return names;
}

PrintDatabase::PrintDatabase(const QString& connectionName, const QString& path)
    : m_name(connectionName)
{
    if (path.isEmpty()) {
        throw DatabaseError(QStringLiteral("No print database is set (DatabasePath is empty)."));
    }
    if (!QFileInfo(path).isFile()) {
        throw DatabaseError(QStringLiteral("The print database %1 does not exist.").arg(path));
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        // A URI with mode=rw opens the file read-write and never creates it.
        QUrl uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
        uri.setQuery(QStringLiteral("mode=rw"));
        // Fully encoded, so that a "?", "#" or "%" in the path is not read as URI syntax.
        db.setDatabaseName(uri.toString(QUrl::FullyEncoded));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=30000"));
        try {
            if (!db.open()) {
                throw DatabaseError(QStringLiteral("The print database %1 cannot be opened: %2")
                                        .arg(path, db.lastError().text()));
            }
            // Declared inside the try, so unwinding destroys the query before the handler removes
            // its connection.
            QSqlQuery q(db);
            execOrThrow(q, QStringLiteral("PRAGMA journal_mode=WAL"), path);
            execOrThrow(q, QStringLiteral("PRAGMA synchronous=FULL"), path);
            // The join supplies the inner quotes and the pattern the outer two, giving IN
            // ('tblPrintingData', 'tblUserInfo', ...).
            execOrThrow(q,
                        QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table'"
                                       " AND name IN ('%1')")
                            .arg(tableNames().join(QStringLiteral("', '"))),
                        path);
            if (!q.next() || q.value(0).toInt() != tableNames().size()) {
                throw DatabaseError(
                    QStringLiteral("%1 is not a print database: its tables are missing.")
                        .arg(path));
            }
            // Ends the SELECT, so that no read is open on this connection when the upgrade starts
            // its transaction.
            q.finish();
            // A file made before the month totals gets them now.
            upgradeToMonthTotals(db);
        } catch (...) {
            db.close();
            // Drops this handle first: removeDatabase expects no QSqlDatabase to refer to the
            // connection any more.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_name);
            throw;
        }
    }
}

PrintDatabase::~PrintDatabase()
{
    // The false keeps the lookup from opening the connection if it is closed.
    QSqlDatabase::database(m_name, false).close();
    QSqlDatabase::removeDatabase(m_name);
}

QSqlDatabase PrintDatabase::database() const
{
    return QSqlDatabase::database(m_name, false);
}

QString toDbDateTime(const QDateTime& dt)
{
    // Gives for example 2024-03-05T09:07:02.045, whose first seven characters are the month the
    // totals count by; an invalid date-time gives an empty string.
    return dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

} // namespace qmk
