#pragma once
// A usage grid with what surrounds it: a filter box and the savings switch above, and its totals
// row pinned below, which keeps the grid's column widths, hidden columns and scrolling.

#include "console/gui/UsageGrid.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTableView>
#include <QWidget>

namespace qmk::console {

class GridPanel : public QWidget {
    Q_OBJECT
public:
    // Takes the grid; filterHint: what the filter box narrows by.
    GridPanel(UsageGrid* grid, const QString& filterHint, QWidget* parent = nullptr);

    UsageGrid& grid() const { return *m_grid; }
    // The filter box's text.
    QString filterText() const { return edtFilter->text(); }
    // Checks the savings switch (without its click) and shows or hides the grid's savings
    // columns.
    void setShowSavings(bool show);

signals:
    // The filter box's text changed.
    void filterEdited(const QString& text);
    // The savings switch was clicked.
    void savingsToggled(bool shown);

private:
    void followGrid();

    UsageGrid* const m_grid;
    QLineEdit* const edtFilter;
    QCheckBox* const chkSavings;
    QTableView* const grdTotals;
    TotalsModel m_totals;
};

} // namespace qmk::console
