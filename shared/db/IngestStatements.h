#pragma once
// The statements a collection server stores print records with, in the engine's own words.

#include "shared/db/DatabaseTarget.h"

#include <QString>
#include <QStringList>

namespace qmk {

struct IngestStatements {
    // Run first in each write transaction, so that a console's lock holds it off (see
    // WriteLock.h); empty where the server's own lock does that.
    QString lockWrites;
    // :Name -> the key of the user or printer of that name, when there is one.
    QString findUser, findPrinter;
    // :Name -> a new row with the next key; on PostgreSQL a name another connection added
    // meanwhile is left as it is. Look the key up again afterwards.
    QString addUser, addPrinter;
    // :UserID, :PrinterID, :ComputerName, :DocumentPages, :SidesOfPaper, :SheetsOfPaper,
    // :dbDateTime -> a row when one identical in these columns is stored already. Empty where
    // addData itself leaves such a record out (PostgreSQL, through a unique index, so that two
    // servers receiving one record at once store it once). The colour, paper size and exactness
    // a record of the second version adds are not compared: a record stored by a server that
    // knew only the first version, then sent again, stays one row.
    QString findData;
    // The same values, and :ColorPages, :MediaSize, :PagesExact (NULL: not told) -> the print
    // data row.
    QString addData;
    // The same as arrays, one element a record (batchArray), -> a row for each that is not
    // stored yet, in one statement. Empty where records go one statement each (SQLite).
    QString addDataBatch;
    // Run after a failure, before a new connection writes: where the engine keeps a write-ahead
    // log (SQLite), its frames are moved into the database, the log starts again from its
    // beginning, and the connection keeps it short (a checkpoint every 100 pages), so that a
    // disk that was full goes on once a little space is free, however little room the log
    // had. Empty where there is nothing to do.
    QStringList afterFailure;
    // One writer at a time writes the database (SQLite): a batch needs no care for other
    // writers' locks, and a savepoint costs no round trip.
    bool oneWriter = false;
    // A record of its own within a batch: the savepoint, going back to it, and letting it go.
    QString savepoint = QStringLiteral("SAVEPOINT rec");
    QString backToSavepoint = QStringLiteral("ROLLBACK TO SAVEPOINT rec");
    QString releaseSavepoint = QStringLiteral("RELEASE SAVEPOINT rec");
};

const IngestStatements& ingestStatements(Engine engine);

// The values of one column of addDataBatch, as the one value bound to its array (a null string
// stands for NULL).
QString batchArray(const QStringList& values);

} // namespace qmk
