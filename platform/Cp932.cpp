#include "platform/Cp932.h"

#include <QList>

#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <string>
#include <vector>

namespace qmk::cp932 {

namespace {

// One converter per thread and direction: an iconv handle must not be shared between threads.
class Converter {
public:
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Converter()
    {
        if (m_cd != iconv_t(-1)) {
            iconv_close(m_cd);
        }
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts all of in; each input unit of inStep bytes that cannot be converted is replaced
    // by the replacement bytes and skipped.
    QByteArray run(const QByteArray& in, size_t inStep, const QByteArray& replacement)
    {
        QByteArray out;
        if (m_cd == iconv_t(-1)) {
            return out;
        }
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        char* src = const_cast<char*>(in.constData());
        size_t srcLeft = size_t(in.size());
        std::vector<char> buf(srcLeft * 4 + 16);
        while (srcLeft > 0) {
            char* dst = buf.data();
            size_t dstLeft = buf.size();
            const size_t rc = iconv(m_cd, &src, &srcLeft, &dst, &dstLeft);
            out.append(buf.data(), qsizetype(buf.size() - dstLeft));
            if (rc != size_t(-1)) {
                break;
            }
            if (errno == E2BIG) {
                continue;
            }
            // EILSEQ or EINVAL (a character cut off at the end): replace and step over it.
            out.append(replacement);
            const size_t skip = std::min(inStep, srcLeft);
            src += skip;
            srcLeft -= skip;
            iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        }
        return out;
    }

private:
    iconv_t m_cd;
};

} // namespace

QByteArray encode(const QString& text)
{
    thread_local Converter toCp932("CP932", "UTF-32LE");
    const QList<uint> ucs4 = text.toUcs4();
    QByteArray in;
    in.reserve(ucs4.size() * 4);
    for (uint c : ucs4) {
        for (int i = 0; i < 4; ++i) {
            in.append(char((c >> (8 * i)) & 0xff));
        }
    }
    return toCp932.run(in, 4, QByteArrayLiteral("?"));
}

QString decode(const QByteArray& bytes)
{
    thread_local Converter fromCp932("UTF-32LE", "CP932");
    const QByteArray out = fromCp932.run(bytes, 1, QByteArray("?\0\0\0", 4));
    std::u32string chars(size_t(out.size() / 4), U'\0');
    std::memcpy(chars.data(), out.constData(), chars.size() * 4);
    return QString::fromStdU32String(chars);
}

bool isLeadByte(unsigned char byte)
{
    return (byte >= 0x81 && byte <= 0x9f) || (byte >= 0xe0 && byte <= 0xfc);
}

QByteArray fit(const QByteArray& encoded, qsizetype maxBytes)
{
    qsizetype end = 0;
    while (end < encoded.size()) {
        const qsizetype width = isLeadByte(uchar(encoded[end])) ? 2 : 1;
        if (end + width > maxBytes) {
            break;
        }
        end += width;
    }
    return encoded.left(end);
}

} // namespace qmk::cp932
