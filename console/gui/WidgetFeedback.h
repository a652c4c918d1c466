#pragma once
// A console session shown in widgets: the hourglass, and message boxes over the window whose
// handler ran.

#include "console/core/ConsoleSession.h"

#include <QWidget>
#include <functional>
#include <optional>

namespace qmk::console {

class WidgetFeedback : public SessionFeedback {
public:
    // window: where a box goes when the handler's object is no widget.
    explicit WidgetFeedback(QWidget* window) : m_window(window) {}

    void setBusy(bool busy) override;
    void warn(QObject* context, const QString& text) override;
    void fail(QObject* context, const QString& text) override;
    void lockAnswered(const std::optional<QString>& refusal) override;
    // Who is told of each lock answer (the window's status line).
    void setLockListener(std::function<void(const std::optional<QString>&)> listener)
    {
        m_lockListener = std::move(listener);
    }

private:
    QWidget* widgetFor(QObject* context) const;

    QWidget* m_window;
    std::function<void(const std::optional<QString>&)> m_lockListener;
};

} // namespace qmk::console
