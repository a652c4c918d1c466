// Enrolled agents against a real qmkRetriever, over real TLS: the administrator's qmkenrol, the
// client's qmkClientInit and the agent as they run on a site. An enrolled agent's records are
// stored with RequireEnrolledClients on; an unenrolled, revoked or wrongly named sender's are
// refused, logged, and stay in the agent's buffer until it can deliver them; requiring
// enrolment while a plain agent streams loses nothing and stores nothing twice.

#include "AgentFixture.h"
#include "platform/SystemInfo.h"
#include "platform/TlsSession.h"
#include "platform/X509.h"
#include "shared/ClientEnrolment.h"
#include "shared/ConsoleLockClient.h"
#include "shared/EnrolmentFiles.h"
#include "shared/RecordDelivery.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

using namespace qmk;
using namespace qmk::test;

namespace {

class Enrolment : public AgentRun {
protected:
    void SetUp() override
    {
        ASSERT_EQ(tool({"init"}).exitCode, 0);
        server.captureErrors();
        ASSERT_TRUE(server.start());
    }
    static ProcessResult tool(const QStringList& args) { return runProgram("qmkenrol", args); }
    static ProcessResult clientInit(const QStringList& args)
    {
        return runProgram("qmkClientInit", args);
    }
    // A one-time code from the administrator, and this computer enrolled with it.
    void enrol()
    {
        const ProcessResult issued = tool({"issue"});
        ASSERT_EQ(issued.exitCode, 0) << issued.err.toStdString();
        const ProcessResult r = clientInit({"--enrol", issued.out.trimmed()});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    }
    void require(bool on) { reg.write(settings::RequireEnrolledClients, on ? 1 : 0); }
    // One agent run with a new record of the given time; the agent is made to try the server
    // whatever an earlier run left in Mode.
    void print(const char* stamp)
    {
        reg.write(settings::Mode, 0);
        ASSERT_EQ(agent({QString::fromLatin1(stamp), "2", "2", "1", "P"}).exitCode, 0);
    }
    // The agent kept the records, and the server said why it refused them.
    void expectRefused(qsizetype buffered, const char* logged)
    {
        EXPECT_EQ(reg.read(settings::Mode), 1);
        EXPECT_EQ(bufferLines().size(), buffered);
        EXPECT_TRUE(server.waitUntilIdle());
        EXPECT_TRUE(server.errors().contains(QLatin1String(logged)))
            << server.errors().toStdString();
    }
    ClientEnrolment enrolment;
};

TEST_F(Enrolment, EnrolledAgentIsStoredWhenEnrolmentIsRequired)
{
    enrol();
    EXPECT_TRUE(enrolment.enrolled());
    EXPECT_EQ(enrolment.certificate()->commonName, ClientEnrolment::computerName());
    // The key is for its owner and the folder's group only.
    EXPECT_EQ(QFile(enrolment.file("client.key")).permissions() &
                  (QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
    require(true);
    print("202701021000000001");
    ASSERT_TRUE(server.waitForRows(1));
    EXPECT_EQ(rowsText(), expectedRow("P", 2, 2, 1, "2027-01-02T10:00:00.001"));
    EXPECT_FALSE(QFile::exists(buffer));
    // The code was used up.
    const ProcessResult list = tool({"list"});
    EXPECT_TRUE(list.out.contains(ClientEnrolment::computerName() + "\tagent\t"))
        << list.out.toStdString();
    EXPECT_FALSE(list.out.section("codes waiting", 1).contains('\t')) << list.out.toStdString();
}

TEST_F(Enrolment, UnenrolledAgentIsRefusedAndKeepsItsRecord)
{
    require(true);
    print("202701021000000001");
    expectRefused(1, "not enrolled, and RequireEnrolledClients is 1");
    EXPECT_EQ(server.rows(), 0);
    // Enrolled, its next run delivers what it kept.
    enrol();
    print("202701021000000002");
    ASSERT_TRUE(server.waitForRows(2));
    EXPECT_FALSE(QFile::exists(buffer));
}

TEST_F(Enrolment, RevokedComputerIsRefusedAtOnceAndMayEnrolAgain)
{
    enrol();
    print("202701021000000001");
    ASSERT_TRUE(server.waitForRows(1));
    // A second code cannot enrol the computer while its certificate is valid.
    const ProcessResult again = clientInit({"--enrol", tool({"issue"}).out.trimmed()});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_TRUE(again.err.contains("enrolled already")) << again.err.toStdString();

    const ProcessResult revoked = tool({"revoke", ClientEnrolment::computerName()});
    ASSERT_EQ(revoked.exitCode, 0) << revoked.err.toStdString();
    // No restart: the server reads the new list at the next connection.
    print("202701021000000002");
    expectRefused(1, "is revoked");
    EXPECT_EQ(server.rows(), 1);

    enrol();
    print("202701021000000003");
    ASSERT_TRUE(server.waitForRows(3));
    EXPECT_FALSE(QFile::exists(buffer));
}

TEST_F(Enrolment, RecordsNamingAnotherComputerAreRefused)
{
    // The administrator signs this computer's request for another name, as a stolen
    // certificate would be; the client's own setup refuses to take it.
    const QString request = env.path("request.pem");
    ASSERT_EQ(clientInit({"--request", request}).exitCode, 0);
    const QString signedFile = env.path("signed.pem");
    const ProcessResult s = tool({"sign", request, "--computer", "OTHER-PC", "--out", signedFile});
    ASSERT_EQ(s.exitCode, 0) << s.err.toStdString();
    const ProcessResult refusedInstall = clientInit({"--certificate", signedFile});
    EXPECT_EQ(refusedInstall.exitCode, 1);
    EXPECT_TRUE(refusedInstall.err.contains("names OTHER-PC")) << refusedInstall.err.toStdString();

    const QList<x509::CertificateInfo> bundle = x509::readCertificates(readFile(signedFile));
    ASSERT_EQ(bundle.size(), 2);
    QFile::copy(enrolment.file("request.key"), enrolment.file("client.key"));
    writeFile(enrolment.file("client.crt"), bundle[0].pem);
    writeFile(enrolment.file("ca.crt"), bundle[1].pem);
    require(true);
    print("202701021000000001");
    expectRefused(1, "names the computer");
    EXPECT_EQ(server.rows(), 0);
}

TEST_F(Enrolment, TlsWithoutACertificateStoresNothing)
{
    QString error;
    auto socket = TcpSocket::connect("127.0.0.1", server.agentPort(), &error);
    ASSERT_TRUE(socket);
    tls::ClientContext anonymous(tls::Credentials::make({}, {}, {}, &error), false);
    ASSERT_TRUE(tls::Session::connect(*socket, anonymous, 5000, &error)) << error.toStdString();
    ASSERT_TRUE(socket->sendAll(numberedFrame(1)));
    QString why;
    EXPECT_FALSE(endAndAwaitAck(*socket, 1, QDeadlineTimer(20000), &why));
    EXPECT_TRUE(server.waitUntilIdle());
    EXPECT_EQ(server.rows(), 0);
    EXPECT_TRUE(server.errors().contains("TLS without the certificate of an enrolled computer"))
        << server.errors().toStdString();
}

TEST_F(Enrolment, RequiringEnrolmentMidStreamLosesNothing)
{
    constexpr int kRecords = 3000;
    QByteArray lines;
    const QDateTime start(QDate(2027, 1, 2), QTime(0, 0));
    for (int i = 0; i < kRecords; ++i) {
        const QDateTime at = start.addMSecs(i * 7);
        lines += line(at.toString("yyyyMMddHHmmss").toLatin1() +
                          QByteArray::number(at.time().msec()).rightJustified(4, '0'),
                      1) +
                 '\n';
    }
    writeFile(buffer, lines);
    QProcess stream;
    stream.start(programPath("qmkAgent"), {});
    ASSERT_TRUE(server.waitForRows(1));
    qint64 before = 0;
    {
        // Hold the stream's next store, turn the requirement on, let it go.
        ConsoleLockClient console(server.consolePort());
        ConsoleLock lock(console);
        ASSERT_TRUE(lock.granted());
        before = server.rows();
        require(true);
    }
    ASSERT_TRUE(stream.waitForFinished(60000));
    EXPECT_EQ(stream.exitCode(), 0);
    expectRefused(kRecords, "RequireEnrolledClients is 1 now");
    const qint64 after = server.rows();
    EXPECT_GE(after, before);
    EXPECT_LT(after, kRecords) << "the stream ended before the requirement";

    enrol();
    reg.write(settings::Mode, 0);
    ASSERT_EQ(agent({}).exitCode, 0);
    EXPECT_TRUE(server.waitUntilIdle());
    EXPECT_EQ(server.rows(), kRecords);
    EXPECT_EQ(server.scalar("SELECT count(DISTINCT dbDateTime) FROM tblPrintingData"), kRecords);
    EXPECT_FALSE(QFile::exists(buffer));
}

// A server told to take enrolled clients only, with no authority to enrol them, does not start.
TEST(EnrolmentRequired, WithoutAnAuthorityTheServerDoesNotStart)
{
    TempEnv env;
    RetrieverProcess server(env);
    TdmRegistryCtl().write(settings::RequireEnrolledClients, 1);
    server.captureErrors();
    EXPECT_FALSE(server.start());
    EXPECT_TRUE(server.errors().contains("qmkenrol init")) << server.errors().toStdString();
}

} // namespace
