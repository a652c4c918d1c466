// The networks agents may connect from: the list's entries, and a real server that keeps out a
// refused address of the loopback range while it stores the records of an allowed one.

#include "retriever/AllowedClients.h"
#include "RetrieverHarness.h"
#include "shared/TdmRegistryCtl.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

using namespace qmk;
using namespace qmk::test;
using qmk::retriever::AllowedClients;

namespace {

TEST(AllowedClients, EntriesAndAddresses)
{
    const AllowedClients list(
        "192.168.10.0/24, 10.1.2.3;2001:db8::/32 ::1\n172.16.0.0/12 bad 10.0.0.0/33 fe80::/129 "
        "1.2.3.4/ 300.1.1.1");
    EXPECT_EQ(list.malformed(),
              QStringList({"bad", "10.0.0.0/33", "fe80::/129", "1.2.3.4/", "300.1.1.1"}));
    const struct {
        const char* address;
        bool admitted;
    } cases[] = {
        {"192.168.10.200", true},
        {"192.168.11.1", false},
        {"10.1.2.3", true},
        {"10.1.2.4", false},
        {"2001:db8:1::5", true},
        {"2001:db9::1", false},
        {"::1", true},
        {"172.31.255.255", true},
        {"172.32.0.1", false},
        {"::ffff:192.168.10.7", true}, // an IPv4 peer of the dual-stack listener
    };
    for (const auto& c : cases) {
        const auto address = AllowedClients::parseAddress(QString::fromLatin1(c.address));
        ASSERT_TRUE(address) << c.address;
        EXPECT_EQ(list.admits(*address), c.admitted) << c.address;
    }
    EXPECT_TRUE(AllowedClients(" ").admitsAll());
}

// Connects from a given local address of the loopback range.
TcpSocket connectFrom(const char* local, quint16 port)
{
    TcpSocket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, local, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (::bind(s.fd(), reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(s.fd(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        return {};
    }
    return s;
}

// A server with the list set, its stderr kept.
struct ListedServer {
    TempEnv env;
    RetrieverProcess server{env};
    explicit ListedServer(const char* list)
    {
        TdmRegistryCtl().write(settings::AllowedClients, QString::fromLatin1(list));
        server.captureErrors();
    }
};

TEST(AllowedClients, ServerClosesRefusedAddressesAndReportsThemOnce)
{
    ListedServer listed("127.0.0.1/32");
    RetrieverProcess& server = listed.server;
    ASSERT_TRUE(server.start());
    for (int i = 0; i < 3; ++i) {
        const TcpSocket refused = connectFrom("127.0.0.2", server.agentPort());
        ASSERT_TRUE(refused.isOpen());
        refused.sendAll(numberedFrame(100 + i));
        // Closed by the server without an answer.
        EXPECT_EQ(readReply(refused, 1, 20000), QByteArray());
    }
    const TcpSocket allowed = connectFrom("127.0.0.1", server.agentPort());
    ASSERT_TRUE(allowed.isOpen());
    allowed.sendAll(numberedFrame(1));
    allowed.endSending();
    EXPECT_TRUE(server.waitForRows(1));
    EXPECT_TRUE(server.waitUntilIdle());
    EXPECT_EQ(server.scalar("SELECT COUNT(*) FROM tblPrintingData"), 1);
    EXPECT_EQ(server.stop(), 0);
    EXPECT_EQ(server.errors().count("127.0.0.2"), 1) << server.errors().toStdString();
}

TEST(AllowedClients, MalformedEntriesStopTheStart)
{
    ListedServer listed("127.0.0.1 10.0.0/8");
    RetrieverProcess& server = listed.server;
    EXPECT_FALSE(server.start());
    EXPECT_TRUE(server.errors().contains("10.0.0/8")) << server.errors().toStdString();
}

} // namespace
