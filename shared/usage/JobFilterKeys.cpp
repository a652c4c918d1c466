#include "shared/usage/JobFilterKeys.h"

#include "shared/db/Sql.h"
#include "shared/usage/GridRows.h"

#include <QSqlQuery>
#include <algorithm>

namespace qmk {

namespace {

// More keys than this are read by the walk back through time: each key is a part of the
// statement (SQLite allows 500 parts).
constexpr int kMostKeys = 100;
// What a key's seek in its index costs, counted in index entries read.
constexpr qint64 kSeekCost = 16;

} // namespace

bool JobFilterKeys::cheaperByKeys(int limit) const
{
    if (keys.size() > kMostKeys) {
        return false;
    }
    qint64 byKeys = 0, matching = 0;
    for (const Key& k : keys) {
        byKeys += std::min<qint64>(k.records, limit + 1) + kSeekCost;
        matching += k.records;
    }
    const qint64 walk = (limit + 1) * totalRecords / std::max<qint64>(matching, 1);
    return byKeys <= walk;
}

JobFilterKeys matchingKeys(const QSqlDatabase& db, const QString& filter)
{
    // Users and printers from their own tables, so that a key whose totals row is missing is
    // still read; computers have no table but their totals.
    static const struct {
        const char* column;
        const char* statement;
    } sources[] = {
        // A key's totals come in parts, one for each writer that stored its records.
        {"UserID", "SELECT i.UserID, SUM(t.Jobs) FROM tblUserInfo AS i"
                   " LEFT JOIN tblTotalUser AS t ON t.UserID = i.UserID"
                   " WHERE i.UserName LIKE :filter ESCAPE '\\' GROUP BY i.UserID"},
        {"PrinterID", "SELECT i.PrinterID, SUM(t.Jobs) FROM tblPrintingMachineInfo AS i"
                      " LEFT JOIN tblTotalPrinter AS t ON t.PrinterID = i.PrinterID"
                      " WHERE i.PrinterName LIKE :filter ESCAPE '\\' GROUP BY i.PrinterID"},
        {"ComputerName", "SELECT ComputerName, SUM(Jobs) FROM tblTotalComputer"
                         " WHERE ComputerName LIKE :filter ESCAPE '\\' GROUP BY ComputerName"},
    };
    JobFilterKeys out;
    const QString pattern = containsPattern(filter);
    for (const auto& source : sources) {
        QSqlQuery q =
            runQuery(db, QLatin1String(source.statement), {{QStringLiteral(":filter"), pattern}});
        while (q.next()) {
            out.keys.append({QLatin1String(source.column), q.value(0), q.value(1).toLongLong()});
        }
        checkQuery(q);
    }
    QSqlQuery q = runQuery(db, QStringLiteral("SELECT SUM(Jobs) FROM tblTotalPrinter"));
    out.totalRecords = q.next() ? q.value(0).toLongLong() : 0;
    return out;
}

} // namespace qmk
