// Monthly budgets of users and sections on the command line: list them with where each stands,
// set and delete them (see tools/qmkprice/BudgetCommand.h and docs/COSTS.md). Reads and writes
// under the collection server's console lock. Exit status 0 done, 1 the lock, the database or a
// name failed, 2 a wrong command line.

#include "shared/Clock.h"
#include "tools/qmkprice/BudgetCommand.h"
#include "tools/qmkprice/ToolDatabase.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (!qmk::Clock::fixFromEnvironment()) {
        return qmk::qmkprice::fail(QStringLiteral("QMK_NOW is no date and time"), 2);
    }
    return qmk::qmkprice::runBudgetCommand(app.arguments(), qmk::Clock::now());
}
