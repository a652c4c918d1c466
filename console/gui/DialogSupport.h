#pragma once
// What the console's maintenance dialogs share: naming their controls, reading a list, placing
// a dialog over its form.

#include "shared/gui/Named.h"

#include <QApplication>
#include <QListWidget>
#include <QStringList>
#include <QWidget>
#include <algorithm>
#include <utility>

namespace qmk::console {

// The texts of a list's entries, in list order.
inline QStringList listTexts(const QListWidget* list)
{
    QStringList out;
    for (int row = 0; row < list->count(); ++row) {
        out << list->item(row)->text();
    }
    return out;
}

// Moves the selected entries of from to the end of to, in list order; whether any moved.
inline bool moveSelectedItems(QListWidget* from, QListWidget* to)
{
    // Taken first: removing an entry moves the selection on to the next one.
    QList<QListWidgetItem*> moved = from->selectedItems();
    std::sort(moved.begin(), moved.end(),
              [from](auto* a, auto* b) { return from->row(a) < from->row(b); });
    for (QListWidgetItem* item : std::as_const(moved)) {
        to->addItem(item->text());
        delete from->takeItem(from->row(item));
    }
    return !moved.isEmpty();
}

// Centres widget over form: top = form's top + half its height - half the widget's height, left
// likewise, halves rounded toward zero.
inline void centreOver(QWidget* widget, const QWidget* form)
{
    if (form) {
        const QRect f = form->frameGeometry();
        widget->move(f.left() + f.width() / 2 - widget->width() / 2,
                     f.top() + f.height() / 2 - widget->height() / 2);
    }
}

} // namespace qmk::console
