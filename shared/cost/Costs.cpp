#include "shared/cost/Costs.h"

#include "shared/UserNames.h"
#include "shared/cost/Months.h"
#include "shared/cost/Pricer.h"
#include "shared/db/PrintDatabase.h"
#include "shared/db/Sql.h"
#include "shared/db/SqlDialect.h"
#include "shared/usage/FiscalTable.h"
#include "shared/usage/MonthTotals.h"
#include "shared/usage/SectionTargets.h"
#include "shared/usage/ViewTotals.h"

#include <QMap>
#include <algorithm>
#include <functional>
#include <numeric>

namespace qmk {

CostFigures& CostFigures::operator+=(const CostFigures& o)
{
    cost += o.cost;
    counts += o.counts;
    unpricedPages += o.unpricedPages;
    return *this;
}

CostFigures ViewCosts::of(const QVariant& name) const
{
    return byKey.value(costKey(name));
}

QString costKey(const QVariant& name)
{
    // A key no name folds to: the rows of a UserID without a user row.
    return name.isNull() ? QStringLiteral("\x01") : foldedAscii(name.toString());
}

namespace {

// What the sums are grouped by.
enum class Key { User, Printer, Computer, Section };

// Where a part of a period is read: the totals' whole months, or the print data's records.
enum class Source { Months, Records };

// A part of a period that costs the same throughout: a run of whole months between two price
// changes, or records within one month.
struct Piece {
    Source source;
    QString from, to; // months ("yyyy-MM"), or dbDateTime texts
    QString month;    // whose prices apply
};

// The records of [from, to), cut at the starts of months.
void addRecords(QList<Piece>& pieces, QString from, const QString& to)
{
    while (from < to) {
        const QString month = from.left(7);
        const QString next = toDbDateTime(QDateTime(firstDayOf(addMonths(month, 1)), QTime(0, 0)));
        const QString end = std::min(next, to);
        pieces.append({Source::Records, from, end, month});
        from = end;
    }
}

QList<Piece> piecesOf(const Period& period, const PriceList& prices)
{
    const PeriodParts parts = splitPeriod(period);
    QList<Piece> pieces;
    if (!parts.firstMonth.isEmpty()) {
        QString from = parts.firstMonth;
        for (const QString& change : prices.changeMonths()) {
            if (change > from && change < parts.endMonth) {
                pieces.append({Source::Months, from, change, from});
                from = change;
            }
        }
        pieces.append({Source::Months, from, parts.endMonth, from});
    }
    addRecords(pieces, parts.headStart, parts.headEnd);
    addRecords(pieces, parts.tailStart, parts.tailEnd);
    return pieces;
}

// What is read besides the key and the period.
struct Narrowing {
    int printerId = 0; // with its group's members; 0: every printer
    int userId = 0;    // 0: every user
};

// The statement of a piece's sums per key, printer and paper size: each row the key, its name,
// the printer, the paper size, pages, sides, sheets and colour pages.
QString statement(const SqlDialect& sql, Key key, Source source, const Narrowing& n)
{
    const bool months = source == Source::Months;
    QString table = QStringLiteral("tblPrintingData");
    QString join;
    QString k;
    switch (key) {
    case Key::User:
        k = QStringLiteral("c.UserID");
        break;
    case Key::Printer:
        k = QStringLiteral("c.PrinterID");
        break;
    case Key::Computer:
        k = sql.caseless(QStringLiteral("c.ComputerName"));
        break;
    case Key::Section:
        k = months ? QStringLiteral("c.SectionID") : QStringLiteral("u.SectionID");
        join = months ? QString()
                      : QStringLiteral(" INNER JOIN tblUserInfo AS u ON c.UserID = u.UserID");
        break;
    }
    if (months) {
        table = key == Key::Section ? QStringLiteral("tblMonthSectionCost")
                                    : QStringLiteral("tblMonthCost");
    }
    const QString size =
        months ? QStringLiteral("c.MediaSize") : QStringLiteral("COALESCE(c.MediaSize, '')");
    const QString color =
        months ? QStringLiteral("c.ColorPages") : QStringLiteral("COALESCE(c.ColorPages, 0)");
    QString where = months ? QStringLiteral("c.Month >= :from AND c.Month < :to")
                           : QStringLiteral("c.dbDateTime >= :from AND c.dbDateTime < :to");
    if (n.printerId != 0) {
        where += QStringLiteral(" AND c.PrinterID IN (SELECT :JPrinterID UNION"
                                " SELECT PrinterID FROM tblPrintingMachineInfo"
                                " WHERE ParentPrinterID = :PPrinterID)");
    }
    if (n.userId != 0) {
        where += QStringLiteral(" AND c.UserID = :user");
    }
    const QString inner =
        QStringLiteral("SELECT %1 AS k, c.PrinterID AS p, %2 AS m, %3 AS dp, %4 AS sp, %5 AS hp,"
                       " %6 AS cp FROM %7 AS c%8%9 WHERE %10 GROUP BY %1, c.PrinterID, %2")
            .arg(k, size, sql.sum(QStringLiteral("c.DocumentPages")),
                 sql.sum(QStringLiteral("c.SidesOfPaper")),
                 sql.sum(QStringLiteral("c.SheetsOfPaper")), sql.sum(color), table,
                 months ? QString() : sql.indexedBy(QStringLiteral("ixPrintingDataDateTime")), join,
                 where);
    const QString columns = QStringLiteral("t.p, t.m, t.dp, t.sp, t.hp, t.cp");
    switch (key) {
    case Key::User:
        return QStringLiteral("SELECT t.k, u.UserName, %1 FROM (%2) AS t"
                              " LEFT JOIN tblUserInfo AS u ON t.k = u.UserID")
            .arg(columns, inner);
    case Key::Printer:
        return QStringLiteral("SELECT t.k, pm.CommonPrinterName, %1 FROM (%2) AS t"
                              " LEFT JOIN tblPrintingMachineInfo AS pm ON t.k = pm.PrinterID")
            .arg(columns, inner);
    default:
        return QStringLiteral("SELECT t.k, t.k, %1 FROM (%2) AS t").arg(columns, inner);
    }
}

// Receives each priced row: its key, its name and its figures.
using CostSink =
    std::function<void(const QVariant& key, const QVariant& name, const CostFigures& figures)>;

// Reads the pieces' sums per key, priced, into sink.
void readCosts(const QSqlDatabase& db, const PriceList& prices, Key key, const QList<Piece>& pieces,
               const Narrowing& n, const CostSink& sink)
{
    const SqlDialect& sql = SqlDialect::of(db);
    Pricer pricer(prices);
    for (const Piece& piece : pieces) {
        QSqlQuery q = prepareQuery(db, statement(sql, key, piece.source, n));
        q.bindValue(QStringLiteral(":from"), piece.from);
        q.bindValue(QStringLiteral(":to"), piece.to);
        if (n.printerId != 0) {
            q.bindValue(QStringLiteral(":JPrinterID"), n.printerId);
            q.bindValue(QStringLiteral(":PPrinterID"), n.printerId);
        }
        if (n.userId != 0) {
            q.bindValue(QStringLiteral(":user"), n.userId);
        }
        execQuery(q);
        while (q.next()) {
            const PrintCounts counts{q.value(4).toLongLong(), q.value(5).toLongLong(),
                                     q.value(6).toLongLong(), q.value(7).toLongLong()};
            sink(q.value(0), q.value(1),
                 pricer.figures(q.value(2).toInt(), q.value(3).toString(), piece.month, counts));
        }
        checkQuery(q);
    }
}

Key keyOf(UsageView view)
{
    switch (view) {
    case UsageView::Users:
        return Key::User;
    case UsageView::Printers:
        return Key::Printer;
    case UsageView::Computers:
        return Key::Computer;
    default:
        return Key::Section;
    }
}

} // namespace

ViewCosts readViewCosts(const QSqlDatabase& db, UsageView view, const Period& period, int printerId,
                        int level)
{
    return readViewCosts(db, PriceList::read(db), view, period, printerId, level);
}

ViewCosts readViewCosts(const QSqlDatabase& db, const PriceList& prices, UsageView view,
                        const Period& period, int printerId, int level)
{
    ViewCosts out;
    const Key key = keyOf(view);
    QHash<int, SectionTarget> targets;
    if (key == Key::Section) {
        targets = sectionTargets(db, level);
    }
    Narrowing n;
    if (view == UsageView::PrinterSections) {
        n.printerId = printerId;
    }
    readCosts(db, prices, key, piecesOf(period, prices), n,
              [&](const QVariant& k, const QVariant& name, const CostFigures& f) {
                  QString found;
                  if (key == Key::Section) {
                      const auto it = targets.constFind(k.toInt());
                      found = costKey(it == targets.cend() ? noSectionName() : it->name);
                  } else {
                      found = costKey(name);
                  }
                  out.byKey[found] += f;
                  out.total += f;
              });
    return out;
}

std::optional<ViewCosts> readPricedViewCosts(const QSqlDatabase& db, UsageView view,
                                             const Period& period, int printerId, int level)
{
    const PriceList prices = PriceList::read(db);
    if (prices.empty()) {
        return std::nullopt;
    }
    return readViewCosts(db, prices, view, period, printerId, level);
}

QList<qint64> rowCosts(const ViewCosts& costs, const ViewRows& rows, UsageView view)
{
    const int name = viewColumns(view).name;
    QList<qint64> out;
    out.reserve(rows.size());
    for (const QVariantList& row : rows) {
        out << costs.of(row.value(name)).cost;
    }
    return out;
}

QList<ChargeBackRow> readChargeBack(const QSqlDatabase& db, const Period& period, int level)
{
    const PriceList prices = PriceList::read(db);
    const QHash<int, SectionTarget> targets = sectionTargets(db, level);
    QList<ChargeBackRow> out;
    const QDateTime last = period.end.addMSecs(-1);
    for (QString month = monthOf(period.start.date()); month <= monthOf(last.date());
         month = addMonths(month, 1)) {
        const QDateTime start(firstDayOf(month), QTime(0, 0));
        const Period part{std::max(start, period.start), std::min(start.addMonths(1), period.end)};
        QMap<int, ChargeBackRow> rows; // by target
        readCosts(db, prices, Key::Section, piecesOf(part, prices), {},
                  [&](const QVariant& k, const QVariant&, const CostFigures& f) {
                      const SectionTarget t = targets.value(k.toInt());
                      ChargeBackRow& r = rows[t.id];
                      r.month = month;
                      r.sectionId = t.id;
                      r.section = t.id == 0 ? noSectionName() : t.name;
                      r.figures += f;
                  });
        QList<ChargeBackRow> ordered = rows.values();
        std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
            if ((a.sectionId == 0) != (b.sectionId == 0)) {
                return b.sectionId == 0;
            }
            return foldedAscii(a.section) < foldedAscii(b.section);
        });
        out += ordered;
    }
    return out;
}

QHash<int, CostFigures> monthCostsByUser(const QSqlDatabase& db, const PriceList& prices,
                                         const QString& month, int userId)
{
    QHash<int, CostFigures> out;
    Narrowing n;
    n.userId = userId;
    readCosts(
        db, prices, Key::User, {{Source::Months, month, addMonths(month, 1), month}}, n,
        [&](const QVariant& k, const QVariant&, const CostFigures& f) { out[k.toInt()] += f; });
    return out;
}

QHash<int, CostFigures> monthCostsBySection(const QSqlDatabase& db, const PriceList& prices,
                                            const QString& month)
{
    QHash<int, CostFigures> out;
    readCosts(
        db, prices, Key::Section, {{Source::Months, month, addMonths(month, 1), month}}, {},
        [&](const QVariant& k, const QVariant&, const CostFigures& f) { out[k.toInt()] += f; });
    return out;
}

} // namespace qmk
