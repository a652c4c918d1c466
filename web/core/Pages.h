#pragma once
// The web view's pages, each in a file of its own by what it shows: a user's own figures, a
// section head's sections, the administrators' usage views (and their CSV), the fiscal-year
// tables. Each checks who may see it; the route table (WebApp) hands them signed-in requests.

#include "web/core/HttpServer.h"
#include "web/core/SessionStore.h"
#include "web/core/WebContext.h"

#include <QSqlDatabase>
#include <QString>

namespace qmk::web {

// A user's figures (/me: the session's own; /user?name=: another's, for those who may see it).
HttpResponse userPage(WebContext& context, const Session& s, const QString& name);

// Whether the session may see the user's figures: their own (names compared as the database
// compares them), an administrator's, or, for a section head, those of a user every one of
// whose user rows is in a section the head heads or one below it.
bool mayRead(WebContext& context, const QSqlDatabase& db, const Session& s, const QString& name);

// The sections a section head heads (an administrator: every section), with their members.
HttpResponse sectionsPage(WebContext& context, const Session& s);

// An administrators' usage view for a range of months (/admin), or its CSV (/admin/csv).
HttpResponse adminPage(WebContext& context, const HttpRequest& r, const Session& s);

// The fiscal-year table of a section (sections) or of a printer.
HttpResponse fiscalPage(WebContext& context, const HttpRequest& r, const Session& s, bool sections);

} // namespace qmk::web
