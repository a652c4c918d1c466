#pragma once
// The rows of a usage view as the grid shows them: its columns (titles, widths, hidden ones),
// copies of the rows read under the console lock, sorting and the name filter in memory, and the
// totals row under the grid.

#include "shared/usage/GridRows.h"
#include "shared/usage/UsageViews.h"

#include <QAbstractTableModel>
#include <QList>

namespace qmk::console {

struct GridColumn {
    GridColumn(QString t = {}, int w = 0, bool stamp = false, QString what = {})
        : title(std::move(t)), width(w), dateTime(stamp), tip(std::move(what))
    {}
    QString title;
    int width = 0;         // 0: hidden unless the savings are shown
    bool dateTime = false; // a time stamp: shown centred as "yyyy/MM/dd hh:mm:ss"
    QString tip;           // what the column holds, in its title's tooltip
};

// The rows of a view with the grid's column titles; its columns exist before the first load.
class UsageModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit UsageModel(QList<GridColumn> columns, QObject* parent = nullptr);

    // The view the rows are of; adds the columns of the paper saved and those the view has had
    // since (gridColumns). Once, before any rows.
    void setView(UsageView view, const PaperConstants& constants);
    UsageView view() const { return m_rows.view(); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Whether a paged view has older rows to read; fetching asks for them through moreWanted.
    bool canFetchMore(const QModelIndex& parent = QModelIndex()) const override;
    void fetchMore(const QModelIndex& parent = QModelIndex()) override;
    // The summing views sort; the job list keeps its time order.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // Replaces the rows; more: rows follow that moreWanted reads.
    void setRows(ViewRows rows, bool more = false);
    // Adds rows at the end.
    void appendRows(ViewRows rows, bool more);
    void clear() { setRows({}); }
    // The summing views: only the rows whose name contains the text.
    void setFilter(const QString& text);

    const QList<GridColumn>& columns() const { return m_columns; }
    const GridRows& rows() const { return m_rows; }
    bool more() const { return m_more; }
    // A column's title as the grid shows it.
    QString title(int column) const;
    // The cells of a row in the given columns; counts grouped or plain.
    QStringList rowTexts(const QVariantList& row, const QList<int>& columns, bool grouped) const;
    bool isNumeric(int column) const;
    // The totals row of the rows shown; while a paged view has more to read, of those read.
    QVariantList totalsRow() const
    {
        return m_rows.totals(m_more ? QStringLiteral("表示分の合計") : QStringLiteral("合計"));
    }
    // The rows shown for the status line: "12件", "12件 / 40件" when narrowed, "256件 (続きあり)".
    // Before the first rows of a view that loads on a button: the text saying which.
    QString countText() const;
    // A view that is not read when its tab is shown: what to press, shown in place of "0件" and
    // in the totals row until rows are first set, so that no one reads an empty grid as no
    // printing.
    void setNotLoadedText(QString text) { m_notLoaded = std::move(text); }
    bool loaded() const { return m_loaded; }
    const QString& notLoadedText() const { return m_notLoaded; }

signals:
    // The view wants the next page: its reader calls appendRows.
    void moreWanted();
    // The rows or their totals changed.
    void rowsChanged();

private:
    QList<GridColumn> m_columns;
    QList<CellKind> m_kinds;
    GridRows m_rows{UsageView::Users};
    bool m_more = false;
    bool m_fetching = false;
    bool m_loaded = false;
    QString m_notLoaded;
};

// The one row under a grid: the totals of its rows, in its columns.
class TotalsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TotalsModel(UsageModel& source, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    UsageModel& m_source;
};

} // namespace qmk::console
