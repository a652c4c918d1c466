#include "retriever/AgentGate.h"

#include "platform/TlsSession.h"
#include "platform/X509.h"
#include "shared/ClientEnrolment.h"
#include "shared/EnrolmentCodes.h"
#include "shared/EnrolmentFiles.h"
#include "shared/TdmRegistryCtl.h"

#include <QFile>
#include <cstdio>
#include <stdexcept>

namespace qmk::retriever {

namespace {

constexpr char kTlsHandshake = 0x16; // the first byte of a TLS record carrying a handshake

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

} // namespace

AgentGate::AgentGate(CertificateAuthority authority) : m_authority(std::move(authority)) {}

AgentGate::~AgentGate() = default;

void AgentGate::open()
{
    m_server.reset();
    if (!m_authority.exists()) {
        if (requireEnrolled()) {
            throw std::runtime_error(
                QStringLiteral("RequireEnrolledClients is 1, but there is no certificate"
                               " authority in %1 (qmkenrol init makes one)")
                    .arg(m_authority.folder())
                    .toStdString());
        }
        return;
    }
    QString error;
    const auto chain = enrolment::readFile(m_authority.file("server.crt"), &error);
    const auto key = enrolment::readFile(m_authority.file("server.key"), &error);
    const auto authority = enrolment::readFile(m_authority.file("ca.crt"), &error);
    auto credentials = chain && key && authority
                           ? tls::Credentials::make(*chain, *key, *authority, &error)
                           : nullptr;
    if (!credentials) {
        throw std::runtime_error(
            QStringLiteral("the server's certificate cannot be used: %1").arg(error).toStdString());
    }
    m_authorityPem = *authority;
    m_server = std::make_unique<tls::ServerContext>(std::move(credentials));
}

bool AgentGate::requireEnrolled() const
{
    return TdmRegistryCtl().read(settings::RequireEnrolledClients) == 1;
}

void AgentGate::report(const QString& address, const QString& reason)
{
    if (m_reports.due(address + u'|' + reason)) {
        std::fprintf(stderr, "qmkRetriever: connection from %s refused: %s\n", qPrintable(address),
                     qPrintable(reason));
    }
}

std::optional<AgentPeer> AgentGate::admit(TcpSocket& socket, int waitMs)
{
    const QString address = socket.peerAddress();
    if (socket.waitReadable(waitMs) == TcpSocket::Wait::Timeout) {
        // Silent for as long as a session waits for data: closed as the session would close it.
        return std::nullopt;
    }
    char first = 0;
    const bool tls = socket.peek(&first, 1) == 1 && first == kTlsHandshake;
    if (!tls) {
        if (requireEnrolled()) {
            report(address, QStringLiteral("not enrolled, and RequireEnrolledClients is 1"));
            socket.resetOnClose();
            return std::nullopt;
        }
        return AgentPeer{address, {}, false, {}};
    }
    if (!m_server) {
        report(address, QStringLiteral("TLS, but the server has no certificate (qmkenrol init)"));
        return std::nullopt;
    }
    QString error;
    if (!tls::Session::accept(socket, *m_server, waitMs, &error)) {
        report(address, error);
        return std::nullopt;
    }
    return identify(socket, address);
}

std::optional<AgentPeer> AgentGate::identify(TcpSocket& socket, const QString& address)
{
    const QList<QByteArray> certificates = socket.tls()->peerCertificates();
    if (certificates.isEmpty()) {
        serveEnrolment(socket, address);
        return std::nullopt;
    }
    const x509::CertificateInfo info = x509::readCertificates(certificates.first()).value(0);
    const QString who = QStringLiteral("certificate %1 of %2")
                            .arg(QString::fromLatin1(info.serial), info.commonName);
    if (auto why = x509::verify(certificates.first(), m_authorityPem, x509::Purpose::Client,
                                QDateTime::currentDateTimeUtc())) {
        report(address, QStringLiteral("%1: %2").arg(who, *why));
        return std::nullopt;
    }
    const auto role = roleOfUnit(info.unit);
    if (!role || info.commonName.isEmpty()) {
        report(address, QStringLiteral("%1: no client's certificate").arg(who));
        return std::nullopt;
    }
    if (revoked(info.serial)) {
        report(address, QStringLiteral("%1 is revoked").arg(who));
        return std::nullopt;
    }
    return AgentPeer{address, info.commonName, role == ClientRole::PrintServer, info.serial};
}

std::optional<QString> AgentGate::refusal(const AgentPeer& peer)
{
    if (!peer.enrolled()) {
        if (requireEnrolled()) {
            return QStringLiteral("not enrolled, and RequireEnrolledClients is 1 now");
        }
        return std::nullopt;
    }
    if (revoked(peer.serial)) {
        return QStringLiteral("the certificate %1 of %2 is revoked now")
            .arg(QString::fromLatin1(peer.serial), peer.computer);
    }
    return std::nullopt;
}

std::optional<QString> AgentGate::refusesRecord(const AgentPeer& peer,
                                                const record::Decoded& record)
{
    if (!peer.enrolled() || peer.anyComputer ||
        enrolment::sameComputer(record.computerName, peer.computer)) {
        return std::nullopt;
    }
    return QStringLiteral("it names the computer \"%1\", but %2's certificate %3 sent it")
        .arg(record.computerName, peer.computer, QString::fromLatin1(peer.serial));
}

bool AgentGate::revoked(const QByteArray& serial)
{
    std::lock_guard guard(m_mutex);
    struct stat now {};
    const QString file = m_authority.file("crl.pem");
    const bool present = ::stat(QFile::encodeName(file).constData(), &now) == 0;
    if (!present) {
        now = {};
    }
    if (!sameFile(now, m_crlSeen) || (!m_revoked && m_crlSeen.st_ino == 0)) {
        QString error;
        m_revoked = present ? m_authority.revokedSerials(&error) : QSet<QByteArray>();
        m_crlSeen = now;
        if (!m_revoked) {
            std::fprintf(stderr,
                         "qmkRetriever: the revocation list cannot be read, so every certificate"
                         " counts as revoked until it can: %s\n",
                         qPrintable(error));
        }
    }
    return !m_revoked || m_revoked->contains(serial);
}

bool AgentGate::enrolmentAllowed(const QString& address)
{
    std::lock_guard guard(m_mutex);
    auto it = m_enrolFailures.find(address);
    if (it == m_enrolFailures.end()) {
        return true;
    }
    const auto now = ReportLimit::Clock::now();
    while (!it->second.empty() && now - it->second.front() >= ReportLimit::kEvery) {
        it->second.pop_front();
    }
    if (it->second.empty()) {
        m_enrolFailures.erase(it);
        return true;
    }
    return it->second.size() < kEnrolFailures;
}

void AgentGate::enrolmentFailed(const QString& address)
{
    std::lock_guard guard(m_mutex);
    m_enrolFailures[address].push_back(ReportLimit::Clock::now());
}

void AgentGate::serveEnrolment(TcpSocket& socket, const QString& address)
{
    if (!enrolmentAllowed(address)) {
        report(address, QStringLiteral("too many failed enrolments in a minute"));
        socket.sendAll(enrolment::kRefused +
                       QByteArray("too many failed attempts; wait a minute\n"));
        return;
    }
    bool complete = false;
    const QByteArray message =
        enrolment::readToEnd(socket, enrolment::kMaxMessage, enrolment::kTimeoutMs, &complete);
    if (!complete || !message.startsWith(enrolment::kEnrolVerb)) {
        report(address, QStringLiteral("TLS without the certificate of an enrolled computer"));
        return;
    }
    const qsizetype eol = message.indexOf('\n');
    const QString claim =
        QString::fromLatin1(message.mid(qsizetype(sizeof enrolment::kEnrolVerb) - 1,
                                        eol - qsizetype(sizeof enrolment::kEnrolVerb) + 1));
    socket.sendAll(enrol(claim, eol < 0 ? QByteArray() : message.mid(eol + 1), address));
    socket.endSending();
}

QByteArray AgentGate::enrol(const QString& claim, const QByteArray& request, const QString& address)
{
    EnrolmentCodes codes(m_authority);
    QString why;
    const auto refuse = [&](const QString& reason) {
        enrolmentFailed(address);
        std::fprintf(stderr, "qmkRetriever: enrolment from %s refused: %s\n", qPrintable(address),
                     qPrintable(reason));
        return enrolment::kRefused + reason.toUtf8() + '\n';
    };
    const auto code = codes.take(claim, &why);
    if (!code) {
        return refuse(why);
    }
    const auto asked = x509::readRequest(request, &why);
    if (!asked) {
        codes.giveBack(*code);
        return refuse(QStringLiteral("the certificate request cannot be read: %1").arg(why));
    }
    if (!code->computer.isEmpty() && !enrolment::sameComputer(code->computer, asked->commonName)) {
        codes.giveBack(*code);
        return refuse(QStringLiteral("the code is for %1, and %2 asked")
                          .arg(code->computer, asked->commonName));
    }
    const auto certificate = m_authority.sign(request, code->computer, code->role, &why);
    if (!certificate) {
        codes.giveBack(*code);
        return refuse(why);
    }
    codes.finish(*code);
    const x509::CertificateInfo info = x509::readCertificates(*certificate).value(0);
    std::fprintf(stderr, "qmkRetriever: enrolled %s (%s, certificate %s) from %s\n",
                 qPrintable(info.commonName), qPrintable(info.unit), info.serial.constData(),
                 qPrintable(address));
    return enrolment::kAccepted + *certificate + m_authorityPem;
}

} // namespace qmk::retriever
