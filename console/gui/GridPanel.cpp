#include "console/gui/GridPanel.h"

#include "shared/gui/Named.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

namespace qmk::console {

GridPanel::GridPanel(UsageGrid* usageGrid, const QString& filterHint, QWidget* parent)
    : QWidget(parent), m_grid(usageGrid), edtFilter(named(new QLineEdit, "edtFilter")),
      chkSavings(named(new QCheckBox(QStringLiteral("削減効果を表示")), "chkSavings")),
      grdTotals(named(new QTableView, "grdTotals")), m_totals(usageGrid->model())
{
    setObjectName(QStringLiteral("pnlGrid"));
    edtFilter->setPlaceholderText(filterHint);
    edtFilter->setToolTip(filterHint);
    edtFilter->setClearButtonEnabled(true);
    edtFilter->setMaximumWidth(360);
    chkSavings->setToolTip(QStringLiteral("面数・用紙枚数・削減率と、削減した用紙の枚数・重さ・"
                                          "CO2を表示します"));
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(4, 3, 4, 3);
    bar->addWidget(new QLabel(QStringLiteral("絞り込み")));
    bar->addWidget(edtFilter, 1);
    bar->addSpacing(12);
    bar->addWidget(chkSavings);
    bar->addStretch();

    grdTotals->setModel(&m_totals);
    grdTotals->horizontalHeader()->hide();
    grdTotals->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grdTotals->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grdTotals->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grdTotals->setSelectionMode(QAbstractItemView::NoSelection);
    grdTotals->setFocusPolicy(Qt::NoFocus);
    grdTotals->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QFont bold = grdTotals->font();
    bold.setBold(true);
    grdTotals->setFont(bold);
    grdTotals->verticalHeader()->setDefaultSectionSize(
        m_grid->verticalHeader()->defaultSectionSize());
    grdTotals->setFixedHeight(m_grid->verticalHeader()->defaultSectionSize() +
                              2 * grdTotals->frameWidth());
    grdTotals->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(bar);
    column->addWidget(m_grid, 1);
    column->addWidget(grdTotals);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    connect(edtFilter, &QLineEdit::textChanged, this, &GridPanel::filterEdited);
    connect(chkSavings, &QCheckBox::clicked, this, &GridPanel::savingsToggled);
    connect(m_grid, &UsageGrid::columnsChanged, this, &GridPanel::followGrid);
    connect(&m_totals, &QAbstractItemModel::modelReset, this, &GridPanel::followGrid);
    connect(m_grid->verticalHeader(), &QHeaderView::geometriesChanged, this,
            &GridPanel::followGrid);
    connect(m_grid->horizontalScrollBar(), &QScrollBar::valueChanged,
            grdTotals->horizontalScrollBar(), &QScrollBar::setValue);
    followGrid();
}

void GridPanel::setShowSavings(bool show)
{
    chkSavings->setChecked(show);
    m_grid->setShowSavings(show);
}

void GridPanel::followGrid()
{
    UsageGrid::applyOrder(grdTotals->horizontalHeader(), m_grid->model().view());
    grdTotals->verticalHeader()->setFixedWidth(m_grid->verticalHeader()->width());
    for (int c = 0; c < m_totals.columnCount(); ++c) {
        grdTotals->setColumnHidden(c, m_grid->isColumnHidden(c));
        grdTotals->setColumnWidth(c, m_grid->columnWidth(c));
    }
    grdTotals->horizontalScrollBar()->setValue(m_grid->horizontalScrollBar()->value());
}

} // namespace qmk::console
