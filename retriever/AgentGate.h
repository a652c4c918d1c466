#pragma once
// Who is on an agent connection. The agent port carries plain connections and TLS alike, told
// apart by their first byte (a TLS handshake begins with 0x16, a frame with STX 0x02): a TLS
// client shows the certificate of an enrolled computer (its records are then stored, if they
// name that computer) or none (then it may only enrol with a one-time code). A plain connection
// is served as it always was, unless RequireEnrolledClients is 1. The revocation list and the
// setting are read again while the service runs: a revoked computer, or a plain sender once the
// setting is 1, is refused at its next connection and before its session stores anything more.

#include "platform/TcpSocket.h"
#include "retriever/ReportLimit.h"
#include "shared/CertificateAuthority.h"
#include "shared/PrintRecord.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/stat.h>

namespace qmk::tls {
class ServerContext;
}

namespace qmk::retriever {

// The sender on one agent connection.
struct AgentPeer {
    QString address;
    QString computer;         // the certificate's; empty on a plain connection
    bool anyComputer = false; // a print server's certificate: its records name any computer
    QByteArray serial;
    bool enrolled() const { return !computer.isEmpty(); }
};

class AgentGate {
public:
    explicit AgentGate(CertificateAuthority authority = CertificateAuthority());
    ~AgentGate();
    AgentGate(const AgentGate&) = delete;
    AgentGate& operator=(const AgentGate&) = delete;

    // Loads the server's certificate at the start of the service (TLS is offered only with
    // one). Throws std::runtime_error when enrolled clients are required and there is none, or
    // when what there is cannot be used.
    void open();
    bool offersTls() const { return m_server != nullptr; }

    // On the session's thread, before anything of the connection is read: the sender, or
    // nothing when the connection is to be closed (refused, silent for waitMs, or an enrolment
    // served). waitMs bounds the wait for the first byte and the handshake.
    std::optional<AgentPeer> admit(TcpSocket& socket, int waitMs);
    // Why the sender may store nothing more now (the setting turned on, its certificate
    // revoked); nothing when it may.
    std::optional<QString> refusal(const AgentPeer& peer);
    // Why a record is refused for this sender: an agent's certificate stores only records that
    // name its computer.
    static std::optional<QString> refusesRecord(const AgentPeer& peer,
                                                const record::Decoded& record);

private:
    bool requireEnrolled() const;
    std::optional<AgentPeer> identify(TcpSocket& socket, const QString& address);
    void serveEnrolment(TcpSocket& socket, const QString& address);
    // The enrolment of a request with a claim; the answer to send.
    QByteArray enrol(const QString& claim, const QByteArray& request, const QString& address);
    // Whether the serial is revoked now (an unreadable list revokes everything).
    bool revoked(const QByteArray& serial);
    // Failed enrolments of an address in the last minute: at most kEnrolFailures.
    bool enrolmentAllowed(const QString& address);
    void enrolmentFailed(const QString& address);
    // Writes a refusal to stderr, at most once a minute per address and reason.
    void report(const QString& address, const QString& reason);

    static constexpr size_t kEnrolFailures = 5;

    CertificateAuthority m_authority;
    QByteArray m_authorityPem;
    std::unique_ptr<tls::ServerContext> m_server;
    ReportLimit m_reports;

    std::mutex m_mutex; // the revocation list and the failed enrolments
    struct stat m_crlSeen {};
    std::optional<QSet<QByteArray>> m_revoked; // nothing: the list cannot be read
    std::map<QString, std::deque<ReportLimit::Clock::time_point>> m_enrolFailures;
};

} // namespace qmk::retriever
