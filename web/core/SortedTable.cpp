#include "web/core/SortedTable.h"

#include "shared/cost/Money.h"

#include "web/core/Html.h"

#include <algorithm>
#include <numeric>

namespace qmk::web {

namespace {

bool numeric(qmk::CellKind kind)
{
    return kind != qmk::CellKind::Text;
}

// Names read best from A, figures from the largest.
bool firstDescending(qmk::CellKind kind)
{
    return kind != qmk::CellKind::Text;
}

QString orderText(bool descending)
{
    return descending ? QStringLiteral("desc") : QStringLiteral("asc");
}

} // namespace

TableSort parseSort(const HttpRequest& r, const QList<TableColumn>& columns)
{
    const QString key = r.query.value(QStringLiteral("sort"));
    const QString order = r.query.value(QStringLiteral("order"));
    TableSort sort;
    for (int i = 0; i < columns.size(); ++i) {
        if (!key.isEmpty() && columns[i].key == key) {
            sort.column = i;
        }
    }
    if (sort.column >= 0) {
        sort.descending =
            order == u"desc" || (order != u"asc" && firstDescending(columns[sort.column].kind));
    }
    return sort;
}

QString sortQuery(const QList<TableColumn>& columns, const TableSort& sort)
{
    if (sort.column < 0 || sort.column >= columns.size()) {
        return {};
    }
    return QStringLiteral("sort=%1&amp;order=%2")
        .arg(esc(columns[sort.column].key), orderText(sort.descending));
}

QString cellHtml(const QVariant& value, qmk::CellKind kind)
{
    // A count or rate is digits, separators and a point: nothing to escape.
    const QString text = qmk::cellText(value, kind, true);
    return kind == qmk::CellKind::Count || kind == qmk::CellKind::Rate ? text : esc(text);
}

QString sortedTable(const QList<TableColumn>& columns, const QList<QVariantList>& rows,
                    const std::optional<QVariantList>& totals, const SortedTableOptions& options)
{
    const bool sortable = !options.link.isEmpty();
    const TableSort sort = sortable ? options.sort : TableSort{};
    QList<qsizetype> order(rows.size());
    std::iota(order.begin(), order.end(), 0);
    if (sort.column >= 0) {
        const int c = sort.column;
        std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
            const int cmp = qmk::compareCells(rows[a].value(c), rows[b].value(c));
            return sort.descending ? cmp > 0 : cmp < 0;
        });
    }
    QStringList header, attributes;
    int firstNumber = int(columns.size());
    for (int i = 0; i < columns.size(); ++i) {
        const TableColumn& col = columns[i];
        if (numeric(col.kind)) {
            firstNumber = std::min(firstNumber, i);
        }
        if (!sortable) {
            header << esc(col.title);
            attributes << QString();
            continue;
        }
        const bool current = sort.column == i;
        const bool descending = current ? !sort.descending : firstDescending(col.kind);
        header << QStringLiteral("<a href=\"%1&amp;%2\">%3</a>%4")
                      .arg(options.link, sortQuery(columns, {i, descending}), esc(col.title),
                           current ? (sort.descending ? QStringLiteral(" ▼") : QStringLiteral(" ▲"))
                                   : QString());
        attributes << (current ? QStringLiteral(" aria-sort=\"%1\"")
                                     .arg(sort.descending ? QStringLiteral("descending")
                                                          : QStringLiteral("ascending"))
                               : QString());
    }
    const auto cells = [&](const QVariantList& row) {
        QStringList out;
        for (int i = 0; i < columns.size(); ++i) {
            const QVariant& v = row.value(i);
            out << (columns[i].kind == qmk::CellKind::Money && !v.isNull()
                        ? esc(qmk::formatMoney(v.toLongLong(), columns[i].decimals, true))
                        : cellHtml(v, columns[i].kind));
        }
        return out;
    };
    QList<QStringList> html;
    for (const qsizetype i : order) {
        html << (i < options.html.size() ? options.html[i] : cells(rows[i]));
    }
    if (totals) {
        html << cells(*totals);
    }
    return tableOf(header, attributes, html, firstNumber, totals.has_value(), options.id);
}

} // namespace qmk::web
