#pragma once
// Listening sockets handed over by systemd's socket activation (a .socket unit, or
// systemd-socket-activate): LISTEN_PID names this process, LISTEN_FDS counts the descriptors
// from 3 on, LISTEN_FDNAMES names them (FileDescriptorName=).

#include "platform/TcpSocket.h"

#include <QString>
#include <optional>

namespace qmk::activation {

// The passed listening stream socket named name (or, when the sockets are not named, the first
// one), made non-blocking like the program's own listeners; nothing when there is none. The
// variables are read at the first call and cleared, so that no program the process starts takes
// them for its own; each socket is handed out once. A passed socket that is no listening stream
// socket is left alone.
std::optional<TcpSocket> takeListener(const QString& name);

} // namespace qmk::activation
