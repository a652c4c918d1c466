#pragma once
// Finding framed print records (STX, record, ETX) in the bytes an agent sends.

#include <QByteArray>

namespace qmk {

// Scans text[start-1 .. length-1] (start is 1-based). On finding an ETX, fills record with the
// bytes since the last STX (empty when no STX came since start) and returns the position just
// after the ETX. Otherwise returns 0 and fills record with the frame still open (STX and its
// bytes so far), or with nothing, so that it can be carried over in front of the next receive.
int ExtractRecord(const QByteArray& text, int length, int start, QByteArray& record);

} // namespace qmk
