#pragma once
// The tree view of the two section dialogs.

#include "console/gui/DialogSupport.h"

#include <QTreeView>

namespace qmk::console {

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
