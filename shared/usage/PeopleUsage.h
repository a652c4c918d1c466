#pragma once
// The printing of whole months summed per section of the users, with the number of people who
// printed, for averages per person (the web view sets a user beside their section and the
// office). A person is a user row (UserID, as the user view lists them) with at least one page in
// the months: the user table keeps every name ever seen, so counting its members would count
// people who left and accounts that never print, and an average that falls the longer the
// system runs.

#include <QDate>
#include <QHash>
#include <QSqlDatabase>

namespace qmk {

struct PeopleUsage {
    qint64 people = 0; // user rows with at least one page
    qint64 pages = 0;
    qint64 sides = 0;
    qint64 sheets = 0;

    void add(const PeopleUsage& other);
};

// The sums of the months firstMonth <= month < endMonth from the user month totals, by the
// users' SectionID as tblUserInfo holds it (0 for none, and for a UserID without a user row).
// Throws DatabaseError.
QHash<int, PeopleUsage> usageBySection(const QSqlDatabase& db, const QDate& firstMonth,
                                       const QDate& endMonth);

} // namespace qmk
