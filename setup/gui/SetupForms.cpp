/*
 * Gives the setup forms their common look, their folder choice and their report of INI problems.
 * The functions keep no state and work on the widgets passed in.
 */
#include "setup/gui/SetupForms.h"

#include "shared/gui/GuiSupport.h"
#include "shared/gui/MessageBox.h"

#include <QGuiApplication>
#include <QScreen>

namespace qmk::setup {

QFont setupFont()
{
    QFont font = dialogFont();
    font.setPixelSize(15);
    return font;
}

QLabel* titleLabel(const QString& text, const char* name)
{
    auto* label = named(new QLabel(text), name);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    return label;
}

void fitAndCentre(QWidget* form)
{
    const QScreen* screen = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
    if (screen && screen->geometry().width() < form->width()) {
        form->resize(screen->geometry().width(), form->height());
    }
    // Centring comes last because it depends on the final width: an 800 pixel form on a 640 pixel
    // screen is first cut to 640, with its height unchanged.
    centreOnScreen(form);
}

void chooseInto(TOKBottomDlg& chooser, QLineEdit* field)
{
    const QString chosen = chooser.choose(field->text());
    // "0" is the chooser's mark for Cancel. Leaving it with Escape returns the start text, so the
    // field keeps its text then too.
    if (chosen != QLatin1String("0")) {
        field->setText(chosen);
    }
}

void reportIniProblems(QWidget* form, const QStringList& problems)
{
    if (!problems.isEmpty()) {
        MessageBox::warning(form, form->windowTitle(), problems.join(u'\n'));
    }
}

} // namespace qmk::setup
