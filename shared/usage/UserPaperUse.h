#pragma once
// One user's colour pages and pages by paper size, month by month, for the user's own figures.
// They come from the user's own records through the user's time index: the paper month totals
// are keyed by month first, so one user's months there would mean reading everyone's. Colour
// counts only in the records that tell it (ColorPages not NULL) and paper sizes only in those
// that name one; every record stored before these were kept, and those of the counter sources
// that do not know them, tell neither, so that their pages are "not told", never 0.

#include <QDate>
#include <QList>
#include <QMap>
#include <QSqlDatabase>
#include <QString>

namespace qmk {

// The records of a month that name one paper size ("" for the records that name none).
struct UserPaper {
    QString mediaSize;
    qint64 pages = 0;
    qint64 colourToldPages = 0; // the pages of the records that tell their colour
    qint64 colourPages = 0;     // of those, the pages printed in colour
    bool operator==(const UserPaper&) const = default;
};

// The months firstMonth <= month < endMonth of every user row of the name (ASCII letters without
// regard to case, as tblUserInfo compares names), each month's rows by paper size in the sizes'
// order; only the records that tell their colour, paper or how exact their pages are count.
// Throws DatabaseError.
QMap<QDate, QList<UserPaper>> readUserPaperUse(const QSqlDatabase& db, const QString& userName,
                                               const QDate& firstMonth, const QDate& endMonth);

} // namespace qmk
