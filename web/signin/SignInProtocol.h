#pragma once
// The exchange between the web view (qmkWeb) and its sign-in helper (qmkWebAuth) over a Unix
// stream socket: the web view asks, the helper answers, one question at a time. The helper holds
// the one privilege PAM needs (reading the password store); the web view holds none and can ask
// only these two questions.
//
// A question: its kind (one byte), the account name (two bytes of length, big-endian, then the
// UTF-8 name), the password (the same; empty for a check). An answer: the outcome (one byte),
// whether the account is an administrator (one byte, 0 or 1), the account's name as PAM settles
// it (as the name of a question). Anything else ends the connection.

#include "platform/TcpSocket.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace qmk::web {

enum class SignInKind : char {
    Authenticate = 'A', // the password and then the account
    Check = 'C',        // the account alone: may it still be used, is it still an administrator
};

enum class SignInOutcome : char {
    Accepted = 'Y',
    Refused = 'N',         // a wrong password, or no such account
    PasswordExpired = 'P', // the right password, which must be changed first
    AccountExpired = 'E',  // the right password of an account that may no longer be used
    Failed = 'F',          // PAM or the helper could not answer
};

inline constexpr int kMaxAccountBytes = 256;
inline constexpr int kMaxPasswordBytes = 1024;

struct SignInRequest {
    SignInKind kind = SignInKind::Authenticate;
    QByteArray account;  // UTF-8
    QByteArray password; // UTF-8; wiped by the helper once used
};

struct SignInAnswer {
    SignInOutcome outcome = SignInOutcome::Failed;
    bool administrator = false;
    QString account;
};

// Whether the request may be sent at all: a name and (to authenticate) a password within their
// lengths, neither holding a NUL.
bool wellFormed(const SignInRequest& r);

bool sendRequest(const TcpSocket& socket, const SignInRequest& r);
// The next question; none when the peer has gone, sent something else or took longer than
// timeoutMs (-1: no limit) to send it.
std::optional<SignInRequest> readRequest(const TcpSocket& socket, int timeoutMs);

bool sendAnswer(const TcpSocket& socket, const SignInAnswer& a);
// The answer to the question sent; none as for readRequest.
std::optional<SignInAnswer> readAnswer(const TcpSocket& socket, int timeoutMs);

} // namespace qmk::web
