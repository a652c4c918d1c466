#include "web/signin/SignInProtocol.h"

#include <QElapsedTimer>

namespace qmk::web {

namespace {

QByteArray field(const QByteArray& bytes)
{
    const auto n = quint16(bytes.size());
    return QByteArray(1, char(n >> 8)) + char(n & 0xff) + bytes;
}

// Reads exactly n bytes within what is left of the deadline.
bool readExactly(const TcpSocket& socket, char* out, qsizetype n, const QElapsedTimer& since,
                 int timeoutMs)
{
    while (n > 0) {
        const int left = timeoutMs < 0 ? -1 : int(std::max<qint64>(0, timeoutMs - since.elapsed()));
        if (socket.waitReadable(left) != TcpSocket::Wait::Ready) {
            return false;
        }
        const qsizetype got = socket.receive(out, n);
        if (got <= 0) {
            return false;
        }
        out += got;
        n -= got;
    }
    return true;
}

std::optional<QByteArray> readField(const TcpSocket& socket, int max, const QElapsedTimer& since,
                                    int timeoutMs)
{
    unsigned char size[2];
    if (!readExactly(socket, reinterpret_cast<char*>(size), 2, since, timeoutMs)) {
        return std::nullopt;
    }
    const int n = size[0] << 8 | size[1];
    if (n > max) {
        return std::nullopt;
    }
    QByteArray bytes(n, Qt::Uninitialized);
    if (!readExactly(socket, bytes.data(), n, since, timeoutMs)) {
        return std::nullopt;
    }
    return bytes;
}

} // namespace

bool wellFormed(const SignInRequest& r)
{
    const bool authenticate = r.kind == SignInKind::Authenticate;
    return (authenticate || r.kind == SignInKind::Check) && !r.account.isEmpty() &&
           r.account.size() <= kMaxAccountBytes && !r.account.contains('\0') &&
           r.password.size() <= kMaxPasswordBytes && !r.password.contains('\0') &&
           authenticate != r.password.isEmpty();
}

bool sendRequest(const TcpSocket& socket, const SignInRequest& r)
{
    if (!wellFormed(r)) {
        return false;
    }
    QByteArray frame = QByteArray(1, char(r.kind)) + field(r.account) + field(r.password);
    const bool sent = socket.sendAll(frame);
    frame.fill('\0');
    return sent;
}

std::optional<SignInRequest> readRequest(const TcpSocket& socket, int timeoutMs)
{
    QElapsedTimer since;
    since.start();
    char kind = 0;
    if (!readExactly(socket, &kind, 1, since, timeoutMs)) {
        return std::nullopt;
    }
    SignInRequest r;
    r.kind = SignInKind(kind);
    const auto account = readField(socket, kMaxAccountBytes, since, timeoutMs);
    const auto password =
        account ? readField(socket, kMaxPasswordBytes, since, timeoutMs) : std::nullopt;
    if (!password) {
        return std::nullopt;
    }
    r.account = *account;
    r.password = *password;
    if (!wellFormed(r)) {
        r.password.fill('\0');
        return std::nullopt;
    }
    return r;
}

bool sendAnswer(const TcpSocket& socket, const SignInAnswer& a)
{
    QByteArray frame(1, char(a.outcome));
    frame += char(a.administrator ? 1 : 0);
    frame += field(a.account.toUtf8().left(kMaxAccountBytes));
    return socket.sendAll(frame);
}

std::optional<SignInAnswer> readAnswer(const TcpSocket& socket, int timeoutMs)
{
    QElapsedTimer since;
    since.start();
    char head[2];
    if (!readExactly(socket, head, 2, since, timeoutMs)) {
        return std::nullopt;
    }
    const auto account = readField(socket, kMaxAccountBytes, since, timeoutMs);
    const auto outcome = SignInOutcome(head[0]);
    switch (outcome) {
    case SignInOutcome::Accepted:
    case SignInOutcome::Refused:
    case SignInOutcome::PasswordExpired:
    case SignInOutcome::AccountExpired:
    case SignInOutcome::Failed:
        break;
    default:
        return std::nullopt;
    }
    if (!account || (head[1] != 0 && head[1] != 1)) {
        return std::nullopt;
    }
    return SignInAnswer{outcome, head[1] == 1, QString::fromUtf8(*account)};
}

} // namespace qmk::web
