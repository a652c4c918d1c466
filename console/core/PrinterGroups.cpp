/*
 * Stores printer groups purely in three columns of tblPrintingMachineInfo and moves printers in
 * and out of them by printer name. A group is found through its common name, which the head and
 * its members share; the head's PrinterID then ties the rows together. Reading goes from name to
 * group ID to member names, while writing looks up the head first and then updates one row set per
 * printer name. Functions that run several statements open a Transaction and commit at the end, so
 * an early return or an exception skips the commit.
 */
#include "console/core/PrinterGroups.h"

#include "shared/db/Sql.h"
#include "shared/db/Transaction.h"

namespace qmk::console {

namespace {

// ParentPrinterID = 0 alone would also match printers in no group; the nonzero GroupPrinterID
// leaves just the heads.
const QString kGroupNames = QStringLiteral("SELECT CommonPrinterName\n"
                                           " FROM tblPrintingMachineInfo\n"
                                           " WHERE ParentPrinterID = 0\n"
                                           "   AND GroupPrinterID <> 0;");
const QString kRowsUnderName = QStringLiteral("SELECT * FROM tblPrintingMachineInfo\n"
                                              " WHERE CommonPrinterName = :pName;");
// The head first, the others in the table's order.
const QString kGroupPrinters = QStringLiteral("SELECT PrinterName\n"
                                              " FROM tblPrintingMachineInfo\n"
                                              " WHERE GroupPrinterID = :GrPrnID\n"
                                              " ORDER BY PrinterID <> GroupPrinterID, PrinterID;");
const QString kUngrouped = QStringLiteral("SELECT PrinterName\n"
                                          " FROM tblPrintingMachineInfo\n"
                                          " WHERE GroupPrinterID = 0;");
const QString kHeadLookup = QStringLiteral("SELECT GroupPrinterID, PrinterID\n"
                                           " FROM tblPrintingMachineInfo\n"
                                           " WHERE CommonPrinterName = :pName;");
const QString kRename = QStringLiteral("UPDATE tblPrintingMachineInfo\n"
                                       " SET CommonPrinterName = :CmPrnName1\n"
                                       " WHERE CommonPrinterName = :CmPrnName2\n"
                                       ";");
// The test on PrinterID keeps the head out of the update even when its name is in the list.
// Otherwise its ParentPrinterID would become its own ID, and kGroupNames, which needs 0 there,
// would lose the group.
const QString kJoin = QStringLiteral(
    "UPDATE tblPrintingMachineInfo\n"
    " SET ParentPrinterID = :paPrnID1, GroupPrinterID = :grPrnID, CommonPrinterName = :cmPrnName\n"
    " WHERE PrinterName = :PrnName AND PrinterID <> :paPrnID2\n"
    ";");
// CommonPrinterName = PrinterName copies each row's own printer name, so a printer that leaves no
// longer answers to the group's name.
const QString kLeave = QStringLiteral("UPDATE tblPrintingMachineInfo\n"
                                      " SET ParentPrinterID = 0,\n"
                                      " GroupPrinterID = 0,\n"
                                      " CommonPrinterName = PrinterName\n"
                                      " WHERE PrinterName = :PrnName\n"
                                      ";");
// ParentPrinterID is not touched, so this suits rows that already have 0 there. Two such rows 3
// and 7 under one name become two groups, 3 and 7.
const QString kMakeHeads = QStringLiteral("UPDATE tblPrintingMachineInfo\n"
                                          " SET GroupPrinterID = PrinterID\n"
                                          " WHERE CommonPrinterName = :cmPrnName\n"
                                          ";");

// Opens no transaction itself: the callers hold one around the whole loop. An empty list runs
// nothing.
void leaveGroups(const QSqlDatabase& db, const QStringList& printerNames)
{
    for (const QString& name : printerNames) {
        runQuery(db, kLeave, {{QStringLiteral(":PrnName"), name}});
    }
}

} // namespace

QStringList printerGroupNames(const QSqlDatabase& db)
{
    return firstColumn(runQuery(db, kGroupNames));
}

PrinterGroupLists printerGroupLists(const QSqlDatabase& db, const QString& groupName)
{
    PrinterGroupLists lists;
    QSqlQuery rows = runQuery(db, kRowsUnderName, {{QStringLiteral(":pName"), groupName}});
    // One row is enough, since head and members carry the same GroupPrinterID. With group 5 and
    // printers 3, 5 and 8 the members come out as 5, 3, 8.
    if (rows.next()) {
        const qint64 group = rows.value(QStringLiteral("GroupPrinterID")).toLongLong();
        // Group 0 would list the printers in no group as members.
        if (group != 0) {
            lists.members =
                firstColumn(runQuery(db, kGroupPrinters, {{QStringLiteral(":GrPrnID"), group}}));
        }
    }
    lists.ungrouped = firstColumn(runQuery(db, kUngrouped));
    return lists;
}

bool renamePrinterGroup(const QSqlDatabase& db, const QString& oldName, const QString& newName)
{
    Transaction t(db);
    // The check precedes the write in the same transaction. It also refuses a new name equal to
    // the old one or differing just in ASCII case, because the group's own rows then match. An
    // oldName that no row carries updates nothing and still gives true.
    if (runQuery(db, kRowsUnderName, {{QStringLiteral(":pName"), newName}}).next()) {
        return false;
    }
    runQuery(db, kRename,
             {{QStringLiteral(":CmPrnName1"), newName}, {QStringLiteral(":CmPrnName2"), oldName}});
    t.commit();
    return true;
}

bool registerPrinterGroup(const QSqlDatabase& db, const QString& groupName,
                          const QStringList& members, const QStringList& ungrouped)
{
    Transaction t(db);
    QSqlQuery rows = runQuery(db, kHeadLookup, {{QStringLiteral(":pName"), groupName}});
    bool found = false;
    // Testing found before next() leaves the query standing on the head's row, which is read
    // below. For rows (group 5, printer 3) and (5, 5) it stops at the second.
    while (!found && rows.next()) {
        found = rows.value(1).toLongLong() == rows.value(0).toLongLong();
    }
    if (!found) {
        return false;
    }
    const qint64 groupId = rows.value(0).toLongLong();
    const qint64 headId = rows.value(1).toLongLong();
    // finish() gives up the current row, so both IDs are copied out before it.
    rows.finish();
    for (const QString& name : members) {
        runQuery(db, kJoin,
                 {{QStringLiteral(":paPrnID1"), headId},
                  {QStringLiteral(":grPrnID"), groupId},
                  {QStringLiteral(":cmPrnName"), groupName},
                  {QStringLiteral(":PrnName"), name},
                  {QStringLiteral(":paPrnID2"), headId}});
    }
    // Runs after the joins, so a name in both lists ends up in no group. Printers in neither list
    // keep their state.
    leaveGroups(db, ungrouped);
    t.commit();
    return true;
}

void makePrinterGroupHeads(const QSqlDatabase& db, const QString& name)
{
    runQuery(db, kMakeHeads, {{QStringLiteral(":cmPrnName"), name}});
}

void ungroupPrinters(const QSqlDatabase& db, const QStringList& printerNames)
{
    Transaction t(db);
    leaveGroups(db, printerNames);
    t.commit();
}

} // namespace qmk::console
