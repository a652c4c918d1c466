#include "retriever/RecordFrame.h"

#include "shared/PrintRecord.h"

namespace qmk {

int ExtractRecord(const QByteArray& text, int length, int start, QByteArray& record)
{
    record.clear();
    bool open = false;
    qsizetype frameStart = 0; // index of the first byte after the open STX
    for (int i = start; i <= length; ++i) {
        const char c = text[i - 1];
        if (c == record::kStx) {
            open = true;
            frameStart = i;
        } else if (c == record::kEtx) {
            record = open ? text.mid(frameStart, i - 1 - frameStart) : QByteArray();
            return i + 1;
        }
    }
    if (open) {
        record = text.mid(frameStart - 1, length - frameStart + 1);
    }
    return 0;
}

} // namespace qmk
