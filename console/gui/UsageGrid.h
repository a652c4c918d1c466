#pragma once
// The grid of one usage view: a read-only table of rows read under the console lock, with fixed
// columns (titles, widths, hidden ones), whole-row selection and widths the user can change. The
// model holds copies of the rows, never an open statement, so nothing is read once the lock is
// gone; a paged view asks for its next rows through moreWanted. The summing views sort by a
// column title's click and narrow to the names containing a text in memory; counts show
// thousands separators; the selected rows copy as tab-separated text with the titles.

#include "console/gui/UsageModel.h"

#include <QTableView>

class QAction;
class QHeaderView;

namespace qmk::console {

class UsageGrid : public QTableView {
    Q_OBJECT
public:
    UsageGrid(const char* name, QList<GridColumn> columns, QWidget* parent = nullptr);

    // The view the grid shows: its savings columns and whether its titles sort.
    void setView(UsageView view, const PaperConstants& constants = {});

    UsageModel& model() { return m_model; }
    // Widths as the user left them; a hidden column keeps its default width.
    int keptWidth(int column) const { return m_widths.at(column); }
    // A width of 0 or less keeps the one the column has.
    void setKeptWidth(int column, int width);

    // Shows the hidden sides, sheets and rate columns and the paper saved, or hides them.
    void setShowSavings(bool show);
    bool showSavings() const { return m_showSavings; }
    // The columns shown, in the order they are shown (the colour beside the pages, the parts
    // of the saving beside it: shownOrder).
    QList<int> shownColumns() const;
    // The selected rows as tab-separated lines under the titles of the columns shown.
    QString selectedText() const;
    // Puts selectedText on the clipboard.
    void copySelection();
    // Puts the sections of a header of a view's grid (or its totals row) in the order shown.
    static void applyOrder(QHeaderView* header, UsageView view);

signals:
    // The columns shown or their widths changed.
    void columnsChanged();

protected:
    // Ctrl+End reads every page still to come before it goes to the last row.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void applyColumns();

    QAction* const actCopy;
    UsageModel m_model;
    QList<int> m_widths;
    bool m_applying = false;
    bool m_showSavings = false;
};

} // namespace qmk::console
