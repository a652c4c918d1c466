#pragma once
// An aggregation tab: a section's or a printer's fiscal year, month by month, in a grid with the
// year's change under it and a chart beside; computed under the console lock when asked.

#include "console/gui/ConsoleTab.h"
#include "console/gui/FiscalChart.h"
#include "console/gui/FiscalGrid.h"
#include "console/gui/UpDown.h"
#include "shared/report/TqrForm.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace qmk::console {

class FiscalTab : public ConsoleTab {
    Q_OBJECT
public:
    // bySection: the sections' tab (tabSectionCalc), else the printers' (tabPrintCalc).
    FiscalTab(TabHost& host, bool bySection);

    void tabShow() override;
    void btnCalcClick();
    void udYearClick();
    void udMonthClick();
    // Takes a typed year into udYear (kept within its range); a text that is no number gives
    // way to udYear's year.
    void stYearEdited();
    // The report of this tab, as its controls read now.
    ReportContent reportContent() const;
    // The fiscal year and its start month as the up-downs hold them, as the window state keeps
    // them; setting clamps them as the up-downs do and shows them at the next click.
    int year() const { return udYear->position(); }
    int startMonth() const { return udMonth->position(); }
    void setYear(int year) { udYear->setPosition(year); }
    void setStartMonth(int month) { udMonth->setPosition(month); }

private:
    // The controls, named per tab: Panel2 or Panel3, ComboBox1 or ComboBox2 (each item's
    // SectionID or PrinterID is its data), stSecYear or stPrnYear, ...
    QWidget* const Panel;
    QLabel* const StaticTextChoice;
    QComboBox* const ComboBox;
    QLineEdit* const stYear; // the year, typed or stepped with udYear
    UpDown* const udYear;
    QLabel* const StaticTextYear;
    QLabel* const StaticTextMonth;
    QLabel* const stMonth;
    UpDown* const udMonth;
    QPushButton* const btnCalc;
    FiscalGrid* const sgCalc;
    QLabel* const lblChange; // the year's change, under the grid
    QLabel* const lblCost;   // the year's cost against the last, when there is a price list
    FiscalChart* const chCalc;

    const bool m_bySection;
};

} // namespace qmk::console
