// Checking a certificate against the authority, and the authority's revocation lists.
#include "platform/X509Handles.h"

#include <memory>

namespace qmk::x509 {

using namespace detail;

std::optional<QString> verify(const QByteArray& certificate, const QByteArray& authorityPem,
                              Purpose purpose, const QDateTime& now)
{
    Certificate crt;
    Certificate authority;
    QString error;
    if (!importCertificate(crt, certificate, &error) ||
        !importCertificate(authority, authorityPem, &error)) {
        return error;
    }
    gnutls_x509_trust_list_t trust = nullptr;
    if (gnutls_x509_trust_list_init(&trust, 0) < 0) {
        return QStringLiteral("no memory");
    }
    std::unique_ptr<gnutls_x509_trust_list_st, void (*)(gnutls_x509_trust_list_t)> owned(
        trust, [](gnutls_x509_trust_list_t t) { gnutls_x509_trust_list_deinit(t, 1); });
    gnutls_x509_crt_t ca = authority.value;
    authority.value = nullptr; // the list owns it now
    if (gnutls_x509_trust_list_add_cas(trust, &ca, 1, 0) < 0) {
        gnutls_x509_crt_deinit(ca);
        return QStringLiteral("the authority's certificate cannot be used");
    }
    gnutls_typed_vdata_st data{GNUTLS_DT_KEY_PURPOSE_OID,
                               reinterpret_cast<unsigned char*>(const_cast<char*>(
                                   purpose == Purpose::Authority ? "" : purposeOid(purpose))),
                               0};
    unsigned status = 0;
    gnutls_x509_crt_t chain[1] = {crt.value};
    const time_t at = time_t(now.toSecsSinceEpoch());
    // The library checks dates against the clock; "now" is checked here so that callers may
    // give their own.
    if (gnutls_x509_trust_list_verify_crt2(
            trust, chain, 1, &data, purpose == Purpose::Authority ? 0 : 1,
            GNUTLS_VERIFY_DISABLE_TIME_CHECKS, &status, nullptr) < 0) {
        return QStringLiteral("the certificate cannot be checked");
    }
    if (status != 0) {
        gnutls_datum_t text{};
        gnutls_certificate_verification_status_print(status, GNUTLS_CRT_X509, &text, 0);
        return QString::fromUtf8(take(text));
    }
    if (at < gnutls_x509_crt_get_activation_time(crt)) {
        return QStringLiteral("the certificate is not valid yet");
    }
    if (at > gnutls_x509_crt_get_expiration_time(crt)) {
        return QStringLiteral("the certificate has expired");
    }
    return std::nullopt;
}

std::optional<QByteArray> makeRevocationList(const QList<QByteArray>& serials,
                                             const QByteArray& authorityPem,
                                             const QByteArray& authorityKeyPem,
                                             const QDateTime& now, QString* error)
{
    RevocationList crl;
    Certificate authority;
    PrivateKey key;
    const time_t at = time_t(now.toSecsSinceEpoch());
    constexpr time_t kYears10 = time_t(3650) * 24 * 3600;
    if (!importCertificate(authority, authorityPem, error) ||
        !importKey(key, authorityKeyPem, error) ||
        !ok(gnutls_x509_crl_init(&crl.value), error, "revocation list") ||
        !ok(gnutls_x509_crl_set_version(crl, 2), error, "revocation list") ||
        !ok(gnutls_x509_crl_set_this_update(crl, at), error, "revocation list") ||
        !ok(gnutls_x509_crl_set_next_update(crl, at + kYears10), error, "revocation list")) {
        return std::nullopt;
    }
    for (const QByteArray& hex : serials) {
        const QByteArray serial = QByteArray::fromHex(hex);
        if (!ok(gnutls_x509_crl_set_crt_serial(crl, serial.constData(), size_t(serial.size()), at),
                error, "revoked serial")) {
            return std::nullopt;
        }
    }
    gnutls_datum_t out{};
    if (!ok(gnutls_x509_crl_sign2(crl, authority, key, GNUTLS_DIG_SHA256, 0), error, "signing") ||
        !ok(gnutls_x509_crl_export2(crl, GNUTLS_X509_FMT_PEM, &out), error, "export")) {
        return std::nullopt;
    }
    return take(out);
}

std::optional<QSet<QByteArray>> readRevocationList(const QByteArray& pem,
                                                   const QByteArray& authorityPem, QString* error)
{
    RevocationList crl;
    Certificate authority;
    const gnutls_datum_t d = datum(pem);
    unsigned status = 0;
    if (!importCertificate(authority, authorityPem, error) ||
        !ok(gnutls_x509_crl_init(&crl.value), error, "revocation list") ||
        !ok(gnutls_x509_crl_import(crl, &d, GNUTLS_X509_FMT_PEM), error, "revocation list")) {
        return std::nullopt;
    }
    gnutls_x509_crt_t issuer = authority.value;
    if (!ok(gnutls_x509_crl_verify(crl, &issuer, 1, 0, &status), error, "revocation list") ||
        status != 0) {
        if (error && status != 0) {
            *error = QStringLiteral("the revocation list is not signed by the authority");
        }
        return std::nullopt;
    }
    QSet<QByteArray> serials;
    const int count = gnutls_x509_crl_get_crt_count(crl);
    for (int i = 0; i < count; ++i) {
        unsigned char serial[64];
        size_t size = sizeof serial;
        time_t at = 0;
        if (gnutls_x509_crl_get_crt_serial(crl, unsigned(i), serial, &size, &at) >= 0) {
            serials.insert(
                QByteArray(reinterpret_cast<const char*>(serial), qsizetype(size)).toHex());
        }
    }
    return serials;
}

} // namespace qmk::x509
