#pragma once
// How long a session waits for data before it closes the connection (60 seconds; tests shorten
// it through QMK_SESSION_TIMEOUT_MS).

namespace qmk {

int sessionTimeoutMs();

} // namespace qmk
