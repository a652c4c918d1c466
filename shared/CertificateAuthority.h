#pragma once
// The collection server's own certificate authority, in a folder readable by the service's user
// only (Locations::certificateAuthorityDir()):
//   ca.key, ca.crt          the authority (key 0600)
//   server.key, server.crt  the server's TLS certificate, the authority's after it
//   crl.pem                 the revocation list, which the server reads again when it changes
//   issued/<serial>.crt     every certificate issued to a client
//   codes/<id>.code         one-time enrolment codes not yet used (EnrolmentCodes)
// A client certificate names one computer (its common name) and says what the computer is (its
// unit): an agent, whose records name that computer, or a print server, whose collector sends
// the records of every computer that prints through it. One computer has at most one valid
// certificate: a new one is issued only once the old one is revoked.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace qmk {

enum class ClientRole { Agent, PrintServer };
// The unit a certificate of the role carries ("agent", "print server"), and back.
QString roleUnit(ClientRole role);
std::optional<ClientRole> roleOfUnit(const QString& unit);

struct IssuedCertificate {
    QByteArray serial;
    QString computer;
    std::optional<ClientRole> role; // nothing: a unit of no client (not issued here)
    QDateTime notBefore;
    QDateTime notAfter;
    bool revoked = false;
};

class CertificateAuthority {
public:
    // Days a certificate is valid: the authority, the server's, a client's.
    static constexpr int kAuthorityDays = 7300;
    static constexpr int kServerDays = 3650;
    static constexpr int kClientDays = 3650;

    explicit CertificateAuthority(QString folder);
    // The installation's: beside the machine store.
    CertificateAuthority();

    const QString& folder() const { return m_folder; }
    QString file(const char* name) const;
    // Whether the authority and the server's certificate are there.
    bool exists() const;
    // Makes what is missing of the authority, the server's certificate (for serverName) and an
    // empty revocation list; what is there stays. False, with *error, on failure.
    bool init(const QString& serverName, QString* error) const;

    // The authority's certificate, PEM; empty when it cannot be read.
    QByteArray certificate() const;
    // The SHA-256 of the authority's public key, as an enrolment code carries it.
    QByteArray keyId() const;

    // Signs the request for computer (the request's own name when computer is empty) as a
    // client of role: the certificate, PEM. Refused while a valid certificate names the
    // computer, and for a name a record cannot carry.
    std::optional<QByteArray> sign(const QByteArray& requestPem, const QString& computer,
                                   ClientRole role, QString* error);
    // Every certificate issued, oldest first.
    QList<IssuedCertificate> issued() const;
    // Revokes every valid certificate naming the computer, or the one with the serial; those
    // revoked (none, with *error, when nothing matches or the list cannot be written).
    QList<IssuedCertificate> revoke(const QString& computerOrSerial, QString* error);
    // The serials revoked; nothing, with *error, when the list cannot be read or is not the
    // authority's.
    std::optional<QSet<QByteArray>> revokedSerials(QString* error) const;

private:
    QString m_folder;
};

} // namespace qmk
