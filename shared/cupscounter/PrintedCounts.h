#pragma once
// What a job printed, in the record's three counts: the document pages (after page-ranges and
// page-set, times the copies, before several pages go on a side), the printed sides (without the
// blank back CUPS adds to each copy of an odd-sided two-sided job) and the sheets.
//
// From the document's own pages every count is exact. From what CUPS counted alone
// (job-impressions-completed: sides after imposition, blank backs included) the sheets are
// exact, and so are pages and sides when one page goes on a side and no blank back can be in
// it; otherwise the pages and sides given are the most the job can have printed (a bound).

#include <QList>
#include <QString>
#include <utility>

namespace qmk::cupscounter {

struct JobLayout {
    int copies = 1;
    int numberUp = 1;
    bool twoSided = false;
    QList<std::pair<int, int>> pageRanges; // page-ranges, first to last; none: every page
    QString pageSet;                       // page-set: "odd", "even" or every page
};

struct PrintedCounts {
    int pages = 0;
    int sides = 0;
    int sheets = 0;
    bool exact = true; // false: pages and sides are bounds (see above)
    bool operator==(const PrintedCounts&) const = default;
};

// The pages of a document of `pages` pages that page-ranges and page-set select.
int selectedPages(int pages, const JobLayout& layout);
// From each document's pages.
PrintedCounts countsOfDocuments(const QList<int>& documentPages, const JobLayout& layout);
// From CUPS's printed sides alone.
PrintedCounts countsOfImpressions(int impressions, const JobLayout& layout);

} // namespace qmk::cupscounter
