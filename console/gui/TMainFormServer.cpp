#include "console/gui/TMainForm.h"

#include <QLabel>
#include <QTableView>

namespace qmk::console {

void TMainForm::showServerState(const std::optional<QString>& refusal)
{
    lblServerState->setText(
        refusal ? QStringLiteral("収集サーバーに接続できません: %1").arg(*refusal) : QString());
    // The rows stay as last read, greyed while they cannot be brought up to date.
    for (QTableView* grid : PageControl1->findChildren<QTableView*>()) {
        grid->setEnabled(!refusal);
    }
}

} // namespace qmk::console
