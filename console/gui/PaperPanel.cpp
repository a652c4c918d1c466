#include "console/gui/PaperPanel.h"

#include "shared/gui/Named.h"
#include "shared/usage/GridRows.h"

#include <QHeaderView>
#include <QVBoxLayout>

namespace qmk::console {

PaperPanel::PaperPanel(QWidget* parent)
    : QWidget(parent),
      lblPaper(
          label("lblPaper", QStringLiteral("用紙サイズ別（カラー・用紙サイズを記録した印刷）"))),
      dbgPaperData(named(new QTableWidget(0, 6), "dbgPaperData"))
{
    setObjectName(QStringLiteral("pnlPaper"));
    lblPaper->setToolTip(QStringLiteral(
        "印刷サーバーの収集プログラムの記録は、カラーのページ数と用紙サイズを持ちます。"
        "「（記録なし）」はそれらを持たない印刷（エージェントからの記録、以前の記録）で、"
        "カラーかどうかは分かりません"));
    dbgPaperData->setHorizontalHeaderLabels({QStringLiteral("用紙サイズ"), QStringLiteral("件数"),
                                             QStringLiteral("枚数"), QStringLiteral("カラー枚数"),
                                             QStringLiteral("面数"), QStringLiteral("用紙枚数")});
    dbgPaperData->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dbgPaperData->setSelectionBehavior(QAbstractItemView::SelectRows);
    dbgPaperData->verticalHeader()->hide();
    dbgPaperData->setColumnWidth(0, 160);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 3, 4, 0);
    layout->setSpacing(2);
    layout->addWidget(lblPaper);
    layout->addWidget(dbgPaperData, 1);
}

void PaperPanel::setTable(const PaperTable& table)
{
    QList<PaperUse> rows = table.sizes;
    if (table.notTold.jobs != 0) {
        rows << table.notTold;
    }
    dbgPaperData->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const PaperUse& u = rows[r];
        const bool notTold = r == table.sizes.size();
        const QString name = notTold                 ? QStringLiteral("（記録なし）")
                             : u.mediaSize.isEmpty() ? QStringLiteral("（サイズ不明）")
                                                     : u.mediaSize;
        const QVariant color = u.colorTold() ? QVariant(u.colorPages) : QVariant();
        const QVariant values[] = {name, u.jobs, u.pages, color, u.sides, u.sheets};
        for (int c = 0; c < 6; ++c) {
            auto* item = new QTableWidgetItem(
                cellText(values[c], c == 0 ? CellKind::Text : CellKind::Count, true));
            item->setTextAlignment(c == 0 ? Qt::AlignLeft | Qt::AlignVCenter
                                          : Qt::AlignRight | Qt::AlignVCenter);
            dbgPaperData->setItem(r, c, item);
        }
    }
}

} // namespace qmk::console
