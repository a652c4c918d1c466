#pragma once
// What a section head sees: the sections below the ones they head, and the figures of each
// section and of its members, from the section tree and the user month totals. Nothing is
// written: a section's sums are its members' and those of every section below it, added here
// (the console's section views roll the users up in the database first).

#include "shared/SectionHeads.h" // headedSections: the sections a user heads
#include "shared/usage/SectionRows.h"
#include "web/core/UserFigures.h"

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>

namespace qmk::web {

// The live sections of the subtrees of roots, each once, in tree order (a parent before its
// children, siblings by SectionID), with their depth below their root (0 for a root); the
// higher roots first, so a root below another is shown within that one's subtree.
struct SectionNode {
    qmk::SectionRow row;
    int depth = 0;
};
QList<SectionNode> sectionSubtrees(const QList<qmk::SectionRow>& all, const QList<int>& roots);

// A user with a section and their sums over whole months, one per period asked.
struct MemberUsage {
    QString name;
    int sectionId = 0;
    QList<Usage> periods;
};

// A period of whole months: first <= month < first + months.
struct MonthRange {
    QDate first;
    int months = 1;
};

// Every user in a section (SectionID not 0), in name order, with their sums for each range.
// Throws DatabaseError.
QList<MemberUsage> memberUsage(const QSqlDatabase& db, const QList<MonthRange>& ranges);

// The sections of every user row of the name by UserID (0 for a row without one; empty when
// there is no row), as the figures of the name sum them all. Throws DatabaseError.
QList<int> userSections(const QSqlDatabase& db, const QString& name);

} // namespace qmk::web
