#include "agent/BufferFile.h"

#include "shared/PrintRecord.h"

#include <QFile>
#include <QTextStream>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qmk::agent {

namespace {

constexpr char kBuffer[] = "ErData.dat";
constexpr char kSetAside[] = "ErData.bad";
constexpr qsizetype kLineSize = 126;
// A line of a record of the second version: the record's positions 1-126, then its extension
// (positions 159-197: the computer name between them is added when it is sent).
constexpr qsizetype kLineSizeV2 = kLineSize + record::kRecordSizeV2 - record::kRecordSize;

QByteArray joinLines(const QList<QByteArray>& lines)
{
    QByteArray data;
    data.reserve(lines.size() * (kLineSize + 1));
    for (const QByteArray& line : lines) {
        data += line + '\n';
    }
    return data;
}

} // namespace

QString BufferFile::path() const
{
    return m_folder.filePath(kBuffer);
}

bool BufferFile::isWholeLine(const QByteArray& line)
{
    if (line.size() != kLineSize &&
        (line.size() != kLineSizeV2 || !line.mid(kLineSize).startsWith(record::kVersion2Tag))) {
        return false;
    }
    for (const char c : line) {
        if (uchar(c) < 0x20 || uchar(c) == 0x7f) {
            return false;
        }
    }
    return true;
}

bool BufferFile::append(const QList<QByteArray>& lines) const
{
    // Reading is needed as well, for the look at the last byte. The size taken here also marks
    // where to cut if the write fails.
    const UniqueFd fd = m_folder.openFile(kBuffer, O_RDWR | O_APPEND | O_CREAT);
    struct stat st {};
    if (!fd.valid() || fstat(fd.get(), &st) != 0) {
        return false;
    }
    QByteArray data = joinLines(lines);
    // Starting with a line feed makes an empty file count as properly ended, so nothing is put
    // before its first line.
    char last = '\n';
    if (st.st_size > 0 && pread(fd.get(), &last, 1, st.st_size - 1) != 1) {
        return false;
    }
    if (last != '\n') {
        data.prepend('\n'); // the unfinished line stays a line of its own, set aside when read
    }
    if (writeAll(fd.get(), data)) {
        return true;
    }
    // A part-written line would run into the next one: take it back.
    (void)!ftruncate(fd.get(), st.st_size);
    return false;
}

std::optional<QList<QByteArray>> BufferFile::takeLines() const
{
    // The descriptor stays owned by fd: a QFile opened on a descriptor does not close it by
    // default.
    const UniqueFd fd = m_folder.openFile(kBuffer, O_RDONLY);
    QFile file;
    if (!fd.valid() || !file.open(fd.get(), QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QList<QByteArray> lines;
    QList<QByteArray> damaged;
    // The line feed after the last line makes split return one more, empty piece; empty pieces are
    // skipped and not counted as damage.
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (isWholeLine(line)) {
            lines << line;
        } else if (!line.isEmpty()) {
            damaged << line;
        }
    }
    if (damaged.isEmpty()) {
        return lines;
    }
    QTextStream err(stderr);
    // Set aside first, then drop from the buffer: a failure in between repeats a line in the
    // set-aside file, never loses one.
    const UniqueFd bad = m_folder.openFile(kSetAside, O_WRONLY | O_APPEND | O_CREAT);
    if (!bad.valid() || !writeAll(bad.get(), joinLines(damaged)) ||
        !m_folder.replaceFile(kBuffer, joinLines(lines))) {
        err << QStringLiteral("qmkAgent: %1 holds %2 damaged line(s) that cannot be moved to %3;"
                              " the file is kept as it is and not sent\n")
                   .arg(path())
                   .arg(damaged.size())
                   .arg(m_folder.filePath(kSetAside));
        // Without a result the caller does not list this file for removal, so its intact lines
        // wait for a later run too.
        return std::nullopt;
    }
    err << QStringLiteral("qmkAgent: %1 damaged line(s) of %2 moved to %3, not sent\n")
               .arg(damaged.size())
               .arg(path(), m_folder.filePath(kSetAside));
    return lines;
}

bool BufferFile::remove() const
{
    return m_folder.removeFile(kBuffer);
}

} // namespace qmk::agent
