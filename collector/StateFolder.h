#pragma once
// The collector's own folder: its state file (state.json) and the lock that keeps a second
// collector off it. The collector counts only while it can write here, since a job counted
// without being remembered would be counted again.

#include "collector/CollectorState.h"

#include <QString>
#include <optional>

namespace qmk::collector {

class StateFolder {
public:
    explicit StateFolder(QString path);
    ~StateFolder();
    StateFolder(const StateFolder&) = delete;
    StateFolder& operator=(const StateFolder&) = delete;

    const QString& path() const { return m_path; }
    QString stateFile() const;
    const QString& error() const { return m_error; }

    // Makes the folder when it is missing, checks that a file can be written in it and takes its
    // lock; false with error() when one of them fails (another collector holds the lock).
    bool open();
    // The state kept, nullopt when there is none yet; loaded() says whether the file was read
    // (false with error() for a file that cannot be read or is damaged).
    std::optional<CollectorState> load();
    bool loaded() const { return m_error.isEmpty(); }
    // Replaces the state file, synced to the disk; false with error().
    bool save(const CollectorState& state);

private:
    QString m_path;
    QString m_error;
    int m_lockFd = -1;
};

} // namespace qmk::collector
