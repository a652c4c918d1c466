// The main window's state between runs and its period controls.

#include "console/core/PeriodRules.h"
#include "console/gui/TMainForm.h"
#include "shared/Clock.h"
#include "shared/Settings.h"
#include "shared/gui/GuiSupport.h"

#include <QGuiApplication>
#include <QScreen>

namespace qmk::console {

namespace {

namespace layout = settings::layout;

// The grid columns whose widths are kept.
struct KeptColumn {
    UsageGrid* TMainForm::*grid;
    int column;
    settings::IntSetting value;
};

const KeptColumn kKeptColumns[] = {
    {&TMainForm::dbgReciveData, 0, layout::GridReciveDataColumns0},
    {&TMainForm::dbgReciveData, 1, layout::GridReciveDataColumns1},
    {&TMainForm::dbgReciveData, 2, layout::GridReciveDataColumns2},
    {&TMainForm::dbgReciveData, 3, layout::GridReciveDataColumns3},
    {&TMainForm::dbgReciveData, 5, layout::GridReciveDataColumns5},
    {&TMainForm::dbgReciveData, 6, layout::GridReciveDataColumns6},
    {&TMainForm::dbgReciveData, 7, layout::GridReciveDataColumns7},
    {&TMainForm::dbgUserData, 0, layout::GridUserDataColumns0},
    {&TMainForm::dbgUserData, 1, layout::GridUserDataColumns1},
    {&TMainForm::dbgUserData, 3, layout::GridUserDataColumns3},
    {&TMainForm::dbgUserData, 4, layout::GridUserDataColumns4},
    {&TMainForm::dbgPrinterData, 0, layout::GridPrinterDataColumns0},
    {&TMainForm::dbgPrinterData, 1, layout::GridPrinterDataColumns1},
    {&TMainForm::dbgPrinterData, 3, layout::GridPrinterDataColumns3},
    {&TMainForm::dbgPrinterData, 4, layout::GridPrinterDataColumns4},
    {&TMainForm::dbgComputerData, 0, layout::GridComputerDataColumns0},
    {&TMainForm::dbgComputerData, 1, layout::GridComputerDataColumns1},
    {&TMainForm::dbgComputerData, 3, layout::GridComputerDataColumns3},
    {&TMainForm::dbgComputerData, 4, layout::GridComputerDataColumns4},
    {&TMainForm::dbgSection, 0, layout::GridSectionDataColumns0},
    {&TMainForm::dbgSection, 1, layout::GridSectionDataColumns1},
    {&TMainForm::dbgSection, 2, layout::GridSectionDataColumns2},
    {&TMainForm::dbgSection, 3, layout::GridSectionDataColumns3},
};

// The fiscal-year up-downs with their kept values and the static texts showing them.
struct FiscalControl {
    UpDown* TMainForm::*upDown;
    QLabel* TMainForm::*text;
    settings::IntSetting value;
    int fallback;
};

const FiscalControl kFiscalControls[] = {
    {&TMainForm::udSecYear, &TMainForm::stSecYear, layout::SectionYear, 2004},
    {&TMainForm::udSecMonth, &TMainForm::stSecMonth, layout::SectionMonth, 4},
    {&TMainForm::udPrnYear, &TMainForm::stPrnYear, layout::PrinterYear, 2004},
    {&TMainForm::udPrnMonth, &TMainForm::stPrnMonth, layout::PrinterMonth, 4},
};

} // namespace

void TMainForm::FormCreate()
{
    const auto read = [this](const settings::IntSetting& value) {
        return m_registry.readKey(HKEY_LOCAL_MACHINE, kLayoutKey, value);
    };
    const int height = read(layout::WindowHeight);
    const int width = read(layout::WindowWidth);
    if (height != 0 && width != 0) {
        move(read(layout::WindowLeft), read(layout::WindowTop));
        resize(width, height);
        udYear->setPosition(read(layout::ToYear));
        udMonth->setPosition(read(layout::ToMonth));
        cmbKikan->setCurrentIndex(read(layout::KikanIndex));
        for (const FiscalControl& f : kFiscalControls) {
            (this->*f.upDown)->setPosition(read(f.value));
        }
        for (const KeptColumn& kept : kKeptColumns) {
            (this->*kept.grid)->setKeptWidth(kept.column, read(kept.value));
        }
    } else {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const int screenWidth = screen ? screen->geometry().width() : 800;
        resize(std::min(800, screenWidth), 540);
        centreOnScreen(this);
        const QDate today = Clock::now().date();
        udYear->setPosition(today.year());
        udMonth->setPosition(today.month());
        cmbKikan->setCurrentIndex(0);
        for (const FiscalControl& f : kFiscalControls) {
            (this->*f.upDown)->setPosition(f.fallback);
        }
    }
    lblToYear->setText(yearLabel(udYear->position()));
    lblToMonth->setText(toMonthLabel(udMonth->position()));
    SetPeriodStart();
    for (const FiscalControl& f : kFiscalControls) {
        (this->*f.text)->setText(QString::number((this->*f.upDown)->position()));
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
    write(layout::ToYear, udYear->position());
    write(layout::ToMonth, udMonth->position());
    // A typed text counts as all data: kept as the item that says so.
    write(layout::KikanIndex, kikanIndex() >= 0 ? kikanIndex() : kKikanItems - 1);
    for (const FiscalControl& f : kFiscalControls) {
        write(f.value, (this->*f.upDown)->position());
    }
    for (const KeptColumn& kept : kKeptColumns) {
        write(kept.value, (this->*kept.grid)->keptWidth(kept.column));
    }
}

int TMainForm::kikanIndex() const
{
    // A text typed into the box that names no item counts as no selection.
    const int index = cmbKikan->currentIndex();
    return index >= 0 && cmbKikan->itemText(index) == cmbKikan->currentText() ? index : -1;
}

void TMainForm::SetPeriodStart()
{
    const PeriodStart start =
        console::SetPeriodStart(udYear->position(), udMonth->position(), kikanIndex());
    lblFromYearTag = start.year;
    lblFromMonthTag = start.month;
    lblFromYear->setText(fromYearLabel(start));
    lblFromMonth->setText(fromMonthLabel(start));
}

void TMainForm::GetPeriodDates()
{
    const Period period = console::GetPeriodDates(
        {lblFromYearTag, lblFromMonthTag}, udYear->position(), udMonth->position(), Clock::now());
    periodStart = period.start;
    periodEnd = period.end;
}

void TMainForm::cmbKikanChange()
{
    SetPeriodStart();
}

void TMainForm::udYearClick()
{
    lblToYear->setText(yearLabel(udYear->position()));
    lblToMonth->setText(toMonthLabel(udMonth->position()));
    SetPeriodStart();
}

void TMainForm::udMonthClick()
{
    const EndMonth end = wrapEndMonth(udYear->position(), udMonth->position());
    udYear->setPosition(end.year);
    udMonth->setPosition(end.month);
    udYearClick();
}

void TMainForm::udSecYearClick()
{
    stSecYear->setText(QString::number(udSecYear->position()));
}

void TMainForm::udSecMonthClick()
{
    stSecMonth->setText(QString::number(udSecMonth->position()));
}

void TMainForm::udPrnYearClick()
{
    stPrnYear->setText(QString::number(udPrnYear->position()));
}

void TMainForm::udPrnMonthClick()
{
    stPrnMonth->setText(QString::number(udPrnMonth->position()));
}

} // namespace qmk::console
