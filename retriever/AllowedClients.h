#pragma once
// The networks agents may connect from: the machine-store value AllowedClients, a list of IPv4
// and IPv6 addresses and CIDR prefixes separated by blanks, commas or semicolons. An empty list
// admits every address. A refused connection is closed before anything is read from it and
// reported at most once a minute per address.

#include "platform/TcpSocket.h"
#include "retriever/ReportLimit.h"

#include <QString>
#include <QStringList>
#include <array>
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

namespace qmk::retriever {

class AllowedClients {
public:
    using Clock = std::chrono::steady_clock;

    // Reads the list; entries that are no address or prefix are kept in malformed().
    explicit AllowedClients(const QString& list = {});

    // An address as 16 bytes: IPv6, or IPv4 mapped into IPv6 (::ffff:a.b.c.d).
    using Address = std::array<unsigned char, 16>;
    // address as text (IPv4 or IPv6); nothing when it is neither.
    static std::optional<Address> parseAddress(const QString& text);

    bool admitsAll() const { return m_networks.empty(); }
    const QStringList& malformed() const { return m_malformed; }
    bool admits(const Address& address) const;

    // Whether the peer of socket may stay connected. A refusal is written to stderr unless the
    // same address was reported less than a minute before now.
    bool admit(const TcpSocket& socket, Clock::time_point now = Clock::now());

private:
    std::vector<std::pair<Address, int>> m_networks; // address and prefix length in bits
    QStringList m_malformed;
    ReportLimit m_reports;
};

} // namespace qmk::retriever
