#pragma once
// The tables of a user's own page for the four periods: their pages with the colour pages, the
// sides and sheets; the paper saved in all and by several pages on a side and by two-sided
// printing apart; the pages by paper size; and the user set beside their section's and the
// office's average per person.

#include "shared/usage/PaperSavings.h"
#include "shared/usage/UserPaperUse.h"
#include "web/core/UserFigures.h"
#include "web/core/WebContext.h"

#include <QDate>
#include <QList>
#include <QMap>
#include <QSqlDatabase>
#include <QString>

namespace qmk::web {

// The saving rate of the counts with one decimal, "―" without pages.
QString rateText(qint64 pages, qint64 sheets);

// The rows by paper size of count months from first on, summed per size.
QList<qmk::UserPaper> sumPaper(const QMap<QDate, QList<qmk::UserPaper>>& months, const QDate& first,
                               int count);

// The sums of each period.
struct PeriodUsage {
    QList<Usage> usage;
    QList<QList<qmk::UserPaper>> paper;
};
PeriodUsage periodUsage(const QList<NamedPeriod>& periods, const QMap<QDate, Usage>& months,
                        const QMap<QDate, QList<qmk::UserPaper>>& paper);

// The periods' pages (with the colour pages), sides, sheets and saving rate.
QString periodTable(const QList<NamedPeriod>& periods, const PeriodUsage& u);
// The paper saved (in all, and by several pages on a side and by two-sided printing apart) and
// the pages by paper size.
QString paperTables(const QList<NamedPeriod>& periods, const PeriodUsage& u,
                    const qmk::PaperConstants& constants);

// The user beside the people of their section (and the sections below it) and of the office:
// the pages per person and the saving rates of each period. Throws DatabaseError.
QString comparisonTable(WebContext& context, const QSqlDatabase& db, const QString& name,
                        const QList<NamedPeriod>& periods, const PeriodUsage& u);

} // namespace qmk::web
