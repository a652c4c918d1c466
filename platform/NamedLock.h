#pragma once
// A named lock between processes of one user: flock() on $QMK_RUN_DIR/<name>.lock. The kernel
// frees the lock when its holder ends, so a lock left by a killed process is simply acquired.

#include <QString>

namespace qmk {

class NamedLock {
public:
    enum class Result { Acquired, Busy, Failed };

    explicit NamedLock(QString name);
    ~NamedLock();
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

    Result tryAcquire();
    Result acquireWait(); // waits without limit
    void release();

    // $QMK_RUN_DIR, else $XDG_RUNTIME_DIR/quillmark, else /tmp/quillmark-<uid>; created with mode
    // 0700. Empty when the folder cannot be made or belongs to someone else.
    static QString runDir();

private:
    Result acquire(bool wait);
    QString m_name;
    int m_fd = -1;
};

} // namespace qmk
