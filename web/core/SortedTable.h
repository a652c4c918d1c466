#pragma once
// Tables a reader sorts by a column without a script: each column's title is a link to the same
// page sorted by it (sort=KEY&order=asc|desc), the sorted column marked and its link the other
// order. The rows are sorted here as the console's grids sort them (compareCells: nulls first,
// numbers as numbers, names without ASCII letter case), stably; a totals row stays last.

#include "shared/usage/GridRows.h"
#include "web/core/HttpServer.h"

#include <QList>
#include <QString>
#include <QVariantList>
#include <optional>

namespace qmk::web {

struct TableColumn {
    QString key;   // in the links: sort=key
    QString title; // shown
    qmk::CellKind kind = qmk::CellKind::Count;
    int decimals = 0; // Money: the currency's, to which its millionths are rounded
};

struct TableSort {
    int column = -1; // -1: the rows' own order
    bool descending = false;
};

// The sort a request asks for (sort=KEY, order=asc|desc; without an order, names from A and
// figures from the largest). A key that names none of the columns (as the form keeps the sort
// when another view is chosen) is the rows' own order.
TableSort parseSort(const HttpRequest& r, const QList<TableColumn>& columns);

// The query of a sort, "sort=KEY&amp;order=asc" (escaped for an attribute), empty for none.
QString sortQuery(const QList<TableColumn>& columns, const TableSort& sort);

// A value as the pages show it (counts with thousands separators, rates with one decimal), escaped.
QString cellHtml(const QVariant& value, qmk::CellKind kind);

struct SortedTableOptions {
    // The page's link without the sort, ending in its last parameter ("/admin?view=user&amp;..."),
    // escaped; empty: titles without links, the rows in their own order.
    QString link;
    TableSort sort;
    QString id;
    // Cells of each row made by the caller, in place of cellHtml of the values (same size).
    QList<QStringList> html;
};

// The table of rows in the columns' order, sorted as asked, the totals row (if any) last.
QString sortedTable(const QList<TableColumn>& columns, const QList<QVariantList>& rows,
                    const std::optional<QVariantList>& totals, const SortedTableOptions& options);

} // namespace qmk::web
