// The costs of the fiscal tables: each month of the year and the year before at the price that
// held in it, from the cost totals.
#include "shared/cost/Costs.h"

#include "shared/cost/Months.h"
#include "shared/cost/Pricer.h"
#include "shared/db/Sql.h"
#include "shared/db/SqlDialect.h"
#include "shared/usage/FiscalTable.h"
#include "shared/usage/SectionTargets.h"

#include <QSqlQuery>
#include <algorithm>
#include <numeric>

namespace qmk {

qint64 FiscalCosts::thisTotal() const
{
    return std::accumulate(thisYear.cbegin(), thisYear.cend(), qint64(0));
}

qint64 FiscalCosts::lastTotal() const
{
    return std::accumulate(lastYear.cbegin(), lastYear.cend(), qint64(0));
}

namespace {

// The 24 months of a fiscal table: the year before's first, then the year's.
struct FiscalMonths {
    QString first, end;
    QHash<QString, int> index; // month -> 0..23
};

FiscalMonths fiscalMonths(int year, int startMonth)
{
    FiscalMonths m;
    m.first = monthOf(QDate(year - 1, startMonth, 1));
    m.end = addMonths(m.first, 24);
    for (int i = 0; i < 24; ++i) {
        m.index.insert(addMonths(m.first, i), i);
    }
    return m;
}

// Reads month, printer, size and the four sums of each row of q into the table's months.
FiscalCosts readFiscal(QSqlQuery& q, const FiscalMonths& months, const PriceList& prices)
{
    FiscalCosts out;
    q.bindValue(QStringLiteral(":from"), months.first);
    q.bindValue(QStringLiteral(":to"), months.end);
    execQuery(q);
    Pricer pricer(prices);
    while (q.next()) {
        const QString month = q.value(0).toString();
        const int i = months.index.value(month, -1);
        if (i < 0) {
            continue;
        }
        const PrintCounts counts{q.value(3).toLongLong(), q.value(4).toLongLong(),
                                 q.value(5).toLongLong(), q.value(6).toLongLong()};
        const CostFigures f =
            pricer.figures(q.value(1).toInt(), q.value(2).toString(), month, counts);
        (i < 12 ? out.lastYear[i] : out.thisYear[i - 12]) += f.cost;
        (i < 12 ? out.lastCounts[i] : out.thisCounts[i - 12]) += counts;
        out.unpricedPages += f.unpricedPages;
    }
    checkQuery(q);
    return out;
}

QString fiscalSums(const SqlDialect& sql)
{
    return QStringLiteral("%1, %2, %3, %4")
        .arg(sql.sum(QStringLiteral("DocumentPages")), sql.sum(QStringLiteral("SidesOfPaper")),
             sql.sum(QStringLiteral("SheetsOfPaper")), sql.sum(QStringLiteral("ColorPages")));
}

// The fiscal table's costs of the rows of a cost totals table whose key column is one of keys.
FiscalCosts fiscalCostsOf(const QSqlDatabase& db, const QString& table, const QString& key,
                          const QList<int>& keys, int year, int startMonth)
{
    if (keys.isEmpty()) {
        return {};
    }
    QStringList names;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        names << QStringLiteral(":k%1").arg(i);
    }
    const SqlDialect& sql = SqlDialect::of(db);
    QSqlQuery q =
        prepareQuery(db, QStringLiteral("SELECT Month, PrinterID, MediaSize, %1 FROM %2"
                                        " WHERE %3 IN (%4) AND Month >= :from AND Month < :to"
                                        " GROUP BY Month, PrinterID, MediaSize")
                             .arg(fiscalSums(sql), table, key, names.join(QStringLiteral(", "))));
    for (qsizetype i = 0; i < keys.size(); ++i) {
        q.bindValue(names[i], keys[i]);
    }
    return readFiscal(q, fiscalMonths(year, startMonth), PriceList::read(db));
}

} // namespace

QList<int> sectionsWithin(const QSqlDatabase& db, int sectionId)
{
    const SectionTargets targets(db, sectionLevel(db, sectionId));
    QList<int> members;
    const QHash<int, SectionTarget> all = targets.all();
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        if (it->id == sectionId) {
            members.append(it.key());
        }
    }
    std::sort(members.begin(), members.end());
    return members;
}

FiscalCosts sectionFiscalCosts(const QSqlDatabase& db, int sectionId, int year, int startMonth)
{
    // The sections that roll up to it at its level, as its fiscal table counts them.
    const QList<int> members = sectionsWithin(db, sectionId);
    if (members.isEmpty()) {
        return {};
    }
    return fiscalCostsOf(db, QStringLiteral("tblMonthSectionCost"), QStringLiteral("SectionID"),
                         members, year, startMonth);
}

FiscalCosts userFiscalCosts(const QSqlDatabase& db, const QList<int>& userIds, int year,
                            int startMonth)
{
    return fiscalCostsOf(db, QStringLiteral("tblMonthCost"), QStringLiteral("UserID"), userIds,
                         year, startMonth);
}

FiscalCosts printerFiscalCosts(const QSqlDatabase& db, int printerId, int year, int startMonth)
{
    const SqlDialect& sql = SqlDialect::of(db);
    QSqlQuery q = prepareQuery(
        db, QStringLiteral("SELECT Month, PrinterID, MediaSize, %1 FROM tblMonthCost"
                           " WHERE Month >= :from AND Month < :to AND PrinterID IN"
                           " (SELECT :JPrinterID UNION SELECT PrinterID"
                           " FROM tblPrintingMachineInfo WHERE ParentPrinterID = :PPrinterID)"
                           " GROUP BY Month, PrinterID, MediaSize")
                .arg(fiscalSums(sql)));
    q.bindValue(QStringLiteral(":JPrinterID"), printerId);
    q.bindValue(QStringLiteral(":PPrinterID"), printerId);
    return readFiscal(q, fiscalMonths(year, startMonth), PriceList::read(db));
}

} // namespace qmk
