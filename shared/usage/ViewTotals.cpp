#include "shared/usage/ViewTotals.h"

#include <cmath>

namespace qmk {

ViewColumns viewColumns(UsageView view)
{
    switch (view) {
    case UsageView::Jobs:
        return {0, 3, 4, 5, 6, 8};
    case UsageView::Sections:
    case UsageView::PrinterSections:
        return {0, 1, -1, 2, 3, 4};
    case UsageView::Users:
    case UsageView::Printers:
    case UsageView::Computers:
        break;
    }
    return {};
}

std::optional<double> savingRate(qint64 pages, qint64 sheets)
{
    if (pages == 0) {
        return std::nullopt;
    }
    return std::round(double(pages - sheets) / double(pages) * 1000.0) / 10.0;
}

ViewTotals::ViewTotals(UsageView view) : view_(view), columns_(viewColumns(view)) {}

void ViewTotals::add(const QVariantList& row)
{
    add(row.value(columns_.pages).toLongLong(),
        columns_.sides >= 0 ? row.value(columns_.sides).toLongLong() : 0,
        row.value(columns_.sheets).toLongLong());
}

void ViewTotals::add(qint64 pages, qint64 sides, qint64 sheets)
{
    ++rows_;
    pages_ += pages;
    if (columns_.sides >= 0) {
        sides_ += sides;
    }
    sheets_ += sheets;
}

void ViewTotals::add(const ViewTotals& other)
{
    rows_ += other.rows_;
    pages_ += other.pages_;
    sides_ += other.sides_;
    sheets_ += other.sheets_;
}

QVariantList ViewTotals::row(const QString& label) const
{
    QVariantList out(columns_.count);
    out[columns_.name] = label;
    out[columns_.pages] = pages_;
    if (columns_.sides >= 0) {
        out[columns_.sides] = sides_;
    }
    out[columns_.sheets] = sheets_;
    if (const auto r = rate()) {
        out[columns_.rate] = *r;
    }
    return out;
}

} // namespace qmk
