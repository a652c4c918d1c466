// The two aggregation tabs: the section or printer list, the month grid laid out on showing, and
// the fiscal-year table computed under the console lock.

#include "console/core/FiscalTable.h"
#include "console/gui/TMainForm.h"
#include "console/gui/TMainFormFrames.h"

#include <QScopeGuard>

namespace qmk::console {

// The controls of one aggregation tab.
struct TMainForm::CalcTab {
    // Chooses between the section and the printer queries; the pointers below belong to the same
    // tab and are borrowed, not owned.
    bool bySection;
    QComboBox* combo;
    QPushButton* button;
    QLabel* year;
    QLabel* month;
    // Its position gives the first month when the tab is merely shown; calculate takes the month
    // from the label's text instead.
    UpDown* monthUpDown;
    FiscalGrid* grid;
    QLabel* change;
    FiscalChart* chart;
};

// Lets showCalcTab and calculate serve both tabs with one body. The values are matched by
// position, so a field added to CalcTab must be added to both lists in the same place.
TMainForm::CalcTab TMainForm::calcTab(bool bySection)
{
    if (bySection) {
        return {true,       ComboBox1,     btnCalc,          stSecYear,    stSecMonth,
                udSecMonth, sgSectionCalc, lblSectionChange, chSectionCalc};
    }
    return {false,      ComboBox2,     btnPrinterCalc,   stPrnYear,    stPrnMonth,
            udPrnMonth, sgPrinterCalc, lblPrinterChange, chPrinterCalc};
}

void TMainForm::tabSectionCalcShow()
{
    showCalcTab(true);
}

void TMainForm::tabPrintCalcShow()
{
    showCalcTab(false);
}

void TMainForm::btnCalcClick()
{
    calculate(true);
}

void TMainForm::btnPrinterCalcClick()
{
    calculate(false);
}

void TMainForm::showCalcTab(bool bySection)
{
    const CalcTab t = calcTab(bySection);
    arrangeToolbar(Toolbar::Calc);
    setPrintItems(true);
    HandlerFrame frame(*this);
    t.button->setEnabled(false);
    // Laid out whether or not the list could be read; the numbers stay.
    const auto tail = qScopeGuard([&] {
        t.grid->layOut(t.monthUpDown->position());
        t.button->setEnabled(true);
    });
    m_session.run(this, [&](const QSqlDatabase& db) {
        QList<std::pair<int, QString>> choices;
        if (bySection) {
            // A list that cannot be read leaves the combo box as it was.
            const auto sections = sectionChoices(db);
            if (!sections) {
                return;
            }
            choices = *sections;
        } else {
            choices = printerChoices(db);
        }
        // Cleared only once the new choices are in hand. Each id is kept as item data, where
        // calculate reads it back.
        t.combo->clear();
        for (const auto& [id, name] : choices) {
            t.combo->addItem(name, id);
        }
        if (t.combo->count() > 0) {
            t.combo->setCurrentIndex(0);
        }
    });
}

void TMainForm::calculate(bool bySection)
{
    const CalcTab t = calcTab(bySection);
    // An empty list leaves the index at -1, so there is nothing to compute. The section tab still
    // gets its month labels from the up-down position; the printer tab is left untouched.
    if (t.combo->currentIndex() < 0) {
        if (bySection) {
            t.grid->setMonthLabels(t.monthUpDown->position());
        }
        return;
    }
    HandlerFrame frame(*this);
    t.button->setEnabled(false);
    const auto tail = qScopeGuard([&] { t.button->setEnabled(true); });
    m_session.run(this, [&](const QSqlDatabase& db) {
        const int id = t.combo->currentData().toInt();
        const int year = fiscalNumber(t.year->text(), kDefaultFiscalYear);
        const int start = fiscalNumber(t.month->text(), kDefaultStartMonth);
        const FiscalTable table = bySection ? sectionFiscalTable(db, id, year, start)
                                            : printerFiscalTable(db, id, year, start);
        const FiscalCells cells = fiscalCells(table);
        // Laid out from the same start month the table was computed with, so headings and numbers
        // agree. Cells are addressed column first, in the grid and in fiscalCells alike.
        t.grid->layOut(start);
        for (int col = 0; col < kFiscalColumns; ++col) {
            for (int row = 0; row < kFiscalRows; ++row) {
                t.grid->setCellText(col, row, cells[col][row]);
            }
        }
        // The change text and the chart come from the same table as the cells, so the three cannot
        // disagree.
        t.change->setText(yearChangeText(table));
        t.chart->showTable(table);
    });
}

} // namespace qmk::console
