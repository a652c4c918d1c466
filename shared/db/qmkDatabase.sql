-- The print database, delivered empty. Names compare without regard to ASCII letter case;
-- date-times are text of the form yyyy-MM-ddTHH:mm:ss.zzz, which sorts as time does.

-- One row per received print record.
CREATE TABLE tblPrintingData (
    UserID        INTEGER NOT NULL,
    PrinterID     INTEGER NOT NULL,
    ComputerName  TEXT(32) COLLATE NOCASE NOT NULL DEFAULT '',
    DocumentPages INTEGER NOT NULL DEFAULT 0,
    SidesOfPaper  INTEGER NOT NULL DEFAULT 0,
    SheetsOfPaper INTEGER NOT NULL DEFAULT 0,
    dbDateTime    TEXT NOT NULL
);
CREATE INDEX ixPrintingDataDateTime ON tblPrintingData (dbDateTime);
CREATE INDEX ixPrintingDataUser ON tblPrintingData (UserID);
CREATE INDEX ixPrintingDataPrinter ON tblPrintingData (PrinterID);

-- One row per user name ever seen.
CREATE TABLE tblUserInfo (
    UserID          INTEGER NOT NULL PRIMARY KEY,
    UserName        TEXT(32) COLLATE NOCASE NOT NULL,
    SectionID       INTEGER NOT NULL DEFAULT 0,
    UserRealName    TEXT(64),
    TargetLevelID   INTEGER NOT NULL DEFAULT 0,
    TargetLevelName TEXT(255) NOT NULL DEFAULT 'No Section'
);
CREATE INDEX ixUserInfoUserName ON tblUserInfo (UserName);

-- One row per printer name ever seen, with its group.
CREATE TABLE tblPrintingMachineInfo (
    PrinterID         INTEGER NOT NULL PRIMARY KEY,
    PrinterName       TEXT(64) COLLATE NOCASE NOT NULL,
    ParentPrinterID   INTEGER NOT NULL DEFAULT 0,
    GroupPrinterID    INTEGER NOT NULL DEFAULT 0,
    CommonPrinterName TEXT(64) COLLATE NOCASE
);
CREATE INDEX ixPrintingMachinePrinterName ON tblPrintingMachineInfo (PrinterName);

-- The section tree; deleted sections keep their row with ParentSectionID -1.
CREATE TABLE tblSectionInfo (
    SectionID       INTEGER NOT NULL PRIMARY KEY,
    SectionName     TEXT(255) NOT NULL DEFAULT '',
    ParentSectionID INTEGER NOT NULL DEFAULT 0,
    SectionLevel    INTEGER NOT NULL DEFAULT 1,
    SectionFullName TEXT(255) NOT NULL DEFAULT ''
);
CREATE INDEX ixSectionInfoParent ON tblSectionInfo (ParentSectionID);

PRAGMA journal_mode = WAL;
