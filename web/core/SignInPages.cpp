#include "web/core/SignInPages.h"

#include "web/core/Html.h"
#include "web/core/WebContext.h"

#include <memory>

namespace qmk::web {

namespace {

const QString kSignInCookie = QStringLiteral("qmk_signin");
// How long a browser is told to wait when too many sign-ins are waiting.
constexpr int kBusyRetrySeconds = 5;

QByteArray cookie(const QString& name, const QString& value, bool secure, int maxAge = -1)
{
    QString c = name + u'=' + value + QStringLiteral("; Path=/; HttpOnly; SameSite=Strict");
    if (secure) {
        c += QStringLiteral("; Secure");
    }
    if (maxAge >= 0) {
        c += QStringLiteral("; Max-Age=%1").arg(maxAge);
    }
    return c.toUtf8();
}

HttpResponse untimed(HttpResponse r)
{
    r.timed = false;
    return r;
}

QString messageOf(SignInOutcome outcome)
{
    switch (outcome) {
    case SignInOutcome::PasswordExpired:
        return QStringLiteral(
            "パスワードの有効期限が切れています。このサーバーにログインして"
            "パスワードを変更してから（passwd コマンド、またはお使いのアカウントの"
            "変更の手順で）、もう一度サインインしてください。");
    case SignInOutcome::AccountExpired:
        return QStringLiteral("このアカウントは有効期限が切れています。アカウントの延長を管理者に"
                              "依頼してください。");
    case SignInOutcome::Failed:
        return QStringLiteral(
            "サインインを確認できませんでした。しばらくしてからやり直してください。");
    default:
        return QStringLiteral("ユーザー名またはパスワードが違います。");
    }
}

int statusOf(SignInOutcome outcome)
{
    switch (outcome) {
    case SignInOutcome::PasswordExpired:
    case SignInOutcome::AccountExpired:
        return 403;
    case SignInOutcome::Failed:
        return 503;
    default:
        return 401;
    }
}

} // namespace

SignIn::SignIn(SessionStore& sessions, SignInLimiter& limiter, SignInQueue& queue)
    : m_sessions(sessions), m_limiter(limiter), m_queue(queue)
{}

QString SignIn::cookieName(bool secure)
{
    // Under HTTPS the __Host- prefix keeps the cookie to this host, HTTPS and path /.
    return secure ? QStringLiteral("__Host-qmk_session") : QStringLiteral("qmk_session");
}

bool SignIn::sameToken(const QString& a, const QString& b)
{
    if (a.isEmpty() || a.size() != b.size()) {
        return false;
    }
    char16_t diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        diff |= char16_t(a[i].unicode() ^ b[i].unicode());
    }
    return diff == 0;
}

HttpResponse SignIn::form(bool secure, const QString& error, int status)
{
    const QString token = SessionStore::randomToken();
    QString body;
    if (!error.isEmpty()) {
        body += QStringLiteral("<p class=\"error\" id=\"error\">%1</p>").arg(esc(error));
    }
    body +=
        QStringLiteral("<form method=\"post\" action=\"/login\" class=\"signin\">"
                       "<input type=\"hidden\" name=\"token\" value=\"%1\">"
                       "<label>ユーザー名<input name=\"user\" id=\"user\" autocomplete=\"username\""
                       " autocapitalize=\"none\" required></label>"
                       "<label>パスワード<input name=\"password\" id=\"password\" type=\"password\""
                       " autocomplete=\"current-password\" required></label>"
                       "<button type=\"submit\" id=\"signin\">サインイン</button></form>"
                       "<p>このコンピュータのアカウントでサインインしてください。</p>")
            .arg(esc(token));
    HttpResponse out =
        htmlResponse(status, page({QStringLiteral("サインイン"), {}, {}, false}, body));
    out.addHeader("Set-Cookie", cookie(kSignInCookie, token, secure, 3600));
    return untimed(std::move(out));
}

HttpResponse SignIn::submit(const HttpRequest& r)
{
    // The form's token must match the cookie set with the form: a page of another site cannot
    // read the cookie, so it cannot sign a browser in under an account of its choosing.
    if (!sameToken(r.form.value(QStringLiteral("token")), r.cookies.value(kSignInCookie))) {
        return form(r.secure,
                    QStringLiteral("フォームの有効期限が切れました。もう一度入力してください。"),
                    403);
    }
    const QString account = r.form.value(QStringLiteral("user")).trimmed();
    SignInRequest request{SignInKind::Authenticate, account.toUtf8(),
                          r.form.value(QStringLiteral("password")).toUtf8()};
    if (!wellFormed(request)) {
        return form(r.secure, messageOf(SignInOutcome::Refused), 401);
    }
    if (!m_limiter.allow(r.peer, account)) {
        HttpResponse out = form(
            r.secure,
            QStringLiteral("サインインの試行が多すぎます。しばらくしてからやり直してください。"),
            429);
        out.addHeader("Retry-After", QByteArray::number(SignInLimiter::kRefillSeconds));
        return out;
    }
    auto deferred = std::make_shared<DeferredResponse>();
    const QHostAddress peer = r.peer;
    const bool secure = r.secure;
    if (!m_queue.submit(std::move(request),
                        [this, deferred, peer, secure, account](const SignInAnswer& answer) {
                            deferred->resolve(finish(peer, secure, account, answer));
                        })) {
        m_limiter.notTried(r.peer, account);
        HttpResponse out = form(
            r.secure,
            QStringLiteral("サインインが混み合っています。しばらくしてからやり直してください。"),
            503);
        out.addHeader("Retry-After", QByteArray::number(kBusyRetrySeconds));
        return out;
    }
    HttpResponse out;
    out.deferred = std::move(deferred);
    return untimed(std::move(out));
}

HttpResponse SignIn::finish(const QHostAddress& peer, bool secure, const QString& account,
                            const SignInAnswer& answer)
{
    if (answer.outcome != SignInOutcome::Accepted) {
        return form(secure, messageOf(answer.outcome), statusOf(answer.outcome));
    }
    m_limiter.succeeded(peer, account);
    const Session s = m_sessions.open(answer.account, QString(), answer.administrator);
    HttpResponse out = HttpResponse::redirect(QStringLiteral("/me"));
    out.addHeader("Set-Cookie", cookie(cookieName(secure), s.token, secure));
    out.addHeader("Set-Cookie", cookie(kSignInCookie, QString(), secure, 0));
    return untimed(std::move(out));
}

HttpResponse SignIn::signOut(const HttpRequest& r, const std::optional<Session>& s)
{
    if (s) {
        m_sessions.close(s->token);
    }
    HttpResponse out = HttpResponse::redirect(QStringLiteral("/login"));
    out.addHeader("Set-Cookie", cookie(cookieName(r.secure), QString(), r.secure, 0));
    return out;
}

} // namespace qmk::web
