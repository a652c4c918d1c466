#include "web/core/WebContext.h"

#include "platform/Locations.h"
#include "shared/Clock.h"
#include "shared/SectionHeads.h"
#include "shared/Settings.h"
#include "shared/TdmRegistryCtl.h"
#include "shared/db/DatabaseError.h"
#include "shared/db/PrintDatabase.h"
#include "shared/db/ReadTransaction.h"
#include "shared/usage/FiscalTable.h"

#include <QProcessEnvironment>
#include <cstdio>

namespace qmk::web {

WebConfig WebConfig::fromSettings()
{
    const TdmRegistryCtl registry;
    WebConfig c;
    c.databasePath = registry.read(settings::WebDatabasePath);
    if (c.databasePath.isEmpty()) {
        c.databasePath = registry.read(settings::DatabasePath);
    }
    c.pamService = registry.read(settings::WebPamService);
    c.adminGroup = registry.read(settings::WebAdminGroup);
    c.sectionHeads = registry.read(settings::WebSectionHeads);
    c.followSectionHeads = true;
    c.paper = qmk::readPaperConstants(registry);
    c.currency = qmk::readCurrency(registry);
    c.trustedProxies = registry.read(settings::WebTrustedProxies);
    c.signInSocket = Locations::webAuthSocket();
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    c.pamConfigDir = env.value(QStringLiteral("QMK_PAM_CONFDIR"));
    bool ok = false;
    const int recheck = env.value(QStringLiteral("QMK_WEB_RECHECK_SECONDS")).toInt(&ok);
    if (ok && recheck > 0) {
        c.recheckSeconds = recheck;
    }
    return c;
}

HttpResponse htmlResponse(int status, QByteArray body)
{
    HttpResponse r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

QDate monthStart(const QDate& d)
{
    return QDate(d.year(), d.month(), 1);
}

WebContext::WebContext(WebConfig config)
    : m_config(std::move(config)), m_heads(m_config.sectionHeads)
{
    m_headsRead.start();
}

QString WebContext::sectionHeads() const
{
    if (!m_config.followSectionHeads) {
        return m_config.sectionHeads;
    }
    // A read of the settings store opens it: once every few seconds, not at every request.
    const QMutexLocker lock(&m_headsMutex);
    if (m_headsRead.elapsed() >= kHeadsRefreshMs) {
        m_heads = TdmRegistryCtl().read(settings::WebSectionHeads);
        m_headsRead.restart();
    }
    return m_heads;
}

QList<NamedPeriod> WebContext::periods() const
{
    const QDate today = Clock::now().date();
    const QDate thisMonth = monthStart(today);
    const QDate lastMonth = thisMonth.addMonths(-1);
    const QDate fiscal(qmk::fiscalYearOf(today, m_config.fiscalStartMonth),
                       m_config.fiscalStartMonth, 1);
    return {
        {QStringLiteral("this-month"),
         QStringLiteral("今月 (%1年%2月)").arg(thisMonth.year()).arg(thisMonth.month()), thisMonth,
         1},
        {QStringLiteral("last-month"),
         QStringLiteral("先月 (%1年%2月)").arg(lastMonth.year()).arg(lastMonth.month()), lastMonth,
         1},
        {QStringLiteral("this-fiscal-year"), QStringLiteral("今年度 (%1年度)").arg(fiscal.year()),
         fiscal, 12},
        {QStringLiteral("last-fiscal-year"),
         QStringLiteral("前年度 (%1年度)").arg(fiscal.year() - 1), fiscal.addYears(-1), 12},
    };
}

PageHead WebContext::head(const Session& s, const QString& title) const
{
    return {title, s.user, s.formToken, s.administrator,
            !headedSections(sectionHeads(), s.user).isEmpty()};
}

HttpResponse WebContext::refused(const Session& s, int status, const QString& message) const
{
    return htmlResponse(
        status, page(head(s, QStringLiteral("表示できません")),
                     QStringLiteral("<p class=\"error\" id=\"error\">%1</p>").arg(esc(message))));
}

HttpResponse WebContext::unreadable(const Session& s) const
{
    m_metrics.readFailed();
    return refused(
        s, 503,
        QStringLiteral("印刷データベースを読めません。しばらくしてからやり直してください。"));
}

QString WebContext::connectionName()
{
    return QStringLiteral("qmkWeb-%1").arg(++m_connections);
}

HttpResponse WebContext::withDatabase(const Session& s,
                                      const std::function<HttpResponse(const QSqlDatabase&)>& work)
{
    try {
        const PrintDatabase db(connectionName(), m_config.databasePath,
                               PrintDatabase::Access::ReadOnly);
        // The page's several reads in one snapshot, so that its figures agree.
        const ReadTransaction snapshot(db.database());
        return work(db.database());
    } catch (const DatabaseError& e) {
        std::fprintf(stderr, "qmkWeb: %s\n", e.what());
        return unreadable(s);
    }
}

} // namespace qmk::web
