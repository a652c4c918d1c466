#include "retriever/AllowedClients.h"

#include <QRegularExpression>
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

namespace qmk::retriever {

namespace {

constexpr int kMappedPrefix = 96; // the bits before an IPv4 address mapped into IPv6

AllowedClients::Address mapped(const in_addr& v4)
{
    AllowedClients::Address a{};
    a[10] = a[11] = 0xff;
    std::memcpy(a.data() + 12, &v4, 4);
    return a;
}

std::optional<AllowedClients::Address> peerAddress(const TcpSocket& socket)
{
    sockaddr_storage storage{};
    socklen_t len = sizeof storage;
    if (getpeername(socket.fd(), reinterpret_cast<sockaddr*>(&storage), &len) != 0) {
        return std::nullopt;
    }
    if (storage.ss_family == AF_INET) {
        return mapped(reinterpret_cast<const sockaddr_in*>(&storage)->sin_addr);
    }
    if (storage.ss_family == AF_INET6) {
        AllowedClients::Address a;
        std::memcpy(a.data(), &reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_addr, 16);
        return a;
    }
    return std::nullopt;
}

QString addressText(const AllowedClients::Address& a)
{
    char text[INET6_ADDRSTRLEN] = {};
    static const unsigned char prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(a.data(), prefix, 12) == 0) {
        inet_ntop(AF_INET, a.data() + 12, text, sizeof text);
    } else {
        inet_ntop(AF_INET6, a.data(), text, sizeof text);
    }
    return QString::fromLatin1(text);
}

bool inNetwork(const AllowedClients::Address& a, const AllowedClients::Address& network, int prefix)
{
    const int bytes = prefix / 8;
    if (std::memcmp(a.data(), network.data(), size_t(bytes)) != 0) {
        return false;
    }
    const int bits = prefix % 8;
    const auto mask = static_cast<unsigned char>(0xff << (8 - bits));
    // The bits == 0 test comes first because with prefix 128 the index would be 16, past the end.
    return bits == 0 || (a[size_t(bytes)] & mask) == (network[size_t(bytes)] & mask);
}

} // namespace

std::optional<AllowedClients::Address> AllowedClients::parseAddress(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    in_addr v4{};
    if (inet_pton(AF_INET, bytes.constData(), &v4) == 1) {
        return mapped(v4);
    }
    Address a;
    if (inet_pton(AF_INET6, bytes.constData(), a.data()) == 1) {
        return a;
    }
    return std::nullopt;
}

AllowedClients::AllowedClients(const QString& list)
{
    static const QRegularExpression separators(QStringLiteral("[\\s,;]+"));
    for (const QString& entry : list.split(separators, Qt::SkipEmptyParts)) {
        const QString host = entry.section(u'/', 0, 0);
        const auto address = parseAddress(host);
        const bool v4 = address && !host.contains(u':');
        const int bits = v4 ? 32 : 128;
        int prefix = bits;
        bool ok = true;
        if (entry.contains(u'/')) {
            const QString length = entry.section(u'/', 1);
            prefix = length.toInt(&ok);
            // toInt accepts a sign, so the first character must be a digit, which refuses "-1" and
            // "+8". The limit depends on the family: /33 is malformed for IPv4.
            ok = ok && !length.isEmpty() && length.front().isDigit() && prefix <= bits;
        }
        if (!address || !ok) {
            m_malformed << entry;
            continue;
        }
        m_networks.emplace_back(*address, v4 ? prefix + kMappedPrefix : prefix);
    }
}

bool AllowedClients::admits(const Address& address) const
{
    if (m_networks.empty()) {
        return true;
    }
    for (const auto& [network, prefix] : m_networks) {
        if (inNetwork(address, network, prefix)) {
            return true;
        }
    }
    return false;
}

bool AllowedClients::admit(const TcpSocket& socket, Clock::time_point now)
{
    if (m_networks.empty()) {
        return true;
    }
    const auto peer = peerAddress(socket);
    if (peer && admits(*peer)) {
        return true;
    }
    const QString text = peer ? addressText(*peer) : QStringLiteral("(unknown)");
    if (m_reports.due(text, now)) {
        std::fprintf(stderr, "qmkRetriever: connection from %s refused: not in AllowedClients\n",
                     qPrintable(text));
    }
    return false;
}

} // namespace qmk::retriever
