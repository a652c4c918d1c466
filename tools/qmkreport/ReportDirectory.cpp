#include "tools/qmkreport/ReportDirectory.h"

#include "shared/usage/DirSyncStatus.h"

using namespace Qt::StringLiterals;

namespace qmk::qmkreport {

bool isDirectoryCommand(const QString& command)
{
    return command == u"dirsync-status"_s || command == u"unsectioned"_s;
}

ReportTable directoryTable(const QSqlDatabase& db, const QString& command, const Period& period)
{
    ReportTable t;
    if (command == u"unsectioned"_s) {
        t.header = {u"user"_s, u"name"_s, u"pages"_s, u"last month"_s};
        for (const UnsectionedUser& u : unsectionedUsers(db, period)) {
            t.rows << QStringList{u.name, u.realName, QString::number(u.pages), u.lastMonth};
        }
        return t;
    }
    t.header = {u"finished"_s,         u"outcome"_s,       u"source"_s,
                u"directory users"_s,  u"new sections"_s,  u"changed sections"_s,
                u"emptied sections"_s, u"new users"_s,     u"moved users"_s,
                u"placed users"_s,     u"removed users"_s, u"message"_s};
    if (const auto run = lastSyncRun(db)) {
        const SyncCounts& c = run->counts;
        t.rows << QStringList{run->finished.toString(u"yyyy-MM-dd hh:mm:ss"_s),
                              run->outcome,
                              run->source,
                              QString::number(c.directoryUsers),
                              QString::number(c.newSections),
                              QString::number(c.changedSections),
                              QString::number(c.emptiedSections),
                              QString::number(c.newUsers),
                              QString::number(c.movedUsers),
                              QString::number(c.placedUsers),
                              QString::number(c.removedUsers),
                              run->message};
    }
    return t;
}

} // namespace qmk::qmkreport
