#include "console/core/DirSyncStore.h"

#include "console/core/SectionRollup.h"
#include "console/core/SectionTree.h"
#include "shared/db/BulkInsert.h"
#include "shared/db/PrintDatabase.h"
#include "shared/db/Sql.h"
#include "shared/db/Transaction.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

namespace qmk::console {

namespace {

using namespace Qt::StringLiterals;

// How many runs the table keeps.
constexpr int kRunsKept = 100;

const QString kOwned =
    u"SELECT SectionID, DirectoryKey, DirectoryPath, Missing FROM tblDirSyncSection"
    " ORDER BY SectionID"_s;
const QString kUsers =
    u"SELECT UserID, UserName, UserRealName, SectionID FROM tblUserInfo ORDER BY UserID"_s;
const QString kDropOwned = u"DELETE FROM tblDirSyncSection WHERE SectionID = :SectionID"_s;
const QString kAddOwned =
    u"INSERT INTO tblDirSyncSection (SectionID, DirectoryKey, DirectoryPath, Missing)"
    " VALUES (:SectionID, :DirectoryKey, :DirectoryPath, :Missing)"_s;
const QString kAddRun =
    u"INSERT INTO tblDirSyncRun (RunID, StartedAt, FinishedAt, Source, Outcome, DirectoryUsers,"
    " NewSections, ChangedSections, EmptiedSections, NewUsers, MovedUsers, PlacedUsers,"
    " RemovedUsers, Message) SELECT COALESCE(MAX(RunID), 0) + 1, :StartedAt, :FinishedAt,"
    " :Source, :Outcome, :DirectoryUsers, :NewSections, :ChangedSections, :EmptiedSections,"
    " :NewUsers, :MovedUsers, :PlacedUsers, :RemovedUsers, :Message FROM tblDirSyncRun"_s;
const QString kPruneRuns = u"DELETE FROM tblDirSyncRun WHERE RunID <= (SELECT MAX(RunID) FROM"
                           " tblDirSyncRun) - :Kept"_s;

// A path as the table keeps it: a JSON array of the names.
QString pathText(const QStringList& path)
{
    return QString::fromUtf8(
        QJsonDocument(QJsonArray::fromStringList(path)).toJson(QJsonDocument::Compact));
}

QStringList pathOf(const QString& text)
{
    QStringList out;
    for (const auto& v : QJsonDocument::fromJson(text.toUtf8()).array()) {
        out << v.toString();
    }
    return out;
}

void writeOwnership(const QSqlDatabase& db, const SyncPlan& plan)
{
    // Every row that goes or changes first, so that a key passed from one section to another
    // never meets itself.
    QSqlQuery drop = prepareQuery(db, kDropOwned);
    for (int id : plan.ownedRemoved) {
        drop.bindValue(u":SectionID"_s, id);
        execQuery(drop);
    }
    QSqlQuery add = prepareQuery(db, kAddOwned);
    for (const OwnedSection& o : plan.owned) {
        add.bindValue(u":SectionID"_s, o.sectionId);
        add.bindValue(u":DirectoryKey"_s, o.key);
        add.bindValue(u":DirectoryPath"_s, pathText(o.path));
        add.bindValue(u":Missing"_s, o.missing ? 1 : 0);
        execQuery(add);
    }
}

void writeUsers(const QSqlDatabase& db, const SyncPlan& plan)
{
    const auto rows = [](qsizetype n) { return int(std::clamp<qsizetype>(n, 1, 256)); };
    if (!plan.newUsers.isEmpty()) {
        BulkInsert add(db, u"tblUserInfo"_s,
                       {u"UserID"_s, u"UserName"_s, u"SectionID"_s, u"UserRealName"_s},
                       rows(plan.newUsers.size()));
        for (const UserRow& u : plan.newUsers) {
            add.add({u.id, u.name, u.sectionId, u.realName});
        }
        add.flush();
    }
    if (plan.changedUsers.isEmpty()) {
        return;
    }
    // The users' new values into a scratch table; one UPDATE then writes them.
    QSqlQuery q(db);
    execText(q, u"CREATE TEMP TABLE IF NOT EXISTS tmpDirSyncUser (UserID INTEGER PRIMARY KEY,"
                " SectionID INTEGER NOT NULL, UserRealName TEXT)"_s);
    execText(q, u"DELETE FROM tmpDirSyncUser"_s);
    BulkInsert changed(db, u"tmpDirSyncUser"_s, {u"UserID"_s, u"SectionID"_s, u"UserRealName"_s},
                       rows(plan.changedUsers.size()));
    for (const UserRow& u : plan.changedUsers) {
        changed.add({u.id, u.sectionId, u.realName});
    }
    changed.flush();
    execText(q, u"UPDATE tblUserInfo SET SectionID = t.SectionID, UserRealName = t.UserRealName"
                " FROM tmpDirSyncUser AS t WHERE t.UserID = tblUserInfo.UserID"_s);
    execText(q, u"DELETE FROM tmpDirSyncUser"_s);
}

void addRun(const QSqlDatabase& db, const RunRecord& run)
{
    const SyncCounts& c = run.counts;
    runQuery(db, kAddRun,
             {{u":StartedAt"_s, toDbDateTime(run.started)},
              {u":FinishedAt"_s, toDbDateTime(run.finished)},
              {u":Source"_s, run.source},
              {u":Outcome"_s, outcomeName(run.outcome)},
              {u":DirectoryUsers"_s, c.directoryUsers},
              {u":NewSections"_s, c.newSections},
              {u":ChangedSections"_s, c.changedSections},
              {u":EmptiedSections"_s, c.emptiedSections},
              {u":NewUsers"_s, c.newUsers},
              {u":MovedUsers"_s, c.movedUsers},
              {u":PlacedUsers"_s, c.placedUsers},
              {u":RemovedUsers"_s, c.removedUsers},
              // An empty text, not NULL.
              {u":Message"_s, run.message.isNull() ? u""_s : run.message}});
    runQuery(db, kPruneRuns, {{u":Kept"_s, kRunsKept}});
}

} // namespace

QString outcomeName(RunOutcome outcome)
{
    switch (outcome) {
    case RunOutcome::Done:
        return u"done"_s;
    case RunOutcome::Stopped:
        return u"stopped"_s;
    case RunOutcome::Failed:
        break;
    }
    return u"failed"_s;
}

SyncState readSyncState(const QSqlDatabase& db)
{
    // One statement open at a time: PostgreSQL's driver reads a result row by row.
    SyncState s;
    readSections(db, s.sections);
    {
        QSqlQuery q = runQuery(db, kOwned);
        while (q.next()) {
            s.owned << OwnedSection{q.value(0).toInt(), q.value(1).toString(),
                                    pathOf(q.value(2).toString()), q.value(3).toInt() != 0};
        }
        checkQuery(q);
    }
    QSqlQuery q = runQuery(db, kUsers);
    while (q.next()) {
        s.users << UserRow{q.value(0).toInt(), q.value(1).toString(), q.value(2).toString(),
                           q.value(3).toInt()};
    }
    checkQuery(q);
    return s;
}

void applySyncPlan(const QSqlDatabase& db, const SyncPlan& plan, const RunRecord& run)
{
    {
        Transaction transaction(db);
        SectionRowWriter sections(db);
        for (const SectionRow& row : plan.newSections) {
            sections.insert(row);
        }
        for (const SectionRow& row : plan.changedSections) {
            sections.update(row);
        }
        writeOwnership(db, plan);
        writeUsers(db, plan);
        addRun(db, run);
        transaction.commit();
    }
    if (!plan.empty()) {
        AssignTargetLevel(db, 1);
    }
}

void recordSyncRun(const QSqlDatabase& db, const RunRecord& run)
{
    Transaction transaction(db);
    addRun(db, run);
    transaction.commit();
}

} // namespace qmk::console
