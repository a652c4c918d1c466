#include "web/core/SectionViews.h"

#include "shared/db/Sql.h"
#include "shared/usage/SectionTargets.h"

#include <QSqlQuery>

namespace qmk::web {

qmk::ViewRows readSectionView(const QSqlDatabase& db, qmk::UsageView view,
                              const qmk::Period& period, int level, int printerId)
{
    QSqlQuery q = qmk::openSectionView(db, view, period, qmk::sectionTargets(db, level), printerId);
    return qmk::readViewRows(q);
}

} // namespace qmk::web
