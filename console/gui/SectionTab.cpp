#include "console/gui/SectionTab.h"

#include "console/core/SectionRollup.h"
#include "console/gui/PeriodBar.h"
#include "shared/cost/Money.h"
#include "shared/usage/PaperSavings.h"
#include "shared/usage/UsageViews.h"

#include <QHBoxLayout>
#include <QScopeGuard>

namespace qmk::console {

namespace {

QList<GridColumn> sectionColumns(const QString& rateTitle)
{
    return {{QStringLiteral("部署名"), 240},
            {QStringLiteral("枚数"), 80},
            {QStringLiteral("用紙枚数"), 0},
            {rateTitle, 0}};
}

} // namespace

SectionTab::SectionTab(TabHost& host, bool byPrinter)
    : ConsoleTab(host, byPrinter ? "tabPrintSection" : "tabSection"),
      dbgSection(byPrinter
                     ? new UsageGrid("dbgPrinterSection", sectionColumns(QStringLiteral("削減率")))
                     : new UsageGrid("dbgSection", sectionColumns(QStringLiteral("削減率(%)")))),
      panel(new GridPanel(dbgSection, QStringLiteral("部署名に含む文字"))),
      Panel1(byPrinter ? named(new QWidget, "Panel1") : nullptr),
      StaticText5(byPrinter ? label("StaticText5", QStringLiteral("プリンタ")) : nullptr),
      cbxPrinterName(byPrinter ? named(new QComboBox, "cbxPrinterName") : nullptr),
      btnPrinterSectionCalc(
          byPrinter ? named(new QPushButton(QStringLiteral("集計")), "btnPrinterSectionCalc")
                    : nullptr)
{
    dbgSection->setView(byPrinter ? UsageView::PrinterSections : UsageView::Sections,
                        readPaperConstants(TdmRegistryCtl()));
    // The roll-up first rewrites every user's display level (a write under the lock): it waits
    // for its button, and says so.
    dbgSection->model().setNotLoadedText(
        byPrinter ? QStringLiteral("プリンタを選んで「集計」を押すと表示します")
                  : QStringLiteral("「読込み」を押すと表示します"));
    connect(panel, &GridPanel::filterEdited, this,
            [this](const QString& text) { dbgSection->model().setFilter(text); });
    if (!byPrinter) {
        stack({panel});
        return;
    }
    cbxPrinterName->setMinimumWidth(240);
    auto* row = new QHBoxLayout(Panel1);
    row->setContentsMargins(4, 3, 4, 3);
    for (QWidget* w :
         std::initializer_list<QWidget*>{StaticText5, cbxPrinterName, btnPrinterSectionCalc}) {
        row->addWidget(w);
    }
    row->addStretch();
    stack({Panel1, panel});
    connect(btnPrinterSectionCalc, &QPushButton::clicked, this,
            &SectionTab::btnPrinterSectionCalcClick);
}

void SectionTab::tabShow()
{
    HandlerFrame frame(m_host);
    PeriodBar& bar = m_host.periodBar();
    bar.setReloadEnabled(false);
    if (!cbxPrinterName) {
        m_host.arrangeToolbar(TabHost::Toolbar::Section);
        m_host.setPrintItems(false);
        bar.setReloadEnabled(true);
        bar.setReloadVisible(true);
        return;
    }
    m_host.arrangeToolbar(TabHost::Toolbar::PrinterSection);
    bar.setReloadVisible(false);
    const auto tail = qScopeGuard([&] {
        m_host.setPrintItems(false);
        bar.setReloadEnabled(true);
    });
    run([&](const QSqlDatabase& db) {
        const auto choices = printerChoices(db);
        cbxPrinterName->clear();
        for (const auto& [printerId, name] : choices) {
            cbxPrinterName->addItem(name, printerId);
        }
        if (cbxPrinterName->count() > 0) {
            cbxPrinterName->setCurrentIndex(0);
        }
    });
}

void SectionTab::reload(const QSqlDatabase& db)
{
    // The printer form ignores a reload, as its rows depend on its own button.
    if (!cbxPrinterName) {
        load(db, 0);
    }
}

void SectionTab::btnPrinterSectionCalcClick()
{
    // The index is negative when the printer list is empty, and then there is no id to read.
    if (!cbxPrinterName || cbxPrinterName->currentIndex() < 0) {
        return;
    }
    HandlerFrame frame(m_host);
    run([&](const QSqlDatabase& db) { load(db, cbxPrinterName->currentData().toInt()); });
}

void SectionTab::load(const QSqlDatabase& db, int printerId)
{
    dbgSection->model().clear();
    AssignTargetLevel(db, m_host.periodBar().displayLevel());
    // The rows and their costs under the one lock, so that both count the same records.
    const Period period = m_host.periodBar().GetPeriodDates();
    const UsageView view = cbxPrinterName ? UsageView::PrinterSections : UsageView::Sections;
    const int level = m_host.periodBar().displayLevel();
    ViewRows rows = readUsageView(db, view, period, printerId);
    const auto costs = readPricedViewCosts(db, view, period, printerId, level);
    dbgSection->model().setRows(std::move(rows), costs, readCurrency(TdmRegistryCtl()).decimals);
    m_period = period;
}

} // namespace qmk::console
