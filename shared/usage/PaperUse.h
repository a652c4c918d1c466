#pragma once
// The colour pages and the pages by paper size of a period: every record that tells its colour,
// its paper or how exact its pages are (records of the print server's collector), summed per
// paper size ("" for records that name none). Records that tell none of these are left out of
// the sizes, so the sizes' pages are the part of the period's pages for which paper is known; the
// rest is the table's notTold. The colour counts only the records that tell their colour: a size
// whose records tell none has colorJobs 0 (its colour is not told, which is not 0 colour pages).
// The whole months come from the month totals (tblMonthPaper, tblMonthColor, tblMonthPrinter),
// the parts of months at the period's ends from the print data.

#include "shared/usage/Period.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>

namespace qmk {

struct PaperUse {
    QString mediaSize;
    qint64 jobs = 0;
    qint64 pages = 0;
    qint64 sides = 0;
    qint64 sheets = 0;
    qint64 colorPages = 0;     // of the records that tell their colour
    qint64 colorJobs = 0;      // the records that tell their colour
    qint64 colorToldPages = 0; // their pages
    bool colorTold() const { return colorJobs > 0; }
    bool operator==(const PaperUse&) const = default;
    // Adds o's counts; the size stays this one's.
    PaperUse& operator+=(const PaperUse& o)
    {
        jobs += o.jobs;
        pages += o.pages;
        sides += o.sides;
        sheets += o.sheets;
        colorPages += o.colorPages;
        colorJobs += o.colorJobs;
        colorToldPages += o.colorToldPages;
        return *this;
    }
};

// In the order of the paper size's name. Throws DatabaseError.
QList<PaperUse> readPaperUse(const QSqlDatabase& db, const Period& period);

// The sizes and the records of the period that tell none of colour, paper or exactness (every
// record of the agent's counter sources and every record stored before these were kept), whose
// colour is never told.
struct PaperTable {
    QList<PaperUse> sizes;
    PaperUse notTold;
};

// Throws DatabaseError.
PaperTable readPaperTable(const QSqlDatabase& db, const Period& period);

} // namespace qmk
