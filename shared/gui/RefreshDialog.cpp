/*
 * Base for dialogs that refill their controls on show, with a helper that lays out their buttons.
 */
#include "shared/gui/RefreshDialog.h"

#include "shared/gui/GuiSupport.h"

namespace qmk {

RefreshDialog::RefreshDialog(const QString& caption, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(caption);
    setModal(false);
    setFont(dialogFont());
}

void RefreshDialog::showEvent(QShowEvent* event)
{
    // FormShow fills the controls before the dialog appears; centring comes last because QDialog's
    // own handler may position the dialog itself.
    FormShow();
    QDialog::showEvent(event);
    centreOnScreen(this);
}

QHBoxLayout* buttonRow(std::initializer_list<QPushButton*> buttons, bool centred)
{
    auto* row = new QHBoxLayout;
    row->addStretch();
    for (QPushButton* b : buttons) {
        row->addWidget(b);
    }
    if (centred) {
        row->addStretch();
    }
    if (buttons.size() > 0) {
        (*buttons.begin())->setDefault(true);
    }
    return row;
}

} // namespace qmk
