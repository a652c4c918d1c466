#pragma once
// Making a new, empty print database file.

#include <QString>

namespace qmk {

// Writes output from the schema file (the baseline), then applies every upgrade step, so that a
// new file and an upgraded old one have the same schema. The file appears only when complete.
// Throws DatabaseError.
void makePrintDatabase(const QString& schemaFile, const QString& output);

} // namespace qmk
