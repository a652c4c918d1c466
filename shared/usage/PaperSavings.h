#pragma once
// The paper a usage view's counts saved and what that paper weighs and cost in CO2. A saved sheet
// is one a plain print (each page on a sheet of its own, one side) would have used and the job did
// not: pages - sheets, the same difference the saving rate divides by the pages, so two-sided
// printing and several pages to a side both count; savingSplit tells the two apart. The constants
// are the administrator's machine settings.

#include "shared/TdmRegistryCtl.h"

#include <QtGlobal>

namespace qmk {

struct PaperConstants {
    double gramsPerSheet = 5.0;     // A4 80 g/m²: 0.0625 m² × 80 g
    double co2KgPerPaperKg = 0.942; // cradle-to-gate average of paper production (docs/CONSOLE.md)
};

// The constants of the machine settings; a value missing or not above 0 reads as the default.
PaperConstants readPaperConstants(const TdmRegistryCtl& registry);

struct PaperSaving {
    qint64 sheets = 0;
    double paperKg = 0;
    double co2Kg = 0;
};

PaperSaving paperSaving(qint64 pages, qint64 sheets, const PaperConstants& constants);

// The sheets saved (pages - sheets) told apart by what saved them: several pages on a side
// (pages - sides) and both sides of a sheet (sides - sheets); the two add up to the whole.
struct SavingSplit {
    qint64 saved = 0;
    qint64 byPagesPerSide = 0;
    qint64 byTwoSided = 0;
};

SavingSplit savingSplit(qint64 pages, qint64 sides, qint64 sheets);

} // namespace qmk
