#include "shared/usage/ViewTotals.h"

#include <cmath>

namespace qmk {

ViewColumns viewColumns(UsageView view)
{
    switch (view) {
    case UsageView::Jobs:
        return {0, 3, 4, 5, 6, 8, 8, -1, 9, 10};
    case UsageView::Sections:
    case UsageView::PrinterSections:
        return {0, 1, 4, 2, 3, 4, 5, 6, -1, 7};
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

ViewTotals::ViewTotals(UsageView view) : columns_(viewColumns(view)) {}

void ViewTotals::add(const QVariantList& row)
{
    const QVariant color = row.value(columns_.color);
    const qint64 pages = row.value(columns_.pages).toLongLong();
    std::optional<qint64> told;
    if (!color.isNull() && color.isValid()) {
        told = color.toLongLong();
    }
    add(pages, row.value(columns_.sides).toLongLong(), row.value(columns_.sheets).toLongLong(),
        told, columns_.colorTold >= 0 ? row.value(columns_.colorTold).toLongLong() : 0);
}

void ViewTotals::add(qint64 pages, qint64 sides, qint64 sheets, std::optional<qint64> color,
                     qint64 colorTold)
{
    ++rows_;
    pages_ += pages;
    sides_ += sides;
    sheets_ += sheets;
    if (color) {
        ++colorRows_;
        color_ += *color;
        // A job's colour is told for all its pages.
        colorTold_ += columns_.colorTold >= 0 ? colorTold : pages;
    }
}

void ViewTotals::add(const ViewTotals& other)
{
    rows_ += other.rows_;
    pages_ += other.pages_;
    sides_ += other.sides_;
    sheets_ += other.sheets_;
    color_ += other.color_;
    colorTold_ += other.colorTold_;
    colorRows_ += other.colorRows_;
}

QVariantList ViewTotals::row(const QString& label) const
{
    QVariantList out(columns_.count);
    out[columns_.name] = label;
    out[columns_.pages] = pages_;
    out[columns_.sides] = sides_;
    out[columns_.sheets] = sheets_;
    if (const auto r = rate()) {
        out[columns_.rate] = *r;
    }
    if (const auto c = colorPages()) {
        out[columns_.color] = *c;
    }
    if (columns_.colorTold >= 0) {
        out[columns_.colorTold] = colorTold_;
    }
    return out;
}

} // namespace qmk
