#pragma once
// This computer's enrolment with the collection server, in Locations::enrolmentDir():
//   client.key   its key (0640: the folder's group, whose members' programs send records)
//   client.crt   its certificate, naming the computer
//   ca.crt       the server's authority, by which the server is known
//   request.key  the key of a request an administrator has not signed yet
// Once client.crt is there, every delivery of records (the agent's, the collector's) goes over
// TLS with it, and never in the clear.
//
// Enrolling with a one-time code (the exchange inside TLS, on the agent port; the client shows
// no certificate and checks the server's authority against the code's PIN before it sends):
//   client: "ENROL ID.SECRET\n" followed by its certificate request (PEM), then ends its side
//   server: "OK\n" followed by the certificate and the authority's (PEM), or "NO reason\n"

#include "platform/TcpSocket.h"
#include "platform/X509.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace qmk {

namespace enrolment {
inline constexpr char kEnrolVerb[] = "ENROL ";
inline constexpr char kAccepted[] = "OK\n";
inline constexpr char kRefused[] = "NO ";
// The most an enrolment request or answer may take.
inline constexpr qsizetype kMaxMessage = 65536;
inline constexpr int kTimeoutMs = 30000;
// Reads until the peer ends its side, at most max bytes (a little more) and timeoutMs; *complete
// tells whether the end came.
QByteArray readToEnd(const TcpSocket& socket, qsizetype max, int timeoutMs, bool* complete);
} // namespace enrolment

class ClientEnrolment {
public:
    explicit ClientEnrolment(QString folder);
    // The installation's: beside the machine store.
    ClientEnrolment();

    QString file(const char* name) const;
    // Whether the computer has a certificate (delivery then uses it).
    bool enrolled() const;
    // Its certificate, when it has one that can be read.
    std::optional<x509::CertificateInfo> certificate() const;
    // The name this computer's records carry, which its certificate is to name.
    static QString computerName();

    // Enrols with a one-time code at the collection server host:port.
    bool enrol(const QString& host, quint16 port, const QString& code, QString* error) const;
    // A certificate request naming this computer, for an administrator to sign (qmkenrol sign);
    // its key waits in request.key.
    std::optional<QByteArray> makeRequest(QString* error) const;
    // Installs what the administrator signed: the certificate, then the authority's (PEM). It
    // must be for the key of the request (or the computer's key), signed by that authority, and
    // an agent's must name this computer.
    bool install(const QByteArray& bundle, QString* error) const;

private:
    bool installWithKey(const QByteArray& bundle, const QByteArray& key, QString* error) const;
    QString m_folder;
};

// For the senders of records: TLS on a new connection to the collection server with this
// computer's certificate, checking that the server's is one of its authority.
enum class DeliveryTls {
    NotEnrolled, // no certificate: the connection stays plain
    Started,
    Failed, // *error says why; nothing may be sent
};
DeliveryTls startDeliveryTls(TcpSocket& socket, int timeoutMs, QString* error);
// Reads this computer's certificate and key now, for every later delivery of the process, which
// then looks at the files no more: a program started with the right to read the key (qmkAgent,
// setgid to the key's group) reads it first and then gives that right up.
void loadDeliveryTls();

} // namespace qmk
