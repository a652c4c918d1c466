#pragma once
// The grid of one usage view: a read-only table of rows read under the console lock, with fixed
// columns (titles, widths, hidden ones), whole-row selection and widths the user can change. The
// model holds copies of the rows, never an open statement, so nothing is read once the lock is
// gone; a paged view asks for its next rows through moreWanted. The summing views sort by a
// column title's click and narrow to the names containing a text in memory; counts show
// thousands separators; the selected rows copy as tab-separated text with the titles.

#include "shared/usage/GridRows.h"
#include "shared/usage/UsageViews.h"

#include <QAbstractTableModel>
#include <QList>
#include <QTableView>

class QAction;
class QHeaderView;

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
