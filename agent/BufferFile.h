#pragma once
// The agent's buffer file "ErData.dat" in one of the user's private folders: one line per record
// kept while the server could not be reached, each exactly record positions 1-126 and a line
// feed. A damaged line (cut short by a power cut mid-append, or carrying control bytes) is never
// sent: it is moved to "ErData.bad" beside the buffer and reported on stderr.

#include "agent/PrivateFolder.h"

#include <QByteArray>
#include <QList>
#include <optional>

namespace qmk::agent {

class BufferFile {
public:
    explicit BufferFile(PrivateFolder folder) : m_folder(std::move(folder)) {}

    QString path() const;

    // Appends the lines (each with its line feed) in one write, after ending a line that an
    // earlier append left unfinished so that the two are never glued together. On a failure the
    // file is left as it was; false then.
    bool append(const QList<QByteArray>& lines) const;
    // The whole lines, in order, with damaged ones set aside first. Nothing when there is no
    // buffer file, or when damaged lines could not be set aside (the file is then left alone).
    std::optional<QList<QByteArray>> takeLines() const;
    bool remove() const;

    // A line the agent could have written: 126 bytes without control bytes.
    static bool isWholeLine(const QByteArray& line);

private:
    PrivateFolder m_folder;
};

} // namespace qmk::agent
