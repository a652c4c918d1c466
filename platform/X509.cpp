#include "platform/X509.h"

#include "platform/X509Handles.h"

#include <gnutls/crypto.h>
#include <memory>

namespace qmk::x509 {

using namespace detail;

namespace {

constexpr int kSerialBytes = 16;
constexpr size_t kKeyIdBytes = 32;

QString dnPart(gnutls_x509_crt_t crt, const char* oid)
{
    char buffer[256];
    size_t size = sizeof buffer;
    if (gnutls_x509_crt_get_dn_by_oid(crt, oid, 0, 0, buffer, &size) < 0) {
        return {};
    }
    return QString::fromUtf8(buffer, qsizetype(size));
}

QDateTime fromTime(time_t t)
{
    return QDateTime::fromSecsSinceEpoch(qint64(t), Qt::UTC);
}

QByteArray certificateKeyId(gnutls_x509_crt_t crt)
{
    unsigned char id[kKeyIdBytes];
    size_t size = sizeof id;
    if (gnutls_x509_crt_get_key_id(crt, GNUTLS_KEYID_USE_SHA256, id, &size) < 0) {
        return {};
    }
    return QByteArray(reinterpret_cast<const char*>(id), qsizetype(size));
}

// Everything of a new certificate but its key and signature.
bool describe(gnutls_x509_crt_t crt, const Subject& s, QString* error)
{
    const QByteArray cn = s.commonName.toUtf8();
    const QByteArray unit = s.unit.toUtf8();
    const QByteArray serial = QByteArray::fromHex(s.serial);
    const bool authority = s.purpose == Purpose::Authority;
    if (!ok(gnutls_x509_crt_set_version(crt, 3), error, "version") ||
        !ok(gnutls_x509_crt_set_dn_by_oid(crt, GNUTLS_OID_X520_COMMON_NAME, 0, cn.constData(),
                                          unsigned(cn.size())),
            error, "common name") ||
        !ok(gnutls_x509_crt_set_serial(crt, serial.constData(), size_t(serial.size())), error,
            "serial") ||
        !ok(gnutls_x509_crt_set_activation_time(crt, time_t(s.notBefore.toSecsSinceEpoch())), error,
            "activation time") ||
        !ok(gnutls_x509_crt_set_expiration_time(crt, time_t(s.notAfter.toSecsSinceEpoch())), error,
            "expiration time") ||
        !ok(gnutls_x509_crt_set_basic_constraints(crt, authority ? 1 : 0, authority ? 0 : -1),
            error, "constraints")) {
        return false;
    }
    if (!unit.isEmpty() &&
        !ok(gnutls_x509_crt_set_dn_by_oid(crt, GNUTLS_OID_X520_ORGANIZATIONAL_UNIT_NAME, 0,
                                          unit.constData(), unsigned(unit.size())),
            error, "unit")) {
        return false;
    }
    const unsigned usage =
        authority ? GNUTLS_KEY_KEY_CERT_SIGN | GNUTLS_KEY_CRL_SIGN : GNUTLS_KEY_DIGITAL_SIGNATURE;
    if (!ok(gnutls_x509_crt_set_key_usage(crt, usage), error, "key usage") ||
        (!authority && !ok(gnutls_x509_crt_set_key_purpose_oid(crt, purposeOid(s.purpose), 0),
                           error, "purpose"))) {
        return false;
    }
    for (const QString& name : s.dnsNames) {
        const QByteArray n = name.toUtf8();
        if (!ok(gnutls_x509_crt_set_subject_alt_name(crt, GNUTLS_SAN_DNSNAME, n.constData(),
                                                     unsigned(n.size()), GNUTLS_FSAN_APPEND),
                error, "alternative name")) {
            return false;
        }
    }
    return true;
}

// Signs crt (its key set) by the authority, or by key itself when no authority is given.
std::optional<QByteArray> signAndExport(gnutls_x509_crt_t crt, const Subject& subject,
                                        const QByteArray& authorityPem,
                                        const QByteArray& authorityKeyPem, QString* error)
{
    if (!describe(crt, subject, error)) {
        return std::nullopt;
    }
    const QByteArray ownId = certificateKeyId(crt);
    if (!ok(gnutls_x509_crt_set_subject_key_id(crt, ownId.constData(), size_t(ownId.size())), error,
            "key id")) {
        return std::nullopt;
    }
    PrivateKey signerKey;
    if (!importKey(signerKey, authorityKeyPem, error)) {
        return std::nullopt;
    }
    Certificate issuer;
    gnutls_x509_crt_t signer = crt;
    if (!authorityPem.isEmpty()) {
        if (!importCertificate(issuer, authorityPem, error)) {
            return std::nullopt;
        }
        const QByteArray issuerId = certificateKeyId(issuer);
        if (!ok(gnutls_x509_crt_set_authority_key_id(crt, issuerId.constData(),
                                                     size_t(issuerId.size())),
                error, "authority key id")) {
            return std::nullopt;
        }
        signer = issuer;
    }
    gnutls_datum_t out{};
    if (!ok(gnutls_x509_crt_sign2(crt, signer, signerKey, GNUTLS_DIG_SHA256, 0), error,
            "signing") ||
        !ok(gnutls_x509_crt_export2(crt, GNUTLS_X509_FMT_PEM, &out), error, "export")) {
        return std::nullopt;
    }
    return take(out);
}

} // namespace

QByteArray newPrivateKey()
{
    PrivateKey key;
    gnutls_datum_t out{};
    if (gnutls_x509_privkey_init(&key.value) < 0 ||
        gnutls_x509_privkey_generate2(key, GNUTLS_PK_ECDSA,
                                      GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0, nullptr,
                                      0) < 0 ||
        gnutls_x509_privkey_export2_pkcs8(key, GNUTLS_X509_FMT_PEM, nullptr, GNUTLS_PKCS_PLAIN,
                                          &out) < 0) {
        return {};
    }
    return take(out);
}

QByteArray randomSerial()
{
    QByteArray serial(kSerialBytes, '\0');
    gnutls_rnd(GNUTLS_RND_NONCE, serial.data(), size_t(serial.size()));
    serial[0] = char(uchar(serial[0]) & 0x7f);
    if (serial[0] == 0) {
        serial[0] = 1; // no leading zero byte: the serial reads back as written
    }
    return serial.toHex();
}

std::optional<QByteArray> makeRequest(const QByteArray& keyPem, const QString& commonName,
                                      QString* error)
{
    PrivateKey key;
    Request crq;
    const QByteArray cn = commonName.toUtf8();
    gnutls_datum_t out{};
    if (!importKey(key, keyPem, error) || !ok(gnutls_x509_crq_init(&crq.value), error, "request") ||
        !ok(gnutls_x509_crq_set_version(crq, 1), error, "request") ||
        !ok(gnutls_x509_crq_set_dn_by_oid(crq, GNUTLS_OID_X520_COMMON_NAME, 0, cn.constData(),
                                          unsigned(cn.size())),
            error, "request") ||
        !ok(gnutls_x509_crq_set_key(crq, key), error, "request") ||
        !ok(gnutls_x509_crq_sign2(crq, key, GNUTLS_DIG_SHA256, 0), error, "request") ||
        !ok(gnutls_x509_crq_export2(crq, GNUTLS_X509_FMT_PEM, &out), error, "request")) {
        return std::nullopt;
    }
    return take(out);
}

std::optional<RequestInfo> readRequest(const QByteArray& pem, QString* error)
{
    Request crq;
    const gnutls_datum_t d = datum(pem);
    if (!ok(gnutls_x509_crq_init(&crq.value), error, "request") ||
        !ok(gnutls_x509_crq_import(crq, &d, GNUTLS_X509_FMT_PEM), error, "request") ||
        !ok(gnutls_x509_crq_verify(crq, 0), error, "request signature")) {
        return std::nullopt;
    }
    char cn[256];
    size_t size = sizeof cn;
    unsigned char id[kKeyIdBytes];
    size_t idSize = sizeof id;
    if (!ok(gnutls_x509_crq_get_dn_by_oid(crq, GNUTLS_OID_X520_COMMON_NAME, 0, 0, cn, &size), error,
            "request name") ||
        !ok(gnutls_x509_crq_get_key_id(crq, GNUTLS_KEYID_USE_SHA256, id, &idSize), error,
            "request key")) {
        return std::nullopt;
    }
    return RequestInfo{QString::fromUtf8(cn, qsizetype(size)),
                       QByteArray(reinterpret_cast<const char*>(id), qsizetype(idSize))};
}

std::optional<QByteArray> selfSigned(const QByteArray& keyPem, const Subject& subject,
                                     QString* error)
{
    PrivateKey key;
    Certificate crt;
    if (!importKey(key, keyPem, error) ||
        !ok(gnutls_x509_crt_init(&crt.value), error, "certificate") ||
        !ok(gnutls_x509_crt_set_key(crt, key), error, "certificate key")) {
        return std::nullopt;
    }
    return signAndExport(crt, subject, {}, keyPem, error);
}

std::optional<QByteArray> issueForKey(const QByteArray& subjectKeyPem, const Subject& subject,
                                      const QByteArray& authorityPem,
                                      const QByteArray& authorityKeyPem, QString* error)
{
    PrivateKey key;
    Certificate crt;
    if (!importKey(key, subjectKeyPem, error) ||
        !ok(gnutls_x509_crt_init(&crt.value), error, "certificate") ||
        !ok(gnutls_x509_crt_set_key(crt, key), error, "certificate key")) {
        return std::nullopt;
    }
    return signAndExport(crt, subject, authorityPem, authorityKeyPem, error);
}

std::optional<QByteArray> issueForRequest(const QByteArray& requestPem, const Subject& subject,
                                          const QByteArray& authorityPem,
                                          const QByteArray& authorityKeyPem, QString* error)
{
    Request crq;
    PublicKey key;
    Certificate crt;
    const gnutls_datum_t d = datum(requestPem);
    if (!ok(gnutls_x509_crq_init(&crq.value), error, "request") ||
        !ok(gnutls_x509_crq_import(crq, &d, GNUTLS_X509_FMT_PEM), error, "request") ||
        !ok(gnutls_x509_crq_verify(crq, 0), error, "request signature") ||
        !ok(gnutls_pubkey_init(&key.value), error, "request key") ||
        !ok(gnutls_pubkey_import_x509_crq(key, crq, 0), error, "request key") ||
        !ok(gnutls_x509_crt_init(&crt.value), error, "certificate") ||
        !ok(gnutls_x509_crt_set_pubkey(crt, key), error, "certificate key")) {
        return std::nullopt;
    }
    // The subject is the authority's choice; only the key comes from the request.
    return signAndExport(crt, subject, authorityPem, authorityKeyPem, error);
}

QList<CertificateInfo> readCertificates(const QByteArray& pemOrDer)
{
    QList<CertificateInfo> list;
    gnutls_x509_crt_t* certs = nullptr;
    unsigned count = 0;
    const gnutls_datum_t d = datum(pemOrDer);
    const bool pem = pemOrDer.contains("-----BEGIN");
    if (gnutls_x509_crt_list_import2(&certs, &count, &d,
                                     pem ? GNUTLS_X509_FMT_PEM : GNUTLS_X509_FMT_DER, 0) < 0) {
        return list;
    }
    for (unsigned i = 0; i < count; ++i) {
        gnutls_x509_crt_t crt = certs[i];
        CertificateInfo info;
        unsigned char serial[64];
        size_t size = sizeof serial;
        if (gnutls_x509_crt_get_serial(crt, serial, &size) >= 0) {
            info.serial =
                QByteArray(reinterpret_cast<const char*>(serial), qsizetype(size)).toHex();
        }
        info.commonName = dnPart(crt, GNUTLS_OID_X520_COMMON_NAME);
        info.unit = dnPart(crt, GNUTLS_OID_X520_ORGANIZATIONAL_UNIT_NAME);
        info.notBefore = fromTime(gnutls_x509_crt_get_activation_time(crt));
        info.notAfter = fromTime(gnutls_x509_crt_get_expiration_time(crt));
        info.keyId = certificateKeyId(crt);
        gnutls_datum_t out{};
        if (gnutls_x509_crt_export2(crt, GNUTLS_X509_FMT_PEM, &out) >= 0) {
            info.pem = take(out);
        }
        list << info;
        gnutls_x509_crt_deinit(crt);
    }
    gnutls_free(certs);
    return list;
}

QByteArray keyIdOfPrivateKey(const QByteArray& keyPem)
{
    PrivateKey key;
    unsigned char id[kKeyIdBytes];
    size_t size = sizeof id;
    if (!importKey(key, keyPem, nullptr) ||
        gnutls_x509_privkey_get_key_id(key, GNUTLS_KEYID_USE_SHA256, id, &size) < 0) {
        return {};
    }
    return QByteArray(reinterpret_cast<const char*>(id), qsizetype(size));
}

} // namespace qmk::x509
