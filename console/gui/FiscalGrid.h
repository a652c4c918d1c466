#pragma once
// The month grid of a fiscal-year table: 3 columns and 14 rows, row 0 and column 0 fixed (the
// titles and the month labels), drawn by sgCalcDrawCell instead of the view's own drawing.
// Cells are addressed (column, row).

#include <QTableWidget>

class QPainter;

namespace qmk::console {

class FiscalGrid : public QTableWidget {
    Q_OBJECT
public:
    explicit FiscalGrid(const char* name, QWidget* parent = nullptr);

    // "" for an empty or absent cell.
    QString cellText(int col, int row) const;
    void setCellText(int col, int row, const QString& text);

    // 3 columns, 14 rows, widths, the titles, the month labels from startMonth and "累計";
    // the cells of columns 1 and 2 keep their texts.
    void layOut(int startMonth);
    // The month labels of rows 1 to 12 only.
    void setMonthLabels(int startMonth);

    // Draws one cell: the fixed ones raised on the fixed colour, the data on the window colour
    // (the totals row on aqua), all in black at 12 points.
    static void sgCalcDrawCell(QPainter& painter, const QRect& rect, int col, int row,
                               const QString& text, const QPalette& palette);

    static constexpr int kDefaultColWidth = 120;
    static constexpr int kLabelColWidth = 50;
    static constexpr int kRowHeight = 24;
};

} // namespace qmk::console
