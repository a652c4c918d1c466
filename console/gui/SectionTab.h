#pragma once
// A section view: the users' sums rolled up to the sections of the display level, over the period
// of the period bar; for all printers (read by the reload button) or for the printer chosen in the
// tab's own panel (read by its calculate button).

#include "console/gui/ConsoleTab.h"
#include "console/gui/GridPanel.h"
#include "console/gui/UsageGrid.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

namespace qmk::console {

class SectionTab : public ConsoleTab {
    Q_OBJECT
public:
    // byPrinter: the printer's view (tabPrintSection), else all printers' (tabSection).
    SectionTab(TabHost& host, bool byPrinter);

    void tabShow() override;
    void reload(const QSqlDatabase& db) override;
    void btnPrinterSectionCalcClick();
    // The period of the rows shown.
    const Period& period() const { return m_period; }
    GridPanel* gridPanel() const override { return panel; }

private:
    UsageGrid* const dbgSection; // dbgSection or dbgPrinterSection
    GridPanel* const panel;      // the grid with its filter box and totals
    // The printer's panel; null in the all-printers view. Each item's PrinterID is its data.
    QWidget* const Panel1;
    QLabel* const StaticText5;
    QComboBox* const cbxPrinterName;
    QPushButton* const btnPrinterSectionCalc;

    void load(const QSqlDatabase& db, int printerId);

    Period m_period;
};

} // namespace qmk::console
