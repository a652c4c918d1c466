#pragma once
// Where a usage view's counts sit in its rows, and the totals row of a view: the sums of pages,
// sides and sheets and the saving rate of those sums. Shared by the grids, their exports and
// qmkreport so that every total is computed one way.

#include "shared/usage/UsageViews.h"

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <optional>

namespace qmk {

// Column indexes in a view's rows; sides is -1 for the two section views, which have none.
struct ViewColumns {
    int name = 0;
    int pages = 1;
    int sides = 2;
    int sheets = 3;
    int rate = 4;
    int count = 5; // columns in a row
};

ViewColumns viewColumns(UsageView view);

// (pages - sheets) / pages * 100, rounded to one decimal as the views' statements round it; none
// when there are no pages.
std::optional<double> savingRate(qint64 pages, qint64 sheets);

class ViewTotals {
public:
    explicit ViewTotals(UsageView view);

    void add(const QVariantList& row);
    // A row by its counts (sides ignored for the section views).
    void add(qint64 pages, qint64 sides, qint64 sheets);
    // Every row counted in other.
    void add(const ViewTotals& other);

    qint64 rows() const { return rows_; }
    qint64 pages() const { return pages_; }
    qint64 sides() const { return sides_; }
    qint64 sheets() const { return sheets_; }
    std::optional<double> rate() const { return savingRate(pages_, sheets_); }

    // A row in the view's columns: label in the name column, the sums, the rate (a null
    // QVariant when there are no pages); the job list's other columns are empty.
    QVariantList row(const QString& label) const;

private:
    UsageView view_;
    ViewColumns columns_;
    qint64 rows_ = 0;
    qint64 pages_ = 0;
    qint64 sides_ = 0;
    qint64 sheets_ = 0;
};

} // namespace qmk
