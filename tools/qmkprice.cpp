// The price list of the print database on the command line: list, set and delete prices per
// printer, printer group or for every printer, per paper size, from a month on (see
// tools/qmkprice/PriceCommand.h and docs/COSTS.md). Writes under the collection server's console
// lock, like every console write. Exit status 0 done, 1 the lock, the database or a name failed,
// 2 a wrong command line.

#include "tools/qmkprice/PriceCommand.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return qmk::qmkprice::runPriceCommand(app.arguments());
}
