#pragma once
// Turns a print database's indexes back to those before the indexes by key and time (step 4 of
// the schema): by user and by printer alone, none by computer. For before-and-after figures in
// one run.

namespace qmk::bench {

inline constexpr const char* kWithoutKeyTimeIndexes =
    "DROP INDEX ixPrintingDataUserTime; DROP INDEX ixPrintingDataPrinterTime;"
    " DROP INDEX ixPrintingDataComputerTime;"
    " CREATE INDEX ixPrintingDataUser ON tblPrintingData (UserID);"
    " CREATE INDEX ixPrintingDataPrinter ON tblPrintingData (PrinterID)";

} // namespace qmk::bench
