#pragma once
// A named lock between processes of one user: flock() on <run folder>/<name>.lock (Locations). The
// kernel frees the lock when its holder ends, so a lock left by a killed process is simply
// acquired.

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

    // Why the last acquire failed (Result::Failed).
    const QString& errorText() const { return m_error; }

private:
    Result acquire(bool wait);
    QString m_name;
    QString m_error;
    int m_fd = -1;
};

} // namespace qmk
