#pragma once
// A console session shown in widgets: the hourglass, and message boxes over the window whose
// handler ran.

#include "console/core/ConsoleSession.h"

#include <QWidget>

namespace qmk::console {

class WidgetFeedback : public SessionFeedback {
public:
    // window: where a box goes when the handler's object is no widget.
    explicit WidgetFeedback(QWidget* window) : m_window(window) {}

    void setBusy(bool busy) override;
    void warn(QObject* context, const QString& text) override;
    void fail(QObject* context, const QString& text) override;

private:
    QWidget* widgetFor(QObject* context) const;

    QWidget* m_window;
};

} // namespace qmk::console
