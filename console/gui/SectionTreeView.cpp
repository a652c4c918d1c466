/*
 * A tree with single selection whose nodes cannot be edited in place. The three mouse handlers
 * pass events on to QTreeView unless they come from the right button, so a right click leaves the
 * selection alone.
 */
#include "console/gui/SectionTreeView.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>

namespace qmk::console {

SectionTreeView::SectionTreeView(QWidget* parent) : QTreeView(parent)
{
    setHeaderHidden(true);
    setIndentation(19);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    QPalette p = palette();
    for (const auto role : {QPalette::Highlight, QPalette::HighlightedText}) {
        // The inactive colours become copies of the active ones, so the highlight does not fade.
        p.setColor(QPalette::Inactive, role, p.color(QPalette::Active, role));
    }
    setPalette(p);
}

QModelIndex SectionTreeView::selected() const
{
    // There is no selection model until a model is set, and value(0) of an empty list is an
    // invalid index.
    return selectionModel() ? selectionModel()->selectedIndexes().value(0) : QModelIndex();
}

void SectionTreeView::select(const QModelIndex& index)
{
    if (index.isValid()) {
        // Needs a model to be set. The current index moves along, so the arrow keys go on from
        // this node.
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    } else {
        // Drops the current index as well as the selection.
        selectionModel()->clear();
    }
}

namespace {

// The right button only asks for the popup menu: the tree does not see its clicks.
bool rightButton(QMouseEvent* event)
{
    if (event->button() != Qt::RightButton) {
        return false;
    }
    // Accepted, so the event does not travel on to the parent widget.
    event->accept();
    return true;
}

} // namespace

void SectionTreeView::mousePressEvent(QMouseEvent* event)
{
    if (!rightButton(event)) {
        QTreeView::mousePressEvent(event);
    }
}

void SectionTreeView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!rightButton(event)) {
        QTreeView::mouseReleaseEvent(event);
    }
}

void SectionTreeView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double click arrives as an event of its own and needs the same check.
    if (!rightButton(event)) {
        QTreeView::mouseDoubleClickEvent(event);
    }
}

} // namespace qmk::console
