#include "console/core/SectionRollup.h"

#include "shared/db/BulkInsert.h"
#include "shared/db/Sql.h"
#include "shared/db/SqlDialect.h"
#include "shared/db/Transaction.h"
#include "shared/usage/SectionTargets.h"

#include <QSqlQuery>
#include <algorithm>

namespace qmk::console {

void AssignTargetLevel(const QSqlDatabase& db, int level)
{
    Transaction transaction(db);
    const SectionTargets targets(db, level);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // The target of each section any user is in, into a scratch table; one UPDATE then
    // rewrites the user rows from it.
    execText(q,
             QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS tmpSectionTarget (SectionID"
                            " INTEGER PRIMARY KEY, TargetLevelID INTEGER, TargetLevelName TEXT)"));
    execText(q, QStringLiteral("DELETE FROM tmpSectionTarget"));
    QList<int> used;
    execText(q, QStringLiteral("SELECT DISTINCT SectionID FROM tblUserInfo"));
    while (q.next()) {
        used.append(q.value(0).toInt());
    }
    // As few statements as the rows need: one for the usual tree of some hundred sections.
    BulkInsert add(db, QStringLiteral("tmpSectionTarget"),
                   {QStringLiteral("SectionID"), QStringLiteral("TargetLevelID"),
                    QStringLiteral("TargetLevelName")},
                   int(std::clamp<qsizetype>(used.size(), 1, 256)));
    for (int sid : used) {
        const SectionTarget t = targets.of(sid);
        add.add({sid, t.id, t.name});
    }
    add.flush();
    // Only the rows whose target changes are written: a roll-up to the level of the one before
    // writes nothing (on PostgreSQL every row written is a new row version).
    const SqlDialect& sql = SqlDialect::of(db);
    execText(q, QStringLiteral("UPDATE tblUserInfo SET TargetLevelID = s.TargetLevelID,"
                               " TargetLevelName = s.TargetLevelName FROM tmpSectionTarget AS s"
                               " WHERE s.SectionID = tblUserInfo.SectionID AND (%1 OR %2)")
                    .arg(sql.differs(QStringLiteral("tblUserInfo.TargetLevelID"),
                                     QStringLiteral("s.TargetLevelID")),
                         sql.differs(QStringLiteral("tblUserInfo.TargetLevelName"),
                                     QStringLiteral("s.TargetLevelName"))));
    execText(q, QStringLiteral("DELETE FROM tmpSectionTarget"));
    q = QSqlQuery();
    transaction.commit();
}

} // namespace qmk::console
