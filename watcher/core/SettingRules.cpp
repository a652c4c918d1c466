/*
 * Decides, from plain values, what the settings dialog offers and what its OK changes; the
 * functions keep no state and leave reading and writing settings to the caller.
 */
#include "watcher/core/SettingRules.h"

namespace qmk::settingrules {

namespace {
// modeChoice offers these texts and modeChange compares against them exactly, so both must use the
// same constants.
const QString kOnLine = QStringLiteral("OnLine");
const QString kOffLine = QStringLiteral("OffLine");
const QString kLocal = QStringLiteral("Local");
} // namespace

ModeChoice modeChoice(int mode)
{
    switch (mode) {
    case 0:
        return {{kOnLine, kLocal}, kOnLine};
    case 1:
        return {{kOffLine, kLocal}, kOffLine};
    case 2:
        return {{kOnLine, kLocal}, kLocal};
    default:
        return {};
    }
}

ModeChange modeChange(int keptMode, const QString& text)
{
    switch (keptMode) {
    case 0:
        return text == kOnLine ? ModeChange{} : ModeChange{2, false};
    case 1:
        return text == kOffLine ? ModeChange{} : ModeChange{2, false};
    case 2:
        return text == kLocal ? ModeChange{} : ModeChange{0, true};
    default:
        return {};
    }
}

std::optional<int> sourceSwitch(int currentVersion, int checkedVersion)
{
    // Any version but 0 and 1 counts as 2 here: current 3 with 2 checked gives no switch.
    const int current = currentVersion == 0 || currentVersion == 1 ? currentVersion : 2;
    if (checkedVersion == current) {
        return std::nullopt;
    }
    return checkedVersion;
}

int integerOr(const QString& text, int fallback)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok ? n : fallback;
}

QString savingRate(qint32 pages, qint32 sheets)
{
    if (pages == 0) {
        return QStringLiteral("  0.0");
    }
    // 10 pages on 4 sheets give " 60.0"; more sheets than pages give a negative rate.
    return QString::asprintf("%5.1f", (double(pages) - double(sheets)) / double(pages) * 100.0);
}

} // namespace qmk::settingrules
