#include "shared/usage/FiscalTable.h"

#include "shared/Clock.h"
#include "shared/db/DatabaseError.h"
#include "shared/usage/SectionTargets.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <functional>
#include <numeric>

namespace qmk {

namespace {

// The pages per month of the users of each section. A section's table adds those of the sections
// that roll up to it; records of a UserID without a user row are in no section's pages.
const QString kSectionMonths =
    QStringLiteral("SELECT Month, DocumentPages, SectionID FROM tblMonthSection"
                   " WHERE Month >= :firstMonth AND Month < :endMonth");

// The pages per month of a printer and of the printers whose group it heads; a printer's own
// records count even when it has no printer row.
const QString kPrinterMonths =
    QStringLiteral("SELECT m.Month, SUM(m.DocumentPages) FROM tblMonthPrinter AS m"
                   " LEFT JOIN tblPrintingMachineInfo AS p ON m.PrinterID = p.PrinterID"
                   " WHERE m.Month >= :firstMonth AND m.Month < :endMonth"
                   " AND (m.PrinterID = :JPrinterID OR p.ParentPrinterID = :PPrinterID)"
                   " GROUP BY m.Month");

// The colour pages per month of the records that tell their colour, and how many records tell it:
// of the users of each section (as tblMonthSection counts them) and of a printer and its group
// (as one list, so that the month range is read once).
const QString kSectionColor =
    QStringLiteral("SELECT c.Month, SUM(c.ColorPages), SUM(c.Jobs), u.SectionID"
                   " FROM tblMonthColor AS c INNER JOIN tblUserInfo AS u ON c.UserID = u.UserID"
                   " WHERE c.Month >= :firstMonth AND c.Month < :endMonth"
                   " GROUP BY c.Month, u.SectionID");
const QString kPrinterColor = QStringLiteral(
    "SELECT Month, SUM(ColorPages), SUM(Jobs) FROM tblMonthColor"
    " WHERE Month >= :firstMonth AND Month < :endMonth"
    " AND PrinterID IN (SELECT :JPrinterID UNION"
    " SELECT PrinterID FROM tblPrintingMachineInfo WHERE ParentPrinterID = :PPrinterID)"
    " GROUP BY Month");

[[noreturn]] void fail(const QSqlQuery& q)
{
    throw DatabaseError(
        QStringLiteral("The fiscal-year table cannot be read: %1").arg(q.lastError().text()));
}

// Floor division, so that a month before January falls into the year before.
int floorDiv(int a, int b)
{
    return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}

// The "yyyy-MM" key of the month `offset` months after month `month` of `year`.
QString monthKey(int year, int month, int offset)
{
    const int index = year * 12 + (month - 1) + offset;
    return QStringLiteral("%1-%2")
        .arg(floorDiv(index, 12), 4, 10, QLatin1Char('0'))
        .arg(index - floorDiv(index, 12) * 12 + 1, 2, 10, QLatin1Char('0'));
}

using RowFilter = std::function<bool(const QSqlQuery&)>;

// Runs a month statement (month, figures...) over the 24 months from the start of the year
// before to the end of the fiscal year, with each row's figures (columns 1 to figures) summed per
// month; counts, when given, picks the rows that count.
QHash<QString, QList<qint64>> monthSums(QSqlQuery& q, int year, int startMonth, int figures,
                                        const RowFilter& counts)
{
    q.bindValue(QStringLiteral(":firstMonth"), monthKey(year - 1, startMonth, 0));
    q.bindValue(QStringLiteral(":endMonth"), monthKey(year + 1, startMonth, 0));
    if (!q.exec()) {
        fail(q);
    }
    QHash<QString, QList<qint64>> sums;
    while (q.next()) {
        if (!counts || counts(q)) {
            QList<qint64>& month = sums[q.value(0).toString()];
            month.resize(figures);
            for (int i = 0; i < figures; ++i) {
                month[i] += q.value(i + 1).toLongLong();
            }
        }
    }
    if (q.lastError().isValid()) {
        fail(q);
    }
    return sums;
}

// The table of a pages statement (month, pages) and, when given, a colour statement (month,
// colour pages, records that tell their colour), each row picked by counts when given.
FiscalTable readMonths(QSqlQuery& pagesQuery, QSqlQuery* colorQuery, int year, int startMonth,
                       const RowFilter& counts = {})
{
    FiscalTable t;
    t.year = year;
    t.startMonth = startMonth;
    const auto pages = monthSums(pagesQuery, year, startMonth, 1, counts);
    const auto color = colorQuery ? monthSums(*colorQuery, year, startMonth, 2, counts)
                                  : QHash<QString, QList<qint64>>();
    const auto colorOf = [&](const QString& month) -> std::optional<qint64> {
        const auto it = color.constFind(month);
        return it != color.cend() && it->at(1) > 0 ? std::optional(it->at(0)) : std::nullopt;
    };
    for (int i = 0; i < 12; ++i) {
        t.thisYear[i] = pages.value(monthKey(year, startMonth, i)).value(0);
        t.lastYear[i] = pages.value(monthKey(year - 1, startMonth, i)).value(0);
        t.thisColor[i] = colorOf(monthKey(year, startMonth, i));
        t.lastColor[i] = colorOf(monthKey(year - 1, startMonth, i));
    }
    setMonthsAsOf(t, Clock::now().date());
    return t;
}

// The sum of the months that tell their colour; none when none does.
std::optional<qint64> colorSum(const QList<std::optional<qint64>>& months)
{
    std::optional<qint64> sum;
    for (const std::optional<qint64>& m : months) {
        if (m) {
            sum = sum.value_or(0) + *m;
        }
    }
    return sum;
}

QSqlQuery prepared(const QSqlDatabase& db, const QString& sql)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        fail(q);
    }
    return q;
}

} // namespace

qint64 FiscalTable::thisTotal() const
{
    // Every month's, those ahead among them: a record stamped ahead of time (a client's clock
    // ahead) counts where its month falls, as in the usage views.
    return std::accumulate(thisYear.cbegin(), thisYear.cend(), qint64(0));
}

qint64 FiscalTable::lastTotal() const
{
    return std::accumulate(lastYear.cbegin(), lastYear.cend(), qint64(0));
}

std::optional<qint64> FiscalTable::thisColorTotal() const
{
    return colorSum(thisColor);
}

std::optional<qint64> FiscalTable::lastColorTotal() const
{
    return colorSum(lastColor);
}

void setMonthsAsOf(FiscalTable& t, const QDate& today)
{
    // Months from the year's first month to today's month: today's month has begun, not ended.
    const int elapsed = (today.year() - t.year) * 12 + (today.month() - t.startMonth);
    t.begunMonths = std::clamp(elapsed + 1, 0, 12);
    t.completeMonths = std::clamp(elapsed, 0, 12);
}

int fiscalYearOf(const QDate& day, int startMonth)
{
    return day.month() >= startMonth ? day.year() : day.year() - 1;
}

int fiscalRowMonth(int startMonth, int row)
{
    const int m = startMonth - 1 + row - 1;
    return m - floorDiv(m, 12) * 12 + 1;
}

QString monthLabel(int month)
{
    return QStringLiteral("%1月").arg(month);
}

QString notBegunText()
{
    return QStringLiteral(" ― ");
}

QString countText(qint64 count)
{
    return QStringLiteral(" %1 ").arg(count);
}

int fiscalNumber(const QString& text, int fallback)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok ? n : fallback;
}

FiscalCells fiscalCells(const FiscalTable& t)
{
    FiscalCells c(kFiscalColumns, QStringList(kFiscalRows));
    c[1][0] = QStringLiteral("今年度枚数");
    c[2][0] = QStringLiteral("前年度枚数");
    for (int row = 1; row <= 12; ++row) {
        c[0][row] = monthLabel(fiscalRowMonth(t.startMonth, row));
        const qint64 pages = t.thisYear[row - 1];
        c[1][row] = row <= t.begunMonths || pages != 0 ? countText(pages) : notBegunText();
        c[2][row] = countText(t.lastYear[row - 1]);
    }
    c[0][kTotalsRow] = QStringLiteral("累計");
    c[1][kTotalsRow] = countText(t.thisTotal());
    c[2][kTotalsRow] = countText(t.lastTotal());
    return c;
}

QString yearChangeText(const FiscalTable& t, const QString& figure)
{
    const int months = t.completeMonths;
    if (months == 0) {
        return QStringLiteral("前年度比: ― (終わった月がまだありません)");
    }
    const QString label = QStringLiteral("前年度比 (%1–%2)")
                              .arg(monthLabel(fiscalRowMonth(t.startMonth, 1)),
                                   monthLabel(fiscalRowMonth(t.startMonth, months)));
    const qint64 now =
        std::accumulate(t.thisYear.cbegin(), t.thisYear.cbegin() + months, qint64(0));
    const qint64 before =
        std::accumulate(t.lastYear.cbegin(), t.lastYear.cbegin() + months, qint64(0));
    if (before == 0) {
        return label + QStringLiteral(": ― (前年度の%1が 0)").arg(figure);
    }
    const double change = double(now - before) / double(before) * 100.0;
    return label + QStringLiteral(": %1%2 %")
                       .arg(change > 0 ? QStringLiteral("+") : QString())
                       .arg(change, 0, 'f', 1);
}

std::optional<QList<std::pair<int, QString>>> sectionChoices(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT SectionID, SectionFullName, SectionLevel"
                               " FROM tblSectionInfo"))) {
        return std::nullopt;
    }
    QList<std::pair<int, QString>> out;
    while (q.next()) {
        if (q.value(2).toInt() != -1) {
            out.append({q.value(0).toInt(), q.value(1).toString()});
        }
    }
    return out;
}

int sectionLevel(const QSqlDatabase& db, int sectionId)
{
    QSqlQuery q = prepared(
        db, QStringLiteral("SELECT SectionLevel FROM tblSectionInfo WHERE SectionID = :SectionID"));
    q.bindValue(QStringLiteral(":SectionID"), sectionId);
    if (!q.exec()) {
        fail(q);
    }
    return q.next() ? q.value(0).toInt() : 1;
}

FiscalTable sectionFiscalTable(const QSqlDatabase& db, int sectionId, int year, int startMonth,
                               FiscalColor color)
{
    // The sections that roll up to it at its level, as AssignTargetLevel would place their
    // users, without writing the users' rows.
    const SectionTargets targets(db, sectionLevel(db, sectionId));
    QHash<int, bool> inSection;
    QSqlQuery pages = prepared(db, kSectionMonths);
    std::optional<QSqlQuery> colorQuery;
    if (color == FiscalColor::Read) {
        colorQuery = prepared(db, kSectionColor);
    }
    // The SectionID is the statements' last column.
    return readMonths(pages, colorQuery ? &*colorQuery : nullptr, year, startMonth,
                      [&](const QSqlQuery& row) {
                          const int sid = row.value(row.record().count() - 1).toInt();
                          auto it = inSection.constFind(sid);
                          if (it == inSection.cend()) {
                              it = inSection.insert(sid, targets.of(sid).id == sectionId);
                          }
                          return *it;
                      });
}

FiscalTable printerFiscalTable(const QSqlDatabase& db, int printerId, int year, int startMonth,
                               FiscalColor color)
{
    QSqlQuery pages = prepared(db, kPrinterMonths);
    std::optional<QSqlQuery> colorQuery;
    if (color == FiscalColor::Read) {
        colorQuery = prepared(db, kPrinterColor);
    }
    for (QSqlQuery* q : {&pages, colorQuery ? &*colorQuery : nullptr}) {
        if (q) {
            q->bindValue(QStringLiteral(":JPrinterID"), printerId);
            q->bindValue(QStringLiteral(":PPrinterID"), printerId);
        }
    }
    return readMonths(pages, colorQuery ? &*colorQuery : nullptr, year, startMonth);
}

} // namespace qmk
