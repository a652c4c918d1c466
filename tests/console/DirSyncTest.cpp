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
            const QString row = u"%1|%2|%3"_s.arg(p.path.first(n).join(u' '))
                                    .arg(n)
                                    .arg(p.path.first(n - 1).join(u' '));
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
        return server
            ->text(u"SELECT Outcome, NewSections, ChangedSections, EmptiedSections,"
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
        return server->scalar(
            u"SELECT SectionID FROM tblSectionInfo WHERE SectionFullName = '%1'"_s.arg(fullName));
    };
    const qint64 west = idOf(u"Sales West"_s);
    DirectoryPerson& moved = data.people[1];    // Sales East -> Engineering Apps
    DirectoryPerson& removed = data.people[10]; // Sales East
    const DirectoryPerson newcomer{
        u"newcomer"_s, u"新人"_s, {u"Engineering"_s, u"Platform"_s, u"Core"_s}};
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
    ASSERT_TRUE(slapd.modify(changes)) << slapd.errors().toStdString();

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

TEST_P(DirSyncOn, DryRunPrintsEveryChangeAndWritesNothing)
{
    const QStringList before = state();
    const ProcessResult r = sync({u"--dry-run"_s});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(state(), before);
    EXPECT_EQ(server->scalar(u"SELECT COUNT(*) FROM tblDirSyncRun"_s), 0);
    EXPECT_EQ(r.out.count(u"new section "_s), 10);
    EXPECT_EQ(r.out.count(u"new user "_s), 36);
    EXPECT_TRUE(r.err.contains(u"dry run: nothing written"_s)) << r.err.toStdString();
}

// The same data from a CSV file gives the same tables, key for key; and a site that goes over
// from LDAP to the file keeps its sections.
TEST_P(DirSyncOn, CsvGivesTheSameResultAsLdap)
{
    ASSERT_EQ(sync().exitCode, 0);
    const QStringList fromLdap =
        rows(u"SELECT * FROM tblSectionInfo"_s) + rows(u"SELECT * FROM tblUserInfo"_s);
    const QString csv = env.path(u"users.csv"_s);
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("\xEF\xBB\xBFuser,section,name\r\n# exported from HR\r\n" + data.csv());
    f.close();
    reg.write(settings::DirSyncSource, u"csv"_s);
    reg.write(settings::DirSyncCsvFile, csv);
    const ProcessResult same = sync();
    ASSERT_EQ(same.exitCode, 0) << same.err.toStdString();
    EXPECT_EQ(same.out, QString());

    ASSERT_EQ(server->stop(), 0);
    startServer(); // a fresh database
    const ProcessResult r = sync();
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(rows(u"SELECT * FROM tblSectionInfo"_s) + rows(u"SELECT * FROM tblUserInfo"_s),
              fromLdap);
}

TEST_P(DirSyncOn, ShareLimitStopsARunThatWouldMoveMostUsers)
{
    ASSERT_EQ(sync().exitCode, 0);
    // Most users leave the directory (and with them all of Sales East Retail).
    QByteArray removals;
    for (int i = 0; i < 30; ++i) {
        removals +=
            (u"dn: %1\nchangetype: delete\n\n"_s).arg(DirectoryData::dnOf(data.people[i])).toUtf8();
    }
    ASSERT_TRUE(slapd.modify(removals)) << slapd.errors().toStdString();
    const QStringList before = state();
    for (const QStringList& args : {QStringList(), QStringList{u"--dry-run"_s}}) {
        const ProcessResult r = sync(args);
        EXPECT_EQ(r.exitCode, 3) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(u"stopped: 30 of 36 users in sections would leave them"_s))
            << r.err.toStdString();
        EXPECT_EQ(state(), before);
    }
    EXPECT_EQ(lastRun(), u"stopped|0|0|1|0|0|0|30"_s);
    const ProcessResult forced = sync({u"--force"_s});
    EXPECT_EQ(forced.exitCode, 0) << forced.err.toStdString();
    EXPECT_EQ(lastRun(), u"done|0|0|1|0|0|0|30"_s);
    EXPECT_EQ(server->scalar(u"SELECT COUNT(*) FROM tblUserInfo WHERE SectionID <> 0"_s), 6);
}

// A bad bind, a server that does not answer, an unsafe bind, a password file others can read and
// a malformed CSV line each fail with a message that says so, and change nothing.
TEST_P(DirSyncOn, FailuresSayWhyAndChangeNothing)
{
    ASSERT_EQ(sync().exitCode, 0);
    ASSERT_TRUE(slapd.modify(DirectoryData::addRecord({u"late"_s, u"遅番"_s, {u"Sales"_s}}, true)));
    const QString wrong = env.path(u"wrong.password"_s);
    const QString open = env.path(u"open.password"_s);
    for (const auto& [file, mode] : {std::pair{wrong, QFile::ReadOwner | QFile::WriteOwner},
                                     {open, QFile::ReadOwner | QFile::ReadOther}}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not the password\n");
        f.close();
        f.setPermissions(mode);
    }
    const QString csv = env.path(u"bad.csv"_s);
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("late,Sales\n\"unclosed,Sales\n");
    f.close();
    struct Case {
        std::vector<std::pair<settings::StringSetting, QString>> settings;
        QString message;
    };
    const QList<Case> cases{
        {{{settings::DirSyncBindPasswordFile, wrong}}, u"refused the bind as cn=reader"_s},
        {{{settings::DirSyncLdapUri, u"ldaps://127.0.0.1:%1"_s.arg(freePort())}},
         u"cannot be reached"_s},
        {{{settings::DirSyncLdapUri, slapd.ldapUri()}}, u"password in the clear"_s},
        {{{settings::DirSyncBindPasswordFile, open}}, u"chmod 600"_s},
        {{{settings::DirSyncSource, u"csv"_s}, {settings::DirSyncCsvFile, csv}},
         u"bad.csv, line 2: a quoted field is not closed"_s},
    };
    const QStringList before = state();
    for (const Case& c : cases) {
        std::vector<std::pair<settings::StringSetting, QString>> saved;
        for (const auto& [setting, value] : c.settings) {
            saved.emplace_back(setting, reg.read(setting));
            reg.write(setting, value);
        }
        const ProcessResult r = sync();
        EXPECT_EQ(r.exitCode, 1) << c.message.toStdString();
        EXPECT_TRUE(r.err.contains(c.message) && r.err.contains(u"nothing changed"_s))
            << r.err.toStdString();
        EXPECT_EQ(state(), before) << c.message.toStdString();
        EXPECT_TRUE(lastRun().startsWith(u"failed|"_s)) << c.message.toStdString();
        for (const auto& [setting, value] : saved) {
            reg.write(setting, value);
        }
    }
    // SASL EXTERNAL on the socket reads as well.
    reg.write(settings::DirSyncBind, u"external"_s);
    const ProcessResult r = sync();
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, u"new user late: Sales\n"_s);
}

TEST_P(DirSyncOn, QmkreportShowsTheLastRunAndWhoPrintsWithNoSection)
{
    server->sendAgent(agentFrame("202601051030000000", 3, 3, 3, u"P1"_s, u"outsider"_s, u"pc1"_s) +
                      agentFrame("202601051031000000", 4, 4, 4, u"P1"_s, u"user005"_s, u"pc1"_s));
    ASSERT_TRUE(server->waitForRows(2));
    const ProcessResult none = runProgram(u"qmkreport"_s, {u"dirsync-status"_s});
    EXPECT_EQ(none.exitCode, 0) << none.err.toStdString();
    EXPECT_EQ(none.out.count(u'\n'), 1); // the header alone
    ASSERT_EQ(sync().exitCode, 0);
    const ProcessResult status = runProgram(u"qmkreport"_s, {u"dirsync-status"_s});
    EXPECT_EQ(status.exitCode, 0) << status.err.toStdString();
    EXPECT_TRUE(status.out.contains(u",done,%1,36,10,0,0,35,0,1,0,\n"_s.arg(slapd.ldapiUri())))
        << status.out.toStdString();
    const ProcessResult unsectioned =
        runProgram(u"qmkreport"_s, {u"unsectioned"_s, u"--all"_s, u"--text"_s});
    EXPECT_EQ(unsectioned.exitCode, 0) << unsectioned.err.toStdString();
    EXPECT_EQ(unsectioned.out, u"user      name      pages  last month\n"
                               "outsider  outsider      3     2026-01\n"_s);
}

// StartTLS and ldaps:// with the server's certificate checked against the CA named, a simple
// bind on top; without that CA the connection fails and nothing changes.
TEST(DirSyncTls, TheServersCertificateIsChecked)
{
    TempEnv env;
    SlapdServer slapd;
    const DirectoryData data = DirectoryData::office(9);
    ASSERT_TRUE(slapd.start(data.ldif(), true)) << slapd.errors().toStdString();
    RetrieverProcess server(env);
    ASSERT_TRUE(server.start());
    const QString password = env.path(u"bind.password"_s);
    QFile f(password);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(SlapdServer::kReaderPassword);
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    const TdmRegistryCtl reg;
    reg.write(settings::DirSyncSource, u"ldap"_s);
    reg.write(settings::DirSyncBindDn, QString::fromLatin1(SlapdServer::kReaderDn));
    reg.write(settings::DirSyncBindPasswordFile, password);
    reg.write(settings::DirSyncBaseDn, QString::fromLatin1(DirectoryData::kBase));
    reg.write(settings::DirSyncLdapUri, slapd.ldapUri());
    reg.write(settings::DirSyncStartTls, 1);
    const ProcessResult untrusted = runProgram(u"qmkdirsync"_s, {});
    EXPECT_EQ(untrusted.exitCode, 1);
    EXPECT_TRUE(untrusted.err.contains(u"StartTLS with %1 failed"_s.arg(slapd.ldapUri())))
        << untrusted.err.toStdString();
    EXPECT_EQ(server.scalar(u"SELECT COUNT(*) FROM tblUserInfo"_s), 0);

    reg.write(settings::DirSyncCaFile, slapd.certificate());
    const ProcessResult startTls = runProgram(u"qmkdirsync"_s, {u"--dry-run"_s});
    EXPECT_EQ(startTls.exitCode, 0) << startTls.err.toStdString();
    EXPECT_EQ(startTls.out.count(u"new user "_s), 9);
    reg.write(settings::DirSyncStartTls, 0);
    reg.write(settings::DirSyncLdapUri, slapd.ldapsUri());
    const ProcessResult ldaps = runProgram(u"qmkdirsync"_s, {});
    EXPECT_EQ(ldaps.exitCode, 0) << ldaps.err.toStdString();
    EXPECT_EQ(server.scalar(u"SELECT COUNT(*) FROM tblUserInfo"_s), 9);
}

INSTANTIATE_TEST_SUITE_P(Engines, DirSyncOn, kEngines, engineName);

} // namespace
