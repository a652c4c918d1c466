#pragma once
// What every page of the web view goes by: the settings, the section heads as of a few seconds
// ago, the four periods of a person's figures, the page frame and the pages that refuse, and a
// read of the print database within one request.

#include "shared/cost/Money.h"
#include "shared/usage/PaperSavings.h"
#include "web/core/Html.h"
#include "web/core/HttpServer.h"
#include "web/core/PeopleCache.h"
#include "web/core/SessionStore.h"
#include "web/core/WebMetrics.h"

#include <QDate>
#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QSqlDatabase>
#include <QString>
#include <atomic>
#include <functional>

namespace qmk::web {

// How old the section heads a page goes by may be at most.
inline constexpr int kHeadsRefreshMs = 5000;

struct WebConfig {
    QString databasePath; // the web view's own (WebDatabasePath), else DatabasePath
    QString pamService;
    QString pamConfigDir; // empty: /etc/pam.d
    QString adminGroup;
    QString sectionHeads; // "user=SectionID" pairs
    // Whether sectionHeads is read again from the machine settings while the service runs (at
    // most every kHeadsRefreshMs), so that an edit in the console shows without a restart.
    bool followSectionHeads = false;
    int fiscalStartMonth = 4;
    qmk::PaperConstants paper;
    qmk::Currency currency; // CostCurrency, CostDecimals
    QString trustedProxies; // WebTrustedProxies
    QString signInSocket;   // the sign-in helper's (Locations::webAuthSocket())
    // How often the accounts of the open sessions are checked again.
    int recheckSeconds = 180;

    // The machine settings; the PAM configuration folder from $QMK_PAM_CONFDIR and the time
    // between checks from $QMK_WEB_RECHECK_SECONDS (tests).
    static WebConfig fromSettings();
};

// A period of a person's figures: this month, last month, this fiscal year, the one before.
struct NamedPeriod {
    QString key;
    QString label;
    QDate first;
    int months = 1;
};

// An HTML response.
HttpResponse htmlResponse(int status, QByteArray body);

// The first of the date's month.
QDate monthStart(const QDate& d);

class WebContext {
public:
    explicit WebContext(WebConfig config);

    const WebConfig& config() const { return m_config; }

    // The section heads setting as of at most kHeadsRefreshMs ago.
    QString sectionHeads() const;
    // The four periods as of Clock::now().
    QList<NamedPeriod> periods() const;

    PageHead head(const Session& s, const QString& title) const;
    HttpResponse refused(const Session& s, int status, const QString& message) const;
    // The page saying the print database cannot be read (503); counted as a failed read.
    HttpResponse unreadable(const Session& s) const;

    // Runs work on a read-only connection of its own, opened and closed here, in one read
    // transaction; a database failure becomes the page saying the figures cannot be read (and
    // its reason a line on stderr).
    HttpResponse withDatabase(const Session& s,
                              const std::function<HttpResponse(const QSqlDatabase&)>& work);
    // A name for a connection of a request's own.
    QString connectionName();

    // The printing per section for the users' pages' averages.
    PeopleCache& people() { return m_people; }
    WebMetrics& metrics() const { return m_metrics; }

private:
    WebConfig m_config;
    mutable QMutex m_headsMutex;
    mutable QString m_heads;
    mutable QElapsedTimer m_headsRead;
    std::atomic<quint64> m_connections{0};
    PeopleCache m_people;
    mutable WebMetrics m_metrics; // atomics, counted from the const pages too
};

} // namespace qmk::web
