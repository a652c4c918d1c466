#pragma once
// What every windowed program shares: messages as boxes where a display shows them, the
// programs' icon, and centring a window on the screen.

#include "shared/EntryRoutine.h"

#include <QFont>
#include <QIcon>

class QWidget;

namespace qmk {

// A message box with one OK button; on a platform nobody sees (offscreen, minimal) the text
// goes to stderr instead.
class BoxOutput : public MessageOutput {
public:
    void showMessage(const QString& text, const QString& caption) override;
};

// Whether windows shown now can be seen by a person.
bool hasVisibleDisplay();

// The programs' icon, drawn once.
QIcon programIcon();

// The font family asked for, pixelSize high; where the system lacks it, Noto Sans CJK JP, so
// that the Japanese texts still show.
QFont requestedFont(const QString& family, int pixelSize);

// The dialogs' font: "ＭＳ Ｐゴシック" 12 pixels high, or the closest the system has.
QFont dialogFont();

// Qt's own texts (the buttons of its standard boxes, its file and print dialogs) in Japanese:
// loads Qt's Japanese translation (qtbase_ja) from Qt's translations folder. False where it is
// not installed; the texts then stay in English.
bool installQtTranslation();

// top = screen height / 2 - height / 2, left likewise.
void centreOnScreen(QWidget* widget);

} // namespace qmk
