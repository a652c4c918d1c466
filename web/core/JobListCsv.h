#pragma once
// The job list of a period as a CSV download: the rows and totals of `qmkreport jobs --totals`
// for the period, after a UTF-8 byte-order mark and the page's header, with CRLF line ends. It is
// read page by page as the client takes it (JobListStream: each page in a read transaction of its
// own), on a connection of the download's, opened here and closed once the last piece is given
// or the client goes: a client that reads slowly holds a connection, never a snapshot, so the
// collection server's checkpoints go on meanwhile.

#include "shared/usage/Period.h"
#include "web/core/HttpServer.h"

#include <QString>
#include <QStringList>

namespace qmk::web {

// Opens the database now and reads the first page, so that their failure is the caller's to
// answer. Throws DatabaseError.
HttpResponse jobListCsv(const QString& connectionName, const QString& databasePath,
                        const qmk::Period& period, const QStringList& header,
                        const QString& fileName);

} // namespace qmk::web
