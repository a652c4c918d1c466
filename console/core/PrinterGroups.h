#pragma once
// Printer groups in tblPrintingMachineInfo. A group's head has ParentPrinterID 0 and its own
// PrinterID as GroupPrinterID; a member has the head's PrinterID in both; a printer in no group
// has 0 in both and its own name as CommonPrinterName. Every function runs under the console lock
// held by the caller; those that write do so in one transaction, so a failure leaves the table as
// it was. Names compare without regard to ASCII letter case.

#include <QSqlDatabase>
#include <QStringList>

namespace qmk::console {

// The common names of every group head, in the table's order.
QStringList printerGroupNames(const QSqlDatabase& db);

struct PrinterGroupLists {
    QStringList members;   // the printer names of the group, head first
    QStringList ungrouped; // the printer names in no group
};

// The lists for the group named groupName; no members when no group carries that name.
PrinterGroupLists printerGroupLists(const QSqlDatabase& db, const QString& groupName);

// Renames a group: every row carrying oldName as its common name takes newName. Refused (false,
// nothing written) when any row already carries newName.
bool renamePrinterGroup(const QSqlDatabase& db, const QString& oldName, const QString& newName);

// Writes the two lists of a group: every row with a member's printer name but the head joins the
// group, every row with an ungrouped name leaves any group. False, writing nothing, when no head
// is stored under groupName.
bool registerPrinterGroup(const QSqlDatabase& db, const QString& groupName,
                          const QStringList& members, const QStringList& ungrouped);

// Makes every row whose common name is name the head of a group of its own.
void makePrinterGroupHeads(const QSqlDatabase& db, const QString& name);

// Takes every row with one of the printer names out of any group.
void ungroupPrinters(const QSqlDatabase& db, const QStringList& printerNames);

} // namespace qmk::console
