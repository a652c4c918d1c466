#pragma once
// What the two setup forms share: their font, bevelled titles, fitting to the screen and the
// folder choice for a field.

#include "setup/gui/TOKBottomDlg.h"
#include "shared/gui/Named.h"

#include <QFont>
#include <QLabel>
#include <QLineEdit>

namespace qmk::setup {

// "ＭＳ Ｐゴシック" 15 pixels high, or the closest the system has.
QFont setupFont();

// A right-aligned bevelled title.
QLabel* titleLabel(const QString& text, const char* name);

// Narrows the form to the screen where the screen is narrower, then centres it.
void fitAndCentre(QWidget* form);

// The chooser starts from the field's text; the field takes the chosen folder unless the chooser
// was cancelled.
void chooseInto(TOKBottomDlg& chooser, QLineEdit* field);

// Shows the INI file's values that could not be used, when there are any.
void reportIniProblems(QWidget* form, const QStringList& problems);

} // namespace qmk::setup
