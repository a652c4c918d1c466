#pragma once
// What the main window's handlers share: the frame of a handler that loads (no change of tab
// until it ends).

#include "console/gui/TMainForm.h"

namespace qmk::console {

class HandlerFrame {
public:
    explicit HandlerFrame(TMainForm& form) : m_form(form)
    {
        m_form.allowTabChange = false;
        if (m_form.whileHandlerRuns) {
            m_form.whileHandlerRuns();
        }
    }
    ~HandlerFrame() { m_form.allowTabChange = true; }
    HandlerFrame(const HandlerFrame&) = delete;
    HandlerFrame& operator=(const HandlerFrame&) = delete;

private:
    TMainForm& m_form;
};

} // namespace qmk::console
