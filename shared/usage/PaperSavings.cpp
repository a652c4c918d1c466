#include "shared/usage/PaperSavings.h"

#include "shared/Settings.h"

namespace qmk {

PaperConstants readPaperConstants(const TdmRegistryCtl& registry)
{
    const auto read = [&](const settings::IntSetting& value) {
        const qint32 n = registry.read(value);
        return n > 0 ? n : value.fallback;
    };
    PaperConstants c;
    c.gramsPerSheet = read(settings::PaperSheetMilligrams) / 1000.0;
    c.co2KgPerPaperKg = read(settings::PaperCo2GramsPerKg) / 1000.0;
    return c;
}

PaperSaving paperSaving(qint64 pages, qint64 sheets, const PaperConstants& constants)
{
    PaperSaving s;
    s.sheets = pages - sheets;
    s.paperKg = double(s.sheets) * constants.gramsPerSheet / 1000.0;
    s.co2Kg = s.paperKg * constants.co2KgPerPaperKg;
    return s;
}

SavingSplit savingSplit(qint64 pages, qint64 sides, qint64 sheets)
{
    return {pages - sheets, pages - sides, sides - sheets};
}

} // namespace qmk
