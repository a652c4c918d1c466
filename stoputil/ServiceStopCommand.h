#pragma once
// qmkServiceStop without a display (a server without a desktop, a shell over ssh): the same
// steps as its window, each said on a line of stderr, and an exit code that says how it went.

#include "platform/ServiceControl.h"

#include <cstdio>

namespace qmk::servicestop {

// Whether the program can open a window: a display is named, or Qt is given a platform.
bool hasDisplay();

// Asks the service to stop and waits, polling once a second, until it has stopped or
// waitSeconds have passed. Returns 0 when it stopped (or already had), 1 when the request failed
// or the service did not stop in time.
int stopWithoutWindow(const ServiceControl& service, int waitSeconds, std::FILE* err);

} // namespace qmk::servicestop
