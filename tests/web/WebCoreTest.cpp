#include "TestSupport.h"
#include "shared/Clock.h"
#include "shared/db/Connection.h"
#include "shared/db/PrintDatabase.h"
#include "shared/db/SchemaUpgrades.h"
#include "shared/db/Sql.h"
#include "shared/db/Transaction.h"
#include "web/core/ClientAddress.h"
#include "web/core/ConnectionGuard.h"
#include "web/core/Html.h"
#include "web/core/HttpServer.h"
#include "web/core/PeopleCache.h"
#include "web/core/SectionFigures.h"
#include "web/core/SessionStore.h"
#include "web/core/SignInLimiter.h"
#include "web/core/WebApp.h"

#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace qmk;
using namespace qmk::web;

namespace {

// Holds the clock at 09:00 at the start of each test. The clock is shared by the whole process, so
// TearDown() must give it back, or later tests would run at a standing time.
class FixedClock : public ::testing::Test {
protected:
    void SetUp() override { Clock::setFixed(m_now); }
    void TearDown() override { Clock::reset(); }
    // Negative seconds set the clock back.
    void advance(qint64 seconds)
    {
        m_now = m_now.addSecs(seconds);
        Clock::setFixed(m_now);
    }
    QDateTime m_now{QDate(2026, 12, 15), QTime(9, 0)};
};

using Sessions = FixedClock;
using Limiter = FixedClock;

// Two limits are told apart: Alice's session ends from lack of use, Bob's only from age.
TEST_F(Sessions, EndAfterIdleTimeAndAfterTheirLifetimeWhateverTheUse)
{
    SessionStore store;
    const Session idle = store.open(QStringLiteral("alice"), {}, false);
    const Session busy = store.open(QStringLiteral("bob"), {}, true);
    EXPECT_NE(idle.token, busy.token);
    EXPECT_NE(idle.token, idle.formToken);
    EXPECT_EQ(idle.token.size(), 43);
    // Bob uses his session every 20 minutes; Alice not at all.
    for (int i = 0; i < 2; ++i) {
        advance(20 * 60);
        ASSERT_TRUE(store.find(busy.token));
    }
    // After 40 minutes Alice has been idle for all of them, Bob for only 20, because each find()
    // counts as use.
    EXPECT_FALSE(store.find(idle.token));
    // minutes is the age before the step, so the loop stops with the session 20 minutes short of
    // its lifetime. The step after it reaches the lifetime exactly, and there the session has
    // already ended.
    for (int minutes = 40; minutes + 20 < SessionStore::kLifetimeHours * 60; minutes += 20) {
        advance(20 * 60);
        ASSERT_TRUE(store.find(busy.token)) << minutes;
    }
    advance(20 * 60);
    EXPECT_FALSE(store.find(busy.token));
    // Ended sessions are removed from the store, not merely refused.
    EXPECT_EQ(store.size(), 0);
    EXPECT_FALSE(store.find(QString()));
}

TEST_F(Sessions, AClockSetBackEndsThem)
{
    SessionStore store;
    const Session s = store.open(QStringLiteral("alice"), {}, false);
    // The session now seems to begin an hour in the future. It ends at once and does not gain that
    // hour.
    advance(-3600);
    EXPECT_FALSE(store.find(s.token));
}

TEST_F(Limiter, RefusesAfterTheBurstRefillsSlowlyAndCountsEachAddress)
{
    SignInLimiter limiter;
    const QString account = QStringLiteral("alice");
    const QHostAddress a(QStringLiteral("192.0.2.1")), b(QStringLiteral("192.0.2.2"));
    for (int i = 0; i < SignInLimiter::kBurst; ++i) {
        ASSERT_TRUE(limiter.allow(a, account + QString::number(i))) << i;
    }
    EXPECT_FALSE(limiter.allow(a, QStringLiteral("someone")));
    EXPECT_TRUE(limiter.allow(b, QStringLiteral("someone")));
    advance(SignInLimiter::kRefillSeconds);
    EXPECT_TRUE(limiter.allow(a, QStringLiteral("someone")));
    EXPECT_FALSE(limiter.allow(a, QStringLiteral("someone")));
    // Addresses of one IPv6 /64 share a bucket.
    const QHostAddress v6a(QStringLiteral("2001:db8::1")), v6b(QStringLiteral("2001:db8::ffff"));
    for (int i = 0; i < SignInLimiter::kBurst; ++i) {
        ASSERT_TRUE(limiter.allow(i % 2 ? v6a : v6b, account + QString::number(i)));
    }
    EXPECT_FALSE(limiter.allow(v6a, QStringLiteral("x")));
    EXPECT_TRUE(
        limiter.allow(QHostAddress(QStringLiteral("2001:db8:0:1::1")), QStringLiteral("x")));
    // An IPv4 address seen through IPv6 is that address.
    for (int i = 0; i < SignInLimiter::kBurst; ++i) {
        ASSERT_TRUE(limiter.allow(b, QStringLiteral("y") + QString::number(i)));
    }
    EXPECT_FALSE(
        limiter.allow(QHostAddress(QStringLiteral("::ffff:192.0.2.2")), QStringLiteral("z")));
}

// Guesses at one account from many addresses: the account's bucket holds them, whatever the
// spelling of its name in ASCII letter case (the database's rule); a full-width spelling is
// another name.
TEST_F(Limiter, AnAccountIsLimitedWhateverTheAddresses)
{
    SignInLimiter limiter;
    for (int i = 0; i < SignInLimiter::kBurst; ++i) {
        ASSERT_TRUE(limiter.allow(QHostAddress(QStringLiteral("198.51.100.%1").arg(i + 1)),
                                  i % 2 ? QStringLiteral("Root") : QStringLiteral("root")));
    }
    const QHostAddress fresh(QStringLiteral("203.0.113.9"));
    EXPECT_FALSE(limiter.allow(fresh, QStringLiteral("ROOT")));
    EXPECT_TRUE(limiter.allow(fresh, QStringLiteral("\uFF52\uFF4F\uFF4F\uFF54")));
    advance(SignInLimiter::kRefillSeconds);
    EXPECT_TRUE(limiter.allow(fresh, QStringLiteral("root")));
    EXPECT_FALSE(
        limiter.allow(QHostAddress(QStringLiteral("203.0.113.10")), QStringLiteral("root")));
    // Where the owner has signed in before, only that address's own bucket counts.
    const QHostAddress owners(QStringLiteral("203.0.113.20"));
    limiter.succeeded(owners, QStringLiteral("root"));
    for (int i = 0; i < SignInLimiter::kBurst; ++i) {
        ASSERT_TRUE(limiter.allow(owners, QStringLiteral("root"))) << i;
    }
    EXPECT_FALSE(limiter.allow(owners, QStringLiteral("root")));
    EXPECT_FALSE(limiter.allow(fresh, QStringLiteral("root")));
    // Known for kKnownDays.
    advance(qint64(SignInLimiter::kKnownDays) * 86400);
    for (int i = 0; i < SignInLimiter::kBurst; ++i) {
        ASSERT_TRUE(limiter.allow(QHostAddress(QStringLiteral("198.51.100.%1").arg(i + 1)),
                                  QStringLiteral("root")));
    }
    EXPECT_FALSE(limiter.allow(owners, QStringLiteral("root")));
}

// A right password gives back what that address spent on that account only: nine guesses at
// the administrator and a sign-in of one's own, over and over, buy no more guesses than the
// buckets hold.
TEST_F(Limiter, ASuccessGivesBackOnlyItsOwnAccountsAttempts)
{
    SignInLimiter limiter;
    const QHostAddress a(QStringLiteral("192.0.2.7"));
    const QString own = QStringLiteral("mallory"), admin = QStringLiteral("root");
    int guesses = 0;
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 9; ++i) {
            guesses += limiter.allow(a, admin) ? 1 : 0;
        }
        if (limiter.allow(a, own)) {
            limiter.succeeded(a, own);
        }
    }
    EXPECT_EQ(guesses, SignInLimiter::kBurst);
    // The owner's own mistakes come back with the right password.
    const QHostAddress b(QStringLiteral("192.0.2.8"));
    for (int i = 0; i < SignInLimiter::kBurst - 1; ++i) {
        ASSERT_TRUE(limiter.allow(b, QStringLiteral("bob")));
    }
    ASSERT_TRUE(limiter.allow(b, QStringLiteral("bob")));
    limiter.succeeded(b, QStringLiteral("Bob"));
    for (int i = 0; i < SignInLimiter::kBurst; ++i) {
        ASSERT_TRUE(limiter.allow(b, QStringLiteral("carol") + QString::number(i))) << i;
    }
    // An attempt that never reached PAM is given back.
    const QHostAddress c(QStringLiteral("192.0.2.9"));
    for (int i = 0; i < SignInLimiter::kBurst; ++i) {
        ASSERT_TRUE(limiter.allow(c, QStringLiteral("dave")));
    }
    EXPECT_FALSE(limiter.allow(c, QStringLiteral("dave")));
    limiter.notTried(c, QStringLiteral("dave"));
    EXPECT_TRUE(limiter.allow(c, QStringLiteral("dave")));
}

TEST_F(Sessions, AnAccountHoldsAFewAndCannotPushOthersOut)
{
    SessionStore store;
    const Session other = store.open(QStringLiteral("alice"), {}, false);
    QList<Session> own;
    for (int i = 0; i < SessionStore::kMaxPerAccount + 5; ++i) {
        own << store.open(i % 2 ? QStringLiteral("Bob") : QStringLiteral("bob"), {}, false);
        advance(1);
    }
    EXPECT_TRUE(store.find(other.token));
    EXPECT_EQ(store.size(), SessionStore::kMaxPerAccount + 1);
    // Bob's oldest went, his newest stay.
    EXPECT_FALSE(store.find(own.first().token));
    EXPECT_TRUE(store.find(own.last().token));
    store.end(QStringLiteral("BOB"), true);
    EXPECT_EQ(store.size(), SessionStore::kMaxPerAccount + 1) << "Bob is no administrator";
    store.end(QStringLiteral("BOB"));
    EXPECT_EQ(store.size(), 1);
}

TEST(ClientAddress, TheClientIsTheRightmostUntrustedEntryFromATrustedProxyOnly)
{
    QStringList unreadable;
    const TrustedProxies proxies = TrustedProxies::parse(
        QStringLiteral("127.0.0.1, 10.0.0.0/8; ::1 fd00::/8 nonsense 300.1.2.3"), &unreadable);
    EXPECT_EQ(unreadable, (QStringList{QStringLiteral("nonsense"), QStringLiteral("300.1.2.3")}));
    const struct {
        const char* peer;
        const char* forwardedFor;
        const char* client;
    } cases[] = {
        {"127.0.0.1", "192.0.2.5", "192.0.2.5"},
        {"127.0.0.1", "", "127.0.0.1"},
        // A client's own entries stand to the left of what the proxies add.
        {"127.0.0.1", "6.6.6.6, 192.0.2.5", "192.0.2.5"},
        {"127.0.0.1", "6.6.6.6, 192.0.2.5, 10.1.2.3", "192.0.2.5"},
        {"127.0.0.1", "10.9.9.9,10.1.2.3", "10.9.9.9"},
        {"127.0.0.1", "192.0.2.5:4711", "192.0.2.5"},
        {"127.0.0.1", "[2001:db8::7]:4711", "2001:db8::7"},
        {"::1", "2001:db8::7", "2001:db8::7"},
        {"::ffff:127.0.0.1", "192.0.2.5", "192.0.2.5"},
        {"127.0.0.1", "unknown", "127.0.0.1"},
        // Anyone else's header is not read.
        {"192.0.2.9", "10.1.2.3", "192.0.2.9"},
        {"127.0.0.2", "192.0.2.5", "127.0.0.2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(proxies.client(QHostAddress(QString::fromLatin1(c.peer)),
                                 QString::fromLatin1(c.forwardedFor)),
                  QHostAddress(QString::fromLatin1(c.client)))
            << c.peer << " " << c.forwardedFor;
    }
    EXPECT_EQ(addressKey(QHostAddress(QStringLiteral("2001:db8:1:2:3:4:5:6"))),
              addressKey(QHostAddress(QStringLiteral("2001:db8:1:2::9"))));
    EXPECT_NE(addressKey(QHostAddress(QStringLiteral("2001:db8:1:2::"))),
              addressKey(QHostAddress(QStringLiteral("2001:db8:1:3::"))));
}

// Who may open one more connection: within each address's share, and in the last ones only
// addresses that hold few; a trusted proxy within the total only.
TEST(Connections, EachAddressHasItsShareAndTheLastOnesGoToAddressesHoldingFew)
{
    const ConnectionLimits limits{
        .connections = 12, .perAddress = 4, .reserved = 4, .few = 1, .requestSeconds = 60};
    ConnectionGuard guard(limits, TrustedProxies::parse(QStringLiteral("127.0.0.1")));
    QList<void*> open;
    const auto from = [](int i) { return QHostAddress(QStringLiteral("192.0.2.%1").arg(i)); };
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(guard.admit(from(1)));
        open << guard.opened(-1, from(1));
    }
    EXPECT_FALSE(guard.admit(from(1))) << "an address's share";
    for (int i = 0; i < 4; ++i) {
        open << guard.opened(-1, from(2));
    }
    // 8 of 12 open: the last 4 go to addresses holding fewer than 1.
    EXPECT_FALSE(guard.admit(from(3)) && guard.admit(from(1)));
    ASSERT_TRUE(guard.admit(from(3)));
    open << guard.opened(-1, from(3));
    EXPECT_FALSE(guard.admit(from(3)));
    EXPECT_TRUE(guard.admit(from(4)));
    EXPECT_TRUE(guard.admit(QHostAddress(QStringLiteral("127.0.0.1"))));
    for (int i = 0; i < 3; ++i) {
        open << guard.opened(-1, QHostAddress(QStringLiteral("127.0.0.1")));
    }
    EXPECT_EQ(guard.open(), 12);
    EXPECT_FALSE(guard.admit(from(5)));
    EXPECT_FALSE(guard.admit(QHostAddress(QStringLiteral("127.0.0.1"))));
    guard.closed(open.takeFirst());
    EXPECT_TRUE(guard.admit(from(5)));
    for (void* c : open) {
        guard.closed(c);
    }
    EXPECT_EQ(guard.open(), 0);
}

TEST(Form, DecodesPairs)
{
    // A plus sign becomes a space, but an encoded %2B stays a plus, so the replacement has to come
    // before the percent decoding. In the last row a name without "=" gets an empty value, the
    // empty piece between the two "&" is dropped, and an empty name is kept.
    const struct {
        const char* body;
        QMap<QString, QString> want;
    } cases[] = {
        {"a=1&b=x+y",
         {{QStringLiteral("a"), QStringLiteral("1")},
          {QStringLiteral("b"), QStringLiteral("x y")}}},
        {"user=%E5%B1%B1%E7%94%B0&p=%2B%26%3D",
         {{QStringLiteral("user"), QStringLiteral("山田")},
          {QStringLiteral("p"), QStringLiteral("+&=")}}},
        {"flag&&=v", {{QStringLiteral("flag"), QString()}, {QString(), QStringLiteral("v")}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HttpServer::parseForm(c.body), c.want) << c.body;
    }
}

TEST(Html, EscapesEverythingThatEndsAnAttributeOrElement)
{
    EXPECT_EQ(esc(QStringLiteral("<a href='x'>\"&")),
              QStringLiteral("&lt;a href=&#39;x&#39;&gt;&quot;&amp;"));
    // Label, title and caption each carry a character that would break the markup, and the chart
    // has to escape them itself.
    const QString chart =
        barChart({{QStringLiteral("<b>"), QStringLiteral("t\"itle"), 5}}, QStringLiteral("c<"));
    EXPECT_FALSE(chart.contains(QStringLiteral("<b>")));
    EXPECT_FALSE(chart.contains(QStringLiteral("t\"itle")));
}

TEST(SectionHeads, TheSettingNamesEachHeadsSections)
{
    // Entries may be split by semicolons, commas or line breaks, with spaces around names and
    // numbers. "bad", "=4" and "x=y" are skipped without spooling the rest. Names match in any
    // case, and the second tanaka=3 adds nothing, which leaves 3 and 7.
    const QString setting = QStringLiteral("tanaka=3; Suzuki = 12,tanaka=7\nbad;=4;x=y;tanaka=3");
    EXPECT_EQ(headedSections(setting, QStringLiteral("TANAKA")), (QList<int>{3, 7}));
    EXPECT_EQ(headedSections(setting, QStringLiteral("suzuki")), (QList<int>{12}));
    EXPECT_TRUE(headedSections(setting, QStringLiteral("x")).isEmpty());
    EXPECT_TRUE(headedSections(QString(), QStringLiteral("tanaka")).isEmpty());
}

TEST(SectionHeads, SubtreesInTreeOrderWithoutDeletedSectionsOrRepeats)
{
    using qmk::SectionRow;
    const QList<SectionRow> all{
        {1, QStringLiteral("A"), 0, 1, QStringLiteral("A")},
        {2, QStringLiteral("B"), 1, 2, QStringLiteral("A B")},
        {3, QStringLiteral("delete"), qmk::kDeletedParent, -1, QStringLiteral("delete")},
        {4, QStringLiteral("C"), 2, 3, QStringLiteral("A B C")},
        {5, QStringLiteral("D"), 1, 2, QStringLiteral("A D")},
        {6, QStringLiteral("E"), 3, 2, QStringLiteral("orphan")},
    };
    QList<std::pair<int, int>> got;
    for (const SectionNode& n : sectionSubtrees(all, {2, 1, 3, 99})) {
        got.append({n.row.id, n.depth});
    }
    EXPECT_EQ(got, (QList<std::pair<int, int>>{{1, 0}, {2, 1}, {4, 2}, {5, 1}}));
}

// A signed-in user's own page, served in-process from a database on each engine.
class WebDatabase : public ::testing::TestWithParam<Engine> {
protected:
    HttpResponse ownPage(const QString& databasePath)
    {
        WebConfig config;
        config.databasePath = databasePath;
        config.pamService = QStringLiteral("quillmark-web-test");
        WebApp app(config);
        HttpRequest r;
        r.method = QStringLiteral("GET");
        r.path = QStringLiteral("/me");
        r.cookies.insert(QStringLiteral("qmk_session"),
                         app.sessions().open(QStringLiteral("alice"), {}, false).token);
        return app.handle(r);
    }
    test::TempEnv env;
};

// The printers of the user's latest jobs by time: those printed last, whatever order they
// arrived in.
TEST_P(WebDatabase, TheLatestJobsAreTheLatestByTime)
{
    const QString path = env.freshDatabase(GetParam());
    {
        PrintDatabase db(QStringLiteral("writer"), path);
        Transaction t(db.database());
        runQuery(db.database(), QStringLiteral("INSERT INTO tblUserInfo(UserID, UserName)"
                                               " VALUES(1, 'alice')"));
        runQuery(
            db.database(),
            QStringLiteral("INSERT INTO tblPrintingMachineInfo(PrinterID, PrinterName,"
                           " CommonPrinterName) VALUES(1, 'p1', 'later'), (2, 'p2', 'earlier')"));
        // The later jobs arrive first.
        for (int i = 0; i < 60; ++i) {
            const bool later = i < 50;
            runQuery(
                db.database(),
                QStringLiteral("INSERT INTO tblPrintingData(UserID, PrinterID, ComputerName,"
                               " DocumentPages, SidesOfPaper, SheetsOfPaper, dbDateTime)"
                               " VALUES(1, :printer, 'pc', 1, 1, 1, :stamp)"),
                {{QStringLiteral(":printer"), later ? 1 : 2},
                 {QStringLiteral(":stamp"),
                  toDbDateTime(QDateTime(QDate(2026, later ? 6 : 5, 1), QTime(9, 0)).addSecs(i))}});
        }
        t.commit();
    }
    const HttpResponse page = ownPage(path);
    ASSERT_EQ(page.status, 200) << page.body.toStdString();
    const QString printers = QString::fromUtf8(page.body).section(QStringLiteral("printers"), 1);
    EXPECT_TRUE(printers.contains(QStringLiteral("later")));
    EXPECT_FALSE(printers.contains(QStringLiteral("earlier")));
}

// A database the web view cannot read answers each page with 503, on either engine: missing,
// without the tables, at a newer or an older schema version (a reader upgrades nothing).
TEST_P(WebDatabase, AnUnreadableDatabaseAnswersEveryPageWith503)
{
    EXPECT_EQ(ownPage(env.emptyDatabase(GetParam())).status, 503);
    for (const int version : {latestSchemaVersion() + 1, latestSchemaVersion() - 1}) {
        const QString path = env.freshDatabase(GetParam());
        {
            ScopedConnection raw(QStringLiteral("raw"), DatabaseTarget::parse(path));
            setSchemaVersion(raw.database(), version);
        }
        EXPECT_EQ(ownPage(path).status, 503) << version;
    }
}

// The printing per section that users' pages share: the same months answer from memory while
// the entry is young, other months and an entry past its age are read anew.
TEST_P(WebDatabase, SharedSectionSumsAreReadAgainOnlyForOtherMonthsOrOnceOld)
{
    const QString path = env.freshDatabase(GetParam());
    PrintDatabase db(QStringLiteral("writer"), path);
    runQuery(db.database(), QStringLiteral("INSERT INTO tblUserInfo(UserID, UserName, SectionID)"
                                           " VALUES(1, 'alice', 0)"));
    runQuery(db.database(), QStringLiteral("INSERT INTO tblPrintingMachineInfo(PrinterID,"
                                           " PrinterName, CommonPrinterName) VALUES(1, 'p', 'p')"));
    const auto print = [&](const QDate& day, int pages) {
        runQuery(db.database(),
                 QStringLiteral("INSERT INTO tblPrintingData(UserID, PrinterID, ComputerName,"
                                " DocumentPages, SidesOfPaper, SheetsOfPaper, dbDateTime)"
                                " VALUES(1, 1, 'pc', :pages, :pages, :pages, :stamp)"),
                 {{QStringLiteral(":pages"), pages},
                  {QStringLiteral(":stamp"), toDbDateTime(QDateTime(day, QTime(9, 0)))}});
    };
    const QDate june(2026, 6, 1), july(2026, 7, 1), august(2026, 8, 1);
    print(june.addDays(3), 5);
    PeopleCache kept, fresh(0);
    const auto pages = [&](PeopleCache& cache, const QDate& first, const QDate& end) {
        const auto sums = cache.bySection(db.database(), first, end);
        return std::pair{sums.value(0).people, sums.value(0).pages};
    };
    EXPECT_EQ(pages(kept, june, july), std::pair(qint64(1), qint64(5)));
    EXPECT_EQ(pages(fresh, june, july), std::pair(qint64(1), qint64(5)));
    print(june.addDays(4), 2);
    EXPECT_EQ(pages(kept, june, july), std::pair(qint64(1), qint64(5)));
    EXPECT_EQ(pages(fresh, june, july), std::pair(qint64(1), qint64(7)));
    EXPECT_EQ(pages(kept, june, august), std::pair(qint64(1), qint64(7)));
    EXPECT_EQ(pages(kept, july, august), std::pair(qint64(0), qint64(0)));
}

INSTANTIATE_TEST_SUITE_P(, WebDatabase, test::kEngines, test::engineName);

} // namespace
