#pragma once
// The buffer files of the user running the agent. Users sharing a computer share TempDir, so
// each keeps its buffer in a folder of its own that nobody else can read, replace or block:
// <TempDir>/<uid>/ErData.dat. When that folder cannot be used (TempDir empty, missing or not
// writable, the name taken by someone else, the file not a regular file), the user's cache
// folder is used instead: ${XDG_CACHE_HOME:-$HOME/.cache}/quillmark/ErData.dat. Both are read
// when the kept records are sent.

#include "agent/BufferFile.h"

#include <QString>
#include <vector>

namespace qmk::agent {

class UserBuffers {
public:
    explicit UserBuffers(const QString& tempDir);

    // Appends to the first buffer file that takes the lines, making its folder if need be;
    // false when none does.
    bool append(const QList<QByteArray>& lines) const;
    // Every kept line, from each buffer file in turn.
    QList<QByteArray> takeLines();
    // Deletes the buffer files whose lines takeLines gave.
    void removeTaken();

    // The user's cache folder for the program; empty when unknown.
    static QString cacheFolder();

private:
    struct Folder {
        QString parent;
        QString name;
        bool makeParent; // the cache folder's parents are made; TempDir never is
    };
    // The buffer folders in the order they are tried.
    std::vector<Folder> m_folders;
    std::vector<BufferFile> m_taken;
};

} // namespace qmk::agent
