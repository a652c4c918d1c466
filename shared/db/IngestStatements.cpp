#include "shared/db/IngestStatements.h"

#include "shared/db/WriteLock.h"

namespace qmk {

namespace {

const QString kFindUser = QStringLiteral("SELECT UserID FROM tblUserInfo WHERE UserName = :Name");
const QString kFindPrinter =
    QStringLiteral("SELECT PrinterID FROM tblPrintingMachineInfo WHERE PrinterName = :Name");
const QString kAddData = QStringLiteral(
    "INSERT INTO tblPrintingData (UserID, PrinterID, ComputerName, DocumentPages, SidesOfPaper,"
    " SheetsOfPaper, dbDateTime, ColorPages, MediaSize, PagesExact) VALUES (:UserID, :PrinterID,"
    " :ComputerName, :DocumentPages, :SidesOfPaper, :SheetsOfPaper, :dbDateTime, :ColorPages,"
    " :MediaSize, :PagesExact)");

// SQLite: the one writer takes the next key as MAX + 1.
IngestStatements sqlite()
{
    return {
        QString(),
        kFindUser,
        kFindPrinter,
        QStringLiteral("INSERT INTO tblUserInfo (UserID, UserName, SectionID, UserRealName)"
                       " SELECT COALESCE(MAX(UserID), 0) + 1, :Name, 0, :Name FROM tblUserInfo"),
        QStringLiteral("INSERT INTO tblPrintingMachineInfo"
                       " (PrinterID, PrinterName, ParentPrinterID, GroupPrinterID,"
                       " CommonPrinterName) SELECT ID, :Name, 0, ID, :Name FROM"
                       " (SELECT COALESCE(MAX(PrinterID), 0) + 1 AS ID FROM"
                       " tblPrintingMachineInfo)"),
        // The unary "+" keeps the user and printer indexes out of this lookup: a user's rows are
        // many, rows of one time stamp few, so the lookup must go through the dbDateTime index.
        QStringLiteral("SELECT 1 FROM tblPrintingData WHERE dbDateTime = :dbDateTime AND +UserID"
                       " = :UserID AND +PrinterID = :PrinterID AND ComputerName = :ComputerName"
                       " AND DocumentPages = :DocumentPages AND SidesOfPaper = :SidesOfPaper"
                       " AND SheetsOfPaper = :SheetsOfPaper LIMIT 1"),
        kAddData,
        QString(),
        {QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"),
         QStringLiteral("PRAGMA wal_autocheckpoint = 100")},
        true,
    };
}

// PostgreSQL: several servers write at once. A new name's key comes from a sequence, moved past
// the largest key first where rows came in with keys of their own (a migrated database); names
// and records are kept unique by unique indexes, which make a second writer of the same row wait
// for the first and then leave it be. Two new names that were given one key at once (only just
// after such a move) clash on the key: the loser adds nothing, finds nothing and tries again.
QString nextKey(const QString& sequence, const QString& key, const QString& table)
{
    return QStringLiteral("SELECT setval('%1', GREATEST(nextval('%1'),"
                          " (SELECT COALESCE(MAX(%2), 0) + 1 FROM %3))) AS ID")
        .arg(sequence, key, table);
}

// Only the record's identity: a clash on anything else (a row number handed out twice) fails
// the record instead of dropping it unseen.
const QString kOnlyNewRecords =
    QStringLiteral(" ON CONFLICT (dbDateTime, UserID, PrinterID, ComputerName, DocumentPages,"
                   " SidesOfPaper, SheetsOfPaper) DO NOTHING");

IngestStatements postgresql()
{
    return {
        QStringLiteral("SELECT pg_advisory_xact_lock_shared(%1)").arg(kWriteLockKey),
        kFindUser,
        kFindPrinter,
        QStringLiteral("INSERT INTO tblUserInfo (UserID, UserName, SectionID, UserRealName)"
                       " SELECT ID, :Name, 0, :Name FROM (%1) AS k ON CONFLICT DO NOTHING")
            .arg(nextKey(QStringLiteral("seqUserID"), QStringLiteral("UserID"),
                         QStringLiteral("tblUserInfo"))),
        QStringLiteral("INSERT INTO tblPrintingMachineInfo"
                       " (PrinterID, PrinterName, ParentPrinterID, GroupPrinterID,"
                       " CommonPrinterName) SELECT ID, :Name, 0, ID, :Name FROM (%1) AS k"
                       " ON CONFLICT DO NOTHING")
            .arg(nextKey(QStringLiteral("seqPrinterID"), QStringLiteral("PrinterID"),
                         QStringLiteral("tblPrintingMachineInfo"))),
        QString(),
        kAddData + kOnlyNewRecords,
        QStringLiteral("INSERT INTO tblPrintingData (UserID, PrinterID, ComputerName,"
                       " DocumentPages, SidesOfPaper, SheetsOfPaper, dbDateTime, ColorPages,"
                       " MediaSize, PagesExact) SELECT * FROM"
                       " unnest(CAST(:UserID AS integer[]), CAST(:PrinterID AS integer[]),"
                       " CAST(:ComputerName AS text[]), CAST(:DocumentPages AS integer[]),"
                       " CAST(:SidesOfPaper AS integer[]), CAST(:SheetsOfPaper AS integer[]),"
                       " CAST(:dbDateTime AS text[]), CAST(:ColorPages AS integer[]),"
                       " CAST(:MediaSize AS text[]), CAST(:PagesExact AS integer[]))") +
            kOnlyNewRecords,
        {},
    };
}

} // namespace

const IngestStatements& ingestStatements(Engine engine)
{
    static const IngestStatements forSqlite = sqlite();
    static const IngestStatements forPostgreSql = postgresql();
    return engine == Engine::SQLite ? forSqlite : forPostgreSql;
}

QString batchArray(const QStringList& values)
{
    // A PostgreSQL array literal: every element quoted, its quotes and backslashes escaped; a
    // null string is NULL.
    QString out = QStringLiteral("{");
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i > 0) {
            out += u',';
        }
        if (values.at(i).isNull()) {
            out += QStringLiteral("NULL");
            continue;
        }
        out += u'"';
        for (const QChar c : values.at(i)) {
            if (c == u'"' || c == u'\\') {
                out += u'\\';
            }
            out += c;
        }
        out += u'"';
    }
    return out + u'}';
}

} // namespace qmk
