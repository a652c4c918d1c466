#pragma once
// What the main window's handlers share: the frame of a handler that loads (the hourglass, no
// change of tab until it ends) and the console lock for a scope.

#include "console/TMainForm.h"

#include <QApplication>

namespace qmk::console {

class HandlerFrame {
public:
    explicit HandlerFrame(TMainForm& form) : m_form(form)
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_form.allowTabChange = false;
        if (m_form.whileHandlerRuns) {
            m_form.whileHandlerRuns();
        }
    }
    ~HandlerFrame()
    {
        m_form.allowTabChange = true;
        QApplication::restoreOverrideCursor();
    }
    HandlerFrame(const HandlerFrame&) = delete;
    HandlerFrame& operator=(const HandlerFrame&) = delete;

private:
    TMainForm& m_form;
};

// Released on every way out, a database error included.
class LockScope {
public:
    explicit LockScope(TMainForm& form) : m_form(form), m_granted(form.SocketMutexOn()) {}
    ~LockScope()
    {
        if (m_granted) {
            m_form.SocketMutexOff();
        }
    }
    LockScope(const LockScope&) = delete;
    LockScope& operator=(const LockScope&) = delete;
    bool granted() const { return m_granted; }

private:
    TMainForm& m_form;
    bool m_granted;
};

} // namespace qmk::console
