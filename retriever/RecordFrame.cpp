#include "retriever/RecordFrame.h"

#include "shared/PrintRecord.h"

#include <cstring>

namespace qmk::retriever {

namespace {

// The first STX or ETX in data[0 .. size), or data + size.
const char* nextMark(const char* data, qsizetype size)
{
    const char* end = data + size;
    for (const char* p = data; p != end; ++p) {
        if (*p == record::kStx || *p == record::kEtx) {
            return p;
        }
    }
    return end;
}

} // namespace

RecordScanner::Result RecordScanner::next(const char*& data, qsizetype& size, QByteArray& record)
{
    while (size > 0) {
        const char* mark = nextMark(data, size);
        const qsizetype plain = mark - data;
        if (m_state == State::Open) {
            if (m_frame.size() + plain > kMaxFrame) {
                // Too long to be a record: keep its start for the report and drop the rest.
                const qsizetype take = kMaxFrame - m_frame.size();
                m_frame.append(data, take);
                record = m_frame.left(record::kRecordSize);
                m_frame.clear();
                m_state = State::Discarding;
                data += take;
                size -= take;
                return Result::Dropped;
            }
            m_frame.append(data, plain);
        }
        data = mark;
        size -= plain;
        if (size == 0) {
            break;
        }
        ++data;
        --size;
        if (*mark == record::kStx) {
            m_frame.clear(); // an earlier open frame without its ETX is discarded
            m_state = State::Open;
            continue;
        }
        // ETX.
        const State was = m_state;
        m_state = State::Between;
        if (was == State::Discarding) {
            continue; // the end of a dropped frame
        }
        record = was == State::Open ? m_frame : QByteArray();
        m_frame.clear();
        return Result::Record;
    }
    return Result::NeedMore;
}

int ExtractRecord(const QByteArray& text, int length, int start, QByteArray& record)
{
    record.clear();
    RecordScanner scanner;
    const char* data = text.constData() + start - 1;
    qsizetype size = length - start + 1;
    for (;;) {
        switch (scanner.next(data, size, record)) {
        case RecordScanner::Result::Record:
            return int(data - text.constData()) + 1;
        case RecordScanner::Result::Dropped:
            continue;
        case RecordScanner::Result::NeedMore:
            record = scanner.isOpen() ? record::kStx + scanner.openFrame() : QByteArray();
            return 0;
        }
    }
}

} // namespace qmk::retriever
