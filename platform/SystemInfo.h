#pragma once
// Facts of the running process and machine.

#include <QString>
#include <cstdint>

namespace qmk::sys {

// The login name of the effective user; its numeric id when the name cannot be found.
QString userName();
// Whether the process runs as root (desktop browsers refuse to start for root).
bool runsAsRoot();
// The host name.
QString computerName();
// Milliseconds since the machine started, as an unsigned 32-bit count that wraps.
uint32_t tickCount();

} // namespace qmk::sys
