#pragma once
// The grid of one usage view: a read-only table on the view's query model with fixed columns
// (titles, widths, hidden ones), whole-row selection and widths the user can change.

#include <QSqlQueryModel>
#include <QTableView>
#include <vector>

namespace qmk::console {

struct GridColumn {
    QString title;
    int width = 0;         // 0: hidden
    bool dateTime = false; // a time stamp: shown centred as "yyyy/MM/dd hh:mm:ss"
};

// The query model of a view with the grid's column titles; its columns exist before the first load.
class UsageModel : public QSqlQueryModel {
    Q_OBJECT
public:
    explicit UsageModel(std::vector<GridColumn> columns, QObject* parent = nullptr);

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Only a loaded query has more rows: a model that never ran one has none to fetch.
    bool canFetchMore(const QModelIndex& parent = QModelIndex()) const override;

    const std::vector<GridColumn>& columns() const { return m_columns; }

private:
    std::vector<GridColumn> m_columns;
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

private:
    void applyColumns();

    UsageModel m_model;
    std::vector<int> m_widths;
    bool m_applying = false;
};

} // namespace qmk::console
