#pragma once
// The price list dialog: every row of the price list (per printer, group or the default, paper
// size and the month from which it holds), and a row to set or delete. "設定" writes the row typed
// (a row of the same target, size and month is replaced), "削除" deletes the row selected; each
// under the console lock, at once. The logic is in console/core/PriceEditor.

#include "console/core/ConsoleSession.h"
#include "console/core/PriceEditor.h"
#include "shared/gui/RefreshDialog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <array>

namespace qmk::console {

class TdlgPriceList : public RefreshDialog {
    Q_OBJECT
public:
    explicit TdlgPriceList(ConsoleSession& session, QWidget* parent = nullptr);

    // Reads the targets and the list under the console lock.
    void FormShow() override;
    // Fills the row to edit from the row selected.
    void grdPricesSelect();
    void btnSetClick();
    void btnDeleteClick();

private:
    QLabel* lblCurrency;
    QTableWidget* grdPrices;
    QComboBox* cmbTarget;
    QLineEdit* edtSize;
    QLineEdit* edtFrom;
    std::array<QLineEdit*, kPriceAmounts> edtAmounts;
    QPushButton* btnSet;
    QPushButton* btnDelete;
    QPushButton* btnClose;

    // Reads the list again and shows it; false when it could not be read.
    bool reload();

    ConsoleSession& m_session;
    QList<PriceTarget> m_targets;
    QList<PriceRow> m_rows;
    int m_decimals = 0;
};

} // namespace qmk::console
