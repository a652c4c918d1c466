#include "shared/cupscounter/PrintedCounts.h"

#include "shared/cupscounter/SheetRule.h"

#include <algorithm>
#include <limits>

namespace qmk::cupscounter {

namespace {

qint64 upTo(qint64 n, qint64 by)
{
    return (n + by - 1) / by;
}

int capped(qint64 n)
{
    return int(std::min<qint64>(n, std::numeric_limits<int>::max()));
}

} // namespace

int selectedPages(int pages, const JobLayout& layout)
{
    const auto wanted = [&](int page) {
        if (layout.pageSet == QLatin1String("odd") && page % 2 == 0) {
            return false;
        }
        if (layout.pageSet == QLatin1String("even") && page % 2 != 0) {
            return false;
        }
        return true;
    };
    QList<std::pair<int, int>> ranges = layout.pageRanges;
    if (ranges.isEmpty()) {
        ranges.append({1, pages});
    }
    // Ranges may overlap or come in any order: a page printed is counted once per range that
    // names it, as the filters print it.
    qint64 n = 0;
    for (const auto& [first, last] : ranges) {
        const int from = std::max(first, 1);
        const int to = std::min(last, pages);
        if (layout.pageSet.isEmpty() || layout.pageSet == QLatin1String("all")) {
            n += std::max(0, to - from + 1);
            continue;
        }
        for (int page = from; page <= to; ++page) {
            n += wanted(page) ? 1 : 0;
        }
    }
    return capped(n);
}

PrintedCounts countsOfDocuments(const QList<int>& documentPages, const JobLayout& layout)
{
    const qint64 copies = std::max(layout.copies, 1);
    const qint64 up = std::max(layout.numberUp, 1);
    qint64 pages = 0, sides = 0, sheets = 0;
    for (int document : documentPages) {
        // Each document starts on a side, and a two-sided one on a sheet, of its own.
        const qint64 selected = selectedPages(document, layout);
        const qint64 s = upTo(selected, up);
        pages += selected;
        sides += s;
        sheets += layout.twoSided ? upTo(s, 2) : s;
    }
    return {capped(pages * copies), capped(sides * copies), capped(sheets * copies), true};
}

PrintedCounts countsOfImpressions(int impressions, const JobLayout& layout)
{
    PrintedCounts c;
    if (impressions <= 0) {
        return c;
    }
    const int copies = std::max(layout.copies, 1);
    const qint64 up = std::max(layout.numberUp, 1);
    c.sides = impressions;
    c.sheets = sheetsOf(impressions, copies, layout.twoSided);
    // A blank back is added only to a copy of a two-sided job whose sides are odd, which makes
    // them even: an odd count of sides a copy, or one copy, has none.
    const bool perCopy = impressions % copies == 0;
    const bool noBlankBack =
        !layout.twoSided || copies == 1 || (perCopy && (impressions / copies) % 2 == 1);
    c.exact = up == 1 && noBlankBack;
    c.pages = capped(impressions * up);
    return c;
}

} // namespace qmk::cupscounter
