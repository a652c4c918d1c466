#pragma once
// What a maintenance dialog needs from the main window: the print database and the console lock.

#include <QSqlDatabase>
#include <functional>
#include <utility>

namespace qmk::console {

struct ConsoleAccess {
    // The console lock: true when granted. A refusal has been reported where it needs to be.
    std::function<bool()> lock;
    std::function<void()> unlock;
    // The print database; throws DatabaseError when it cannot be opened.
    std::function<QSqlDatabase()> database;
};

// Holds the console lock for a scope: asks in the constructor, releases on every way out, a
// database error included.
class AccessLock {
public:
    explicit AccessLock(ConsoleAccess access)
        : m_access(std::move(access)), m_granted(m_access.lock())
    {}
    ~AccessLock()
    {
        if (m_granted) {
            m_access.unlock();
        }
    }
    AccessLock(const AccessLock&) = delete;
    AccessLock& operator=(const AccessLock&) = delete;
    bool granted() const { return m_granted; }

private:
    ConsoleAccess m_access;
    bool m_granted;
};

} // namespace qmk::console
