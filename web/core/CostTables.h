#pragma once
// The costs and budgets of a person's pages: a user's cost in each of the four periods and where
// the budgets that concern them stand this month (their own, their section's and those above
// it); a section head's sections' costs and their budgets. Shown only where there is something
// to show: the costs once a price list is kept, the budgets once one is set.

#include "shared/cost/Budgets.h"
#include "shared/cost/Costs.h"
#include "shared/cost/Money.h"
#include "web/core/SectionFigures.h"
#include "web/core/WebContext.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>

namespace qmk::web {

// The cost of a period out of a fiscal-year table of costs whose months begin at first (the
// year before's first month).
qint64 periodCost(const qmk::FiscalCosts& costs, const QDate& first, const NamedPeriod& period);

// The user's costs per period and budgets this month (the user rows of one name). Throws
// DatabaseError.
QString userCostTables(WebContext& context, const QSqlDatabase& db, const QList<int>& userIds,
                       const QList<NamedPeriod>& periods);

// The sections' costs per period and their budgets this month. Throws DatabaseError.
QString sectionCostTables(WebContext& context, const QSqlDatabase& db,
                          const QList<SectionNode>& nodes, const QList<NamedPeriod>& periods);

} // namespace qmk::web
