#pragma once
// Driving the setup forms' modal folder chooser from a test.

#include "setup/TOKBottomDlg.h"

#include <QApplication>
#include <QTimer>
#include <functional>

namespace qmk::test {

// Runs answer on the chooser once it is shown modally by what runs next.
inline void whenChooserShown(std::function<void(setup::TOKBottomDlg&)> answer)
{
    QTimer::singleShot(0, [answer = std::move(answer)] {
        auto* dlg = qobject_cast<setup::TOKBottomDlg*>(QApplication::activeModalWidget());
        if (dlg) {
            answer(*dlg);
        }
    });
}

} // namespace qmk::test
