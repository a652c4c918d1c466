#pragma once
// The print record: 158 bytes of code page 932 text, fixed-width fields by byte position.
//   1-18 time stamp YYYYMMDDhhmmssffff, 19-22 document pages, 23-26 sides of paper,
//   27-30 sheets of paper, 31-94 printer name, 95-126 user name, 127-158 computer name.
// On the wire each record travels in a frame: STX, the record, ETX.
//
// A record of the second version carries what the first has no field for after position 158:
//   159-160 the tag "#2", 161-164 colour pages, 165-196 paper size, 197 how exact the pages are.
// A server that knows only the first version slices the first 158 bytes by position and ignores
// the rest, so it stores such a record as it stores any other; a record of the first version
// reads as one that tells none of these.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

namespace qmk::record {

inline constexpr char kStx = '\x02';
inline constexpr char kEtx = '\x03';
inline constexpr int kRecordSize = 158;

struct Field {
    int position; // 1-based
    int width;
};
inline constexpr Field kTimeStamp{1, 18};
inline constexpr Field kDocumentPages{19, 4};
inline constexpr Field kSidesOfPaper{23, 4};
inline constexpr Field kSheetsOfPaper{27, 4};
inline constexpr Field kPrinterName{31, 64};
inline constexpr Field kUserName{95, 32};
inline constexpr Field kComputerName{127, 32};
inline constexpr Field kVersionTag{159, 2};
inline constexpr Field kColorPages{161, 4};
inline constexpr Field kMediaSize{165, 32};
inline constexpr Field kPagesExact{197, 1};
inline constexpr int kRecordSizeV2 = 197;
inline constexpr char kVersion2Tag[] = "#2";

// What a record of the second version adds; a field a source cannot tell is nothing.
struct Extension {
    std::optional<int> colorPages; // pages printed in colour, of the document pages
    QString mediaSize;             // the paper size asked for ("A4"); empty when not told
    // True: the pages and sides are exact; false: they are the most the job can have printed
    // (the sheets are exact either way); nothing: the source does not say.
    std::optional<bool> pagesExact;
    bool operator==(const Extension&) const = default;
    bool tellsNothing() const { return !colorPages && mediaSize.isEmpty() && !pagesExact; }
};

// The bytes of a field; a record shorter than the field gives what there is of it.
QByteArray slice(const QByteArray& record, Field field);
// A name field without the bytes of value 0x20 or below at either end, as Unicode.
QString name(const QByteArray& record, Field field);
// A count field as a signed decimal number after leading blanks; 0 when it is not one.
int count(const QByteArray& record, Field field);
// A decimal number after leading blanks, with an optional sign; nothing when it is not one.
std::optional<int> parseNumber(const QByteArray& text);
// The time stamp; nothing when a part is not a number or the date or time is not valid.
// The time is the client's local wall-clock time, kept as given (no time-zone shifts).
std::optional<QDateTime> timeStamp(const QByteArray& record);

// A record's fields, decoded once.
struct Decoded {
    std::optional<QDateTime> timeStamp; // nothing when not a valid time stamp
    int documentPages = 0;
    int sidesOfPaper = 0;
    int sheetsOfPaper = 0;
    QString printerName;
    QString userName;
    QString computerName;
    Extension extension;
};
Decoded decode(const QByteArray& record);

// Positions 159-197 of a record of the second version: the tag and the extension's fields. A
// colour page count beyond four characters is cut to 9999.
QByteArray extensionField(const Extension& extension);
// The extension of a record of the second version (the tag at 159); nothing told otherwise.
Extension extension(const QByteArray& record);

// Writing fields. A value never spills into the next field: a name is encoded in code page 932
// and cut at a character boundary to fit, then padded with blanks; a number or time stamp is
// right-aligned (a caller keeps numbers within the width).
QByteArray rightAligned(const QByteArray& text, int width);
QByteArray nameField(const QString& name, int width);

} // namespace qmk::record
