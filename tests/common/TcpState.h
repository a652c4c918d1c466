#pragma once
// What the kernel tells of the connections a local TCP port serves, so that a test can wait until
// a server has read what was sent to it (a record waiting inside the server, a client queued
// behind a lock) instead of sleeping.

#include <QtGlobal>
#include <vector>

namespace qmk::test {

// Each connection that the program listening on port serves now (established, or ended by the
// peer only), both address families, with the bytes the program has read from it; in no order.
std::vector<quint64> servedConnections(quint16 port);

// Polls until the program listening on port serves at least count connections that it has read
// at least bytes from each, or timeoutMs has passed (false).
bool waitUntilServed(quint16 port, int count, quint64 bytes, int timeoutMs = 20000);

} // namespace qmk::test
