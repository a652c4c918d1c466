// The main window's items for the usage grids: the savings switch of every grid (kept in the
// window state), the row count in the status line, and the File menu's "エクスポート".

#include "console/gui/ConsoleTab.h"
#include "console/gui/GridPanel.h"
#include "console/gui/TMainForm.h"
#include "shared/Settings.h"

namespace qmk::console {

void TMainForm::buildGridItems()
{
    FileExportMenu = new QMenu(QStringLiteral("エクスポート"), FileMenu);
    FileExportMenu->setObjectName(QStringLiteral("FileExportMenu"));
    FileExportCsvItem = FileExportMenu->addAction(QStringLiteral("CSV形式で保存..."));
    FileExportCsvItem->setObjectName(QStringLiteral("FileExportCsvItem"));
    FileExportCsvItem->setStatusTip(QStringLiteral("表示中の一覧をCSV形式で保存します"));
    FileExportPdfItem = FileExportMenu->addAction(QStringLiteral("PDFで保存..."));
    FileExportPdfItem->setObjectName(QStringLiteral("FileExportPdfItem"));
    FileExportPdfItem->setStatusTip(QStringLiteral("表示中の一覧をPDFで保存します"));
    // Above the separator before "終了".
    const QList<QAction*> items = FileMenu->actions();
    const qsizetype exit = items.indexOf(FileExitItem);
    FileMenu->insertMenu(exit > 0 ? items.at(exit - 1) : FileExitItem, FileExportMenu);
    connect(FileExportCsvItem, &QAction::triggered, this,
            [this] { FileExportClick(ReportFormat::Csv); });
    connect(FileExportPdfItem, &QAction::triggered, this,
            [this] { FileExportClick(ReportFormat::Pdf); });

    lblRowCount = named(new QLabel, "lblRowCount");
    StatusLine->addPermanentWidget(lblRowCount);

    for (int index = 0; index < TabCount; ++index) {
        GridPanel* panel = tab(index)->gridPanel();
        if (panel == nullptr) {
            continue;
        }
        connect(panel, &GridPanel::savingsToggled, this, &TMainForm::setShowSavings);
        connect(&panel->grid().model(), &UsageModel::rowsChanged, this,
                &TMainForm::updateGridItems);
    }
    connect(PageControl1, &QTabWidget::currentChanged, this, &TMainForm::updateGridItems);
    setShowSavings(
        m_registry.readKey(HKEY_LOCAL_MACHINE, kLayoutKey, settings::layout::ShowSavings) == 1);
    updateGridItems();
}

UsageGrid* TMainForm::currentGrid() const
{
    const ConsoleTab* shown = tab(PageControl1->currentIndex());
    GridPanel* panel = shown ? shown->gridPanel() : nullptr;
    return panel ? &panel->grid() : nullptr;
}

void TMainForm::setShowSavings(bool show)
{
    m_showSavings = show;
    for (int index = 0; index < TabCount; ++index) {
        if (GridPanel* panel = tab(index)->gridPanel()) {
            panel->setShowSavings(show);
        }
    }
}

void TMainForm::updateGridItems()
{
    // Without a grid the export menu is greyed and the row count is emptied, so no count of an
    // earlier tab stays on view.
    UsageGrid* grid = currentGrid();
    FileExportMenu->setEnabled(grid != nullptr);
    lblRowCount->setText(grid ? grid->model().countText() : QString());
}

} // namespace qmk::console
