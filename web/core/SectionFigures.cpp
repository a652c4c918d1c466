#include "web/core/SectionFigures.h"

#include "shared/db/Sql.h"
#include "shared/db/TableStream.h"

#include <QHash>
#include <QSet>
#include <QSqlQuery>
#include <algorithm>
#include <functional>

namespace qmk::web {

QList<SectionNode> sectionSubtrees(const QList<qmk::SectionRow>& all, const QList<int>& roots)
{
    QHash<int, QList<const qmk::SectionRow*>> children;
    QHash<int, const qmk::SectionRow*> byId;
    for (const qmk::SectionRow& r : all) {
        if (r.parent == qmk::kDeletedParent) {
            continue;
        }
        byId.insert(r.id, &r);
        children[r.parent].append(&r);
    }
    QList<SectionNode> out;
    QSet<int> seen;
    const std::function<void(const qmk::SectionRow&, int)> visit = [&](const qmk::SectionRow& r,
                                                                       int depth) {
        if (seen.contains(r.id)) {
            return;
        }
        seen.insert(r.id);
        out.append({r, depth});
        for (const qmk::SectionRow* child : children.value(r.id)) {
            visit(*child, depth + 1);
        }
    };
    // Higher sections first, so a root inside another root's subtree is shown (and summed) there.
    QList<const qmk::SectionRow*> starts;
    for (const int root : roots) {
        if (const qmk::SectionRow* r = byId.value(root)) {
            starts << r;
        }
    }
    std::stable_sort(
        starts.begin(), starts.end(),
        [](const qmk::SectionRow* a, const qmk::SectionRow* b) { return a->level < b->level; });
    for (const qmk::SectionRow* r : starts) {
        visit(*r, 0);
    }
    return out;
}

QList<MemberUsage> memberUsage(const QSqlDatabase& db, const QList<MonthRange>& ranges)
{
    QList<MemberUsage> out;
    QHash<qint64, int> index;
    QSqlQuery users =
        prepareQuery(db, QStringLiteral("SELECT UserID, UserName, SectionID FROM tblUserInfo"
                                        " WHERE SectionID <> 0 ORDER BY UserName, UserID"));
    execQuery(users);
    while (users.next()) {
        index.insert(users.value(0).toLongLong(), int(out.size()));
        out.append(
            {users.value(1).toString(), users.value(2).toInt(), QList<Usage>(ranges.size())});
    }
    if (ranges.isEmpty() || out.isEmpty()) {
        return out;
    }
    // The periods overlap (this month lies in this fiscal year too): each month of any of them
    // is read once, in key order and without a sort, and added to every period that holds it.
    // The rows come through the engine's own reader as numbers: the driver's values, or text made
    // of them, cost more than the read.
    QDate first = ranges[0].first, end = first;
    for (const MonthRange& r : ranges) {
        first = std::min(first, r.first);
        end = std::max(end, r.first.addMonths(r.months));
    }
    QList<qint64> row;
    for (QDate month = first; month < end; month = month.addMonths(1)) {
        QList<qsizetype> holding;
        for (qsizetype i = 0; i < ranges.size(); ++i) {
            if (ranges[i].first <= month && month < ranges[i].first.addMonths(ranges[i].months)) {
                holding << i;
            }
        }
        if (holding.isEmpty()) {
            continue;
        }
        // The month is this program's own date, written out: no outside text in the statement.
        TableReader reader(db,
                           QStringLiteral("SELECT UserID, DocumentPages, SidesOfPaper,"
                                          " SheetsOfPaper FROM tblMonthUser WHERE Month = '%1'")
                               .arg(month.toString(QStringLiteral("yyyy-MM"))),
                           4);
        while (reader.next(row)) {
            const auto it = index.constFind(row[0]);
            if (it == index.constEnd()) {
                continue;
            }
            const Usage sum{row[1], row[2], row[3]};
            for (const qsizetype i : holding) {
                Usage& u = out[*it].periods[i];
                u.pages += sum.pages;
                u.sides += sum.sides;
                u.sheets += sum.sheets;
            }
        }
    }
    return out;
}

QList<int> userSections(const QSqlDatabase& db, const QString& name)
{
    QSqlQuery q = prepareQuery(
        db, QStringLiteral("SELECT SectionID FROM tblUserInfo WHERE UserName = :UserName"
                           " ORDER BY UserID"));
    q.bindValue(QStringLiteral(":UserName"), name);
    execQuery(q);
    QList<int> out;
    while (q.next()) {
        out << q.value(0).toInt();
    }
    return out;
}

} // namespace qmk::web
