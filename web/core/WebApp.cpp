#include "web/core/WebApp.h"

#include "shared/db/DatabaseError.h"
#include "shared/db/PrintDatabase.h"
#include "web/core/Html.h"
#include "web/core/Pages.h"

namespace qmk::web {

WebApp::WebApp(WebConfig config)
    : m_context(std::move(config)), m_queue(m_context.config().signInSocket),
      m_signIn(m_sessions, m_limiter, m_queue),
      m_watch(m_sessions, m_queue, m_context.config().recheckSeconds), m_routes(routes())
{}

QByteArray WebApp::metricsText() const
{
    WebMetrics::Gauges g;
    g.sessions = m_sessions.size();
    g.signInQueue = m_queue.waiting();
    g.signInRefused = m_limiter.refusedAttempts();
    return m_context.metrics().text(g);
}

QString WebApp::unhealthy()
{
    try {
        const PrintDatabase probe(m_context.connectionName(), m_context.config().databasePath,
                                  PrintDatabase::Access::ReadOnly);
        return {};
    } catch (const DatabaseError& e) {
        return QStringLiteral("the print database cannot be read: %1")
            .arg(QString::fromUtf8(e.what()));
    }
}

QHash<QString, WebApp::Route> WebApp::routes()
{
    const auto redirect = [](const QString& to) {
        return [to](const HttpRequest&, const Session&) { return HttpResponse::redirect(to); };
    };
    const auto admin = [this](const HttpRequest& r, const Session& s) {
        return adminPage(m_context, r, s);
    };
    const auto fiscal = [this](bool sections) {
        return [this, sections](const HttpRequest& r, const Session& s) {
            return fiscalPage(m_context, r, s, sections);
        };
    };
    // The service's own files, the same for everyone.
    const auto file = [](QByteArray type, QByteArray body) {
        return Route{[type, body](const HttpRequest&, const std::optional<Session>&) {
                         HttpResponse out;
                         out.contentType = type;
                         out.body = body;
                         return out;
                     },
                     {},
                     false};
    };
    return {
        {QStringLiteral("/style.css"), file("text/css; charset=utf-8", styleSheet())},
        {QStringLiteral("/favicon.ico"), file("image/svg+xml", iconSvg())},
        {QStringLiteral("/login"),
         {[this](const HttpRequest& r, const std::optional<Session>& s) {
              if (r.method == u"POST") {
                  return m_signIn.submit(r);
              }
              return s ? HttpResponse::redirect(QStringLiteral("/me")) : SignIn::form(r.secure);
          },
          {}}},
        {QStringLiteral("/logout"),
         {[this](const HttpRequest& r, const std::optional<Session>& s) {
              if (r.method != u"POST") {
                  return notFound(s);
              }
              if (s && !SignIn::sameToken(r.form.value(QStringLiteral("token")), s->formToken)) {
                  return m_context.refused(*s, 403, QStringLiteral("フォームが無効です。"));
              }
              return m_signIn.signOut(r, s);
          },
          {}}},
        {QStringLiteral("/"), {{}, redirect(QStringLiteral("/me"))}},
        {QStringLiteral("/me"),
         {{},
          [this](const HttpRequest&, const Session& s) { return userPage(m_context, s, s.user); }}},
        {QStringLiteral("/user"),
         {{},
          [this](const HttpRequest& r, const Session& s) {
              return userPage(m_context, s, r.query.value(QStringLiteral("name")));
          }}},
        {QStringLiteral("/sections"),
         {{}, [this](const HttpRequest&, const Session& s) { return sectionsPage(m_context, s); }}},
        {QStringLiteral("/admin"), {{}, admin}},
        {QStringLiteral("/admin/csv"), {{}, admin}},
        {QStringLiteral("/admin/fiscal"), {{}, fiscal(false)}},
        {QStringLiteral("/admin/fiscal-section"), {{}, fiscal(true)}},
    };
}

HttpResponse WebApp::notFound(const std::optional<Session>& s) const
{
    const QString message = QStringLiteral("ページが見つかりません。");
    return s ? m_context.refused(*s, 404, message) : HttpResponse::text(404, message);
}

HttpResponse WebApp::handle(const HttpRequest& r)
{
    if (r.method != u"GET" && r.method != u"HEAD" && r.method != u"POST") {
        HttpResponse out =
            HttpResponse::text(405, QStringLiteral("許可されていないメソッドです。"));
        out.addHeader("Allow", "GET, HEAD, POST");
        return out;
    }
    const auto route = m_routes.constFind(r.path);
    std::optional<Session> session;
    const QString token = r.cookies.value(SignIn::cookieName(r.secure));
    if (!token.isEmpty() && (route == m_routes.constEnd() || route->session)) {
        session = m_sessions.find(token);
    }
    if (route == m_routes.constEnd()) {
        return notFound(session);
    }
    if (route->open) {
        return route->open(r, session);
    }
    if (!session) {
        return HttpResponse::redirect(QStringLiteral("/login"));
    }
    if (r.method == u"POST") {
        return m_context.refused(*session, 405, QStringLiteral("このページには送信できません。"));
    }
    return route->signedIn(r, *session);
}

} // namespace qmk::web
