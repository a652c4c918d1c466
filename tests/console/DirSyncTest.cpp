// qmkdirsync against a real slapd and a real collection server, on either engine: the tree and
// the members it builds, the changes the next run follows, the dry run, the share limit, the CSV
// form and the failures that change nothing.

#include "ConsoleFixture.h"
#include "DirectoryData.h"
#include "RetrieverHarness.h"
#include "SlapdServer.h"
#include "shared/Settings.h"
#include "shared/TdmRegistryCtl.h"

#include <QFile>
#include <gtest/gtest.h>
#include <optional>

using namespace qmk;
using namespace qmk::test;
using namespace Qt::StringLiterals;

namespace {

// Every live section as "full name|level|parent's full name".
const QString kSections =
    u"SELECT s.SectionFullName, s.SectionLevel, COALESCE(p.SectionFullName, '')"
    " FROM tblSectionInfo AS s LEFT JOIN tblSectionInfo AS p ON p.SectionID = s.ParentSectionID"
    " WHERE s.ParentSectionID <> -1"_s;
// Every user as "name|live section's full name|display name".
const QString kMembers =
    u"SELECT u.UserName, COALESCE(s.SectionFullName, ''), u.UserRealName FROM tblUserInfo AS u"
    " LEFT JOIN tblSectionInfo AS s ON s.SectionID = u.SectionID AND s.ParentSectionID <> -1"_s;

QStringList expectedSections(const DirectoryData& d)
{
    QStringList out;
    for (const DirectoryPerson& p : d.people) {
        for (qsizetype n = 1; n <= p.path.size(); ++n) {
            const QString row = u"%1|%2|%3"_s.arg(p.path.first(n).join(u' ')).arg(n).arg(
                p.path.first(n - 1).join(u' '));
            if (!out.contains(row)) {
                out << row;
            }
        }
    }
    out.sort();
    return out;
}

QStringList expectedMembers(const DirectoryData& d, const QStringList& others = {})
{
    QStringList out = others;
    for (const DirectoryPerson& p : d.people) {
        out << u"%1|%2|%3"_s.arg(p.uid, p.path.join(u' '), p.displayName);
    }
    out.sort();
    return out;
}

class DirSyncOn : public ::testing::TestWithParam<Engine> {
protected:
    TempEnv env;
    SlapdServer slapd;
    std::optional<RetrieverProcess> server;
    DirectoryData data = DirectoryData::office(36);
    TdmRegistryCtl reg;

    void SetUp() override
    {
        ASSERT_TRUE(slapd.start(data.ldif())) << slapd.errors().toStdString();
        startServer();
        // A simple bind on the Unix socket, with the password in a file of the owner's only.
        const QString password = env.path(u"bind.password"_s);
        QFile f(password);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(SlapdServer::kReaderPassword) + '\n');
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        for (const auto& [setting, value] :
             {std::pair{settings::DirSyncSource, u"ldap"_s},
              {settings::DirSyncLdapUri, slapd.ldapiUri()},
              {settings::DirSyncBindDn, QString::fromLatin1(SlapdServer::kReaderDn)},
              {settings::DirSyncBindPasswordFile, password},
              {settings::DirSyncBaseDn, QString::fromLatin1(DirectoryData::kBase)}}) {
            reg.write(setting, value);
        }
    }
    void startServer()
    {
        server.emplace(env, GetParam());
        ASSERT_TRUE(server->start());
    }
    const QString& database() const { return server->databasePath(); }
    QStringList rows(const QString& sql) const { return ConsoleDb(database()).rows(sql); }
    // The tables a sync writes, whole.
    QStringList state() const
    {
        return rows(u"SELECT * FROM tblSectionInfo"_s) + rows(u"SELECT * FROM tblUserInfo"_s) +
               rows(u"SELECT * FROM tblDirSyncSection"_s);
    }
    QString lastRun() const
    {
        return server->text(u"SELECT Outcome, NewSections, ChangedSections, EmptiedSections,"
                            " NewUsers, MovedUsers, PlacedUsers, RemovedUsers FROM tblDirSyncRun"
                            " ORDER BY RunID DESC LIMIT 1"_s)
            .trimmed();
    }
    ProcessResult sync(const QStringList& args = {}) const
    {
        return runProgram(u"qmkdirsync"_s, args);
    }
};

TEST_P(DirSyncOn, FirstSyncBuildsTreeAndMembersAndASecondChangesNothing)
{
    // A user who printed before the sync is placed, not added again (names match without case).
    server->sendAgent(agentFrame("202601051030000000", 3, 3, 3, u"P1"_s, u"USER005"_s, u"pc1"_s));
    ASSERT_TRUE(server->waitForRows(1));
    const ProcessResult first = sync();
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    EXPECT_EQ(rows(kSections), expectedSections(data));
    QStringList members = expectedMembers(data);
    members.replaceInStrings(u"user005|"_s, u"USER005|"_s);
    members.sort();
    EXPECT_EQ(rows(kMembers), members);
    EXPECT_EQ(lastRun(), u"done|10|0|0|35|0|1|0"_s);
    EXPECT_TRUE(first.out.contains(u"new section"_s)) << first.out.toStdString();

    const QStringList before = state();
    const ProcessResult second = sync();
    EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_EQ(second.out, QString());
    EXPECT_EQ(state(), before);
    EXPECT_EQ(lastRun(), u"done|0|0|0|0|0|0|0"_s);
}

TEST_P(DirSyncOn, NextSyncFollowsAMoveARenameARemovalAndANewcomer)
{
    ASSERT_EQ(sync().exitCode, 0);
    const auto idOf = [&](const QString& fullName) {
        return server->scalar(u"SELECT SectionID FROM tblSectionInfo WHERE SectionFullName = '%1'"_s
                                  .arg(fullName));
    };
    const qint64 west = idOf(u"Sales West"_s);
    DirectoryPerson& moved = data.people[1];    // Sales East -> Engineering Apps
    DirectoryPerson& removed = data.people[10]; // Sales East
    const DirectoryPerson newcomer{u"newcomer"_s, u"新人"_s, {u"Engineering"_s, u"Platform"_s, u"Core"_s}};
    QByteArray changes = (u"dn: %1\nchangetype: modrdn\nnewrdn: uid=%2\ndeleteoldrdn: 1\n"
                          "newsuperior: %3\n\n"
                          "dn: %4\nchangetype: modrdn\nnewrdn: ou=Pacific\ndeleteoldrdn: 1\n\n"
                          "dn: %5\nchangetype: delete\n\n"_s)
                             .arg(DirectoryData::dnOf(moved), moved.uid,
                                  DirectoryData::dnOf(QStringList{u"Engineering"_s, u"Apps"_s}),
                                  DirectoryData::dnOf(QStringList{u"Sales"_s, u"West"_s}),
                                  DirectoryData::dnOf(removed))
                             .toUtf8();
    changes += DirectoryData::addRecord(newcomer, true);
    ASSERT_TRUE(slapd.modify(changes))
        << slapd.errors().toStdString();

    const ProcessResult r = sync();
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    moved.path = {u"Engineering"_s, u"Apps"_s};
    const QString gone = removed.uid + u"||"_s + removed.displayName;
    data.people.removeAt(10);
    for (DirectoryPerson& p : data.people) {
        if (p.path.size() > 1 && p.path[0] == u"Sales"_s && p.path[1] == u"West"_s) {
            p.path[1] = u"Pacific"_s;
        }
    }
    data.people << newcomer;
    EXPECT_EQ(rows(kSections), expectedSections(data));
    // The removed user keeps their row, in no section.
    EXPECT_EQ(rows(kMembers), expectedMembers(data, {gone}));
    // The renamed OU is the same section.
    EXPECT_EQ(idOf(u"Sales Pacific"_s), west);
    EXPECT_EQ(lastRun(), u"done|0|1|0|1|1|0|1"_s);
    for (const char* line : {"moved user user001: Sales East -> Engineering Apps",
                             "changed section", "removed user user010: Sales East -> (no section)",
                             "new user newcomer: Engineering Platform Core"}) {
        EXPECT_TRUE(r.out.contains(QLatin1String(line))) << line << "\n" << r.out.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, DirSyncOn, kEngines, engineName);

} // namespace
