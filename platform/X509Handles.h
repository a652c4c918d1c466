// The certificate library's objects and results as the X509 files use them.
#pragma once

#include "platform/X509.h"

#include <QByteArray>
#include <QString>
#include <gnutls/abstract.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

namespace qmk::x509::detail {

// Owners of the library's objects, freed with their own deinit functions.
template <typename T, void (*Deinit)(T)> struct Owned {
    T value = nullptr;
    Owned() = default;
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned()
    {
        if (value) {
            Deinit(value);
        }
    }
    operator T() const { return value; }
};
using PrivateKey = Owned<gnutls_x509_privkey_t, gnutls_x509_privkey_deinit>;
using Request = Owned<gnutls_x509_crq_t, gnutls_x509_crq_deinit>;
using Certificate = Owned<gnutls_x509_crt_t, gnutls_x509_crt_deinit>;
using RevocationList = Owned<gnutls_x509_crl_t, gnutls_x509_crl_deinit>;
using PublicKey = Owned<gnutls_pubkey_t, gnutls_pubkey_deinit>;

// The library's result as *error; true when it is a success.
inline bool ok(int rc, QString* error, const char* what)
{
    if (rc >= 0) {
        return true;
    }
    if (error) {
        *error =
            QStringLiteral("%1: %2").arg(QLatin1String(what), QLatin1String(gnutls_strerror(rc)));
    }
    return false;
}

inline gnutls_datum_t datum(const QByteArray& bytes)
{
    return {reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.constData())),
            unsigned(bytes.size())};
}

// Takes a datum the library allocated.
inline QByteArray take(gnutls_datum_t& d)
{
    QByteArray bytes(reinterpret_cast<const char*>(d.data), qsizetype(d.size));
    gnutls_free(d.data);
    d.data = nullptr;
    return bytes;
}

inline bool importKey(PrivateKey& key, const QByteArray& pem, QString* error)
{
    const gnutls_datum_t d = datum(pem);
    return ok(gnutls_x509_privkey_init(&key.value), error, "key") &&
           ok(gnutls_x509_privkey_import(key, &d, GNUTLS_X509_FMT_PEM), error, "key");
}

inline bool importCertificate(Certificate& crt, const QByteArray& bytes, QString* error)
{
    const gnutls_datum_t d = datum(bytes);
    const bool pem = bytes.contains("-----BEGIN");
    return ok(gnutls_x509_crt_init(&crt.value), error, "certificate") &&
           ok(gnutls_x509_crt_import(crt, &d, pem ? GNUTLS_X509_FMT_PEM : GNUTLS_X509_FMT_DER),
              error, "certificate");
}

inline const char* purposeOid(Purpose purpose)
{
    return purpose == Purpose::Server ? GNUTLS_KP_TLS_WWW_SERVER : GNUTLS_KP_TLS_WWW_CLIENT;
}

} // namespace qmk::x509::detail
