#include "shared/usage/DirSyncStatus.h"

#include "shared/db/PrintDatabase.h"
#include "shared/db/Sql.h"
#include "shared/db/SqlDialect.h"

namespace qmk {

namespace {

using namespace Qt::StringLiterals;

const QString kLastRun =
    u"SELECT StartedAt, FinishedAt, Source, Outcome, DirectoryUsers, NewSections,"
    " ChangedSections, EmptiedSections, NewUsers, MovedUsers, PlacedUsers, RemovedUsers, Message"
    " FROM tblDirSyncRun ORDER BY RunID DESC LIMIT 1"_s;

// The month totals of users in no live section.
const QString kUnsectioned =
    u"SELECT u.UserName, u.UserRealName, %1 AS Pages, MAX(m.Month) AS LastMonth"
    " FROM tblMonthUser AS m INNER JOIN tblUserInfo AS u ON u.UserID = m.UserID"
    " WHERE m.Month >= :FirstMonth AND m.Month < :EndMonth AND NOT EXISTS (SELECT 1 FROM"
    " tblSectionInfo AS s WHERE s.SectionID = u.SectionID AND s.ParentSectionID <> -1)"
    " GROUP BY u.UserID, u.UserName, u.UserRealName"
    " ORDER BY LastMonth DESC, Pages DESC, u.UserID"_s;

} // namespace

std::optional<SyncRun> lastSyncRun(const QSqlDatabase& db)
{
    QSqlQuery q = runQuery(db, kLastRun);
    if (!q.next()) {
        checkQuery(q);
        return std::nullopt;
    }
    SyncRun r;
    r.started = fromDbDateTime(q.value(0).toString());
    r.finished = fromDbDateTime(q.value(1).toString());
    r.source = q.value(2).toString();
    r.outcome = q.value(3).toString();
    SyncCounts& c = r.counts;
    int* counts[] = {&c.directoryUsers, &c.newSections, &c.changedSections, &c.emptiedSections,
                     &c.newUsers,       &c.movedUsers,  &c.placedUsers,     &c.removedUsers};
    for (int i = 0; i < 8; ++i) {
        *counts[i] = q.value(4 + i).toInt();
    }
    r.message = q.value(12).toString();
    return r;
}

QString countsText(const SyncCounts& c)
{
    return u"%1 users in the directory; %2 new sections, %3 changed, %4 emptied; %5 new users,"
           " %6 moved, %7 placed, %8 removed"_s.arg(c.directoryUsers)
               .arg(c.newSections)
               .arg(c.changedSections)
               .arg(c.emptiedSections)
               .arg(c.newUsers)
               .arg(c.movedUsers)
               .arg(c.placedUsers)
               .arg(c.removedUsers);
}

QString runText(const SyncRun& run)
{
    QString text = u"%1 %2 (%3): %4"_s.arg(run.finished.toString(u"yyyy-MM-dd hh:mm:ss"_s),
                                           run.outcome, run.source, countsText(run.counts));
    if (!run.message.isEmpty()) {
        text += u"; "_s + run.message;
    }
    return text;
}

QString outcomeTextJa(const QString& outcome)
{
    return outcome == u"done"_s      ? u"完了"_s
           : outcome == u"stopped"_s ? u"中止 (移動が上限を超えます)"_s
                                     : u"失敗"_s;
}

QList<std::pair<QString, int>> countItemsJa(const SyncCounts& c)
{
    return {{u"ディレクトリの利用者"_s, c.directoryUsers},
            {u"新しい部署"_s, c.newSections},
            {u"変更した部署"_s, c.changedSections},
            {u"空にした部署"_s, c.emptiedSections},
            {u"新しい利用者"_s, c.newUsers},
            {u"移動"_s, c.movedUsers},
            {u"配置"_s, c.placedUsers},
            {u"外した利用者"_s, c.removedUsers}};
}

QString countsTextJa(const SyncCounts& c)
{
    const QList<std::pair<QString, int>> items = countItemsJa(c);
    QStringList rest;
    for (qsizetype i = 1; i < items.size(); ++i) {
        rest << u"%1 %2"_s.arg(items[i].first).arg(items[i].second);
    }
    return u"%1 %2 人: %3"_s.arg(items[0].first).arg(items[0].second).arg(rest.join(u"、"_s));
}

QList<UnsectionedUser> unsectionedUsers(const QSqlDatabase& db, const Period& period)
{
    const SqlDialect& sql = SqlDialect::of(db);
    QSqlQuery q = runQuery(db, kUnsectioned.arg(sql.sum(u"m.DocumentPages"_s)),
                           {{u":FirstMonth"_s, period.start.toString(u"yyyy-MM"_s)},
                            {u":EndMonth"_s, period.end.toString(u"yyyy-MM"_s)}});
    QList<UnsectionedUser> out;
    while (q.next()) {
        out << UnsectionedUser{q.value(0).toString(), q.value(1).toString(),
                               q.value(2).toLongLong(), q.value(3).toString()};
    }
    checkQuery(q);
    return out;
}

} // namespace qmk
