#pragma once
// The one CSV writer of every export and download: fields quoted where they must be, lines ended
// as asked, and the byte-order mark that tells spreadsheet programs a file is UTF-8.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace qmk {

// A comma-separated field: quoted, with its quotes doubled, where it holds a comma, a quote or a
// line break; a text that begins with =, +, -, @, a tab or a carriage return (what a spreadsheet
// reads as a formula) gets a leading single quote first, unless it is a plain number.
QString csvField(const QString& v);

// The same for a field given as UTF-8, appended to out: for the long lists written as they are
// read.
void appendCsvField(QByteArray& out, QByteArrayView utf8);

// A number to one decimal as printf's "%.1f" writes it (the saving rates), appended to out.
void appendOneDecimal(QByteArray& out, double v);

// The fields as one CSV line, ending in lineEnd.
QString csvLine(const QStringList& fields, QStringView lineEnd = u"\r\n");

// The byte-order mark that tells spreadsheet programs a CSV file is UTF-8.
inline constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

} // namespace qmk
