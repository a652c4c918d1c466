#pragma once
// Keys, certificate requests, certificates and revocation lists (X.509, PEM) for the collection
// server's own certificate authority, on GnuTLS. Keys are ECDSA P-256: small, and quick to
// sign and verify in a handshake.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace qmk::x509 {

// What a certificate is for: signing others (the authority), a TLS server, a TLS client.
enum class Purpose { Authority, Server, Client };

// A new private key, PEM (PKCS #8).
QByteArray newPrivateKey();

// A certificate request for key (PEM) naming commonName, PEM; nothing, with *error, on failure.
std::optional<QByteArray> makeRequest(const QByteArray& keyPem, const QString& commonName,
                                      QString* error);

struct RequestInfo {
    QString commonName;
    QByteArray keyId; // SHA-256 of the public key (SubjectPublicKeyInfo)
};
// A request's subject, when it is well-formed and signed by its own key.
std::optional<RequestInfo> readRequest(const QByteArray& pem, QString* error);

// What a new certificate says.
struct Subject {
    QString commonName;
    QString unit; // the organizational unit; empty: none
    Purpose purpose = Purpose::Client;
    QByteArray serial; // hex, from randomSerial()
    QDateTime notBefore;
    QDateTime notAfter;
    QStringList dnsNames; // subject alternative names
};
// 16 random bytes as lowercase hex, positive as X.509 wants a serial.
QByteArray randomSerial();

// A self-signed authority certificate for key (PEM).
std::optional<QByteArray> selfSigned(const QByteArray& keyPem, const Subject& subject,
                                     QString* error);
// A certificate for the public key of subjectKeyPem (a private key, PEM), or of the request
// requestPem, signed by the authority.
std::optional<QByteArray> issueForKey(const QByteArray& subjectKeyPem, const Subject& subject,
                                      const QByteArray& authorityPem,
                                      const QByteArray& authorityKeyPem, QString* error);
std::optional<QByteArray> issueForRequest(const QByteArray& requestPem, const Subject& subject,
                                          const QByteArray& authorityPem,
                                          const QByteArray& authorityKeyPem, QString* error);

struct CertificateInfo {
    QByteArray serial; // lowercase hex
    QString commonName;
    QString unit;
    QDateTime notBefore;
    QDateTime notAfter;
    QByteArray keyId; // SHA-256 of the public key
    QByteArray pem;
};
// The certificates of a PEM text (one or a chain), or of one DER certificate; none when the text
// holds none that can be read.
QList<CertificateInfo> readCertificates(const QByteArray& pemOrDer);
// The SHA-256 of a private key's public key, as keyId above; empty when it cannot be read.
QByteArray keyIdOfPrivateKey(const QByteArray& keyPem);

// Why certificate (PEM or DER) is not one the authority (PEM) issued for purpose and valid at
// now; nothing when it is.
std::optional<QString> verify(const QByteArray& certificate, const QByteArray& authorityPem,
                              Purpose purpose, const QDateTime& now);

// A revocation list of the serials (hex), signed by the authority, PEM.
std::optional<QByteArray> makeRevocationList(const QList<QByteArray>& serials,
                                             const QByteArray& authorityPem,
                                             const QByteArray& authorityKeyPem,
                                             const QDateTime& now, QString* error);
// The serials (lowercase hex) of a revocation list the authority signed; nothing, with *error,
// when it is damaged or signed by another.
std::optional<QSet<QByteArray>> readRevocationList(const QByteArray& pem,
                                                   const QByteArray& authorityPem, QString* error);

} // namespace qmk::x509
