#pragma once
// Signing in and out. The sign-in form carries a token bound to a cookie set with it; an attempt
// goes to the sign-in helper only when the limits allow it (SignInLimiter) and the queue has
// room (SignInQueue), and is refused at once otherwise; its answer comes on the queue's thread,
// while the connection waits (a deferred response). None of these responses tells the time the
// server took.

#include "web/core/HttpServer.h"
#include "web/core/SessionStore.h"
#include "web/core/SignInLimiter.h"
#include "web/core/SignInQueue.h"

#include <QString>
#include <optional>

namespace qmk::web {

class SignIn {
public:
    SignIn(SessionStore& sessions, SignInLimiter& limiter, SignInQueue& queue);

    // The sign-in form, with an error above it when given.
    static HttpResponse form(bool secure, const QString& error = {}, int status = 200);
    // The form posted.
    HttpResponse submit(const HttpRequest& r);
    // The sign-out form posted, its token already checked against the session's.
    HttpResponse signOut(const HttpRequest& r, const std::optional<Session>& s);

    // The session cookie's name: under HTTPS with the __Host- prefix.
    static QString cookieName(bool secure);
    // Compares two tokens in a time that does not depend on where they differ.
    static bool sameToken(const QString& a, const QString& b);

private:
    // The answer to a sign-in as the browser gets it.
    HttpResponse finish(const QHostAddress& peer, bool secure, const QString& account,
                        const SignInAnswer& answer);

    SessionStore& m_sessions;
    SignInLimiter& m_limiter;
    SignInQueue& m_queue;
};

} // namespace qmk::web
