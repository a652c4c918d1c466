#pragma once
// The fiscal-year month tables: the printed pages of one section (its sub-sections included) or
// one printer (its group members included), month by month over a fiscal year, against the same
// months one year earlier. A fiscal year is named by the calendar year it begins in and its first
// month: fiscal year 2009 from month 4 runs from April 2009 to March 2010.
//
// The sums come from the month totals (tblMonthSection, tblMonthPrinter, and tblMonthColor for
// the colour pages), whose months are the calendar months of the records' local time stamps.

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <optional>
#include <utility>

namespace qmk {

constexpr int kDefaultFiscalYear = 2004;
constexpr int kDefaultStartMonth = 4;
// The grid: columns 0 (labels), 1 (this year), 2 (last year); rows 0 (titles), 1 to 12 (months),
// 13 (totals).
constexpr int kFiscalColumns = 3;
constexpr int kFiscalRows = 14;
constexpr int kTotalsRow = 13;

struct FiscalTable {
    int year = kDefaultFiscalYear;
    int startMonth = kDefaultStartMonth;
    QList<qint64> thisYear = QList<qint64>(12, 0); // pages of rows 1 to 12
    QList<qint64> lastYear = QList<qint64>(12, 0); // the same months one year earlier
    // As of the day the table was read: rows 1 to begunMonths of this year have begun (the later
    // ones lie ahead and show blank), rows 1 to completeMonths have ended.
    int begunMonths = 12;
    int completeMonths = 12;
    // The colour pages of the same months, of the records that tell their colour: none for a
    // month none of whose records tells it (not told, which is not 0).
    QList<std::optional<qint64>> thisColor = QList<std::optional<qint64>>(12);
    QList<std::optional<qint64>> lastColor = QList<std::optional<qint64>>(12);
    qint64 thisTotal() const; // of every month, the months ahead among them
    qint64 lastTotal() const;
    // Of the months that tell their colour; none when no month does.
    std::optional<qint64> thisColorTotal() const;
    std::optional<qint64> lastColorTotal() const;
};

// Sets begunMonths and completeMonths of a table for the day.
void setMonthsAsOf(FiscalTable& table, const QDate& today);

// The grid's texts, [col][row]: kFiscalColumns lists of kFiscalRows texts.
using FiscalCells = QList<QStringList>;

// The fiscal year (the calendar year it begins in) that holds the day, for a start month.
int fiscalYearOf(const QDate& day, int startMonth);
// The calendar month (1 to 12) of row 1 to 12 for a start month.
int fiscalRowMonth(int startMonth, int row);
// "%d月".
QString monthLabel(int month);
// " %d ".
QString countText(qint64 count);
// " ― ": the cell of a month that has not begun and holds no records, told apart from " 0 ", a
// month without printing.
QString notBegunText();
// A static text's number, or the fallback when the text is not a number.
int fiscalNumber(const QString& text, int fallback);
// The titles of row 0 and column 0, and the numbers; this year's months that have not begun
// marked (notBegunText) unless they hold records stamped ahead of time, which show where they
// fall.
FiscalCells fiscalCells(const FiscalTable& table);
// The year's change against the year before, in per cent, for the label under the grid: the
// months of this year that have ended against the same months a year before, named in the label
// ("前年度比 (4月–11月): +3.2 %"); the pages are called figure where there are none a year before
// (the console's tables say "枚数", the web view "ページ数").
QString yearChangeText(const FiscalTable& table, const QString& figure = QStringLiteral("枚数"));

// The section list: (SectionID, SectionFullName) of every section not deleted, in the order the
// table returns them. nullopt when the list cannot be read at all; a failure while reading ends
// the list with the rows read so far.
std::optional<QList<std::pair<int, QString>>> sectionChoices(const QSqlDatabase& db);
// The level of a section; 1 when it has no row. Throws DatabaseError.
int sectionLevel(const QSqlDatabase& db, int sectionId);

// Whether a table reads the colour pages of its months too (thisColor, lastColor; else they stay
// none): they come from the colour month totals per printer, user, computer and paper size, which
// a section table sums through the users' rows, far slower than the month pages.
enum class FiscalColor { Skip, Read };

// The tables below are read as of Clock::now() (begunMonths, completeMonths).
// The section's table: the pages of the users whose section rolls up to it at its level (the
// users AssignTargetLevel would give it as their target), read from the section tree and the
// month pages per section; the users' rows are not written. Throws DatabaseError.
FiscalTable sectionFiscalTable(const QSqlDatabase& db, int sectionId, int year, int startMonth,
                               FiscalColor color = FiscalColor::Skip);
// The printer's table: the printer's own records and those of every printer of its group.
// Throws DatabaseError.
FiscalTable printerFiscalTable(const QSqlDatabase& db, int printerId, int year, int startMonth,
                               FiscalColor color = FiscalColor::Skip);

} // namespace qmk
