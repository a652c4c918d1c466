#include "shared/ClientEnrolment.h"

#include "platform/Locations.h"
#include "platform/SystemInfo.h"
#include "platform/TlsSession.h"
#include "shared/EnrolmentCodes.h"
#include "shared/EnrolmentFiles.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <sys/stat.h>

namespace qmk {

namespace {

bool failed(QString* error, const QString& text)
{
    if (error) {
        *error = text;
    }
    return false;
}

// The delivery's TLS, loaded once per certificate file and kept, so that a process that
// connects again (the collector) resumes its session.
struct DeliveryContext {
    QString file;
    QDateTime modified;
    std::shared_ptr<tls::ClientContext> context; // none: not enrolled
    QByteArray authority;
    bool pinned = false; // loaded for good (loadDeliveryTls)
    QString loadError;   // why the pinned certificate cannot be used
};

std::mutex g_deliveryMutex;
DeliveryContext g_delivery; // under g_deliveryMutex

bool loadDelivery(const ClientEnrolment& enrolment, DeliveryContext& d, QString* error)
{
    const auto crt = enrolment::readFile(enrolment.file("client.crt"), error);
    const auto key = enrolment::readFile(enrolment.file("client.key"), error);
    const auto ca = enrolment::readFile(enrolment.file("ca.crt"), error);
    if (!crt || !key || !ca) {
        return false;
    }
    if (x509::readCertificates(*crt).value(0).keyId != x509::keyIdOfPrivateKey(*key)) {
        return failed(error, QStringLiteral("%1 is not the certificate of %2: enrol again")
                                 .arg(enrolment.file("client.crt"), enrolment.file("client.key")));
    }
    auto credentials = tls::Credentials::make(*crt, *key, {}, error);
    if (!credentials) {
        return false;
    }
    d.context = std::make_shared<tls::ClientContext>(std::move(credentials));
    d.authority = *ca;
    return true;
}

// Whether the server's certificate is one of authority's; why not otherwise.
std::optional<QString> checkServer(const TcpSocket& socket, const QByteArray& authority)
{
    const QList<QByteArray> peer = socket.tls()->peerCertificates();
    if (peer.isEmpty()) {
        return QStringLiteral("the server showed no certificate");
    }
    if (auto why = x509::verify(peer.first(), authority, x509::Purpose::Server,
                                QDateTime::currentDateTimeUtc())) {
        return QStringLiteral("the server's certificate is not of its authority: %1").arg(*why);
    }
    return std::nullopt;
}

} // namespace

namespace enrolment {

QByteArray readToEnd(const TcpSocket& socket, qsizetype max, int timeoutMs, bool* complete)
{
    const QDeadlineTimer deadline(timeoutMs);
    QByteArray bytes;
    char buffer[4096];
    *complete = false;
    while (bytes.size() <= max) {
        const int left = int(deadline.remainingTime());
        if (left <= 0 || socket.waitReadable(left) != TcpSocket::Wait::Ready) {
            return bytes;
        }
        const qsizetype n = socket.receive(buffer, sizeof buffer);
        if (n < 0) {
            return bytes;
        }
        if (n == 0) {
            *complete = true;
            return bytes;
        }
        bytes.append(buffer, n);
    }
    return bytes;
}

} // namespace enrolment

ClientEnrolment::ClientEnrolment(QString folder) : m_folder(std::move(folder)) {}

ClientEnrolment::ClientEnrolment() : ClientEnrolment(Locations::enrolmentDir()) {}

QString ClientEnrolment::file(const char* name) const
{
    return m_folder + u'/' + QLatin1String(name);
}

bool ClientEnrolment::enrolled() const
{
    return QFile::exists(file("client.crt"));
}

std::optional<x509::CertificateInfo> ClientEnrolment::certificate() const
{
    const auto bytes = enrolment::readFile(file("client.crt"), nullptr);
    const QList<x509::CertificateInfo> list = x509::readCertificates(bytes.value_or(QByteArray()));
    if (list.isEmpty()) {
        return std::nullopt;
    }
    return list.first();
}

QString ClientEnrolment::computerName()
{
    return enrolment::recordComputerName(sys::computerName());
}

std::optional<QByteArray> ClientEnrolment::makeRequest(QString* error) const
{
    if (!enrolment::makeFolder(m_folder, error)) {
        return std::nullopt;
    }
    auto key = enrolment::readFile(file("request.key"), nullptr);
    if (!key || x509::keyIdOfPrivateKey(*key).isEmpty()) {
        key = x509::newPrivateKey();
        if (!enrolment::writeFile(file("request.key"), *key, 0640, error)) {
            return std::nullopt;
        }
    }
    return x509::makeRequest(*key, computerName(), error);
}

bool ClientEnrolment::install(const QByteArray& bundle, QString* error) const
{
    const QByteArray keyId = x509::readCertificates(bundle).value(0).keyId;
    for (const char* name : {"request.key", "client.key"}) {
        const auto key = enrolment::readFile(file(name), nullptr);
        if (key && !keyId.isEmpty() && x509::keyIdOfPrivateKey(*key) == keyId) {
            return installWithKey(bundle, *key, error);
        }
    }
    return failed(error, QStringLiteral("the certificate is not for this computer's request"
                                        " (qmkClientInit --request makes one)"));
}

bool ClientEnrolment::installWithKey(const QByteArray& bundle, const QByteArray& key,
                                     QString* error) const
{
    const QList<x509::CertificateInfo> certs = x509::readCertificates(bundle);
    if (certs.size() < 2) {
        return failed(error, QStringLiteral("give the certificate followed by the authority's"
                                            " (PEM), as qmkenrol sign writes them"));
    }
    const x509::CertificateInfo& mine = certs.first();
    const x509::CertificateInfo& authority = certs.last();
    if (auto why = x509::verify(mine.pem, authority.pem, x509::Purpose::Client,
                                QDateTime::currentDateTimeUtc())) {
        return failed(error, QStringLiteral("the certificate cannot be used: %1").arg(*why));
    }
    if (x509::keyIdOfPrivateKey(key) != mine.keyId) {
        return failed(error, QStringLiteral("the certificate is not for this computer's key"));
    }
    if (roleOfUnit(mine.unit) == ClientRole::Agent &&
        !enrolment::sameComputer(mine.commonName, computerName())) {
        return failed(error, QStringLiteral("the certificate names %1, but this computer's"
                                            " records name %2")
                                 .arg(mine.commonName, computerName()));
    }
    if (!enrolment::makeFolder(m_folder, error) ||
        !enrolment::writeFile(file("ca.crt"), authority.pem, 0644, error) ||
        !enrolment::writeFile(file("client.key"), key, 0640, error) ||
        !enrolment::writeFile(file("client.crt"), mine.pem, 0644, error)) {
        return false;
    }
    QFile::remove(file("request.key"));
    return true;
}

bool ClientEnrolment::enrol(const QString& host, quint16 port, const QString& code,
                            QString* error) const
{
    const auto parts = parseCode(code);
    if (!parts) {
        return failed(error, QStringLiteral("\"%1\" is not an enrolment code (qmkenrol issue"
                                            " gives one)")
                                 .arg(code));
    }
    auto socket = TcpSocket::connect(host, port, error, enrolment::kTimeoutMs);
    if (!socket) {
        return false;
    }
    // No certificate of its own, and none trusted yet: the code's PIN says which the server's
    // authority must be.
    tls::ClientContext anonymous(tls::Credentials::make({}, {}, {}, error), false);
    if (!tls::Session::connect(*socket, anonymous, enrolment::kTimeoutMs, error)) {
        return false;
    }
    QByteArray authority;
    for (const QByteArray& der : socket->tls()->peerCertificates()) {
        const x509::CertificateInfo info = x509::readCertificates(der).value(0);
        if (!info.keyId.isEmpty() && codePin(info.keyId) == parts->pin) {
            authority = info.pem;
        }
    }
    if (authority.isEmpty()) {
        return failed(error, QStringLiteral("the server at %1 is not the one that issued the code"
                                            " (its authority differs)")
                                 .arg(host));
    }
    if (auto why = checkServer(*socket, authority)) {
        return failed(error, *why);
    }
    const QByteArray key = x509::newPrivateKey();
    const auto request = x509::makeRequest(key, computerName(), error);
    if (!request ||
        !socket->sendAll(enrolment::kEnrolVerb + parts->claim.toLatin1() + '\n' + *request) ||
        !socket->endSending()) {
        return failed(error, error && !error->isEmpty() ? *error
                                                        : QStringLiteral("sending the request"
                                                                         " failed"));
    }
    bool complete = false;
    const QByteArray answer =
        enrolment::readToEnd(*socket, enrolment::kMaxMessage, enrolment::kTimeoutMs, &complete);
    if (answer.startsWith(enrolment::kRefused)) {
        return failed(error, QStringLiteral("the server refused the enrolment: %1")
                                 .arg(QString::fromUtf8(answer.mid(3).trimmed())));
    }
    if (!complete || !answer.startsWith(enrolment::kAccepted)) {
        return failed(error, QStringLiteral("the server gave no certificate"));
    }
    const QByteArray bundle = answer.mid(qsizetype(sizeof enrolment::kAccepted) - 1);
    if (x509::readCertificates(bundle).value(1).keyId !=
        x509::readCertificates(authority).value(0).keyId) {
        return failed(error, QStringLiteral("the server's answer is not of its authority"));
    }
    return installWithKey(bundle, key, error);
}

namespace {

// Loads the delivery's context into g_delivery when the certificate changed (or when loaded for
// good, never again); false with *error when it cannot be used. No certificate leaves no context.
bool refreshDelivery(QString* error)
{
    const ClientEnrolment enrolment;
    const QString file = enrolment.file("client.crt");
    if (g_delivery.pinned) {
        if (!g_delivery.loadError.isEmpty()) {
            return failed(error, g_delivery.loadError);
        }
        return true;
    }
    struct stat st {};
    if (::stat(QFile::encodeName(file).constData(), &st) != 0) {
        g_delivery = {};
        // A folder this program may not look into is no reason to send in the clear.
        return errno == ENOENT || errno == ENOTDIR
                   ? true
                   : failed(error, QStringLiteral("%1: %2").arg(
                                       file, QString::fromLocal8Bit(std::strerror(errno))));
    }
    const QDateTime modified = QFileInfo(file).lastModified();
    if (g_delivery.context && g_delivery.file == file && g_delivery.modified == modified) {
        return true;
    }
    DeliveryContext fresh{file, modified, nullptr, {}, false, {}};
    if (!loadDelivery(enrolment, fresh, error)) {
        return false;
    }
    g_delivery = fresh;
    return true;
}

} // namespace

void loadDeliveryTls()
{
    std::lock_guard guard(g_deliveryMutex);
    QString error;
    if (!refreshDelivery(&error)) {
        g_delivery = {};
        g_delivery.loadError = error;
    }
    g_delivery.pinned = true;
}

DeliveryTls startDeliveryTls(TcpSocket& socket, int timeoutMs, QString* error)
{
    std::shared_ptr<tls::ClientContext> context;
    QByteArray authority;
    {
        std::lock_guard guard(g_deliveryMutex);
        if (!refreshDelivery(error)) {
            return DeliveryTls::Failed;
        }
        if (!g_delivery.context) {
            return DeliveryTls::NotEnrolled;
        }
        context = g_delivery.context;
        authority = g_delivery.authority;
    }
    if (!tls::Session::connect(socket, *context, timeoutMs, error)) {
        return DeliveryTls::Failed;
    }
    // A resumed session is the server checked when the session was made.
    if (auto why = socket.tls()->resumed() ? std::nullopt : checkServer(socket, authority)) {
        failed(error, *why);
        return DeliveryTls::Failed;
    }
    return DeliveryTls::Started;
}

} // namespace qmk
