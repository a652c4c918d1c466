#include "SlapdServer.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QUrl>

namespace qmk::test {

namespace {

using namespace Qt::StringLiterals;

QString config(const QString& dir)
{
    return uR"(include /etc/ldap/schema/core.schema
include /etc/ldap/schema/cosine.schema
include /etc/ldap/schema/inetorgperson.schema
modulepath /usr/lib/ldap
moduleload back_mdb
pidfile %1/slapd.pid
argsfile %1/slapd.args
sizelimit unlimited
database mdb
maxsize 1073741824
suffix "%2"
rootdn "%3"
rootpw %4
directory %1/db
index objectClass eq
access to attrs=userPassword by anonymous auth by * none
access to * by * read
)"_s.arg(dir, QLatin1String(SlapdServer::kSuffix), QLatin1String(SlapdServer::kRootDn),
         QLatin1String(SlapdServer::kRootPassword));
}

QByteArray baseEntries()
{
    return QByteArray("dn: ") + SlapdServer::kSuffix +
           "\nobjectClass: dcObject\nobjectClass: organization\no: Example\ndc: example\n\n"
           "dn: " +
           SlapdServer::kReaderDn +
           "\nobjectClass: organizationalRole\nobjectClass: simpleSecurityObject\ncn: reader\n"
           "userPassword: " +
           SlapdServer::kReaderPassword + "\n\n";
}

} // namespace

SlapdServer::SlapdServer() : m_dir(QDir::tempPath() + u"/qmkslapd-XXXXXX"_s) {}

SlapdServer::~SlapdServer()
{
    stop();
}

bool SlapdServer::run(const QString& program, const QStringList& args, const QByteArray& input)
{
    QProcess p;
    p.start(program, args);
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        m_errors += program + u": "_s + QString::fromLocal8Bit(p.readAllStandardError());
        return false;
    }
    return true;
}

bool SlapdServer::start(const QByteArray& ldif, bool tls)
{
    QString text = config(m_dir.path());
    if (tls) {
        if (!run(u"/usr/bin/openssl"_s,
                 {u"req"_s, u"-x509"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-days"_s,
                  u"2"_s, u"-subj"_s, u"/CN=127.0.0.1"_s, u"-addext"_s,
                  u"subjectAltName=IP:127.0.0.1"_s, u"-keyout"_s, path(u"key.pem"_s), u"-out"_s,
                  certificate()})) {
            return false;
        }
        // Global directives go before the database's.
        text.replace(u"sizelimit"_s,
                     u"TLSCertificateFile %1\nTLSCertificateKeyFile %2\nsizelimit"_s.arg(
                         certificate(), path(u"key.pem"_s)));
    }
    const QString conf = path(u"slapd.conf"_s);
    QFile f(conf);
    if (!QDir(m_dir.path()).mkpath(u"db"_s) || !f.open(QIODevice::WriteOnly) ||
        f.write(text.toUtf8()) < 0) {
        m_errors = u"the configuration cannot be written"_s;
        return false;
    }
    f.close();
    if (!run(u"/usr/sbin/slapadd"_s, {u"-q"_s, u"-f"_s, conf}, baseEntries() + ldif)) {
        return false;
    }
    // A port picked free may be taken by another test before slapd binds it: slapd then ends at
    // once, and is started again on new ports.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (listen(conf, tls)) {
            return true;
        }
    }
    return false;
}

bool SlapdServer::listen(const QString& conf, bool tls)
{
    m_port = freePort();
    QString urls = ldapUri() + u"/ "_s + ldapiUri();
    if (tls) {
        m_tlsPort = freePort();
        urls += u' ' + ldapsUri() + u'/';
    }
    m_slapd.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_slapd.start(u"/usr/sbin/slapd"_s, {u"-f"_s, conf, u"-h"_s, urls, u"-d"_s, u"0"_s});
    if (!m_slapd.waitForStarted()) {
        m_errors = u"slapd does not start"_s;
        return false;
    }
    const bool up = waitUntil(
        [&] {
            if (m_slapd.state() != QProcess::Running) {
                return true;
            }
            QProcess whoami;
            whoami.setStandardOutputFile(QProcess::nullDevice());
            whoami.setStandardErrorFile(QProcess::nullDevice());
            whoami.start(u"/usr/bin/ldapwhoami"_s,
                         {u"-H"_s, ldapiUri(), u"-x"_s, u"-o"_s, u"nettimeout=2"_s});
            return whoami.waitForFinished(5000) && whoami.exitCode() == 0;
        },
        20000);
    if (!up || m_slapd.state() != QProcess::Running) {
        m_errors = u"slapd does not answer on "_s + ldapiUri();
        stop();
        return false;
    }
    return true;
}

void SlapdServer::stop()
{
    if (m_slapd.state() != QProcess::NotRunning) {
        m_slapd.terminate();
        if (!m_slapd.waitForFinished(10000)) {
            m_slapd.kill();
            m_slapd.waitForFinished();
        }
    }
}

QString SlapdServer::ldapiUri() const
{
    return u"ldapi://"_s + QString::fromLatin1(QUrl::toPercentEncoding(path(u"ldapi"_s)));
}

QString SlapdServer::ldapUri() const
{
    return u"ldap://127.0.0.1:%1"_s.arg(m_port);
}

QString SlapdServer::ldapsUri() const
{
    return u"ldaps://127.0.0.1:%1"_s.arg(m_tlsPort);
}

bool SlapdServer::modify(const QByteArray& ldif)
{
    return run(u"/usr/bin/ldapmodify"_s,
               {u"-H"_s, ldapiUri(), u"-x"_s, u"-D"_s, QLatin1String(kRootDn), u"-w"_s,
                QLatin1String(kRootPassword)},
               ldif);
}

} // namespace qmk::test
