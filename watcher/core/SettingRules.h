#pragma once
// The rules of the watcher's settings dialog that need no window.

#include <QString>
#include <QStringList>
#include <optional>

namespace qmk::settingrules {

// The mode box at show: its items and its text.
struct ModeChoice {
    QStringList items;
    QString text;
};
ModeChoice modeChoice(int mode);

// What OK does to Mode, given the mode read at show and the box's text (an exact, case-sensitive
// comparison): the mode to write, if any, and whether the agent must then send its buffer.
struct ModeChange {
    std::optional<int> newMode;
    bool startAgent = false;
};
ModeChange modeChange(int keptMode, const QString& text);

// The source to switch to, given the current FPVersion and the checked radio button's version.
std::optional<int> sourceSwitch(int currentVersion, int checkedVersion);

// A typed number, or the fallback when the text is not an integer.
int integerOr(const QString& text, int fallback);

// "%5.1f" of (pages - sheets) / pages x 100; "  0.0" when pages is 0.
QString savingRate(qint32 pages, qint32 sheets);

} // namespace qmk::settingrules
