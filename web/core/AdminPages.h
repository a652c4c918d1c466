#pragma once
// The administrators' pages beside the usage views, for the same months and on the page's
// connection: the pages by paper size with the colour pages, and the users who print without a
// section with the directory sync's last run.

#include "web/core/AdminQuery.h"
#include "web/core/HttpServer.h"
#include "web/core/SessionStore.h"
#include "web/core/WebContext.h"

#include <QSqlDatabase>

namespace qmk::web {

HttpResponse paperView(WebContext& context, const HttpRequest& r, const Session& s,
                       const ViewQuery& q, const QSqlDatabase& db);

HttpResponse unsectionedView(WebContext& context, const HttpRequest& r, const Session& s,
                             const ViewQuery& q, const QSqlDatabase& db);

} // namespace qmk::web
