#pragma once
// A private OpenLDAP server (Debian's slapd) for a test: its configuration, database and sockets
// in a temporary folder of its own, listening on a Unix socket (ldapi://) and a free loopback
// port, loaded from an LDIF before it starts. The system's own slapd is never touched.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace qmk::test {

class SlapdServer {
public:
    // The suffix, its root DN and password (for changes), and a reader whose password the tests
    // put in a bind password file.
    static constexpr char kSuffix[] = "dc=example,dc=com";
    static constexpr char kRootDn[] = "cn=admin,dc=example,dc=com";
    static constexpr char kRootPassword[] = "rootsecret";
    static constexpr char kReaderDn[] = "cn=reader,dc=example,dc=com";
    static constexpr char kReaderPassword[] = "reader pass";

    SlapdServer();
    ~SlapdServer();
    SlapdServer(const SlapdServer&) = delete;
    SlapdServer& operator=(const SlapdServer&) = delete;

    // Loads the suffix's entry, the reader and ldif (offline, with slapadd), then starts the
    // server and waits until it answers; with tls, also on ldaps:// and offering StartTLS, with a
    // certificate for 127.0.0.1 made for the run (certificate()). False with the reason in
    // errors() when it cannot.
    bool start(const QByteArray& ldif, bool tls = false);
    void stop();

    QString ldapiUri() const;
    QString ldapUri() const;  // ldap://127.0.0.1:port
    QString ldapsUri() const; // ldaps://127.0.0.1:port
    QString certificate() const { return path(QStringLiteral("cert.pem")); }
    const QString& errors() const { return m_errors; }
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Changes the directory as its root: ldapmodify with the LDIF (changetype records). True when
    // every change was made.
    bool modify(const QByteArray& ldif);

private:
    bool run(const QString& program, const QStringList& args, const QByteArray& input = {});
    // Starts slapd on new ports and waits until it answers.
    bool listen(const QString& conf, bool tls);
    QTemporaryDir m_dir;
    quint16 m_port = 0;
    quint16 m_tlsPort = 0;
    QProcess m_slapd;
    QString m_errors;
};

} // namespace qmk::test
