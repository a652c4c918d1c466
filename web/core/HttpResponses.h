#pragma once
// Responses handed to libmicrohttpd: a body given whole or made while it is sent, the service's
// security headers on every one, and the time the page took when asked.

#include "web/core/HttpServer.h"

#include <QElapsedTimer>
#include <microhttpd.h>

namespace qmk::web {

// Queues r on the connection; with timer, Server-Timing tells the time since it started (unless
// the response is not to be timed).
MHD_Result queue(MHD_Connection* connection, const HttpResponse& r, bool secure,
                 const QElapsedTimer* timer = nullptr);

} // namespace qmk::web
