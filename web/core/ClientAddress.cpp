#include "web/core/ClientAddress.h"

#include <QRegularExpression>
#include <algorithm>

namespace qmk::web {

namespace {

// The address as IPv4 when it is one (also when seen through IPv6).
QHostAddress plain(const QHostAddress& address)
{
    bool v4 = false;
    const quint32 ip4 = address.toIPv4Address(&v4);
    return v4 ? QHostAddress(ip4) : address;
}

// An entry of X-Forwarded-For: an address, perhaps with a port ("192.0.2.1:4711",
// "[2001:db8::1]:4711").
QHostAddress entryAddress(QString entry)
{
    entry = entry.trimmed();
    if (entry.startsWith(u'[')) {
        entry = entry.mid(1, entry.indexOf(u']') - 1);
    } else if (entry.count(u':') == 1) {
        entry = entry.left(entry.indexOf(u':'));
    }
    return plain(QHostAddress(entry));
}

} // namespace

QString addressKey(const QHostAddress& address)
{
    const QHostAddress a = plain(address);
    if (a.protocol() == QAbstractSocket::IPv4Protocol) {
        return a.toString();
    }
    Q_IPV6ADDR bytes = a.toIPv6Address();
    std::fill(std::begin(bytes.c) + 8, std::end(bytes.c), quint8(0));
    return QHostAddress(bytes).toString() + QStringLiteral("/64");
}

TrustedProxies TrustedProxies::parse(const QString& setting, QStringList* unreadable)
{
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    TrustedProxies out;
    for (const QString& part : setting.split(separators, Qt::SkipEmptyParts)) {
        std::pair<QHostAddress, int> subnet = part.contains(u'/')
                                                  ? QHostAddress::parseSubnet(part)
                                                  : std::pair{QHostAddress(part), -1};
        if (subnet.first.isNull()) {
            if (unreadable) {
                *unreadable << part;
            }
            continue;
        }
        subnet.first = plain(subnet.first);
        if (subnet.second < 0) {
            subnet.second = subnet.first.protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128;
        }
        out.m_subnets << subnet;
    }
    return out;
}

bool TrustedProxies::contains(const QHostAddress& address) const
{
    const QHostAddress a = plain(address);
    return std::any_of(m_subnets.cbegin(), m_subnets.cend(),
                       [&](const auto& subnet) { return a.isInSubnet(subnet); });
}

QHostAddress TrustedProxies::client(const QHostAddress& peer, const QString& forwardedFor) const
{
    if (forwardedFor.isEmpty() || !contains(peer)) {
        return peer;
    }
    const QStringList entries = forwardedFor.split(u',', Qt::SkipEmptyParts);
    QHostAddress client;
    for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
        client = entryAddress(*it);
        if (client.isNull()) {
            return peer;
        }
        if (!contains(client)) {
            break;
        }
    }
    return client.isNull() ? peer : client;
}

} // namespace qmk::web
