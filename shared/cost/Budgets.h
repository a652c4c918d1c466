#pragma once
// Monthly budgets (tblBudget), per user or per section (a section's budget counts its users and
// those of every section below it), in pages or in money, and where each stands in a month.
// A budget passes its warning share when what was used reaches warnPercent of the limit, and is
// passed when what was used is above the limit. Budgets only tell: the system counts after
// printing and stops no job.

#include "shared/cost/Costs.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <optional>

namespace qmk {

enum class BudgetKind { User, Section };
enum class BudgetUnit { Pages, Money };
// Where a budget stands; ordered.
enum class BudgetLevel { Within, Warning, Over };

QString budgetKindName(BudgetKind kind);    // "user", "section"
QString budgetUnitName(BudgetUnit unit);    // "pages", "money"
QString budgetLevelName(BudgetLevel level); // "within", "warning", "over"
QString budgetLevelText(BudgetLevel level); // "範囲内", "警告", "超過": as the reports show it

struct Budget {
    BudgetKind kind = BudgetKind::User;
    int keyId = 0; // UserID or SectionID
    BudgetUnit unit = BudgetUnit::Pages;
    qint64 limit = 0; // pages, or millionths of the currency
    int warnPercent = 80;
    QString name = {}; // the user's name or the section's full name, as read
};

// The level of what was used against a limit and its warning share.
BudgetLevel budgetLevel(qint64 used, qint64 limit, int warnPercent);

struct BudgetStanding {
    Budget budget;
    QString month;
    qint64 used = 0; // pages, or millionths of the currency
    BudgetLevel level = BudgetLevel::Within;
    // Of the limit, in whole per cent (rounded down); none for a limit of 0.
    std::optional<qint64> percent() const;
};

// Every budget, by kind and name. Throws DatabaseError.
QList<Budget> readBudgets(const QSqlDatabase& db);
// Adds the budget or replaces that of the same user or section. Throws DatabaseError.
void writeBudget(const QSqlDatabase& db, const Budget& budget);
// False when there was none. Throws DatabaseError.
bool deleteBudget(const QSqlDatabase& db, BudgetKind kind, int keyId);

// Where every budget stands in month ("yyyy-MM"), in readBudgets' order. Throws DatabaseError.
QList<BudgetStanding> readBudgetStandings(const QSqlDatabase& db, const QString& month);
// The budgets that concern a user in month: the user's own, then those of the user's section
// and of each section above it, nearest first; for the user's own page. Throws DatabaseError.
QList<BudgetStanding> userBudgetStandings(const QSqlDatabase& db, int userId, const QString& month);

// The live sections from a section up to the top: the section itself first. Empty for a
// deleted or unknown section (or 0).
class SectionChains {
public:
    // Reads the live sections. Throws DatabaseError.
    explicit SectionChains(const QSqlDatabase& db);
    QList<int> upFrom(int sectionId) const;

private:
    QHash<int, int> m_parent;
};

} // namespace qmk
