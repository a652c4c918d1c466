// The main window's state between runs: its place, the tab shown, the period, the fiscal years
// and the kept column widths.

#include "console/gui/FiscalTab.h"
#include "console/gui/PeriodBar.h"
#include "console/gui/SectionTab.h"
#include "console/gui/TMainForm.h"
#include "shared/usage/FiscalTable.h"
#include "shared/usage/PeriodRules.h"

#include "console/gui/UsageTab.h"
#include "shared/Clock.h"
#include "shared/Settings.h"
#include "shared/gui/GuiSupport.h"
#include "shared/usage/FiscalTable.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <functional>

namespace qmk::console {

namespace {

namespace layout = settings::layout;

// The grid columns whose widths are kept.
struct KeptColumn {
    TMainForm::Tab tab;
    int column;
    settings::IntSetting value;
};

// The column numbers are those of the grid's model. A number left out here, such as 4 of TabRecive
// or 2 of TabUser, is picked up by savingsColumns if the model has that column. Putting a new
// column in front of others shifts the numbers and hands the kept widths to the wrong columns.
const KeptColumn kKeptColumns[] = {
    {TMainForm::TabRecive, 0, layout::GridReciveDataColumns0},
    {TMainForm::TabRecive, 1, layout::GridReciveDataColumns1},
    {TMainForm::TabRecive, 2, layout::GridReciveDataColumns2},
    {TMainForm::TabRecive, 3, layout::GridReciveDataColumns3},
    {TMainForm::TabRecive, 5, layout::GridReciveDataColumns5},
    {TMainForm::TabRecive, 6, layout::GridReciveDataColumns6},
    {TMainForm::TabRecive, 7, layout::GridReciveDataColumns7},
    {TMainForm::TabUser, 0, layout::GridUserDataColumns0},
    {TMainForm::TabUser, 1, layout::GridUserDataColumns1},
    {TMainForm::TabUser, 3, layout::GridUserDataColumns3},
    {TMainForm::TabUser, 4, layout::GridUserDataColumns4},
    {TMainForm::TabPrinter, 0, layout::GridPrinterDataColumns0},
    {TMainForm::TabPrinter, 1, layout::GridPrinterDataColumns1},
    {TMainForm::TabPrinter, 3, layout::GridPrinterDataColumns3},
    {TMainForm::TabPrinter, 4, layout::GridPrinterDataColumns4},
    {TMainForm::TabComputer, 0, layout::GridComputerDataColumns0},
    {TMainForm::TabComputer, 1, layout::GridComputerDataColumns1},
    {TMainForm::TabComputer, 3, layout::GridComputerDataColumns3},
    {TMainForm::TabComputer, 4, layout::GridComputerDataColumns4},
    {TMainForm::TabSection, 0, layout::GridSectionDataColumns0},
    {TMainForm::TabSection, 1, layout::GridSectionDataColumns1},
    {TMainForm::TabSection, 2, layout::GridSectionDataColumns2},
    {TMainForm::TabSection, 3, layout::GridSectionDataColumns3},
};

// The grids with kept widths, by the names of their values.
const std::pair<TMainForm::Tab, const char*> kKeptGrids[] = {
    {TMainForm::TabRecive, "GridReciveData"},   {TMainForm::TabUser, "GridUserData"},
    {TMainForm::TabPrinter, "GridPrinterData"}, {TMainForm::TabComputer, "GridComputerData"},
    {TMainForm::TabSection, "GridSectionData"},
};

// A column of those grids without a value above: one shown with the paper saved.
struct SavingsColumn {
    TMainForm::Tab tab;
    int column;
    QString name; // "<grid>SavingsColumns<column>"
};

// Walks the model columns of each grid in kKeptGrids and lists those without a row in
// kKeptColumns. If the model of TabRecive has a column 4, the result holds it as
// "GridReciveDataSavingsColumns4". The list follows the columns the models have at the moment of
// the call, so they must be set up before widths are restored or saved.
QList<SavingsColumn> savingsColumns(const std::function<UsageGrid*(TMainForm::Tab)>& gridOf)
{
    QList<SavingsColumn> out;
    for (const auto& [tab, grid] : kKeptGrids) {
        for (int c = 0; c < gridOf(tab)->model().columnCount(); ++c) {
            // Tab and number must both match: column 4 has a row for TabUser but none for
            // TabRecive.
            const bool kept =
                std::any_of(std::begin(kKeptColumns), std::end(kKeptColumns),
                            [&](const KeptColumn& k) { return k.tab == tab && k.column == c; });
            if (!kept) {
                out.append(
                    {tab, c, QStringLiteral("%1SavingsColumns%2").arg(QLatin1String(grid)).arg(c)});
            }
        }
    }
    return out;
}

// The fiscal-year up-downs with their kept values.
struct FiscalControl {
    TMainForm::Tab tab;
    int (FiscalTab::*get)() const;
    void (FiscalTab::*set)(int);
    settings::IntSetting value;
    int fallback; // kThisFiscalYear: the fiscal year holding today
};

// Zero can mark the year rows because the month rows carry 4, a real month.
constexpr int kThisFiscalYear = 0;

const FiscalControl kFiscalControls[] = {
    {TMainForm::TabSectionCalc, &FiscalTab::year, &FiscalTab::setYear, layout::SectionYear,
     kThisFiscalYear},
    {TMainForm::TabSectionCalc, &FiscalTab::startMonth, &FiscalTab::setStartMonth,
     layout::SectionMonth, 4},
    {TMainForm::TabPrintCalc, &FiscalTab::year, &FiscalTab::setYear, layout::PrinterYear,
     kThisFiscalYear},
    {TMainForm::TabPrintCalc, &FiscalTab::startMonth, &FiscalTab::setStartMonth,
     layout::PrinterMonth, 4},
};

} // namespace

UsageGrid* TMainForm::keptGrid(Tab tab) const
{
    return &this->tab(tab)->gridPanel()->grid();
}

void TMainForm::FormCreate()
{
    PeriodBar& bar = *m_periodBar;
    const auto read = [this](const settings::IntSetting& value) {
        return m_registry.readKey(HKEY_LOCAL_MACHINE, kLayoutKey, value);
    };
    const int height = read(layout::WindowHeight);
    const int width = read(layout::WindowWidth);
    if (height != 0 && width != 0) {
        move(read(layout::WindowLeft), read(layout::WindowTop));
        resize(width, height);
        bar.setPeriod(read(layout::ToYear), read(layout::ToMonth), read(layout::KikanIndex),
                      {read(layout::RangeFromYear), read(layout::RangeFromMonth)});
        for (const FiscalControl& f : kFiscalControls) {
            (fiscalTab(f.tab).*f.set)(read(f.value));
        }
        for (const KeptColumn& kept : kKeptColumns) {
            keptGrid(kept.tab)->setKeptWidth(kept.column, read(kept.value));
        }
        for (const SavingsColumn& s : savingsColumns([this](Tab tab) { return keptGrid(tab); })) {
            keptGrid(s.tab)->setKeptWidth(s.column, read(settings::IntSetting{s.name}));
        }
    } else {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const int screenWidth = screen ? screen->geometry().width() : 800;
        resize(std::min(800, screenWidth), 540);
        centreOnScreen(this);
        const QDate today = Clock::now().date();
        bar.setPeriod(today.year(), today.month(), 0);
        for (const FiscalControl& f : kFiscalControls) {
            (fiscalTab(f.tab).*f.set)(f.fallback != kThisFiscalYear
                                          ? f.fallback
                                          : fiscalYearOf(today, kDefaultStartMonth));
        }
    }
    bar.showPeriod();
    for (FiscalTab* tab : m_fiscalTabs) {
        tab->udYearClick();
        tab->udMonthClick();
    }
    const int active = read(layout::ActivePage);
    PageControl1->setCurrentIndex(active >= 0 && active < TabCount ? active : 0);
}

void TMainForm::saveWindowState()
{
    const auto write = [this](const settings::IntSetting& value, int number) {
        m_registry.writeKey(HKEY_LOCAL_MACHINE, kLayoutKey, value, number);
    };
    write(layout::WindowTop, y());
    write(layout::WindowLeft, x());
    write(layout::WindowHeight, height());
    write(layout::WindowWidth, width());
    write(layout::ActivePage, PageControl1->currentIndex());
    write(layout::ToYear, m_periodBar->toYear());
    write(layout::ToMonth, m_periodBar->toMonth());
    // A typed text counts as all data: kept as the item that says so.
    const int kikan = m_periodBar->kikanIndex();
    write(layout::KikanIndex, kikan >= 0 ? kikan : kKikanAll);
    write(layout::RangeFromYear, m_periodBar->rangeStart().year);
    write(layout::RangeFromMonth, m_periodBar->rangeStart().month);
    for (const FiscalControl& f : kFiscalControls) {
        write(f.value, (fiscalTab(f.tab).*f.get)());
    }
    for (const KeptColumn& kept : kKeptColumns) {
        write(kept.value, keptGrid(kept.tab)->keptWidth(kept.column));
    }
    for (const SavingsColumn& s : savingsColumns([this](Tab tab) { return keptGrid(tab); })) {
        write(settings::IntSetting{s.name}, keptGrid(s.tab)->keptWidth(s.column));
    }
    write(layout::ShowSavings, m_showSavings ? 1 : 0);
}

} // namespace qmk::console
