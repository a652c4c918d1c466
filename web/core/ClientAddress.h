#pragma once
// Who a request comes from: the address of the connection, or, when that is one of the trusted
// proxies (the setting WebTrustedProxies), the client the proxies name in X-Forwarded-For. The
// limits count clients by the key of their address: an IPv4 address, or the /64 an IPv6 address
// lies in (the block one host usually holds).

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

namespace qmk::web {

// An IPv4 address (one seen through IPv6 too) as it is; an IPv6 address as its /64.
QString addressKey(const QHostAddress& address);

class TrustedProxies {
public:
    // Addresses and prefixes ("127.0.0.1", "10.0.0.0/8", "::1", "fd00::/8") separated by
    // commas, semicolons or blanks; the parts that are neither go to unreadable.
    static TrustedProxies parse(const QString& setting, QStringList* unreadable = nullptr);

    bool isEmpty() const { return m_subnets.isEmpty(); }
    bool contains(const QHostAddress& address) const;

    // The client of a request that came from peer with the X-Forwarded-For entries forwardedFor
    // (the headers' values joined by commas, in order): peer itself unless it is a trusted proxy;
    // else the right-most entry that is not a trusted proxy (each proxy adds the address it was
    // reached from at the right, so entries further left are the client's to make up), or the
    // left-most when all are. Peer again when the header is missing or the entry is no address.
    QHostAddress client(const QHostAddress& peer, const QString& forwardedFor) const;

private:
    QList<std::pair<QHostAddress, int>> m_subnets;
};

} // namespace qmk::web
