#pragma once
// The agent's buffer file "ErData.dat": one line per record kept while the server could not be
// reached. It is never followed through a symbolic link and is readable by its owner only.

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace qmk {

class BufferFile {
public:
    explicit BufferFile(const QString& folder);

    const QString& path() const { return m_path; }

    // Appends the lines (each with its line feed) in one write. On a failure the file is left as
    // it was before; false then.
    bool append(const QList<QByteArray>& lines) const;
    // The lines without their line feeds (each at most 255 bytes); nothing when the file cannot
    // be opened for reading.
    std::optional<QList<QByteArray>> readLines() const;
    bool remove() const;

private:
    QString m_path;
};

} // namespace qmk
