// Fuzz target for the agent session's reading of framed records and their fields. The first byte
// chooses how the rest is cut into receives, as the network would cut it.

#include "retriever/RecordFrame.h"
#include "shared/PrintRecord.h"

#include <cstdint>
#include <cstdlib>

using namespace qmk;
using namespace qmk::retriever;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const int chunk = 1 + data[0] % 200;
    const QByteArray input(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    QByteArray carry;
    for (qsizetype offset = 0; offset < input.size(); offset += chunk) {
        const QByteArray text = carry + input.mid(offset, chunk);
        QByteArray record;
        int pos = 1;
        int next;
        while ((next = ExtractRecord(text, int(text.size()), pos, record)) != 0) {
            if (next <= pos || next > text.size() + 1 || record.size() > text.size()) {
                std::abort();
            }
            pos = next;
            (void)record::name(record, record::kUserName);
            (void)record::name(record, record::kPrinterName);
            (void)record::name(record, record::kComputerName);
            (void)record::count(record, record::kDocumentPages);
            (void)record::timeStamp(record);
        }
        if (!record.isEmpty() && record[0] != record::kStx) {
            std::abort(); // a carry-over always begins with STX
        }
        carry = record;
    }
    return 0;
}
