/*
 * Turns the session's feedback into a wait cursor, message boxes and a callback for lock answers.
 */
#include "console/gui/WidgetFeedback.h"

#include "shared/gui/MessageBox.h"

#include <QApplication>

namespace qmk::console {

void WidgetFeedback::setBusy(bool busy)
{
    // Qt stacks override cursors, so each true needs its own false.
    if (busy) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

QWidget* WidgetFeedback::widgetFor(QObject* context) const
{
    auto* widget = qobject_cast<QWidget*>(context);
    // A null context also ends up here and gets the window.
    return widget ? widget : m_window;
}

void WidgetFeedback::warn(QObject* context, const QString& text)
{
    MessageBox::warning(widgetFor(context), QStringLiteral("qmkConsole"), text);
}

void WidgetFeedback::fail(QObject* context, const QString& text)
{
    MessageBox::critical(widgetFor(context), QCoreApplication::applicationName(), text);
}

void WidgetFeedback::lockAnswered(const std::optional<QString>& refusal)
{
    // Calling an empty std::function would throw.
    if (m_lockListener) {
        m_lockListener(refusal);
    }
}

} // namespace qmk::console
