// The directory sync of 10,000 users against a private slapd, in the same run as a bare baseline.
//
//   BM_DirSync/0 (SQLite), /1 (PostgreSQL): each repetition on a fresh print database: the
//   baseline (ldapsearch reading the same entries and attributes as the sync, its users and its
//   OUs, paged, into /dev/null), then qmkdirsync's first run (10,000 new users in 9 sections, the
//   time measured) and a second run that changes nothing. Counters: first and second over the
//   baseline (first_ratio, second_ratio), the baseline in seconds, and the users stored.

#include "BenchSupport.h"
#include "DirectoryData.h"
#include "SlapdServer.h"
#include "TestSupport.h"
#include "shared/Settings.h"
#include "shared/TdmRegistryCtl.h"
#include "shared/db/PrintDatabase.h"
#include "shared/db/Sql.h"

#include <QElapsedTimer>
#include <QProcess>
#include <benchmark/benchmark.h>
#include <memory>

using namespace qmk;
using namespace Qt::StringLiterals;

namespace {

constexpr int kUsers = 10000;

test::SlapdServer& directory()
{
    static std::unique_ptr<test::SlapdServer> slapd = [] {
        auto s = std::make_unique<test::SlapdServer>();
        if (!s->start(test::DirectoryData::office(kUsers).ldif())) {
            qFatal("slapd: %s", qUtf8Printable(s->errors()));
        }
        return s;
    }();
    return *slapd;
}

double seconds(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!p.waitForFinished(-1) || p.exitCode() != 0) {
        return -1;
    }
    return double(t.nsecsElapsed()) / 1e9;
}

// ldapsearch of what the sync reads: every user's name and display name, then every OU's key.
double baseline(const test::SlapdServer& slapd)
{
    const QStringList common{u"-H"_s, slapd.ldapiUri(),
                             u"-Y"_s, u"EXTERNAL"_s,
                             u"-Q"_s, u"-LLL"_s,
                             u"-E"_s, u"pr=500/noprompt"_s,
                             u"-b"_s, QLatin1String(test::DirectoryData::kBase)};
    const double users =
        seconds(u"/usr/bin/ldapsearch"_s,
                common + QStringList{u"(objectClass=inetOrgPerson)"_s, u"uid"_s, u"displayName"_s});
    const double ous =
        seconds(u"/usr/bin/ldapsearch"_s,
                common + QStringList{u"(objectClass=organizationalUnit)"_s, u"entryUUID"_s});
    return users < 0 || ous < 0 ? -1 : users + ous;
}

void BM_DirSync(benchmark::State& state)
{
    test::SlapdServer& slapd = directory();
    const bool postgres = state.range(0) == 1;
    const TdmRegistryCtl reg;
    reg.write(settings::DirSyncSource, u"ldap"_s);
    reg.write(settings::DirSyncLdapUri, slapd.ldapiUri());
    reg.write(settings::DirSyncBind, u"external"_s);
    reg.write(settings::DirSyncBaseDn, QLatin1String(test::DirectoryData::kBase));
    reg.write(settings::DirSyncMaxMovePercent, 100);
    const QString sync = test::programPath(u"qmkdirsync"_s);
    double base = 0, first = 0, second = 0;
    qint64 users = 0;
    for (auto _ : state) {
        const QString database =
            postgres ? bench::freshPostgresDatabase() : bench::freshDatabase(u"dirsync.mdb"_s);
        const bench::BenchServer server(database);
        base = baseline(slapd);
        first = seconds(sync, {});
        second = seconds(sync, {});
        if (base <= 0 || first <= 0 || second <= 0) {
            state.SkipWithError("ldapsearch or qmkdirsync failed");
            break;
        }
        state.SetIterationTime(first);
        PrintDatabase pdb(u"bench"_s, database);
        QSqlQuery q = runQuery(pdb.database(), u"SELECT COUNT(*) FROM tblUserInfo"_s);
        users = q.next() ? q.value(0).toLongLong() : 0;
    }
    state.counters["baseline_s"] = base;
    state.counters["second_s"] = second;
    state.counters["first_ratio"] = first / base;
    state.counters["second_ratio"] = second / base;
    state.counters["users"] = double(users);
}

BENCHMARK(BM_DirSync)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    return bench::benchMain(argc, argv);
}
