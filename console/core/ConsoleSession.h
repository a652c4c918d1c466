#pragma once
// The console's one way to the print database: a session owns the database connection and the
// console-lock client, and runs each handler's database work inside the lock. A run shows the
// hourglass, takes the lock, runs the work, releases the lock, and only then shows what failed,
// so no box waits on the user while the collection server is held off. The work reads its
// results to the end before it returns: nothing reads the database outside a run.

#include "shared/ConsoleLockClient.h"
#include "shared/TdmRegistryCtl.h"
#include "shared/db/PrintDatabase.h"

#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace qmk::console {

// How a session shows itself to the user; the window side implements it. context is the object
// whose handler runs (the dialog or window a box belongs to).
class SessionFeedback {
public:
    virtual ~SessionFeedback() = default;
    virtual void setBusy(bool busy) = 0;
    // A lock request that failed in a way the user must know about.
    virtual void warn(QObject* context, const QString& text) = 0;
    // A handler's work that failed.
    virtual void fail(QObject* context, const QString& text) = 0;
    // The answer to each lock request: none when granted, else why the server could not be used.
    virtual void lockAnswered(const std::optional<QString>& refusal) { Q_UNUSED(refusal); }
};

class ConsoleSession {
public:
    enum class Run {
        Done,    // the lock was granted and the work ended
        Refused, // the lock was not granted; nothing ran
        Failed,  // the work failed; the failure has been shown
    };

    // The port and the database are those the settings store names when first needed.
    explicit ConsoleSession(SessionFeedback& feedback);
    ~ConsoleSession();
    ConsoleSession(const ConsoleSession&) = delete;
    ConsoleSession& operator=(const ConsoleSession&) = delete;

    // Runs work with the database under the console lock. A run inside a run uses the lock
    // already held.
    Run run(QObject* context, const std::function<void(const QSqlDatabase&)>& work);
    // Runs work that needs no database with the hourglass and the failure shown; whether it ended.
    bool guard(QObject* context, const std::function<void()>& work);

    // Whether the lock is held now, and how many times it has been taken.
    bool held() const { return m_lock.has_value(); }
    int locksTaken() const { return m_locksTaken; }

private:
    bool lock(QObject* context);
    void unlock();
    QSqlDatabase database();

    SessionFeedback& m_feedback;
    TdmRegistryCtl m_registry;
    std::optional<ConsoleLockClient> m_lock;
    std::unique_ptr<PrintDatabase> m_database;
    int m_depth = 0;
    int m_locksTaken = 0;
};

inline bool ended(ConsoleSession::Run run)
{
    return run != ConsoleSession::Run::Failed;
}

} // namespace qmk::console
