#pragma once
// The rows a usage grid shows and exports: a view's rows with the paper they saved and, where a
// price list is kept, their cost appended, narrowed to the names that contain a text, sorted by a
// column, and their totals row. The summing views have at most one row per key, so they are
// narrowed and sorted here, in memory; the job list is narrowed by its statement and stays in its
// time order.

#include "shared/usage/PaperSavings.h"
#include "shared/usage/UsageViews.h"
#include "shared/usage/ViewTotals.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <optional>

namespace qmk {

// How a column's values read.
// Money: millionths of the currency, which the grids round to its minor unit where shown.
enum class CellKind { Text, Count, Rate, Weight, DateTime, Money };

// The columns of a view's rows as the grids hold them: the view's specified columns
// (viewColumns), the paper saved in sheets, its weight in kilograms and the CO2 of making it in
// kilograms, the view's later columns (colour, the job's paper, the sections' sides), the sheets
// saved by several pages on a side and by two-sided printing, then the summing views' cost.
// Columns keep their places as columns were added, so that the widths kept by place keep their
// meaning.
struct GridColumns {
    int savings = 0; // saved sheets, kg, CO2
    int later = 0;   // the view's columns from viewColumns().specified on
    int split = 0;   // saved by pages per side, by two-sided printing
    int cost = -1;   // the cost (Money); -1: the job list, which has none
    int count = 0;
    // The grid's column of a view's column.
    int of(int viewColumn) const;
};
GridColumns gridColumns(UsageView view);
int savingsColumn(UsageView view);
QList<CellKind> cellKinds(UsageView view);
// The grid's columns in the order they are shown: the colour beside the pages, the job's paper
// after the colour, the cost after the view's own columns, the parts of the saving beside it.
QList<int> shownOrder(UsageView view);

// The row in the grid's columns, with its savings (and an empty cost).
QVariantList withSavings(QVariantList row, UsageView view, const PaperConstants& constants);

// A cell as text: counts with thousands separators when grouped, rates with one decimal, weights
// with two, time stamps "yyyy/MM/dd hh:mm:ss"; a null value is empty.
QString cellText(const QVariant& value, CellKind kind, bool grouped);

// The order the grids sort in: nulls first, numbers as numbers, texts with ASCII letters
// compared without case (as the views group names). Negative, 0 or positive.
int compareCells(const QVariant& a, const QVariant& b);
// Whether the name contains the text, literally, ASCII letters without case; any name contains "".
bool nameContains(const QVariant& name, const QString& text);
// A LIKE pattern that matches the texts containing text literally, with \ as its escape.
QString containsPattern(const QString& text);

class GridRows {
public:
    explicit GridRows(UsageView view, const PaperConstants& constants = {});

    UsageView view() const { return m_view; }
    void setConstants(const PaperConstants& constants) { m_constants = constants; }
    const PaperConstants& constants() const { return m_constants; }

    // Replaces the rows (the view's, in its statement's order). costs: each row's cost, in the
    // rows' order, when a price list is kept; none leaves the cost column empty.
    void setRows(ViewRows rows, std::optional<QList<qint64>> costs = std::nullopt);
    // Adds the job list's next page at the end.
    void appendRows(ViewRows rows);
    // Summing views: only the rows whose name contains the text.
    void setFilter(const QString& text);
    // Summing views: sorted by a column, stable; column -1 is the statement's order.
    void sortBy(int column, Qt::SortOrder order);

    const QString& filter() const { return m_filter; }
    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }
    const ViewRows& shown() const { return m_shown; }
    // Whether the rows came with their costs.
    bool priced() const { return m_priced; }
    // Rows read, before the filter.
    qsizetype read() const { return m_all.size(); }
    // The totals of the rows shown, in the rows' columns, the label in the name column; their
    // cost summed exactly when priced.
    QVariantList totals(const QString& label) const;

private:
    void refresh();
    // Counts a row held (in the grid's columns) in the totals.
    void addToTotals(const QVariantList& gridRow);

    UsageView m_view;
    PaperConstants m_constants;
    ViewRows m_all;
    ViewRows m_shown;
    ViewTotals m_totals;
    bool m_priced = false;
    qint64 m_costTotal = 0;
    QString m_filter;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};

} // namespace qmk
