#pragma once
// What printing cost, read from the cost totals (tblMonthCost, tblMonthSectionCost) at the
// prices that held in each month (PriceList.h): for the summing usage views, the fiscal-year
// tables (this year against last) and the charge-back per section and month. A period's whole
// months are read from the totals, grouped in the statement by key, printer and paper size over
// each run of months between two price changes; only the parts of months at the period's ends
// (a console period has none) come from the print data, through its time index. A section
// counts the users of its sub-sections (its users now, as the section tables count them);
// records of a UserID without a user row count in no section.
//
// Every amount is in millionths of the currency (Money.h), exact; round it where it is shown.

#include "shared/cost/PriceList.h"
#include "shared/usage/Period.h"
#include "shared/usage/UsageViews.h"

#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <optional>

namespace qmk {

// The cost of a set of records, their counts, and the pages among them no price covers.
struct CostFigures {
    qint64 cost = 0;
    PrintCounts counts;
    qint64 unpricedPages = 0;
    CostFigures& operator+=(const CostFigures& o);
};

// A summing view's costs by the names its rows show.
struct ViewCosts {
    QHash<QString, CostFigures> byKey; // by costKey(name)
    CostFigures total;
    // The costs of the view's row named name (the row's name column, as readUsageView gives
    // it); zero when none of its records cost anything.
    CostFigures of(const QVariant& name) const;
};

// The key a row's name is found under: names are matched without ASCII letter case, as the
// views group them; a null name (a UserID without a user row) has a key of its own.
QString costKey(const QVariant& name);

// The costs of a summing view (not Jobs) over the period: the same rows as readUsageView(db,
// view, period, printerId) gives, the section views at level (as after AssignTargetLevel at that
// level). prices: the list to price by (PriceList::read when none is given). Throws
// DatabaseError.
ViewCosts readViewCosts(const QSqlDatabase& db, UsageView view, const Period& period,
                        int printerId = 0, int level = 1);
ViewCosts readViewCosts(const QSqlDatabase& db, const PriceList& prices, UsageView view,
                        const Period& period, int printerId = 0, int level = 1);
// The same, or none when no price list is kept: the views then show no cost at all rather than
// a column of zeros. Throws DatabaseError.
std::optional<ViewCosts> readPricedViewCosts(const QSqlDatabase& db, UsageView view,
                                             const Period& period, int printerId = 0,
                                             int level = 1);
// The cost of each of a view's rows (readUsageView's), in their order.
QList<qint64> rowCosts(const ViewCosts& costs, const ViewRows& rows, UsageView view);

// The costs of a fiscal-year table (FiscalTable.h): each month of the fiscal year and the same
// month a year before.
struct FiscalCosts {
    QList<qint64> thisYear = QList<qint64>(12, 0);
    QList<qint64> lastYear = QList<qint64>(12, 0);
    // The months' counts, the same records.
    QList<PrintCounts> thisCounts = QList<PrintCounts>(12);
    QList<PrintCounts> lastCounts = QList<PrintCounts>(12);
    qint64 thisTotal() const;
    qint64 lastTotal() const;
    qint64 unpricedPages = 0; // of both years
};

// The live sections that roll up to a section at its level (itself among them): whose users a
// section's tables count, in ID order. Throws DatabaseError.
QList<int> sectionsWithin(const QSqlDatabase& db, int sectionId);

// The section's costs: its users and those of its sub-sections. Throws DatabaseError.
FiscalCosts sectionFiscalCosts(const QSqlDatabase& db, int sectionId, int year, int startMonth);
// The costs of users (by UserID: the rows of one name count together). Throws DatabaseError.
FiscalCosts userFiscalCosts(const QSqlDatabase& db, const QList<int>& userIds, int year,
                            int startMonth);
// The printer's costs: its own records and those of its group's members. Throws DatabaseError.
FiscalCosts printerFiscalCosts(const QSqlDatabase& db, int printerId, int year, int startMonth);

// One row of the charge-back: a month of one section at the level (with everything below it),
// or of the users in no section at that level (sectionId 0, "No Section").
struct ChargeBackRow {
    QString month; // "yyyy-MM"
    int sectionId = 0;
    QString section; // its full name down to the level
    CostFigures figures;
};

// Every month of the period and section at level that printed, by month and then section name
// (ASCII letters without case), "No Section" last in its month. Throws DatabaseError.
QList<ChargeBackRow> readChargeBack(const QSqlDatabase& db, const Period& period, int level);

// The costs of one month ("yyyy-MM") per user (by UserID) and per section (by SectionID, of the
// section's own users only), for the budgets. Throws DatabaseError.
QHash<int, CostFigures> monthCostsByUser(const QSqlDatabase& db, const PriceList& prices,
                                         const QString& month, int userId = 0);
QHash<int, CostFigures> monthCostsBySection(const QSqlDatabase& db, const PriceList& prices,
                                            const QString& month);

} // namespace qmk
