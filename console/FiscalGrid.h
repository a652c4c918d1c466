#pragma once
// A fiscal-year table's grid, its cells addressed (column, row).

#include <QTableWidget>

namespace qmk::console {

class FiscalGrid : public QTableWidget {
    Q_OBJECT
public:
    explicit FiscalGrid(const char* name, QWidget* parent = nullptr);

    // "" for an empty or absent cell.
    QString cellText(int col, int row) const;
    void setCellText(int col, int row, const QString& text);
};

} // namespace qmk::console
