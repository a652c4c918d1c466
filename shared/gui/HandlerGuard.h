#pragma once
// Runs a form's handler so that no exception leaves a Qt slot: a database error or any other
// failure is shown in an error box captioned with the application's name, and the program
// carries on.

#include "shared/gui/MessageBox.h"

#include <QCoreApplication>
#include <exception>
#include <utility>

namespace qmk {

// True when the handler ran to its end, false when a failure was shown.
template <typename F> bool runHandler(QWidget* parent, F&& handler)
{
    try {
        std::forward<F>(handler)();
        return true;
    } catch (const std::exception& e) {
        MessageBox::critical(parent, QCoreApplication::applicationName(),
                             QString::fromUtf8(e.what()));
    } catch (...) {
        MessageBox::critical(parent, QCoreApplication::applicationName(),
                             QStringLiteral("Unknown error"));
    }
    return false;
}

} // namespace qmk
