#pragma once
// The colour pages and the pages by paper size of a period: every record that tells its colour,
// its paper or how exact its pages are (records of the print server's collector), summed per
// paper size ("" for records that name none). Records that tell none of these are left out, so
// the rows' pages are the part of the period's pages for which colour and paper are known. The
// whole months come from the month totals (tblMonthPaper), the parts of months at the period's
// ends from the print data.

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
    qint64 colorPages = 0;
    bool operator==(const PaperUse&) const = default;
};

// In the order of the paper size's name. Throws DatabaseError.
QList<PaperUse> readPaperUse(const QSqlDatabase& db, const Period& period);

} // namespace qmk
