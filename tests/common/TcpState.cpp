#include "TcpState.h"

#include "TestSupport.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qmk::test {

namespace {

// The kernel's TCP states (net/tcp_states.h), as sock_diag filters by them.
constexpr unsigned kEstablished = 1;
constexpr unsigned kCloseWait = 8;

constexpr std::size_t align4(std::size_t n)
{
    return (n + 3) & ~std::size_t(3);
}

// The bytes read from one connection: what the kernel received less what waits unread (an end
// sent by the peer counts as one byte in both until the program has read it).
quint64 readBytes(const inet_diag_msg& diag, const char* attributes, std::size_t length)
{
    while (length >= sizeof(rtattr)) {
        rtattr attribute;
        std::memcpy(&attribute, attributes, sizeof attribute);
        if (attribute.rta_len < sizeof attribute || attribute.rta_len > length) {
            break;
        }
        if (attribute.rta_type == INET_DIAG_INFO) {
            tcp_info info{};
            std::memcpy(&info, attributes + align4(sizeof attribute),
                        std::min<std::size_t>(sizeof info, attribute.rta_len - sizeof attribute));
            return info.tcpi_bytes_received > diag.idiag_rqueue
                       ? info.tcpi_bytes_received - diag.idiag_rqueue
                       : 0;
        }
        const std::size_t step = align4(attribute.rta_len);
        if (step >= length) {
            break;
        }
        attributes += step;
        length -= step;
    }
    return 0;
}

// One dump of the kernel's TCP sockets of family served from port, through sock_diag.
void addServed(std::uint8_t family, quint16 port, std::vector<quint64>& out)
{
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) {
        return;
    }
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.request.sdiag_family = family;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = (1U << kEstablished) | (1U << kCloseWait);
    message.request.idiag_ext = 1U << (INET_DIAG_INFO - 1);
    if (::send(fd, &message, sizeof message, 0) < 0) {
        ::close(fd);
        return;
    }
    alignas(nlmsghdr) static thread_local char buffer[65536];
    bool done = false;
    while (!done) {
        const ssize_t received = ::recv(fd, buffer, sizeof buffer, 0);
        if (received <= 0) {
            break;
        }
        std::size_t offset = 0;
        const auto total = std::size_t(received);
        while (offset + sizeof(nlmsghdr) <= total) {
            nlmsghdr header;
            std::memcpy(&header, buffer + offset, sizeof header);
            if (header.nlmsg_len < sizeof header || offset + header.nlmsg_len > total ||
                header.nlmsg_type == NLMSG_DONE || header.nlmsg_type == NLMSG_ERROR) {
                done = true;
                break;
            }
            const std::size_t body = offset + align4(sizeof header);
            if (header.nlmsg_len >= align4(sizeof header) + sizeof(inet_diag_msg)) {
                inet_diag_msg diag;
                std::memcpy(&diag, buffer + body, sizeof diag);
                if (ntohs(diag.id.idiag_sport) == port) {
                    const std::size_t attributes = body + align4(sizeof diag);
                    out.push_back(readBytes(diag, buffer + attributes,
                                            offset + header.nlmsg_len - attributes));
                }
            }
            offset += align4(header.nlmsg_len);
        }
    }
    ::close(fd);
}

} // namespace

std::vector<quint64> servedConnections(quint16 port)
{
    std::vector<quint64> out;
    addServed(AF_INET, port, out);
    addServed(AF_INET6, port, out);
    return out;
}

bool waitUntilServed(quint16 port, int count, quint64 bytes, int timeoutMs)
{
    return waitUntil(
        [&] {
            const std::vector<quint64> served = servedConnections(port);
            return std::count_if(served.begin(), served.end(),
                                 [&](quint64 n) { return n >= bytes; }) >= count;
        },
        timeoutMs);
}

} // namespace qmk::test
