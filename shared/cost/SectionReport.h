#pragma once
// A section's month as its monthly report tells it (the mailed report to its heads, and a page
// that shows the same): the month against the same month a year before, the fiscal year so far
// against the same months before, the fiscal year's twelve months (pages and cost, as the fiscal
// table with costs shows them), every member with the month's figures, and the budgets of the
// section, the sections below it and its members. A section counts its users and those of every
// section below it, as its fiscal table does.

#include "shared/cost/Budgets.h"
#include "shared/cost/CostTables.h"
#include "shared/usage/FiscalTable.h"
#include "shared/usage/PaperSavings.h"

#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <memory>
#include <optional>

namespace qmk {

struct MemberMonth {
    int userId = 0;
    QString user;
    QString realName;
    QString section; // the member's own section's full name
    CostFigures figures;
};

struct SectionMonthReport {
    int sectionId = 0;
    QString section; // its full name
    QString month;   // "yyyy-MM"
    FiscalTable pages;
    FiscalCosts costs;
    int monthRow = 1;           // the month's row of the fiscal table, 1 to 12
    QList<MemberMonth> members; // by user name; those who did not print too
    QList<BudgetStanding> budgets;

    // The counts and cost of the month, of the same month a year before, of the fiscal year up
    // to the month and of the same months a year before.
    CostFigures monthFigures() const;
    CostFigures monthLastYear() const;
    CostFigures yearToDate() const;
    CostFigures yearToDateLastYear() const;
};

// Reads the reports of one month, the figures every section's report shares read once.
class MonthReportReader {
public:
    // startMonth: the fiscal year's first month. Throws DatabaseError.
    MonthReportReader(const QSqlDatabase& db, const QString& month, int startMonth);
    ~MonthReportReader();
    MonthReportReader(const MonthReportReader&) = delete;
    MonthReportReader& operator=(const MonthReportReader&) = delete;

    // The report of a live section; none for a deleted or unknown one. Throws DatabaseError.
    std::optional<SectionMonthReport> report(int sectionId);
    // Every budget's standing in the month.
    const QList<BudgetStanding>& budgets() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// A captioned table of a report.
struct ReportTable {
    QString caption;
    TextTable table;
};

// The report's tables, as its PDF and CSV show them: the month and the year so far against the
// year before (with the paper saved), the fiscal year's months, the members, the budgets.
QList<ReportTable> sectionReportTables(const SectionMonthReport& report,
                                       const PaperConstants& paper, int decimals);

// The budgets as the reports show them: kind, name, limit, used, per cent, level.
TextTable budgetsTable(const QList<BudgetStanding>& budgets, int decimals);

// "2027年1月".
QString monthTitle(const QString& month);

} // namespace qmk
