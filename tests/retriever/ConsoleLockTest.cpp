// The console lock client against a real collection server, a stand-in server with fixed replies,
// and ports where nothing listens.

#include "RetrieverHarness.h"
#include "platform/Locations.h"
#include "shared/ConsoleLockClient.h"
#include "shared/TdmRegistryCtl.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

using namespace qmk;
using namespace qmk::test;

namespace {

// Asks for the lock on a raw connection; true when "OK" comes within timeoutMs.
bool grantedWithin(const RetrieverProcess& server, int timeoutMs)
{
    const TcpSocket s = connectTo(server.consolePort());
    const bool granted = s.sendAll("DBREAD\n") && readReply(s, 3, timeoutMs) == "OK\n";
    s.sendAll("END\n");
    return granted;
}

TEST(ConsoleLockClient, HoldsTheServersLockUntilTheGuardEndsOnEveryPath)
{
    TempEnv env;
    RetrieverProcess server(env);
    ASSERT_TRUE(server.start()); // a lock left behind would hold the others off for 60 s
    ConsoleLockClient client(server.consolePort());
    {
        const ConsoleLock lock(client);
        ASSERT_TRUE(lock.granted());
        EXPECT_TRUE(client.held());
        EXPECT_FALSE(grantedWithin(server, 400));
    }
    EXPECT_FALSE(client.held());
    EXPECT_TRUE(grantedWithin(server, 20000));

    try {
        const ConsoleLock lock(client);
        ASSERT_TRUE(lock.granted());
        throw std::runtime_error("database error while held");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(client.held());
    EXPECT_TRUE(grantedWithin(server, 20000));

    // Taken twice in a row on one client: the first is given back before the second is asked.
    EXPECT_EQ(client.acquire(), ConsoleLockClient::Result::Granted);
    EXPECT_EQ(client.acquire(), ConsoleLockClient::Result::Granted);
    client.release();
    EXPECT_TRUE(grantedWithin(server, 20000));
}

// A server that answers one connection with a fixed reply and records what the client sent.
class FixedReplyServer {
public:
    explicit FixedReplyServer(QByteArray reply)
    {
        QString error;
        auto listening = TcpSocket::listen(QStringLiteral("127.0.0.1"), 0, &error);
        if (!listening) {
            throw std::runtime_error(error.toStdString());
        }
        m_listening = std::move(*listening);
        m_thread = std::thread([this, reply = std::move(reply)] {
            if (m_listening.waitReadable(10000) != TcpSocket::Wait::Ready) {
                return;
            }
            const TcpSocket peer = m_listening.accept();
            m_received = readReply(peer, 7, 5000);
            if (reply.isEmpty()) {
                return; // closes without a word
            }
            peer.sendAll(reply);
            m_received += readReply(peer, 100, 5000); // until the client closes
        });
    }
    ~FixedReplyServer() { finish(); }

    quint16 port() const { return m_listening.localPort(); }
    // Everything the client sent, once the exchange is over.
    QByteArray finish()
    {
        if (m_thread.joinable()) {
            m_thread.join();
        }
        return m_received;
    }

private:
    TcpSocket m_listening;
    QByteArray m_received;
    std::thread m_thread;
};

// A console that goes silent past the server's wait loses the lock; the client can tell before
// anyone else can write, because the server ends the session before it lets go of the lock.
TEST(ConsoleLockClient, StillGrantedUntilTheServerGivesUpOnASilentConsole)
{
    TempEnv env;
    RetrieverProcess server(env);
    ASSERT_TRUE(server.start(400));
    ConsoleLockClient client(server.consolePort());
    ASSERT_EQ(client.acquire(), ConsoleLockClient::Result::Granted);
    EXPECT_TRUE(client.stillGranted());
    ASSERT_TRUE(waitUntil([&] { return !client.stillGranted(); }, 20000));
    // Once the client sees it gone, another console gets the lock at once.
    EXPECT_TRUE(grantedWithin(server, 1000));
    client.release();
    EXPECT_FALSE(client.stillGranted());
}

TEST(ConsoleLockClient, ReplyDecides)
{
    using R = ConsoleLockClient::Result;
    const struct {
        QByteArray reply;
        R result;
    } cases[] = {
        {"OK\n", R::Granted}, {"ok", R::Granted},   {"No", R::Granted}, {"N", R::Granted},
        {"NG\n", R::Refused}, {"ng\n", R::Refused}, {"nG", R::Refused}, {"", R::Refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply.toStdString());
        FixedReplyServer server(c.reply);
        ConsoleLockClient client(server.port());
        EXPECT_EQ(client.acquire(), c.result);
        EXPECT_EQ(client.held(), c.result == R::Granted);
        client.release();
        EXPECT_FALSE(client.held());
        EXPECT_EQ(server.finish(), c.result == R::Granted ? "DBREAD\nEND\n" : "DBREAD\n");
    }
}

TEST(ConsoleLockClient, NothingListeningFailsToConnectWithTheSystemsReason)
{
    for (const quint16 port : {freePort(), quint16(0)}) {
        SCOPED_TRACE(port);
        ConsoleLockClient client(port);
        EXPECT_EQ(client.acquire(), ConsoleLockClient::Result::ConnectFailed);
        EXPECT_FALSE(client.held());
        EXPECT_EQ(client.errorNumber(), ECONNREFUSED);
        EXPECT_EQ(client.errorText(), QString::fromLocal8Bit(std::strerror(ECONNREFUSED)));
        client.release(); // nothing held: nothing happens
    }
}

} // namespace

namespace {

// Only root and the members of the server's group take the lock through its socket; a refused
// user cannot hold collection off. The server runs as root here, so its group is root's.
TEST(ConsoleLock, SocketAdmitsTheServersGroupOnly)
{
    const auto nobody = otherUser();
    if (!nobody) {
        GTEST_SKIP() << "not run as root: there is no other user to refuse";
    }
    TempEnv env;
    // The other user must reach the socket's folder; the socket's own mode decides.
    const QString run = env.path("run");
    ASSERT_TRUE(QDir().mkpath(run));
    for (const QString& folder : {env.path(), run}) {
        ASSERT_TRUE(QFile::setPermissions(
            folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                        QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    }
    RetrieverProcess server(env);
    TdmRegistryCtl().write(settings::ConsoleTcp, 0);
    ASSERT_TRUE(server.start());
    const QString socket = Locations::consoleSocket();
    EXPECT_FALSE(connectTo(server.consolePort()).isOpen()) << "no console port unless configured";

    OtherUser member = *nobody;
    member.groups = {0};
    EXPECT_EQ(runProgramAs(member, "console_lock_probe", {socket}).exitCode, 0);
    for (int i = 0; i < 5; ++i) {
        const auto refused = runProgramAs(*nobody, "console_lock_probe", {socket});
        EXPECT_EQ(refused.exitCode, 1) << refused.err.toStdString();
        server.sendAgent(numberedFrame(i));
    }
    EXPECT_TRUE(server.waitForRows(5));
    EXPECT_EQ(runProgram("console_lock_probe", {socket}).exitCode, 0);
    EXPECT_EQ(server.stop(), 0);
}

} // namespace
