#pragma once
// The web view's pages and rules: sign-in through PAM, sessions, who may see what, and the pages
// themselves. Every page that reads the print database opens it, reads to the end and closes it
// within the request; nothing writes to it.

#include "shared/usage/PaperSavings.h"
#include "web/core/Html.h"
#include "web/core/HttpServer.h"
#include "web/core/PamAuthenticator.h"
#include "web/core/SessionStore.h"
#include "web/core/SignInLimiter.h"

#include <QDate>
#include <QElapsedTimer>
#include <QMutex>
#include <QSqlDatabase>
#include <QString>
#include <atomic>
#include <functional>

namespace qmk::web {

// How old the section heads a page goes by may be at most.
inline constexpr int kHeadsRefreshMs = 5000;

struct WebConfig {
    QString databasePath;
    QString pamService;
    QString pamConfigDir; // empty: /etc/pam.d
    QString adminGroup;
    QString sectionHeads; // "user=SectionID" pairs
    // Whether sectionHeads is read again from the machine settings while the service runs (at
    // most every kHeadsRefreshMs), so that an edit in the console shows without a restart.
    bool followSectionHeads = false;
    int fiscalStartMonth = 4;
    qmk::PaperConstants paper;

    // The machine settings; the PAM configuration folder from $QMK_PAM_CONFDIR (tests).
    static WebConfig fromSettings();
};

class WebApp {
public:
    explicit WebApp(WebConfig config);

    HttpResponse handle(const HttpRequest& request);

    SessionStore& sessions() { return m_sessions; }

private:
    HttpResponse route(const HttpRequest& r, const std::optional<Session>& s);
    HttpResponse signInPage(const HttpRequest& r, const QString& error, int status = 200);
    HttpResponse signIn(const HttpRequest& r);
    HttpResponse signOut(const HttpRequest& r, const std::optional<Session>& s);
    HttpResponse userPage(const Session& s, const QString& name);
    HttpResponse sectionsPage(const Session& s);
    HttpResponse adminPage(const HttpRequest& r, const Session& s);
    // The fiscal-year table of a section (sections) or of a printer.
    HttpResponse fiscalPage(const HttpRequest& r, const Session& s, bool sections);
    HttpResponse refused(const Session& s, int status, const QString& message);
    // The page saying the print database cannot be read (503).
    HttpResponse unreadable(const Session& s);

    // Runs work on a read-only connection of its own, opened and closed here, in one read
    // transaction; a database failure becomes a page saying the figures cannot be read (and its
    // reason a line on stderr).
    HttpResponse withDatabase(const Session& s,
                              const std::function<HttpResponse(const QSqlDatabase&)>& work);

    QString cookieName(bool secure) const;
    PageHead head(const Session& s, const QString& title) const;

    // The four periods of a user's and a section's figures, as of Clock::now().
    struct NamedPeriod {
        QString key;
        QString label;
        QDate first;
        int months = 1;
    };
    QList<NamedPeriod> periods() const;

    // Whether the session may see the user's page: their own, an administrator's, or that of a
    // member of a section the session's user heads (or of one below it).
    bool mayRead(const QSqlDatabase& db, const Session& s, const QString& name) const;

    // The section heads setting as of at most a few seconds ago.
    QString sectionHeads() const;

    WebConfig m_config;
    mutable QMutex m_headsMutex;
    mutable QString m_heads;
    mutable QElapsedTimer m_headsRead;
    PamAuthenticator m_pam;
    SessionStore m_sessions;
    SignInLimiter m_limiter;
    std::atomic<quint64> m_connections{0};
};

} // namespace qmk::web
