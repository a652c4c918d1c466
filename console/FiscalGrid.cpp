/*
 * A table addressed by column and then row, the reverse of Qt's order, that grows when a cell
 * beyond its edge is written.
 */
#include "console/FiscalGrid.h"

namespace qmk::console {

FiscalGrid::FiscalGrid(const char* name, QWidget* parent) : QTableWidget(parent)
{
    setObjectName(QLatin1String(name));
}

QString FiscalGrid::cellText(int col, int row) const
{
    const QTableWidgetItem* cell = item(row, col);
    return cell != nullptr ? cell->text() : QString();
}

void FiscalGrid::setCellText(int col, int row, const QString& text)
{
    if (row >= rowCount()) {
        setRowCount(row + 1);
    }
    if (col >= columnCount()) {
        setColumnCount(col + 1);
    }
    // The table owns the item and deletes the one it replaces.
    setItem(row, col, new QTableWidgetItem(text));
}

} // namespace qmk::console
