#include "console/core/SectionRollup.h"

#include "shared/db/Sql.h"
#include "shared/db/Transaction.h"

#include "shared/db/PrintDatabase.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>

namespace qmk::console {

namespace {

struct Section {
    QString name;
    int parent = 0;
    int level = 0;
};

// Walks from a section up to the top: the section at the level becomes the target, and the names
// of its ancestors are put before its own name. Deleted sections are not in the tree, so a user of
// one gets no target.
SectionTarget walk(const QHash<int, Section>& tree, int sid, int level)
{
    SectionTarget t;
    // A cycle in a damaged tree ends after as many steps as there are sections.
    for (qsizetype steps = 0; sid != 0 && steps <= tree.size(); ++steps) {
        const auto it = tree.constFind(sid);
        if (it == tree.cend()) {
            break;
        }
        if (it->level == level) {
            t = {sid, it->name};
        } else if (it->level > level) {
            t.name.clear();
        } else if (!t.name.isEmpty()) {
            t.name = it->name + u' ' + t.name;
        }
        sid = it->parent;
    }
    if (t.name.isEmpty()) {
        t.name = noSectionName();
    }
    return t;
}

QHash<int, Section> readTree(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    QHash<int, Section> tree;
    execText(q, QStringLiteral("SELECT SectionID, SectionName, ParentSectionID, SectionLevel"
                               " FROM tblSectionInfo WHERE ParentSectionID <> -1"));
    while (q.next()) {
        tree.insert(q.value(0).toInt(),
                    {q.value(1).toString(), q.value(2).toInt(), q.value(3).toInt()});
    }
    return tree;
}

} // namespace

QString noSectionName()
{
    return QStringLiteral("No Section");
}

QHash<int, SectionTarget> sectionTargets(const QSqlDatabase& db, int level)
{
    const QHash<int, Section> tree = readTree(db);
    QHash<int, SectionTarget> out;
    for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
        out.insert(it.key(), walk(tree, it.key(), level));
    }
    return out;
}

void AssignTargetLevel(const QSqlDatabase& db, int level)
{
    Transaction transaction(db);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    const QHash<int, Section> tree = readTree(db);
    // The target of each section any user is in, into a scratch table; one UPDATE then
    // rewrites every user row from it.
    execText(q,
             QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS tmpSectionTarget (SectionID"
                            " INTEGER PRIMARY KEY, TargetLevelID INTEGER, TargetLevelName TEXT)"));
    execText(q, QStringLiteral("DELETE FROM tmpSectionTarget"));
    QList<int> used;
    execText(q, QStringLiteral("SELECT DISTINCT SectionID FROM tblUserInfo"
                               " WHERE SectionID IS NOT NULL AND SectionID <> 0"));
    while (q.next()) {
        used.append(q.value(0).toInt());
    }
    QSqlQuery add =
        prepareQuery(db, QStringLiteral("INSERT INTO tmpSectionTarget VALUES"
                                        " (:SectionID, :TargetLevelID, :TargetLevelName)"));
    for (int sid : used) {
        const SectionTarget t = walk(tree, sid, level);
        if (t.id == 0) {
            continue; // no target: the default of the UPDATE below
        }
        add.bindValue(QStringLiteral(":SectionID"), sid);
        add.bindValue(QStringLiteral(":TargetLevelID"), t.id);
        add.bindValue(QStringLiteral(":TargetLevelName"), t.name);
        execQuery(add);
    }
    QSqlQuery update = prepareQuery(
        db,
        QStringLiteral("UPDATE tblUserInfo SET"
                       " TargetLevelID = COALESCE((SELECT TargetLevelID FROM tmpSectionTarget AS s"
                       " WHERE s.SectionID = tblUserInfo.SectionID), 0),"
                       " TargetLevelName = COALESCE((SELECT TargetLevelName FROM tmpSectionTarget"
                       " AS s WHERE s.SectionID = tblUserInfo.SectionID), :NoSection)"));
    update.bindValue(QStringLiteral(":NoSection"), noSectionName());
    execQuery(update);
    execText(q, QStringLiteral("DELETE FROM tmpSectionTarget"));
    q = QSqlQuery();
    transaction.commit();
}

} // namespace qmk::console
