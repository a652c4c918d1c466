#include "console/gui/FiscalTab.h"

#include "console/core/ConsoleSession.h"
#include "shared/TdmRegistryCtl.h"
#include "shared/cost/CostTables.h"
#include "shared/cost/Money.h"
#include "shared/usage/FiscalTable.h"
#include "shared/usage/PeriodRules.h"
#include "shared/usage/UsageViews.h"

#include <QHBoxLayout>
#include <QIntValidator>
#include <QScopeGuard>
#include <QVBoxLayout>

namespace qmk::console {

namespace {

// The names of one tab's controls, in the order of FiscalTab's members.
struct Names {
    const char* tab;
    const char* panel;
    const char* choiceText;
    const char16_t* choiceCaption;
    const char* combo;
    const char* year;
    const char* yearUpDown;
    const char* yearText;
    const char* monthText;
    const char* month;
    const char* monthUpDown;
    const char* button;
    const char* grid;
    const char* change;
    const char* cost;
    const char* chart;
};

const Names kNames[2] = {
    {"tabPrintCalc", "Panel3", "StaticText2", u"プリンタ", "ComboBox2", "stPrnYear", "udPrnYear",
     "StaticText6", "StaticText7", "stPrnMonth", "udPrnMonth", "btnPrinterCalc", "sgPrinterCalc",
     "lblPrinterChange", "lblPrinterCost", "chPrinterCalc"},
    {"tabSectionCalc", "Panel2", "StaticText1", u" 部  署", "ComboBox1", "stSecYear", "udSecYear",
     "StaticText3", "StaticText4", "stSecMonth", "udSecMonth", "btnCalc", "sgSectionCalc",
     "lblSectionChange", "lblSectionCost", "chSectionCalc"},
};

} // namespace

FiscalTab::FiscalTab(TabHost& host, bool bySection)
    : ConsoleTab(host, kNames[bySection].tab), Panel(named(new QWidget, kNames[bySection].panel)),
      StaticTextChoice(
          label(kNames[bySection].choiceText, QString::fromUtf16(kNames[bySection].choiceCaption))),
      ComboBox(named(new QComboBox, kNames[bySection].combo)),
      stYear(named(new QLineEdit, kNames[bySection].year)),
      udYear(named(new UpDown(kMinYear, kMaxYear), kNames[bySection].yearUpDown)),
      StaticTextYear(label(kNames[bySection].yearText, QStringLiteral("年度"))),
      StaticTextMonth(label(kNames[bySection].monthText, QStringLiteral("開始月"))),
      stMonth(label(kNames[bySection].month)),
      udMonth(named(new UpDown(1, 12), kNames[bySection].monthUpDown)),
      btnCalc(named(new QPushButton(QStringLiteral("集計")), kNames[bySection].button)),
      sgCalc(new FiscalGrid(kNames[bySection].grid)), lblChange(label(kNames[bySection].change)),
      lblCost(label(kNames[bySection].cost)), chCalc(new FiscalChart(kNames[bySection].chart)),
      m_bySection(bySection)
{
    ComboBox->setMinimumWidth(240);
    stYear->setValidator(new QIntValidator(kMinYear, kMaxYear, stYear));
    stYear->setFixedWidth(stYear->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 12);
    stYear->setAlignment(Qt::AlignRight);
    udYear->setAssociate(stYear);
    auto* row = new QHBoxLayout(Panel);
    row->setContentsMargins(4, 3, 4, 3);
    for (QWidget* w :
         std::initializer_list<QWidget*>{StaticTextChoice, ComboBox, stYear, udYear, StaticTextYear,
                                         StaticTextMonth, stMonth, udMonth, btnCalc}) {
        row->addWidget(w);
    }
    row->addStretch();
    Panel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    // Below the panel: the grid with the year's change under it, the chart beside.
    auto* body = new QWidget;
    auto* columns = new QHBoxLayout(body);
    columns->setContentsMargins(4, 4, 4, 4);
    auto* left = new QVBoxLayout;
    left->addWidget(sgCalc);
    left->addWidget(lblChange);
    left->addWidget(lblCost);
    lblCost->hide();
    left->addStretch();
    columns->addLayout(left);
    columns->addWidget(chCalc, 1);
    body->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    stack({Panel, body});

    connect(btnCalc, &QPushButton::clicked, this, &FiscalTab::btnCalcClick);
    connect(udYear, &UpDown::clicked, this, &FiscalTab::udYearClick);
    connect(udMonth, &UpDown::clicked, this, &FiscalTab::udMonthClick);
    connect(stYear, &QLineEdit::editingFinished, this, &FiscalTab::stYearEdited);
}

void FiscalTab::stYearEdited()
{
    // The present position is passed as the fallback, so an unusable text leaves the year where it
    // was.
    udYear->setPosition(fiscalNumber(stYear->text(), udYear->position()));
}

void FiscalTab::udYearClick()
{
    stYear->setText(QString::number(udYear->position()));
}

void FiscalTab::udMonthClick()
{
    stMonth->setText(QString::number(udMonth->position()));
}

void FiscalTab::tabShow()
{
    m_host.arrangeToolbar(TabHost::Toolbar::Calc);
    m_host.setPrintItems(true);
    HandlerFrame frame(m_host);
    // The button stays off while the list is read; the guard below turns it on again however this
    // method is left.
    btnCalc->setEnabled(false);
    // Laid out whether or not the list could be read; the numbers stay.
    const auto tail = qScopeGuard([&] {
        sgCalc->layOut(udMonth->position());
        btnCalc->setEnabled(true);
    });
    run([&](const QSqlDatabase& db) {
        QList<std::pair<int, QString>> choices;
        if (m_bySection) {
            // A list that cannot be read leaves the combo box as it was.
            const auto sections = sectionChoices(db);
            if (!sections) {
                // Leaves just the lambda, before clear() has run; the guard in tabShow still lays
                // out the grid.
                return;
            }
            choices = *sections;
        } else {
            choices = printerChoices(db);
        }
        ComboBox->clear();
        for (const auto& [id, name] : choices) {
            // The id goes in as the item's data, where btnCalcClick finds it with currentData.
            ComboBox->addItem(name, id);
        }
        if (ComboBox->count() > 0) {
            ComboBox->setCurrentIndex(0);
        }
    });
}

void FiscalTab::btnCalcClick()
{
    if (ComboBox->currentIndex() < 0) {
        if (m_bySection) {
            sgCalc->setMonthLabels(udMonth->position());
        }
        return;
    }
    HandlerFrame frame(m_host);
    btnCalc->setEnabled(false);
    const auto tail = qScopeGuard([&] { btnCalc->setEnabled(true); });
    run([&](const QSqlDatabase& db) {
        const int id = ComboBox->currentData().toInt();
        stYearEdited();
        const int year = udYear->position();
        const int start = fiscalNumber(stMonth->text(), kDefaultStartMonth);
        const FiscalTable table = m_bySection ? sectionFiscalTable(db, id, year, start)
                                              : printerFiscalTable(db, id, year, start);
        const FiscalCells cells = fiscalCells(table);
        sgCalc->layOut(start);
        for (int col = 0; col < kFiscalColumns; ++col) {
            for (int row = 0; row < kFiscalRows; ++row) {
                sgCalc->setCellText(col, row, cells[col][row]);
            }
        }
        lblChange->setText(yearChangeText(table));
        // Costs only where a price list is kept.
        const bool priced = !PriceList::read(db).empty();
        if (priced) {
            const FiscalCosts costs = m_bySection ? sectionFiscalCosts(db, id, year, start)
                                                  : printerFiscalCosts(db, id, year, start);
            lblCost->setText(fiscalCostLine(table, costs, readCurrency(TdmRegistryCtl())));
        }
        lblCost->setVisible(priced);
        chCalc->showTable(table);
    });
}

// Runs no query: the figures are the texts that the last calculation left in the grid.
ReportContent FiscalTab::reportContent() const
{
    ReportContent content;
    content.bySection = m_bySection;
    content.year = stYear->text();
    content.choice = ComboBox->currentText();
    // The grids have three columns; the report's further columns stay empty.
    for (int col = 0; col < 3; ++col) {
        for (int row = 0; row < TqrForm::kRows; ++row) {
            // cellText gives "" for a cell the grid lacks, so the form's row count need not match
            // the grid's.
            content.cells[col][row] = sgCalc->cellText(col, row);
        }
    }
    return content;
}

} // namespace qmk::console
