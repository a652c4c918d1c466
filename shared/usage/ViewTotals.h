#pragma once
// Where a usage view's counts sit in its rows, and the totals row of a view: the sums of pages,
// sides and sheets, the saving rate of those sums, and the colour pages of the records that tell
// their colour. Shared by the grids, their exports, qmkreport and the web view so that every
// total is computed one way.

#include "shared/usage/UsageViews.h"

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <optional>

namespace qmk {

// Column indexes in a view's rows (UsageViews.h). The first `specified` columns are those the
// console's grids have always had; the ones after them came later, so that a script reading
// qmkreport's columns by place, or a kept column width, keeps its meaning.
struct ViewColumns {
    int name = 0;
    int pages = 1;
    int sides = 2;
    int sheets = 3;
    int rate = 4;
    int specified = 5;
    int color = 5;     // colour pages; NULL where not told
    int colorTold = 6; // pages of the records that tell their colour; -1 for the job list
    int paper = -1;    // the job's paper size; -1 for the summing views
    int count = 7;     // columns in a row
};

ViewColumns viewColumns(UsageView view);

// (pages - sheets) / pages * 100, rounded to one decimal as the views' statements round it; none
// when there are no pages.
std::optional<double> savingRate(qint64 pages, qint64 sheets);

class ViewTotals {
public:
    explicit ViewTotals(UsageView view);

    void add(const QVariantList& row);
    // A row by its counts; colour: its colour pages when told, colorTold: the pages they are of.
    void add(qint64 pages, qint64 sides, qint64 sheets, std::optional<qint64> color = std::nullopt,
             qint64 colorTold = 0);
    // Every row counted in other.
    void add(const ViewTotals& other);

    qint64 rows() const { return rows_; }
    qint64 pages() const { return pages_; }
    qint64 sides() const { return sides_; }
    qint64 sheets() const { return sheets_; }
    // None when no row told its colour.
    std::optional<qint64> colorPages() const
    {
        return colorRows_ > 0 ? std::optional(color_) : std::nullopt;
    }
    qint64 colorToldPages() const { return colorTold_; }
    std::optional<double> rate() const { return savingRate(pages_, sheets_); }

    // A row in the view's columns: label in the name column, the sums, the rate (a null
    // QVariant when there are no pages), the colour pages (null when none is told); the job
    // list's other columns are empty.
    QVariantList row(const QString& label) const;

private:
    ViewColumns columns_;
    qint64 rows_ = 0;
    qint64 pages_ = 0;
    qint64 sides_ = 0;
    qint64 sheets_ = 0;
    qint64 color_ = 0;
    qint64 colorTold_ = 0;
    qint64 colorRows_ = 0; // rows that told their colour
};

} // namespace qmk
