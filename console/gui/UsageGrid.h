#pragma once
// The grid of one usage view: a read-only table of rows read under the console lock, with fixed
// columns (titles, widths, hidden ones), whole-row selection and widths the user can change. The
// model holds copies of the rows, never an open statement, so nothing is read once the lock is
// gone; a paged view asks for its next rows through moreWanted.

#include "console/core/UsageViews.h"

#include <QAbstractTableModel>
#include <QTableView>
#include <vector>

namespace qmk::console {

struct GridColumn {
    QString title;
    int width = 0;         // 0: hidden
    bool dateTime = false; // a time stamp: shown centred as "yyyy/MM/dd hh:mm:ss"
};

// The rows of a view with the grid's column titles; its columns exist before the first load.
class UsageModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit UsageModel(std::vector<GridColumn> columns, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Whether a paged view has older rows to read; fetching asks for them through moreWanted.
    bool canFetchMore(const QModelIndex& parent = QModelIndex()) const override;
    void fetchMore(const QModelIndex& parent = QModelIndex()) override;

    // Replaces the rows; more: rows follow that moreWanted reads.
    void setRows(ViewRows rows, bool more = false);
    // Adds rows at the end.
    void appendRows(ViewRows rows, bool more);
    void clear() { setRows({}); }

    const std::vector<GridColumn>& columns() const { return m_columns; }

signals:
    // The view wants the next page: its reader calls appendRows.
    void moreWanted();

private:
    std::vector<GridColumn> m_columns;
    ViewRows m_rows;
    bool m_more = false;
    bool m_fetching = false;
};

class UsageGrid : public QTableView {
    Q_OBJECT
public:
    UsageGrid(const char* name, std::vector<GridColumn> columns, QWidget* parent = nullptr);

    UsageModel& model() { return m_model; }
    // Widths as the user left them; a hidden column keeps its default width.
    int keptWidth(int column) const { return m_widths.at(column); }
    // A width of 0 or less keeps the one the column has.
    void setKeptWidth(int column, int width);

protected:
    // Ctrl+End reads every page still to come before it goes to the last row.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void applyColumns();

    UsageModel m_model;
    std::vector<int> m_widths;
    bool m_applying = false;
};

} // namespace qmk::console
