// The main window's handlers: the usage views under the console lock, the menu and the help.

#include "console/core/SectionRollup.h"
#include "console/gui/TMainForm.h"
#include "console/gui/TMainFormFrames.h"
#include "shared/Settings.h"
#include "shared/gui/MessageBox.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QScopeGuard>
#include <QUrl>

namespace qmk::console {

namespace {

const QString& caption()
{
    static const QString text = QStringLiteral("qmkConsole");
    return text;
}

// The rows of the job list read under one lock: a screenful and some.
constexpr int kJobPageRows = 256;

} // namespace

int TMainForm::displayLevel() const
{
    bool ok = false;
    const int level = Edit1->text().trimmed().toInt(&ok);
    return ok ? level : 1;
}

void TMainForm::arrangeToolbar(Toolbar arrangement)
{
    // A tool bar lays its widgets out by their actions: hiding the widget alone leaves it shown.
    const bool dayShown = arrangement != Toolbar::Calc;
    for (QAction* action : ToolBar1->actions()) {
        if (ToolBar1->widgetForAction(action) == pnlDay) {
            action->setVisible(dayShown);
        }
    }
    pnlDay->setVisible(dayShown);
    const bool levelGroup =
        arrangement == Toolbar::Section || arrangement == Toolbar::PrinterSection;
    for (QWidget* w : std::initializer_list<QWidget*>{Label4, Edit1, UpDown1, Label5}) {
        w->setVisible(levelGroup);
    }
    if (arrangement == Toolbar::Section) {
        Edit1->setFixedHeight(18);
        UpDown1->setFixedHeight(18);
        Button2->move(645, Button2->y());
        Button2->setText(QStringLiteral("読込み"));
    } else if (arrangement == Toolbar::Plain) {
        Button2->move(392, Button2->y());
        Button2->setText(QStringLiteral("再読込み"));
    }
}

void TMainForm::runTabHandler(int index, bool show)
{
    using Handler = void (TMainForm::*)();
    static const Handler shows[TabCount] = {
        &TMainForm::tabReciveShow,      &TMainForm::tabUserShow,
        &TMainForm::tabPrinterShow,     &TMainForm::tabComputerShow,
        &TMainForm::tabSectionShow,     &TMainForm::tabPrintSectionShow,
        &TMainForm::tabSectionCalcShow, &TMainForm::tabPrintCalcShow,
    };
    static const Handler hides[TabCount] = {
        &TMainForm::tabReciveHide,
        &TMainForm::tabUserHide,
        &TMainForm::tabPrinterHide,
        &TMainForm::tabComputerHide,
    };
    if (index < 0 || index >= TabCount) {
        return;
    }
    if (const Handler handler = show ? shows[index] : hides[index]) {
        (this->*handler)();
    }
}

void TMainForm::loadView(const QSqlDatabase& db, UsageGrid* grid, UsageView view, int printerId)
{
    GetPeriodDates();
    const Period period{periodStart, periodEnd};
    if (view != UsageView::Jobs) {
        grid->model().setRows(readUsageView(db, view, period, printerId));
        return;
    }
    // The first page now; the next ones when the grid scrolls to its end (loadNextJobs).
    JobPage page = readJobPage(db, period, std::nullopt, kJobPageRows);
    m_jobPeriod = period;
    m_jobKey = page.last;
    grid->model().setRows(std::move(page.rows), page.more);
}

void TMainForm::loadNextJobs()
{
    m_session.run(this, [this](const QSqlDatabase& db) {
        JobPage page = readJobPage(db, m_jobPeriod, m_jobKey, kJobPageRows);
        if (page.last) {
            m_jobKey = page.last;
        }
        dbgReciveData->model().appendRows(std::move(page.rows), page.more);
    });
}

void TMainForm::showPlainView(UsageGrid* grid, UsageView view)
{
    HandlerFrame frame(*this);
    Button2->setEnabled(false);
    const auto tail = qScopeGuard([this] {
        setPrintItems(false);
        Button2->setEnabled(true);
        Button2->show();
    });
    m_session.run(this, [&](const QSqlDatabase& db) {
        arrangeToolbar(Toolbar::Plain);
        grid->model().clear();
        loadView(db, grid, view);
    });
}

void TMainForm::tabReciveShow()
{
    showPlainView(dbgReciveData, UsageView::Jobs);
}

void TMainForm::tabUserShow()
{
    showPlainView(dbgUserData, UsageView::Users);
}

void TMainForm::tabPrinterShow()
{
    showPlainView(dbgPrinterData, UsageView::Printers);
}

void TMainForm::tabComputerShow()
{
    showPlainView(dbgComputerData, UsageView::Computers);
}

void TMainForm::tabReciveHide()
{
    dbgReciveData->model().clear();
}

void TMainForm::tabUserHide()
{
    dbgUserData->model().clear();
}

void TMainForm::tabPrinterHide()
{
    dbgPrinterData->model().clear();
}

void TMainForm::tabComputerHide()
{
    dbgComputerData->model().clear();
}

void TMainForm::tabSectionShow()
{
    HandlerFrame frame(*this);
    Button2->setEnabled(false);
    arrangeToolbar(Toolbar::Section);
    setPrintItems(false);
    Button2->setEnabled(true);
    Button2->show();
}

void TMainForm::Button2Click()
{
    HandlerFrame frame(*this);
    Button2->setEnabled(false);
    const auto tail = qScopeGuard([this] { Button2->setEnabled(true); });
    m_session.run(this, [&](const QSqlDatabase& db) {
        static const std::pair<UsageGrid * TMainForm::*, UsageView> plain[] = {
            {&TMainForm::dbgReciveData, UsageView::Jobs},
            {&TMainForm::dbgUserData, UsageView::Users},
            {&TMainForm::dbgPrinterData, UsageView::Printers},
            {&TMainForm::dbgComputerData, UsageView::Computers},
        };
        const int tab = PageControl1->currentIndex();
        if (tab >= TabRecive && tab <= TabComputer) {
            UsageGrid* grid = this->*plain[tab].first;
            grid->model().clear();
            loadView(db, grid, plain[tab].second);
        } else if (tab == TabSection) {
            dbgSection->model().clear();
            AssignTargetLevel(db, displayLevel());
            loadView(db, dbgSection, UsageView::Sections);
        }
    });
}

void TMainForm::tabPrintSectionShow()
{
    HandlerFrame frame(*this);
    Button2->setEnabled(false);
    arrangeToolbar(Toolbar::PrinterSection);
    Button2->hide();
    GetPeriodDates();
    const auto tail = qScopeGuard([this] {
        setPrintItems(false);
        Button2->setEnabled(true);
    });
    m_session.run(this, [&](const QSqlDatabase& db) {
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

void TMainForm::btnPrinterSectionCalcClick()
{
    if (cbxPrinterName->currentIndex() < 0) {
        return;
    }
    HandlerFrame frame(*this);
    m_session.run(this, [&](const QSqlDatabase& db) {
        const int printerId = cbxPrinterName->currentData().toInt();
        dbgPrinterSection->model().clear();
        AssignTargetLevel(db, displayLevel());
        loadView(db, dbgPrinterSection, UsageView::PrinterSections, printerId);
    });
}

void TMainForm::FileExit()
{
    close();
}

void TMainForm::HelpContents()
{
    openHelp(QStringLiteral("index.html"));
}

void TMainForm::HelpHowToUse()
{
    openHelp(QStringLiteral("howto.html"));
}

void TMainForm::openHelp(const QString& page)
{
    const QFileInfo file(helpFolder + u'/' + page);
    if (!file.isFile()) {
        MessageBox::warning(
            this, caption(),
            QStringLiteral("ヘルプファイルが見つかりません。\n%1").arg(file.absoluteFilePath()));
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(file.absoluteFilePath()));
}

} // namespace qmk::console
