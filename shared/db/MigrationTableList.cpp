// The tables qmkmigrate copies: the print data's four, the records' later columns, the side
// tables, each with its columns and how its keys are matched.
#include "shared/db/MigrationTables.h"

#include "shared/db/DatabaseTarget.h"

namespace qmk::migration {

const QList<CopiedTable>& baseTables()
{
    static const QList<CopiedTable> tables{
        {QStringLiteral("tblSectionInfo"),
         QStringLiteral("sections"),
         {QStringLiteral("SectionID"), QStringLiteral("SectionName"),
          QStringLiteral("ParentSectionID"), QStringLiteral("SectionLevel"),
          QStringLiteral("SectionFullName")},
         {QStringLiteral("SectionID"), QStringLiteral("ParentSectionID"),
          QStringLiteral("SectionLevel")},
         QStringLiteral("tmpMigrateSections"),
         QStringLiteral("SectionFullName")},
        {QStringLiteral("tblUserInfo"),
         QStringLiteral("users"),
         {QStringLiteral("UserID"), QStringLiteral("UserName"), QStringLiteral("SectionID"),
          QStringLiteral("UserRealName"), QStringLiteral("TargetLevelID"),
          QStringLiteral("TargetLevelName")},
         {QStringLiteral("UserID"), QStringLiteral("SectionID"), QStringLiteral("TargetLevelID")},
         QStringLiteral("tmpMigrateUsers"),
         QStringLiteral("UserName")},
        {QStringLiteral("tblPrintingMachineInfo"),
         QStringLiteral("printers"),
         {QStringLiteral("PrinterID"), QStringLiteral("PrinterName"),
          QStringLiteral("ParentPrinterID"), QStringLiteral("GroupPrinterID"),
          QStringLiteral("CommonPrinterName")},
         {QStringLiteral("PrinterID"), QStringLiteral("ParentPrinterID"),
          QStringLiteral("GroupPrinterID")},
         QStringLiteral("tmpMigratePrinters"),
         QStringLiteral("PrinterName")},
        {QStringLiteral("tblPrintingData"),
         QStringLiteral("records"),
         {QStringLiteral("rowid"), QStringLiteral("UserID"), QStringLiteral("PrinterID"),
          QStringLiteral("ComputerName"), QStringLiteral("DocumentPages"),
          QStringLiteral("SidesOfPaper"), QStringLiteral("SheetsOfPaper"),
          QStringLiteral("dbDateTime"), QStringLiteral("ColorPages"), QStringLiteral("MediaSize"),
          QStringLiteral("PagesExact")},
         {QStringLiteral("rowid"), QStringLiteral("UserID"), QStringLiteral("PrinterID"),
          QStringLiteral("DocumentPages"), QStringLiteral("SidesOfPaper"),
          QStringLiteral("SheetsOfPaper"), QStringLiteral("ColorPages"),
          QStringLiteral("PagesExact")},
         QStringLiteral("tmpMigrateData"),
         QString()},
    };
    return tables;
}

const QList<CopiedTable>& baseSchemaTables()
{
    static const QList<CopiedTable> tables = [] {
        QList<CopiedTable> out = baseTables();
        CopiedTable& records = out.last();
        for (const QString& c : extensionTable().columns.mid(1)) {
            records.columns.removeAll(c);
            records.integers.removeAll(c);
        }
        return out;
    }();
    return tables;
}

const CopiedTable& extensionTable()
{
    static const CopiedTable table{
        QStringLiteral("tblPrintingData"),
        QStringLiteral("records' colour and paper"),
        {QStringLiteral("rowid"), QStringLiteral("ColorPages"), QStringLiteral("MediaSize"),
         QStringLiteral("PagesExact")},
        {QStringLiteral("rowid"), QStringLiteral("ColorPages"), QStringLiteral("PagesExact")},
        QLatin1String(kExtension),
        QString()};
    return table;
}

const QList<CopiedTable>& sideTables()
{
    const auto list = [](std::initializer_list<const char*> names) {
        QStringList out;
        for (const char* n : names) {
            out << QLatin1String(n);
        }
        return out;
    };
    static const QList<CopiedTable> tables{
        {QStringLiteral("tblDirSyncSection"), QStringLiteral("directory sections"),
         list({"SectionID", "DirectoryKey", "DirectoryPath", "Missing"}),
         list({"SectionID", "Missing"}), QString(), QStringLiteral("DirectoryKey")},
        {QStringLiteral("tblDirSyncRun"), QStringLiteral("directory runs"),
         list({"RunID", "StartedAt", "FinishedAt", "Source", "Outcome", "DirectoryUsers",
               "NewSections", "ChangedSections", "EmptiedSections", "NewUsers", "MovedUsers",
               "PlacedUsers", "RemovedUsers", "Message"}),
         list({"RunID", "DirectoryUsers", "NewSections", "ChangedSections", "EmptiedSections",
               "NewUsers", "MovedUsers", "PlacedUsers", "RemovedUsers"}),
         QString(), QStringLiteral("RunID")},
        // The price list, the budgets and their notices, the mail (kept so that nothing is sent
        // twice), the monthly runs done and the users' mail addresses.
        {QStringLiteral("tblPrice"), QStringLiteral("prices"),
         list(
             {"PrinterID", "MediaSize", "ValidFrom", "PageMono", "PageColor", "Sheet", "TwoSided"}),
         list({"PrinterID", "PageMono", "PageColor", "Sheet", "TwoSided"}), QString(),
         QStringLiteral("PrinterID, MediaSize, ValidFrom")},
        {QStringLiteral("tblBudget"), QStringLiteral("budgets"),
         list({"Kind", "KeyID", "Unit", "MonthlyLimit", "WarnPercent"}),
         list({"KeyID", "MonthlyLimit", "WarnPercent"}), QString(), QStringLiteral("Kind, KeyID")},
        {QStringLiteral("tblBudgetNotice"), QStringLiteral("budget notices"),
         list({"Month", "Kind", "KeyID", "Level", "Used", "MonthlyLimit", "NoticedAt"}),
         list({"KeyID", "Level", "Used", "MonthlyLimit"}), QString(),
         QStringLiteral("Month, Kind, KeyID, Level")},
        {QStringLiteral("tblMailOutbox"), QStringLiteral("mail"),
         list({"MailID", "MailKey", "Recipient", "Subject", "MessageID", "Message", "State",
               "Attempts", "QueuedAt", "NextAttempt", "ClaimedUntil", "SentAt", "LastError"}),
         list({"MailID", "State", "Attempts"}), QString(), QStringLiteral("MailID")},
        {QStringLiteral("tblMailDone"),
         QStringLiteral("monthly runs"),
         list({"Job", "DoneAt"}),
         {},
         QString(),
         QStringLiteral("Job")},
        {QStringLiteral("tblUserMail"), QStringLiteral("mail addresses"),
         list({"UserID", "MailAddress"}), list({"UserID"}), QString(), QStringLiteral("UserID")},
    };
    return tables;
}

QString extensionStaging(Engine engine)
{
    return QStringLiteral("CREATE TEMPORARY TABLE %1 (rowid %2 NOT NULL PRIMARY KEY, ColorPages"
                          " INTEGER, MediaSize TEXT, PagesExact INTEGER)")
        .arg(QLatin1String(kExtension),
             engine == Engine::SQLite ? QStringLiteral("INTEGER") : QStringLiteral("BIGINT"));
}

QString fillExtension()
{
    // Only the rows that tell something: their paper totals come with the update's triggers.
    return QStringLiteral("UPDATE tblPrintingData SET ColorPages = e.ColorPages, MediaSize ="
                          " e.MediaSize, PagesExact = e.PagesExact FROM %1 AS e WHERE"
                          " e.rowid = tblPrintingData.rowid AND (e.ColorPages IS NOT NULL OR"
                          " e.MediaSize IS NOT NULL OR e.PagesExact IS NOT NULL)")
        .arg(QLatin1String(kExtension));
}

} // namespace qmk::migration
