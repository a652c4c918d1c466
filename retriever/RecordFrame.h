#pragma once
// Finding framed print records (STX, record, ETX) in the bytes an agent sends.

#include <QByteArray>

namespace qmk::retriever {

// The frames of one connection, scanned as the bytes come: every byte is looked at once, however
// the stream is cut into receives. A frame that grows past kMaxFrame bytes without its ETX is
// dropped, with everything up to the ETX that ends it, so that a stream without ETX costs
// neither memory nor time beyond that.
class RecordScanner {
public:
    static constexpr qsizetype kMaxFrame = 16384; // a record is 158 bytes

    enum class Result {
        Record,   // a frame ended: record holds its bytes (empty for an ETX with no STX before)
        Dropped,  // a frame passed kMaxFrame: record holds its first bytes, for the report
        NeedMore, // every byte is used; a frame may be open
    };
    // Scans data[0 .. size) from where the last call stopped; advances data and size past the
    // bytes used.
    Result next(const char*& data, qsizetype& size, QByteArray& record);

    // The bytes of the frame still open (without its STX); empty when none is.
    bool isOpen() const { return m_state == State::Open; }
    const QByteArray& openFrame() const { return m_frame; }

private:
    enum class State { Between, Open, Discarding };
    State m_state = State::Between;
    QByteArray m_frame;
};

// Scans text[start-1 .. length-1] (start is 1-based). On finding an ETX, fills record with the
// bytes since the last STX (empty when no STX came since start) and returns the position just
// after the ETX. Otherwise returns 0 and fills record with the frame still open (STX and its
// bytes so far), or with nothing, so that it can be carried over in front of the next receive.
int ExtractRecord(const QByteArray& text, int length, int start, QByteArray& record);

} // namespace qmk::retriever
