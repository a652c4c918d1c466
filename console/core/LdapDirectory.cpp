#include "console/core/LdapDirectory.h"

#include <algorithm>
#include <functional>
#include <ldap.h>
#include <memory>
#include <sys/time.h>
#include <vector>

namespace qmk::console {

namespace {

using namespace Qt::StringLiterals;

constexpr int kPageSize = 500;

// A handle that is unbound on every way out.
struct Connection {
    LDAP* ld = nullptr;
    ~Connection()
    {
        if (ld) {
            ldap_unbind_ext_s(ld, nullptr, nullptr);
        }
    }
};

[[noreturn]] void fail(LDAP* ld, const QString& what, int rc)
{
    QString text = QString::fromUtf8(ldap_err2string(rc));
    char* diagnostic = nullptr;
    if (ld && ldap_get_option(ld, LDAP_OPT_DIAGNOSTIC_MESSAGE, &diagnostic) == LDAP_OPT_SUCCESS &&
        diagnostic) {
        if (*diagnostic) {
            text += u" ("_s + QString::fromUtf8(diagnostic) + u')';
        }
        ldap_memfree(diagnostic);
    }
    throw DirectoryError(what + u": "_s + text);
}

void setOption(LDAP* ld, int option, const void* value, const QString& what)
{
    const int rc = ldap_set_option(ld, option, value);
    if (rc != LDAP_OPT_SUCCESS) {
        fail(ld, u"the LDAP option for %1 cannot be set"_s.arg(what), rc);
    }
}

void setPath(LDAP* ld, int option, const QString& path, const QString& what)
{
    if (!path.isEmpty()) {
        setOption(ld, option, path.toUtf8().constData(), what);
    }
}

bool sendsPasswordSafely(const LdapConfig& c)
{
    const QString scheme = c.uri.section(u"://"_s, 0, 0).toLower();
    return scheme == u"ldaps"_s || scheme == u"ldapi"_s || c.startTls;
}

void connectAndBind(Connection& conn, const LdapConfig& c)
{
    int rc = ldap_initialize(&conn.ld, c.uri.toUtf8().constData());
    if (rc != LDAP_SUCCESS) {
        fail(nullptr, u"the LDAP URI \"%1\" is not valid"_s.arg(c.uri), rc);
    }
    LDAP* ld = conn.ld;
    const int version = LDAP_VERSION3;
    setOption(ld, LDAP_OPT_PROTOCOL_VERSION, &version, u"the protocol version"_s);
    setOption(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF, u"referrals"_s);
    const timeval timeout{c.timeoutSeconds, 0};
    setOption(ld, LDAP_OPT_NETWORK_TIMEOUT, &timeout, u"the timeout"_s);
    setOption(ld, LDAP_OPT_TIMEOUT, &timeout, u"the timeout"_s);
    // The server's certificate is always checked.
    const int demand = LDAP_OPT_X_TLS_DEMAND;
    setOption(ld, LDAP_OPT_X_TLS_REQUIRE_CERT, &demand, u"TLS"_s);
    setPath(ld, LDAP_OPT_X_TLS_CACERTFILE, c.caFile, u"the CA file"_s);
    setPath(ld, LDAP_OPT_X_TLS_CERTFILE, c.certFile, u"the certificate file"_s);
    setPath(ld, LDAP_OPT_X_TLS_KEYFILE, c.keyFile, u"the key file"_s);
    const int server = 0;
    setOption(ld, LDAP_OPT_X_TLS_NEWCTX, &server, u"TLS"_s);
    if (c.startTls) {
        rc = ldap_start_tls_s(ld, nullptr, nullptr);
        if (rc != LDAP_SUCCESS) {
            fail(ld, u"StartTLS with %1 failed"_s.arg(c.uri), rc);
        }
    }
    berval none{0, nullptr};
    switch (c.bind) {
    case LdapConfig::Bind::Simple: {
        if (!sendsPasswordSafely(c)) {
            throw DirectoryError(u"a simple bind would send the password in the clear: use"
                                 " ldaps://, ldapi:// or StartTLS (DirSyncStartTls 1)"_s);
        }
        QByteArray password = readBindPassword(c.passwordFile);
        berval cred{ber_len_t(password.size()), password.data()};
        rc = ldap_sasl_bind_s(ld, c.bindDn.toUtf8().constData(), LDAP_SASL_SIMPLE, &cred, nullptr,
                              nullptr, nullptr);
        password.fill('\0');
        break;
    }
    case LdapConfig::Bind::External: {
        // The initial response is an empty authorisation identity: the identity of the
        // connection itself (its peer credentials on ldapi://, its certificate over TLS).
        char nothing[] = "";
        berval authzid{0, nothing};
        rc = ldap_sasl_bind_s(ld, nullptr, "EXTERNAL", &authzid, nullptr, nullptr, nullptr);
        break;
    }
    case LdapConfig::Bind::Anonymous:
        rc = ldap_sasl_bind_s(ld, nullptr, LDAP_SASL_SIMPLE, &none, nullptr, nullptr, nullptr);
        break;
    }
    if (rc == LDAP_SERVER_DOWN || rc == LDAP_CONNECT_ERROR || rc == LDAP_TIMEOUT) {
        fail(ld, u"the directory server %1 cannot be reached"_s.arg(c.uri), rc);
    }
    if (rc != LDAP_SUCCESS) {
        fail(ld,
             c.bind == LdapConfig::Bind::Simple
                 ? u"the directory server %1 refused the bind as %2"_s.arg(c.uri, c.bindDn)
                 : u"the directory server %1 refused the bind"_s.arg(c.uri),
             rc);
    }
}

QString firstValue(LDAP* ld, LDAPMessage* entry, const QString& attribute)
{
    if (attribute.isEmpty()) {
        return {};
    }
    berval** values = ldap_get_values_len(ld, entry, attribute.toUtf8().constData());
    QString out;
    if (values && values[0]) {
        out = QString::fromUtf8(values[0]->bv_val, qsizetype(values[0]->bv_len));
    }
    ldap_value_free_len(values);
    return out;
}

// The OU names of dn from the top down, leaving out its first skip RDNs (the entry's own) and
// the base's baseRdns; other kinds of RDN (cn=Users, dc=...) are no section.
QStringList ouPath(const char* dn, int skip, int baseRdns)
{
    LDAPDN parsed = nullptr;
    if (ldap_str2dn(dn, &parsed, LDAP_DN_FORMAT_LDAPV3) != LDAP_SUCCESS || !parsed) {
        return {};
    }
    int count = 0;
    while (parsed[count]) {
        ++count;
    }
    QStringList path;
    for (int i = count - baseRdns - 1; i >= skip; --i) {
        for (LDAPAVA** ava = parsed[i]; *ava; ++ava) {
            const QString type =
                QString::fromUtf8((*ava)->la_attr.bv_val, qsizetype((*ava)->la_attr.bv_len));
            if (type.compare(u"ou"_s, Qt::CaseInsensitive) == 0) {
                path << QString::fromUtf8((*ava)->la_value.bv_val,
                                          qsizetype((*ava)->la_value.bv_len))
                            .trimmed();
                break;
            }
        }
    }
    ldap_dnfree(parsed);
    return path;
}

int rdnCount(const QString& dn)
{
    LDAPDN parsed = nullptr;
    if (ldap_str2dn(dn.toUtf8().constData(), &parsed, LDAP_DN_FORMAT_LDAPV3) != LDAP_SUCCESS) {
        throw DirectoryError(u"DirSyncBaseDn \"%1\" is not a DN"_s.arg(dn));
    }
    int count = 0;
    while (parsed && parsed[count]) {
        ++count;
    }
    ldap_dnfree(parsed);
    return count;
}

// Every entry of filter under the base, a page at a time, handed to each. Anything short of the
// whole result fails.
void search(LDAP* ld, const LdapConfig& c, const QString& filter, const QStringList& attributes,
            const std::function<void(LDAPMessage*)>& each)
{
    QList<QByteArray> names;
    for (const QString& a : attributes) {
        if (!a.isEmpty()) {
            names << a.toUtf8();
        }
    }
    std::vector<char*> attrs;
    for (QByteArray& n : names) {
        attrs.push_back(n.data());
    }
    attrs.push_back(nullptr);
    const QByteArray base = c.baseDn.toUtf8();
    const QByteArray filterText = filter.toUtf8();
    timeval timeout{c.timeoutSeconds, 0};
    berval* cookie = nullptr;
    do {
        LDAPControl* page = nullptr;
        int rc = ldap_create_page_control(ld, kPageSize, cookie, 0, &page);
        ber_bvfree(cookie);
        cookie = nullptr;
        if (rc != LDAP_SUCCESS) {
            fail(ld, u"the paged search cannot be made"_s, rc);
        }
        LDAPControl* controls[] = {page, nullptr};
        LDAPMessage* result = nullptr;
        rc =
            ldap_search_ext_s(ld, base.constData(), LDAP_SCOPE_SUBTREE, filterText.constData(),
                              attrs.data(), 0, controls, nullptr, &timeout, LDAP_NO_LIMIT, &result);
        ldap_control_free(page);
        const std::unique_ptr<LDAPMessage, int (*)(LDAPMessage*)> hold(result, ldap_msgfree);
        if (rc == LDAP_NO_SUCH_OBJECT) {
            fail(ld, u"the search base %1 does not exist"_s.arg(c.baseDn), rc);
        }
        if (rc == LDAP_SERVER_DOWN || rc == LDAP_TIMEOUT) {
            fail(ld, u"the directory server %1 cannot be reached"_s.arg(c.uri), rc);
        }
        if (rc != LDAP_SUCCESS) {
            fail(ld, u"the search of %1 for %2 did not return every entry"_s.arg(c.baseDn, filter),
                 rc);
        }
        for (LDAPMessage* e = ldap_first_entry(ld, result); e; e = ldap_next_entry(ld, e)) {
            each(e);
        }
        LDAPControl** returned = nullptr;
        int code = LDAP_SUCCESS;
        if (ldap_parse_result(ld, result, &code, nullptr, nullptr, nullptr, &returned, 0) ==
                LDAP_SUCCESS &&
            returned) {
            if (LDAPControl* response =
                    ldap_control_find(LDAP_CONTROL_PAGEDRESULTS, returned, nullptr)) {
                ber_int_t estimate = 0;
                berval next{0, nullptr};
                if (ldap_parse_pageresponse_control(ld, response, &estimate, &next) ==
                        LDAP_SUCCESS &&
                    next.bv_len > 0) {
                    cookie = ber_bvdup(&next);
                }
                ber_memfree(next.bv_val);
            }
            ldap_controls_free(returned);
        }
    } while (cookie);
}

// A key as text: as it stands when it is printable ASCII (entryUUID), else in hex (objectGUID).
QString keyValue(LDAP* ld, LDAPMessage* entry, const QString& attribute)
{
    berval** values = ldap_get_values_len(ld, entry, attribute.toUtf8().constData());
    QString out;
    if (values && values[0]) {
        const QByteArray bytes(values[0]->bv_val, qsizetype(values[0]->bv_len));
        const bool printable =
            std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return c > ' ' && c < 0x7f; });
        out = QString::fromLatin1(printable ? bytes : QByteArrayLiteral("hex:") + bytes.toHex());
    }
    ldap_value_free_len(values);
    return out;
}

} // namespace

DirectorySnapshot readLdapDirectory(const LdapConfig& c, const QString& separator)
{
    DirectorySnapshot out;
    out.source = c.uri;
    const int baseRdns = rdnCount(c.baseDn);
    Connection conn;
    connectAndBind(conn, c);
    LDAP* ld = conn.ld;
    search(
        ld, c, c.filter,
        {c.userAttribute, c.nameAttribute, c.sectionsFromOuPath ? QString() : c.sectionAttribute},
        [&](LDAPMessage* e) {
            char* dn = ldap_get_dn(ld, e);
            const QString dnText = dn ? QString::fromUtf8(dn) : QString();
            DirectoryUser user;
            user.name = firstValue(ld, e, c.userAttribute).trimmed();
            user.displayName = firstValue(ld, e, c.nameAttribute).trimmed();
            if (c.sectionsFromOuPath) {
                user.path = dn ? ouPath(dn, 1, baseRdns) : QStringList();
            } else {
                const QString value = firstValue(ld, e, c.sectionAttribute);
                user.path = separator.isEmpty() ? QStringList{value} : value.split(separator);
            }
            ldap_memfree(dn);
            if (user.name.isEmpty()) {
                out.warnings << u"%1 has no %2: left out"_s.arg(dnText, c.userAttribute);
                return;
            }
            out.users << user;
        });
    if (c.sectionsFromOuPath && !c.sectionKeyAttribute.isEmpty()) {
        search(ld, c, u"(objectClass=organizationalUnit)"_s, {c.sectionKeyAttribute},
               [&](LDAPMessage* e) {
                   char* dn = ldap_get_dn(ld, e);
                   DirectorySection section{dn ? ouPath(dn, 0, baseRdns) : QStringList(),
                                            keyValue(ld, e, c.sectionKeyAttribute)};
                   ldap_memfree(dn);
                   if (!section.path.isEmpty() && !section.key.isEmpty()) {
                       out.sections << section;
                   }
               });
    }
    return out;
}

} // namespace qmk::console
