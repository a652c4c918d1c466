#pragma once
// Text in code page 932 (Shift-JIS), as the agent wire and the buffer file carry it.

#include <QByteArray>
#include <QString>

namespace qmk::cp932 {

// A character that code page 932 cannot hold becomes "?".
QByteArray encode(const QString& text);
// A byte sequence that is not code page 932 becomes "?" (one per bad byte).
QString decode(const QByteArray& bytes);
// The longest start of the encoded text that fits maxBytes and ends at a character boundary.
QByteArray fit(const QByteArray& encoded, qsizetype maxBytes);
// Whether a byte opens a two-byte character.
bool isLeadByte(unsigned char byte);

} // namespace qmk::cp932
