#pragma once
// What the maintenance dialogs get from the main window: the print database and the console lock,
// and a scope that holds the lock and gives it back on every way out, a database error included.
// Also the hourglass of a handler and the placing of a dialog over its form.

#include "shared/gui/HandlerGuard.h"

#include <QGuiApplication>
#include <QSqlDatabase>
#include <QWidget>
#include <functional>

namespace qmk::console {

struct DialogAccess {
    std::function<QSqlDatabase()> database;
    std::function<bool()> lockOn; // true when the lock is granted
    std::function<void()> lockOff;
};

class HeldLock {
public:
    explicit HeldLock(const DialogAccess& access) : m_access(access), m_granted(access.lockOn()) {}
    ~HeldLock() { release(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

    bool granted() const { return m_granted; }
    void release()
    {
        if (m_granted) {
            m_granted = false;
            m_access.lockOff();
        }
    }

private:
    const DialogAccess& m_access;
    bool m_granted;
};

// Runs a handler's body as runHandler does; false when it ended in an error (shown in a box).
template <typename F> bool handled(QWidget* parent, F&& body)
{
    bool done = false;
    runHandler(parent, [&] {
        std::forward<F>(body)();
        done = true;
    });
    return done;
}

// A control with its object name, the name the form's code uses for it.
template <typename W> W* named(W* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// The hourglass for a scope.
struct Hourglass {
    Hourglass() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~Hourglass() { QGuiApplication::restoreOverrideCursor(); }
    Hourglass(const Hourglass&) = delete;
    Hourglass& operator=(const Hourglass&) = delete;
};

// Centres widget over form: top = form's top + half its height - half the widget's height, left
// likewise, halves rounded toward zero.
inline void centreOver(QWidget* widget, const QWidget* form)
{
    if (form) {
        const QRect f = form->frameGeometry();
        widget->move(f.left() + f.width() / 2 - widget->width() / 2,
                     f.top() + f.height() / 2 - widget->height() / 2);
    }
}

} // namespace qmk::console
