#include "web/core/SectionViews.h"

#include "console/core/SectionTargets.h"
#include "shared/db/Sql.h"

#include <QSqlQuery>

namespace qmk::web {

console::ViewRows readSectionView(const QSqlDatabase& db, console::UsageView view,
                                  const console::Period& period, int level, int printerId)
{
    QSqlQuery q =
        console::openSectionView(db, view, period, console::sectionTargets(db, level), printerId);
    return console::readViewRows(q);
}

} // namespace qmk::web
