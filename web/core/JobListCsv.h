#pragma once
// The job list of a period as a CSV download, written as it is read: the rows and totals of
// `qmkreport jobs --totals` for the period (through the console's ViewCsv), after a UTF-8
// byte-order mark and the page's header, with CRLF line ends. The download reads on a
// connection of its own, opened here and closed once the last piece is given or the client
// goes: one request, one read, whatever the number of records.

#include "shared/usage/Period.h"
#include "web/core/HttpServer.h"

#include <QString>
#include <QStringList>

namespace qmk::web {

// Opens the database and the statement now, so that their failure is the caller's to answer.
// Throws DatabaseError.
HttpResponse jobListCsv(const QString& connectionName, const QString& databasePath,
                        const qmk::Period& period, const QStringList& header,
                        const QString& fileName);

} // namespace qmk::web
