#pragma once
// Driving the setup forms' modal folder chooser from a test, and writing their INI files.

#include "setup/gui/TOKBottomDlg.h"

#include <QApplication>
#include <QFile>
#include <QTimer>
#include <functional>
#include <stdexcept>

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

inline void writeFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size()) {
        throw std::runtime_error("cannot write " + path.toStdString());
    }
}

} // namespace qmk::test
