#pragma once
// The statements a collection server stores print records with, in the engine's own words.

#include "shared/db/DatabaseTarget.h"

#include <QString>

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
};

const IngestStatements& ingestStatements(Engine engine);

} // namespace qmk
