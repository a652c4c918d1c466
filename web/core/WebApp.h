#pragma once
// The web view: its routes (one table: each path once, with who may use it), sessions, sign-in
// and the accounts' checks. The pages themselves are in files of their own (Pages.h); every page
// that reads the print database opens it, reads to the end and closes it within the request, and
// nothing writes to it.

#include "web/core/AccountWatch.h"
#include "web/core/HttpServer.h"
#include "web/core/SessionStore.h"
#include "web/core/SignInLimiter.h"
#include "web/core/SignInPages.h"
#include "web/core/SignInQueue.h"
#include "web/core/WebContext.h"

#include <QHash>
#include <QString>
#include <functional>
#include <optional>

namespace qmk::web {

class WebApp {
public:
    explicit WebApp(WebConfig config);

    HttpResponse handle(const HttpRequest& request);

    SessionStore& sessions() { return m_sessions; }

    // The metrics endpoint's answers: the figures, and why the view cannot show them (the print
    // database cannot be opened now; empty while it can).
    QByteArray metricsText() const;
    QString unhealthy();
    // Counts a response's status (HttpServer::setAnswered).
    void answered(int status) { m_context.metrics().answered(status); }

private:
    struct Route {
        // A page for anyone (given the session when there is one), which answers every method
        // itself ...
        std::function<HttpResponse(const HttpRequest&, const std::optional<Session>&)> open;
        // ... or a page to GET for the signed-in, which sends others to the sign-in page.
        std::function<HttpResponse(const HttpRequest&, const Session&)> signedIn;
        bool session = true; // whether the page is told the session (the style sheet is not)
    };
    QHash<QString, Route> routes();
    HttpResponse notFound(const std::optional<Session>& s) const;

    WebContext m_context;
    SessionStore m_sessions;
    SignInLimiter m_limiter;
    SignInQueue m_queue; // after the sessions and limits its answers use, so it ends first
    SignIn m_signIn;
    AccountWatch m_watch;
    const QHash<QString, Route> m_routes;
};

} // namespace qmk::web
