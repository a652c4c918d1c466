#pragma once
// What the two section dialogs share: the tree view of the sections, the hourglass, and naming
// their controls.

#include <QTreeView>

namespace qmk::console {

template <typename W> W* named(W* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// The hourglass for a scope.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// The section tree: indent 19, the selection stays visible when the tree loses the focus, and a
// right click opens the popup menu without changing the selection.
class SectionTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit SectionTreeView(QWidget* parent = nullptr);

    // The selected node; invalid when none is.
    QModelIndex selected() const;
    // Selects a node (an invalid index: none).
    void select(const QModelIndex& index);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

} // namespace qmk::console
