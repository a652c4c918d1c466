#pragma once
// Unix domain stream sockets, in the same owning wrapper as the TCP ones: a listener whose file
// only its owner and group may use, a connection to it, and the credentials of the peer.

#include "platform/TcpSocket.h"

#include <QString>
#include <optional>
#include <sys/types.h>
#include <vector>

namespace qmk::localsocket {

// Listens on path (an old socket file there is replaced); the file gets mode 0660 before anyone
// can connect.
std::optional<TcpSocket> listen(const QString& path, QString* error);
// Connects to the socket at path; on failure errno tells why.
TcpSocket connect(const QString& path);
// Whether path names a socket.
bool exists(const QString& path);

struct PeerCredentials {
    uid_t uid = uid_t(-1);
    gid_t gid = gid_t(-1);
    std::vector<gid_t> groups; // supplementary groups
};
// The credentials of the process at the other end of a connected Unix socket, as they were when
// it connected; nothing when the system does not tell.
std::optional<PeerCredentials> peerCredentials(const TcpSocket& socket);

} // namespace qmk::localsocket
