// TLS on the socket wrapper and the certificates behind it: a real handshake on the loopback with
// certificates of a fresh authority, the half-close the record delivery relies on, a part of a
// record that must not make a reader wait past its deadline, resumption, and the checks of a
// certificate's issuer, purpose, dates and revocation.

#include "platform/TlsSession.h"
#include "platform/X509.h"

#include <QDateTime>
#include <future>
#include <gtest/gtest.h>
#include <sys/socket.h>

using namespace qmk;

namespace {

struct Authority {
    QByteArray key = x509::newPrivateKey();
    QByteArray certificate;
    Authority()
    {
        QString error;
        certificate =
            *x509::selfSigned(key, subject("Test authority", x509::Purpose::Authority), &error);
    }
    static x509::Subject subject(const QString& name, x509::Purpose purpose, int days = 30)
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        return {name,
                QStringLiteral("unit"),
                purpose,
                x509::randomSerial(),
                now.addSecs(-60),
                now.addDays(days),
                {}};
    }
    // A key and its certificate (the authority's after it).
    std::pair<QByteArray, QByteArray> issue(const QString& name, x509::Purpose purpose,
                                            int days = 30) const
    {
        const QByteArray k = x509::newPrivateKey();
        QString error;
        const auto crt =
            x509::issueForKey(k, subject(name, purpose, days), certificate, key, &error);
        EXPECT_TRUE(crt) << error.toStdString();
        return {k, crt.value_or(QByteArray()) + certificate};
    }
};

// A connected pair of sockets on the loopback.
std::pair<TcpSocket, TcpSocket> connectedPair()
{
    QString error;
    auto listener = TcpSocket::listen(QStringLiteral("127.0.0.1"), 0, &error);
    auto client = TcpSocket::connect(QStringLiteral("127.0.0.1"), listener->localPort(), &error);
    TcpSocket server;
    while (!server.isOpen()) {
        listener->waitReadable(1000);
        server = listener->accept();
    }
    return {std::move(server), std::move(*client)};
}

class TlsTest : public ::testing::Test {
protected:
    Authority ca;
    std::pair<QByteArray, QByteArray> serverCert = ca.issue("server", x509::Purpose::Server);
    std::pair<QByteArray, QByteArray> clientCert = ca.issue("pc01", x509::Purpose::Client);
    QString error;
    tls::ServerContext server{
        tls::Credentials::make(serverCert.second, serverCert.first, ca.certificate, &error)};

    // Both handshakes on a fresh pair; the sockets carry TLS when they succeed.
    bool handshake(TcpSocket& s, TcpSocket& c, tls::ClientContext& client)
    {
        auto accepted = std::async(std::launch::async, [&] {
            QString e;
            return tls::Session::accept(s, server, 5000, &e);
        });
        const bool connected = tls::Session::connect(c, client, 5000, &error);
        return accepted.get() && connected;
    }
};

TEST_F(TlsTest, HalfCloseCarriesTheAnswerBack)
{
    auto [s, c] = connectedPair();
    tls::ClientContext client(
        tls::Credentials::make(clientCert.second, clientCert.first, ca.certificate, &error));
    ASSERT_TRUE(handshake(s, c, client)) << error.toStdString();
    ASSERT_TRUE(s.tls() && c.tls());
    // The server sees the client's certificate first, then the authority's.
    const QList<QByteArray> peer = s.tls()->peerCertificates();
    ASSERT_EQ(peer.size(), 2);
    EXPECT_EQ(x509::readCertificates(peer[0]).value(0).commonName, "pc01");
    EXPECT_EQ(x509::verify(peer[0], ca.certificate, x509::Purpose::Client,
                           QDateTime::currentDateTimeUtc()),
              std::nullopt);

    const QByteArray big(100000, 'x');
    ASSERT_TRUE(c.sendAll(big));
    ASSERT_TRUE(c.endSending());
    QByteArray got;
    char buffer[1000];
    for (;;) {
        ASSERT_EQ(s.waitReadable(5000), TcpSocket::Wait::Ready);
        const qsizetype n = s.receive(buffer, sizeof buffer);
        ASSERT_GE(n, 0);
        if (n == 0) {
            break;
        }
        got.append(buffer, n);
    }
    EXPECT_EQ(got, big);
    // The client ended its side and still reads the answer.
    ASSERT_TRUE(s.sendAll("ACK 1\n"));
    s.shutdown();
    ASSERT_EQ(c.waitReadable(5000), TcpSocket::Wait::Ready);
    EXPECT_EQ(c.receive(buffer, sizeof buffer), 6);
    EXPECT_EQ(QByteArray(buffer, 6), "ACK 1\n");
}

TEST_F(TlsTest, PartOfARecordDoesNotHoldTheReader)
{
    auto [s, c] = connectedPair();
    tls::ClientContext client(tls::Credentials::make({}, {}, ca.certificate, &error));
    ASSERT_TRUE(handshake(s, c, client)) << error.toStdString();
    EXPECT_TRUE(s.tls()->peerCertificates().isEmpty());
    // The header of an application-data record announcing 32 bytes, and nothing of them.
    ASSERT_EQ(::send(c.fd(), "\x17\x03\x03\x00\x20", 5, MSG_NOSIGNAL), 5);
    EXPECT_EQ(s.waitReadable(300), TcpSocket::Wait::Timeout);
    // A connection cut inside the record is a failure, not an orderly end.
    ::shutdown(c.fd(), SHUT_WR);
    ASSERT_EQ(s.waitReadable(5000), TcpSocket::Wait::Ready);
    char buffer[16];
    EXPECT_EQ(s.receive(buffer, sizeof buffer), -1);
}

TEST_F(TlsTest, SecondConnectionResumesWithTheSameCertificate)
{
    tls::ClientContext client(
        tls::Credentials::make(clientCert.second, clientCert.first, ca.certificate, &error));
    for (int round = 0; round < 3; ++round) {
        auto [s, c] = connectedPair();
        ASSERT_TRUE(handshake(s, c, client)) << error.toStdString();
        EXPECT_EQ(s.tls()->resumed(), round > 0) << round;
        EXPECT_EQ(x509::readCertificates(s.tls()->peerCertificates().value(0)).value(0).commonName,
                  "pc01")
            << round;
        // The ticket comes with the server's first record.
        ASSERT_TRUE(c.sendAll("x"));
        ASSERT_TRUE(c.endSending());
        char buffer[16];
        while (s.waitReadable(5000) == TcpSocket::Wait::Ready && s.receive(buffer, 16) > 0) {
        }
        ASSERT_TRUE(s.sendAll("ACK 1\n"));
        ASSERT_EQ(c.waitReadable(5000), TcpSocket::Wait::Ready);
        EXPECT_EQ(c.receive(buffer, sizeof buffer), 6);
    }
}

TEST(X509, CertificateChecks)
{
    const Authority ca;
    const Authority other;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QByteArray client = ca.issue("pc01", x509::Purpose::Client).second;
    const QByteArray server = ca.issue("server", x509::Purpose::Server).second;
    const QByteArray foreign = other.issue("pc01", x509::Purpose::Client).second;
    const QByteArray expired = ca.issue("pc02", x509::Purpose::Client, -1).second;
    const struct {
        const char* name;
        QByteArray certificate;
        x509::Purpose purpose;
        QDateTime at;
        bool valid;
    } cases[] = {
        {"client as client", client, x509::Purpose::Client, now, true},
        {"server as server", server, x509::Purpose::Server, now, true},
        {"client as server", client, x509::Purpose::Server, now, false},
        {"server as client", server, x509::Purpose::Client, now, false},
        {"another authority's", foreign, x509::Purpose::Client, now, false},
        {"expired", expired, x509::Purpose::Client, now, false},
        {"before its time", client, x509::Purpose::Client, now.addDays(-1), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(!x509::verify(c.certificate, ca.certificate, c.purpose, c.at).has_value(),
                  c.valid)
            << c.name;
    }
}

TEST(X509, RequestsAndRevocationLists)
{
    const Authority ca;
    const QByteArray key = x509::newPrivateKey();
    QString error;
    const auto request = x509::makeRequest(key, QStringLiteral("PC-東京"), &error);
    ASSERT_TRUE(request) << error.toStdString();
    const auto info = x509::readRequest(*request, &error);
    ASSERT_TRUE(info) << error.toStdString();
    EXPECT_EQ(info->commonName, QStringLiteral("PC-東京"));
    EXPECT_EQ(info->keyId, x509::keyIdOfPrivateKey(key));
    // The authority names the subject; the request gives only the key.
    x509::Subject subject = Authority::subject(QStringLiteral("pc09"), x509::Purpose::Client);
    const auto crt = x509::issueForRequest(*request, subject, ca.certificate, ca.key, &error);
    ASSERT_TRUE(crt) << error.toStdString();
    const x509::CertificateInfo issued = x509::readCertificates(*crt).value(0);
    EXPECT_EQ(issued.commonName, "pc09");
    EXPECT_EQ(issued.serial, subject.serial);
    EXPECT_EQ(issued.keyId, info->keyId);
    QByteArray damaged = *request;
    damaged[damaged.size() / 2] = damaged[damaged.size() / 2] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(x509::readRequest(damaged, &error));

    const auto crl = x509::makeRevocationList({issued.serial, "0a0b"}, ca.certificate, ca.key,
                                              QDateTime::currentDateTimeUtc(), &error);
    ASSERT_TRUE(crl) << error.toStdString();
    const auto serials = x509::readRevocationList(*crl, ca.certificate, &error);
    ASSERT_TRUE(serials) << error.toStdString();
    EXPECT_EQ(*serials, QSet<QByteArray>({issued.serial, "0a0b"}));
    EXPECT_FALSE(x509::readRevocationList(*crl, Authority().certificate, &error));
}

} // namespace
