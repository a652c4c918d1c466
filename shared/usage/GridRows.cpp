#include "shared/usage/GridRows.h"

#include "shared/UserNames.h"

#include <QDateTime>
#include <QLocale>
#include <algorithm>

namespace qmk {

namespace {

bool isNull(const QVariant& v)
{
    return !v.isValid() || v.isNull();
}

bool isNumber(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

const QLocale& groupingLocale()
{
    static const QLocale locale(QLocale::Japanese, QLocale::Japan);
    return locale;
}

} // namespace

int GridColumns::of(int viewColumn) const
{
    return viewColumn < savings ? viewColumn : viewColumn + (later - savings);
}

GridColumns gridColumns(UsageView view)
{
    const ViewColumns c = viewColumns(view);
    GridColumns g;
    g.savings = c.specified;
    g.later = g.savings + 3;
    g.split = g.later + (c.count - c.specified);
    g.count = g.split + 2;
    if (view != UsageView::Jobs) {
        g.cost = g.count++;
    }
    return g;
}

int savingsColumn(UsageView view)
{
    return gridColumns(view).savings;
}

QList<CellKind> cellKinds(UsageView view)
{
    const ViewColumns c = viewColumns(view);
    const GridColumns g = gridColumns(view);
    QList<CellKind> kinds(g.count, CellKind::Count);
    kinds[g.of(c.name)] = CellKind::Text;
    kinds[g.of(c.rate)] = CellKind::Rate;
    kinds[g.savings + 1] = CellKind::Weight;
    kinds[g.savings + 2] = CellKind::Weight;
    if (view == UsageView::Jobs) {
        for (int text : {1, 2}) {
            kinds[text] = CellKind::Text;
        }
        kinds[7] = CellKind::DateTime;
        kinds[g.of(c.paper)] = CellKind::Text;
    } else {
        kinds[g.cost] = CellKind::Money;
    }
    return kinds;
}

QList<int> shownOrder(UsageView view)
{
    const ViewColumns c = viewColumns(view);
    const GridColumns g = gridColumns(view);
    QList<int> order;
    for (int i = 0; i < g.later; ++i) {
        order << i;
    }
    // The later columns beside what they belong to: the colour (and the job's paper) after the
    // pages, the sections' sides before the sheets as in the other views, the parts of the
    // saving after it.
    QList<int> afterPages{g.of(c.color)};
    if (c.colorTold >= 0) {
        afterPages << g.of(c.colorTold);
    }
    if (c.paper >= 0) {
        afterPages << g.of(c.paper);
    }
    qsizetype at = order.indexOf(g.of(c.pages)) + 1;
    for (int column : afterPages) {
        order.insert(at++, column);
    }
    if (c.sides >= c.specified) {
        order.insert(order.indexOf(g.of(c.sheets)), g.of(c.sides));
    }
    if (g.cost >= 0) {
        order.insert(order.indexOf(g.savings), g.cost);
    }
    at = order.indexOf(g.savings) + 1;
    order.insert(at, g.split);
    order.insert(at + 1, g.split + 1);
    return order;
}

QVariantList withSavings(QVariantList row, UsageView view, const PaperConstants& constants)
{
    const ViewColumns c = viewColumns(view);
    const GridColumns g = gridColumns(view);
    row.resize(c.count);
    const qint64 pages = row.value(c.pages).toLongLong();
    const qint64 sides = row.value(c.sides).toLongLong();
    const qint64 sheets = row.value(c.sheets).toLongLong();
    const PaperSaving s = paperSaving(pages, sheets, constants);
    const SavingSplit split = savingSplit(pages, sides, sheets);
    QVariantList out;
    out.reserve(g.count);
    out.append(row.mid(0, c.specified));
    out << s.sheets << s.paperKg << s.co2Kg;
    out.append(row.mid(c.specified));
    out << split.byPagesPerSide << split.byTwoSided;
    if (g.cost >= 0) {
        out << QVariant();
    }
    return out;
}

QString cellText(const QVariant& value, CellKind kind, bool grouped)
{
    if (isNull(value)) {
        return {};
    }
    switch (kind) {
    case CellKind::Text:
    case CellKind::Money: // formatted by those who know the currency
        return value.toString();
    case CellKind::Count:
        return grouped ? groupingLocale().toString(value.toLongLong())
                       : QString::number(value.toLongLong());
    case CellKind::Rate:
        return QString::number(value.toDouble(), 'f', 1);
    case CellKind::Weight:
        return grouped ? groupingLocale().toString(value.toDouble(), 'f', 2)
                       : QString::number(value.toDouble(), 'f', 2);
    case CellKind::DateTime: {
        const QDateTime stamp = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
        return stamp.isValid() ? stamp.toString(QStringLiteral("yyyy/MM/dd hh:mm:ss"))
                               : value.toString();
    }
    }
    return value.toString();
}

int compareCells(const QVariant& a, const QVariant& b)
{
    if (isNull(a) || isNull(b)) {
        return int(!isNull(a)) - int(!isNull(b));
    }
    if (isNumber(a) && isNumber(b)) {
        if (a.typeId() == QMetaType::Double || b.typeId() == QMetaType::Double) {
            const double x = a.toDouble();
            const double y = b.toDouble();
            return x < y ? -1 : (y < x ? 1 : 0);
        }
        const qint64 x = a.toLongLong();
        const qint64 y = b.toLongLong();
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    const QString x = a.toString();
    const QString y = b.toString();
    const qsizetype n = std::min(x.size(), y.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t p = foldedAsciiChar(x[i].unicode());
        const char16_t q = foldedAsciiChar(y[i].unicode());
        if (p != q) {
            return p < q ? -1 : 1;
        }
    }
    return x.size() < y.size() ? -1 : (y.size() < x.size() ? 1 : 0);
}

bool nameContains(const QVariant& name, const QString& text)
{
    if (text.isEmpty()) {
        return true;
    }
    return foldedAscii(name.toString()).contains(foldedAscii(text));
}

QString containsPattern(const QString& text)
{
    QString out = QStringLiteral("%");
    for (const QChar c : text) {
        if (c == u'\\' || c == u'%' || c == u'_') {
            out += u'\\';
        }
        out += c;
    }
    return out + u'%';
}

GridRows::GridRows(UsageView view, const PaperConstants& constants)
    : m_view(view), m_constants(constants), m_totals(view)
{}

void GridRows::setRows(ViewRows rows, std::optional<QList<qint64>> costs)
{
    const int cost = gridColumns(m_view).cost;
    m_priced = costs.has_value() && cost >= 0;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        rows[i] = withSavings(std::move(rows[i]), m_view, m_constants);
        if (m_priced) {
            rows[i][cost] = costs->value(i);
        }
    }
    m_all = std::move(rows);
    refresh();
}

void GridRows::addToTotals(const QVariantList& gridRow)
{
    const int columns = viewColumns(m_view).count;
    const GridColumns g = gridColumns(m_view);
    QVariantList row(columns);
    for (int i = 0; i < columns; ++i) {
        row[i] = gridRow.value(g.of(i));
    }
    m_totals.add(row);
}

void GridRows::appendRows(ViewRows rows)
{
    for (QVariantList& row : rows) {
        row = withSavings(std::move(row), m_view, m_constants);
        addToTotals(row);
        m_all << row;
        m_shown << row;
    }
}

void GridRows::setFilter(const QString& text)
{
    m_filter = text;
    refresh();
}

void GridRows::sortBy(int column, Qt::SortOrder order)
{
    m_sortColumn = column;
    m_sortOrder = order;
    refresh();
}

void GridRows::refresh()
{
    const bool jobs = m_view == UsageView::Jobs;
    const int name = viewColumns(m_view).name;
    const int cost = gridColumns(m_view).cost;
    m_shown.clear();
    m_totals = ViewTotals(m_view);
    m_costTotal = 0;
    for (const QVariantList& row : std::as_const(m_all)) {
        if (jobs || nameContains(row.value(name), m_filter)) {
            m_shown << row;
            addToTotals(row);
            if (m_priced) {
                m_costTotal += row.value(cost).toLongLong();
            }
        }
    }
    if (jobs || m_sortColumn < 0) {
        return;
    }
    const int column = m_sortColumn;
    const bool descending = m_sortOrder == Qt::DescendingOrder;
    std::stable_sort(m_shown.begin(), m_shown.end(),
                     [&](const QVariantList& a, const QVariantList& b) {
                         const int c = compareCells(a.value(column), b.value(column));
                         return descending ? c > 0 : c < 0;
                     });
}

QVariantList GridRows::totals(const QString& label) const
{
    QVariantList out = withSavings(m_totals.row(label), m_view, m_constants);
    if (m_priced) {
        out[gridColumns(m_view).cost] = m_costTotal;
    }
    return out;
}

} // namespace qmk
