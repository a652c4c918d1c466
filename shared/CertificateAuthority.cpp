#include "shared/CertificateAuthority.h"

#include "platform/Locations.h"
#include "platform/X509.h"
#include "shared/EnrolmentFiles.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace qmk {

namespace {

constexpr int kClockSkewSecs = 300; // a client's clock a little behind still takes its certificate

// Holds the authority's lock file while signing or revoking, so that two enrolments of one
// computer never both find it without a certificate.
class FolderLock {
public:
    explicit FolderLock(const QString& folder)
        : m_fd(enrolment::openOwnedLike(folder + QStringLiteral("/.lock"), O_RDWR | O_CREAT, 0600))
    {
        if (m_fd >= 0) {
            while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~FolderLock()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int m_fd;
};

// The date a new revocation list bears: the list is read back at once, and time(2), by which the
// library checks that a list was not issued in the future, runs a few milliseconds behind the
// precise clock; a reader's clock a little behind takes it too.
QDateTime revocationDate()
{
    return QDateTime::currentDateTimeUtc().addSecs(-kClockSkewSecs);
}

x509::Subject subjectFor(const QString& name, const QString& unit, x509::Purpose purpose, int days)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return {
        name, unit, purpose, x509::randomSerial(), now.addSecs(-kClockSkewSecs), now.addDays(days),
        {}};
}

bool failed(QString* error, const QString& text)
{
    if (error) {
        *error = text;
    }
    return false;
}

} // namespace

QString roleUnit(ClientRole role)
{
    return role == ClientRole::Agent ? QStringLiteral("agent") : QStringLiteral("print server");
}

std::optional<ClientRole> roleOfUnit(const QString& unit)
{
    for (ClientRole role : {ClientRole::Agent, ClientRole::PrintServer}) {
        if (unit == roleUnit(role)) {
            return role;
        }
    }
    return std::nullopt;
}

CertificateAuthority::CertificateAuthority(QString folder) : m_folder(std::move(folder)) {}

CertificateAuthority::CertificateAuthority()
    : CertificateAuthority(Locations::certificateAuthorityDir())
{}

QString CertificateAuthority::file(const char* name) const
{
    return m_folder + u'/' + QLatin1String(name);
}

bool CertificateAuthority::exists() const
{
    for (const char* name : {"ca.key", "ca.crt", "server.key", "server.crt"}) {
        if (!QFile::exists(file(name))) {
            return false;
        }
    }
    return true;
}

bool CertificateAuthority::init(const QString& serverName, QString* error) const
{
    if (!enrolment::makeFolder(m_folder, error) || !enrolment::makeFolder(file("issued"), error) ||
        !enrolment::makeFolder(file("codes"), error)) {
        return false;
    }
    const FolderLock lock(m_folder);
    if (!QFile::exists(file("ca.key"))) {
        const QByteArray key = x509::newPrivateKey();
        const auto crt = x509::selfSigned(
            key,
            subjectFor(QStringLiteral("Quillmark collection server authority (%1)").arg(serverName),
                       {}, x509::Purpose::Authority, kAuthorityDays),
            error);
        if (!crt || !enrolment::writeFile(file("ca.crt"), *crt, 0644, error) ||
            !enrolment::writeFile(file("ca.key"), key, 0600, error)) {
            return false;
        }
    }
    const auto caKey = enrolment::readFile(file("ca.key"), error);
    const auto caCrt = enrolment::readFile(file("ca.crt"), error);
    if (!caKey || !caCrt) {
        return false;
    }
    if (!QFile::exists(file("server.crt")) || !QFile::exists(file("server.key"))) {
        const QByteArray key = x509::newPrivateKey();
        x509::Subject subject =
            subjectFor(serverName, QStringLiteral("server"), x509::Purpose::Server, kServerDays);
        subject.dnsNames << serverName;
        const auto crt = x509::issueForKey(key, subject, *caCrt, *caKey, error);
        if (!crt || !enrolment::writeFile(file("server.key"), key, 0600, error) ||
            !enrolment::writeFile(file("server.crt"), *crt + *caCrt, 0644, error)) {
            return false;
        }
    }
    if (!QFile::exists(file("crl.pem"))) {
        const auto crl = x509::makeRevocationList({}, *caCrt, *caKey, revocationDate(), error);
        if (!crl || !enrolment::writeFile(file("crl.pem"), *crl, 0644, error)) {
            return false;
        }
    }
    return true;
}

QByteArray CertificateAuthority::certificate() const
{
    return enrolment::readFile(file("ca.crt"), nullptr).value_or(QByteArray());
}

QByteArray CertificateAuthority::keyId() const
{
    return x509::readCertificates(certificate()).value(0).keyId;
}

std::optional<QByteArray> CertificateAuthority::sign(const QByteArray& requestPem,
                                                     const QString& computer, ClientRole role,
                                                     QString* error)
{
    const auto request = x509::readRequest(requestPem, error);
    if (!request) {
        return std::nullopt;
    }
    const QString name = computer.isEmpty() ? request->commonName : computer;
    if (name.isEmpty() || enrolment::recordComputerName(name) != name) {
        failed(error, QStringLiteral("\"%1\" is no computer name a record can carry (at most 32"
                                     " bytes, no blanks at either end)")
                          .arg(name));
        return std::nullopt;
    }
    const auto caKey = enrolment::readFile(file("ca.key"), error);
    const auto caCrt = enrolment::readFile(file("ca.crt"), error);
    if (!caKey || !caCrt) {
        return std::nullopt;
    }
    const FolderLock lock(m_folder);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const IssuedCertificate& c : issued()) {
        if (!c.revoked && c.notAfter > now && enrolment::sameComputer(c.computer, name)) {
            failed(error, QStringLiteral("%1 is enrolled already (certificate %2): revoke that"
                                         " first (qmkenrol revoke %1)")
                              .arg(c.computer, QString::fromLatin1(c.serial)));
            return std::nullopt;
        }
    }
    const x509::Subject subject =
        subjectFor(name, roleUnit(role), x509::Purpose::Client, kClientDays);
    const auto crt = x509::issueForRequest(requestPem, subject, *caCrt, *caKey, error);
    if (!crt || !enrolment::makeFolder(file("issued"), error) ||
        !enrolment::writeFile(file("issued") + u'/' + QString::fromLatin1(subject.serial) +
                                  QStringLiteral(".crt"),
                              *crt, 0644, error)) {
        return std::nullopt;
    }
    return crt;
}

QList<IssuedCertificate> CertificateAuthority::issued() const
{
    const QSet<QByteArray> revoked = revokedSerials(nullptr).value_or(QSet<QByteArray>());
    QList<IssuedCertificate> list;
    const QDir folder(file("issued"));
    for (const QString& name : folder.entryList({QStringLiteral("*.crt")}, QDir::Files)) {
        const auto bytes = enrolment::readFile(folder.filePath(name), nullptr);
        const x509::CertificateInfo info =
            x509::readCertificates(bytes.value_or(QByteArray())).value(0);
        if (info.serial.isEmpty()) {
            continue;
        }
        list.append({info.serial, info.commonName, roleOfUnit(info.unit), info.notBefore,
                     info.notAfter, revoked.contains(info.serial)});
    }
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return a.notBefore < b.notBefore; });
    return list;
}

std::optional<QSet<QByteArray>> CertificateAuthority::revokedSerials(QString* error) const
{
    if (!QFile::exists(file("crl.pem"))) {
        return QSet<QByteArray>();
    }
    const auto crl = enrolment::readFile(file("crl.pem"), error);
    const auto caCrt = enrolment::readFile(file("ca.crt"), error);
    if (!crl || !caCrt) {
        return std::nullopt;
    }
    return x509::readRevocationList(*crl, *caCrt, error);
}

QList<IssuedCertificate> CertificateAuthority::revoke(const QString& computerOrSerial,
                                                      QString* error)
{
    const auto caKey = enrolment::readFile(file("ca.key"), error);
    const auto caCrt = enrolment::readFile(file("ca.crt"), error);
    if (!caKey || !caCrt) {
        return {};
    }
    const FolderLock lock(m_folder);
    auto revoked = revokedSerials(error);
    if (!revoked) {
        return {};
    }
    QList<IssuedCertificate> matched;
    const QByteArray serial = computerOrSerial.toLower().toLatin1();
    for (IssuedCertificate c : issued()) {
        if (!c.revoked &&
            (c.serial == serial || enrolment::sameComputer(c.computer, computerOrSerial))) {
            revoked->insert(c.serial);
            c.revoked = true;
            matched << c;
        }
    }
    if (matched.isEmpty()) {
        failed(error, QStringLiteral("no valid certificate names %1").arg(computerOrSerial));
        return {};
    }
    const auto crl =
        x509::makeRevocationList(revoked->values(), *caCrt, *caKey, revocationDate(), error);
    if (!crl || !enrolment::writeFile(file("crl.pem"), *crl, 0644, error)) {
        return {};
    }
    return matched;
}

} // namespace qmk
