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

int savingsColumn(UsageView view)
{
    return viewColumns(view).count;
}

QList<CellKind> cellKinds(UsageView view)
{
    const ViewColumns c = viewColumns(view);
    QList<CellKind> kinds(c.count, CellKind::Text);
    for (int count : {c.pages, c.sides, c.sheets}) {
        if (count >= 0) {
            kinds[count] = CellKind::Count;
        }
    }
    kinds[c.rate] = CellKind::Rate;
    if (view == UsageView::Jobs) {
        kinds[7] = CellKind::DateTime;
    }
    kinds << CellKind::Count << CellKind::Weight << CellKind::Weight;
    return kinds;
}

QVariantList withSavings(QVariantList row, UsageView view, const PaperConstants& constants)
{
    const ViewColumns c = viewColumns(view);
    const PaperSaving s =
        paperSaving(row.value(c.pages).toLongLong(), row.value(c.sheets).toLongLong(), constants);
    row.resize(c.count);
    row << s.sheets << s.paperKg << s.co2Kg;
    return row;
}

QString cellText(const QVariant& value, CellKind kind, bool grouped)
{
    if (isNull(value)) {
        return {};
    }
    switch (kind) {
    case CellKind::Text:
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

void GridRows::setRows(ViewRows rows)
{
    for (QVariantList& row : rows) {
        row = withSavings(std::move(row), m_view, m_constants);
    }
    m_all = std::move(rows);
    refresh();
}

void GridRows::appendRows(ViewRows rows)
{
    for (QVariantList& row : rows) {
        row = withSavings(std::move(row), m_view, m_constants);
        m_totals.add(row);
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
    m_shown.clear();
    m_totals = ViewTotals(m_view);
    for (const QVariantList& row : std::as_const(m_all)) {
        if (jobs || nameContains(row.value(name), m_filter)) {
            m_shown << row;
            m_totals.add(row);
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
    return withSavings(m_totals.row(label), m_view, m_constants);
}

} // namespace qmk
