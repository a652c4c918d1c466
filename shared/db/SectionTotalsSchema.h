#pragma once
// Month pages per user section (tblMonthSection: Month, SectionID, DocumentPages): the user month
// totals summed by the section each user is in now. Kept exact by triggers on the user month
// totals (as records arrive and leave) and on the users (a user added, removed or moved takes
// their months along). Records of a UserID without a user row count in no section.

#include <QStringList>

namespace qmk {

enum class Engine;

// The upgrade step's statements: the table, an index of the user month totals by user, the
// triggers, and the table filled from the totals already in the file, in the engine's own words.
const QStringList& sectionTotalsStatements(Engine engine);

} // namespace qmk
