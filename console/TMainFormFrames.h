#pragma once
// What the main window's handlers share: the frame of a handler that loads (the hourglass, no
// change of tab until it ends).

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

} // namespace qmk::console
