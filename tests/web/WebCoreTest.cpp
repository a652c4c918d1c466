#include "TestSupport.h"
#include "shared/Clock.h"
#include "shared/db/Connection.h"
#include "shared/db/PrintDatabase.h"
#include "shared/db/SchemaUpgrades.h"
#include "shared/db/Sql.h"
#include "shared/db/Transaction.h"
#include "web/core/Html.h"
#include "web/core/HttpServer.h"
#include "web/core/SectionFigures.h"
#include "web/core/SessionStore.h"
#include "web/core/SignInLimiter.h"
#include "web/core/WebApp.h"

#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace qmk;
using namespace qmk::web;

namespace {

class FixedClock : public ::testing::Test {
protected:
    void SetUp() override { Clock::setFixed(m_now); }
    void TearDown() override { Clock::reset(); }
    void advance(qint64 seconds)
    {
        m_now = m_now.addSecs(seconds);
        Clock::setFixed(m_now);
    }
    QDateTime m_now{QDate(2026, 12, 15), QTime(9, 0)};
};

using Sessions = FixedClock;
using Limiter = FixedClock;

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
    EXPECT_FALSE(store.find(idle.token));
    for (int minutes = 40; minutes + 20 < SessionStore::kLifetimeHours * 60; minutes += 20) {
        advance(20 * 60);
        ASSERT_TRUE(store.find(busy.token)) << minutes;
    }
    advance(20 * 60);
    EXPECT_FALSE(store.find(busy.token));
    EXPECT_EQ(store.size(), 0);
    EXPECT_FALSE(store.find(QString()));
}

TEST_F(Sessions, AClockSetBackEndsThem)
{
    SessionStore store;
    const Session s = store.open(QStringLiteral("alice"), {}, false);
    advance(-3600);
    EXPECT_FALSE(store.find(s.token));
}

TEST_F(Limiter, RefusesAfterTheBurstRefillsSlowlyAndCountsEachAddress)
{
    SignInLimiter limiter;
    const QHostAddress a(QStringLiteral("192.0.2.1")), b(QStringLiteral("192.0.2.2"));
    for (int i = 0; i < SignInLimiter::kBurst; ++i) {
        ASSERT_TRUE(limiter.allow(a)) << i;
    }
    EXPECT_FALSE(limiter.allow(a));
    EXPECT_TRUE(limiter.allow(b));
    advance(SignInLimiter::kRefillSeconds);
    EXPECT_TRUE(limiter.allow(a));
    EXPECT_FALSE(limiter.allow(a));
    // Addresses of one IPv6 /64 share a bucket.
    const QHostAddress v6a(QStringLiteral("2001:db8::1")), v6b(QStringLiteral("2001:db8::ffff"));
    for (int i = 0; i < SignInLimiter::kBurst; ++i) {
        ASSERT_TRUE(limiter.allow(i % 2 ? v6a : v6b));
    }
    EXPECT_FALSE(limiter.allow(v6a));
    limiter.succeeded(v6a);
    EXPECT_TRUE(limiter.allow(v6b));
}

TEST(Form, DecodesPairs)
{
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
    const QString chart =
        barChart({{QStringLiteral("<b>"), QStringLiteral("t\"itle"), 5}}, QStringLiteral("c<"));
    EXPECT_FALSE(chart.contains(QStringLiteral("<b>")));
    EXPECT_FALSE(chart.contains(QStringLiteral("t\"itle")));
}

TEST(SectionHeads, TheSettingNamesEachHeadsSections)
{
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

INSTANTIATE_TEST_SUITE_P(, WebDatabase, test::kEngines, test::engineName);

} // namespace
