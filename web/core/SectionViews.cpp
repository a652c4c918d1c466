#include "web/core/SectionViews.h"

#include "console/core/SectionRollup.h"
#include "shared/db/Sql.h"

#include <QSet>
#include <QSqlQuery>

namespace qmk::web {

console::ViewRows readSectionView(const QSqlDatabase& db, console::UsageView view,
                                  const console::Period& period, int level, int printerId)
{
    QSqlQuery q =
        console::openSectionView(db, view, period, console::sectionTargets(db, level), printerId);
    return console::readViewRows(q);
}

console::FiscalTable readSectionFiscalTable(const QSqlDatabase& db, int sectionId, int year,
                                            int startMonth)
{
    const QHash<int, console::SectionTarget> targets =
        console::sectionTargets(db, console::sectionLevel(db, sectionId));
    QSet<int> counted;
    for (auto it = targets.cbegin(); it != targets.cend(); ++it) {
        if (it->id == sectionId) {
            counted.insert(it.key());
        }
    }
    const console::FiscalMonths months = console::fiscalMonths(year, startMonth);
    QSqlQuery q =
        runQuery(db,
                 QStringLiteral("SELECT Month, SectionID, DocumentPages FROM"
                                " tblMonthSection WHERE Month >= :first AND Month < :end"),
                 {{QStringLiteral(":first"), months.first}, {QStringLiteral(":end"), months.end}});
    QHash<QString, qint64> pages;
    while (q.next()) {
        if (counted.contains(q.value(1).toInt())) {
            pages[q.value(0).toString()] += q.value(2).toLongLong();
        }
    }
    checkQuery(q);
    return console::fiscalTableOf(pages, year, startMonth);
}

} // namespace qmk::web
