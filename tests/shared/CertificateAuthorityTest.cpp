// The collection server's certificate authority and its one-time codes, on files of a temporary
// folder: one valid certificate per computer, revocation by name or serial, and codes that work
// once, only with their secret and only in their time.

#include "shared/CertificateAuthority.h"
#include "TestSupport.h"
#include "platform/X509.h"
#include "shared/EnrolmentCodes.h"
#include "shared/EnrolmentFiles.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace qmk;

namespace {

class Authority : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ca.init("server", &error)) << error.toStdString(); }
    QByteArray request(const QString& name) const
    {
        return x509::makeRequest(x509::newPrivateKey(), name, nullptr).value_or(QByteArray());
    }
    test::TempEnv env;
    CertificateAuthority ca;
    QString error;
};

TEST_F(Authority, OneValidCertificatePerComputer)
{
    const auto key = enrolment::readFile(ca.file("ca.key"), &error);
    ASSERT_TRUE(ca.init("server", &error)); // again: nothing is replaced
    EXPECT_EQ(enrolment::readFile(ca.file("ca.key"), &error), key);
    EXPECT_EQ(QFile(ca.file("ca.key")).permissions() &
                  ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
              QFile::Permissions());
    const auto first = ca.sign(request("PC01"), {}, ClientRole::Agent, &error);
    ASSERT_TRUE(first) << error.toStdString();
    const x509::CertificateInfo info = x509::readCertificates(*first).value(0);
    EXPECT_EQ(info.commonName, "PC01");
    EXPECT_EQ(roleOfUnit(info.unit), ClientRole::Agent);
    EXPECT_EQ(x509::verify(*first, ca.certificate(), x509::Purpose::Client,
                           QDateTime::currentDateTimeUtc()),
              std::nullopt);
    // Host names ignore letter case: pc01 is the same computer.
    EXPECT_FALSE(ca.sign(request("pc01"), {}, ClientRole::Agent, &error));
    EXPECT_TRUE(error.contains("enrolled already")) << error.toStdString();
    // The administrator's name wins over the request's; a record must be able to carry it.
    const auto other = ca.sign(request("PC01"), "PC02", ClientRole::PrintServer, &error);
    ASSERT_TRUE(other) << error.toStdString();
    EXPECT_EQ(x509::readCertificates(*other).value(0).commonName, "PC02");
    EXPECT_FALSE(ca.sign(request(QString(33, u'x')), {}, ClientRole::Agent, &error));

    // Revoked by name or by serial; then the computer may enrol again.
    EXPECT_EQ(ca.revoke("pc01", &error).size(), 1);
    EXPECT_TRUE(ca.revoke("pc01", &error).isEmpty());
    EXPECT_EQ(ca.revoke(QString::fromLatin1(x509::readCertificates(*other).value(0).serial), &error)
                  .size(),
              1)
        << error.toStdString();
    const auto revoked = ca.revokedSerials(&error);
    ASSERT_TRUE(revoked) << error.toStdString();
    EXPECT_EQ(revoked->size(), 2);
    EXPECT_TRUE(ca.sign(request("PC01"), {}, ClientRole::Agent, &error)) << error.toStdString();
    const QList<IssuedCertificate> issued = ca.issued();
    ASSERT_EQ(issued.size(), 3);
    EXPECT_EQ(std::count_if(issued.begin(), issued.end(), [](const auto& c) { return c.revoked; }),
              2);
}

TEST_F(Authority, CodesWorkOnceWithTheirSecretInTheirTime)
{
    EnrolmentCodes codes(ca);
    const auto code = codes.issue("PC01", ClientRole::Agent, 1, &error);
    ASSERT_TRUE(code) << error.toStdString();
    const auto parts = parseCode(*code);
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->pin, codePin(ca.keyId()));
    const QString id = parts->claim.section(u'.', 0, 0);
    const QString wrongSecret = id + QStringLiteral(".aaaaaaaaaaaaaaaa");
    const struct {
        const char* name;
        QString claim;
    } refused[] = {
        {"wrong secret", wrongSecret},
        {"malformed", QStringLiteral("not-a-code")},
        {"unknown", QStringLiteral("aaaaaaaa.aaaaaaaaaaaaaaaa")},
    };
    for (const auto& r : refused) {
        EXPECT_FALSE(codes.take(r.claim, &error)) << r.name;
    }
    // A wrong guess does not use the code up; taking it does, until given back.
    const auto taken = codes.take(parts->claim, &error);
    ASSERT_TRUE(taken) << error.toStdString();
    EXPECT_EQ(taken->computer, "PC01");
    EXPECT_FALSE(codes.take(parts->claim, &error));
    codes.giveBack(*taken);
    ASSERT_TRUE(codes.take(parts->claim, &error));
    codes.finish(*taken);
    EXPECT_FALSE(codes.take(parts->claim, &error));
    EXPECT_TRUE(codes.pending().isEmpty());

    // Expired codes are refused and removed; withdrawn ones are gone.
    const auto old = parseCode(*codes.issue({}, ClientRole::Agent, 1, &error));
    const QString file = ca.file("codes") + u'/' + old->claim.section(u'.', 0, 0) + ".code";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The code's expiry moved into the past, whatever second it was issued in.
    QJsonObject stored = QJsonDocument::fromJson(f.readAll()).object();
    f.close();
    ASSERT_TRUE(stored.contains(QLatin1String("expires")));
    stored.insert(QLatin1String("expires"), QStringLiteral("2020-01-01T00:00:00Z"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QJsonDocument(stored).toJson());
    f.close();
    EXPECT_FALSE(codes.take(old->claim, &error));
    EXPECT_TRUE(error.contains("expired")) << error.toStdString();
    EXPECT_FALSE(QFile::exists(file));
    const auto withdrawn = parseCode(*codes.issue({}, ClientRole::Agent, 1, &error));
    EXPECT_TRUE(codes.withdraw(withdrawn->claim.section(u'.', 0, 0), &error));
    EXPECT_FALSE(codes.take(withdrawn->claim, &error));
}

} // namespace
