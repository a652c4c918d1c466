#pragma once
// The console's main window: the period toolbar, the eight tabs of print data and aggregations,
// the main menu and the status line. Every database access of the window runs under the console
// lock, with the collection server holding off its writes meanwhile.

#include "console/core/ConsoleSession.h"
#include "console/core/Period.h"
#include "console/core/UsageViews.h"
#include "console/gui/FiscalChart.h"
#include "console/gui/FiscalGrid.h"
#include "console/gui/UpDown.h"
#include "console/gui/UsageGrid.h"
#include "console/gui/WidgetFeedback.h"
#include "console/report/TqrForm.h"
#include "shared/TdmRegistryCtl.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPrinter>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <functional>
#include <memory>
#include <optional>

namespace qmk::console {

class TfrmDelete;
class TfrmPrinterSet;
class TAboutBox;
class TdlgSection;
class TdlgSectionMember;

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    // Builds the window and reads its state (FormCreate); the tab shown first loads when the
    // window is first shown.
    explicit TMainForm(QWidget* parent = nullptr);
    // Writes the window state.
    ~TMainForm() override;

    // The tabs, in index order.
    enum Tab {
        TabRecive,
        TabUser,
        TabPrinter,
        TabComputer,
        TabSection,
        TabPrintSection,
        TabSectionCalc,
        TabPrintCalc,
        TabCount
    };

    // The period toolbar.
    void SetPeriodStart();
    void GetPeriodDates();
    void cmbKikanChange();
    void udYearClick();
    void udMonthClick();
    // Shows a hint in the status line.
    void ShowHint(const QString& hint);
    // Whether a change of tab is allowed now.
    bool PageControl1Changing() const { return allowTabChange; }

    // The usage views' handlers.
    void tabReciveShow();
    void tabUserShow();
    void tabPrinterShow();
    void tabComputerShow();
    void tabReciveHide();
    void tabUserHide();
    void tabPrinterHide();
    void tabComputerHide();
    void tabSectionShow();
    void tabPrintSectionShow();
    void tabSectionCalcShow();
    void tabPrintCalcShow();
    void btnCalcClick();
    void btnPrinterCalcClick();
    void Button2Click();
    void btnPrinterSectionCalcClick();
    void udSecYearClick();
    void udSecMonthClick();
    void udPrnYearClick();
    void udPrnMonthClick();

    // The menu's handlers.
    void FilePrint();
    void FilePreviewItemClick();
    void FilePrintSetup();
    void FileExit();
    void MainteSection();
    void MenteSectionMember();
    void MaintePrinterNameClick();
    void MainteDeleteClick();
    void HelpContents();
    void HelpHowToUse();
    void HelpAbout();

    // The report of the aggregation tab shown, as its controls read now.
    ReportContent reportContent() const;
    // The printer the report prints on, keeping the choices of the printer setup.
    QPrinter& reportPrinter();
    // Tests: runs the report's dialogs (print, preview, printer setup, export file) in place of
    // their exec(), returning the dialog's result.
    std::function<int(QDialog*)> execReportDialog;

    // Controls.
    QMenuBar* MainMenu;
    QMenu* FileMenu;
    QAction* FilePrintItem;
    QAction* FilePreviewItem;
    QAction* FilePrintSetupItem;
    QAction* FileExitItem;
    QMenu* MainteMenu;
    QAction* MainteSectionItem;
    QAction* MainteSectionMemberItem;
    QAction* MaintePrinterName;
    QAction* MainteDelete;
    QMenu* HelpMenu;
    QAction* HelpContentsItem;
    QAction* HelpHowToUseItem;
    QAction* HelpAboutItem;
    QStatusBar* StatusLine;

    QToolBar* ToolBar1;
    QWidget* pnlDay;
    QComboBox* cmbKikan;
    QLabel* Label1;
    QLabel* lblFromYear;
    QLabel* lblFromMonth;
    QLabel* lblToYear;
    UpDown* udYear;
    QLabel* lblToMonth;
    UpDown* udMonth;
    QLabel* Label4;
    QLineEdit* Edit1;
    UpDown* UpDown1;
    QLabel* Label5;
    QPushButton* Button2;

    QTabWidget* PageControl1;
    QWidget* tabRecive;
    QWidget* tabUser;
    QWidget* tabPrinter;
    QWidget* tabComputer;
    QWidget* tabSection;
    QWidget* tabPrintSection;
    QWidget* tabSectionCalc;
    QWidget* tabPrintCalc;
    UsageGrid* dbgReciveData;
    UsageGrid* dbgUserData;
    UsageGrid* dbgPrinterData;
    UsageGrid* dbgComputerData;
    UsageGrid* dbgSection;
    UsageGrid* dbgPrinterSection;
    QWidget* Panel1;
    QLabel* StaticText5;
    QComboBox* cbxPrinterName; // each item's PrinterID is its item data
    QPushButton* btnPrinterSectionCalc;
    // The two aggregation tabs; each combo item's SectionID or PrinterID is its item data.
    QWidget* Panel2;
    QLabel* StaticText1;
    QComboBox* ComboBox1;
    QLabel* stSecYear;
    UpDown* udSecYear;
    QLabel* StaticText3;
    QLabel* StaticText4;
    QLabel* stSecMonth;
    UpDown* udSecMonth;
    QPushButton* btnCalc;
    FiscalGrid* sgSectionCalc;
    QLabel* lblSectionChange; // the year's change, under the grid
    FiscalChart* chSectionCalc;
    QWidget* Panel3;
    QLabel* StaticText2;
    QComboBox* ComboBox2;
    QLabel* stPrnYear;
    UpDown* udPrnYear;
    QLabel* StaticText6;
    QLabel* StaticText7;
    QLabel* stPrnMonth;
    UpDown* udPrnMonth;
    QPushButton* btnPrinterCalc;
    FiscalGrid* sgPrinterCalc;
    QLabel* lblPrinterChange;
    FiscalChart* chPrinterCalc;

    // The maintenance dialogs and the about box, made with the window and kept while it lives.
    TfrmDelete* frmDelete;
    TfrmPrinterSet* frmPrinterSet;
    TAboutBox* AboutBox;

    // The start of the period ("tags" of the two start labels); month 0: all data.
    int lblFromYearTag = 0;
    int lblFromMonthTag = 0;
    QDateTime periodStart;
    QDateTime periodEnd;
    bool allowTabChange = false;

    // Where the help pages are; beside the program unless set.
    QString helpFolder;
    // Tests: runs inside every tab, reload and calculation handler, while it holds its frame.
    std::function<void()> whileHandlerRuns;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    friend class HandlerFrame;
    enum class Toolbar { Plain, Section, PrinterSection, Calc };

    void buildMenu();
    void buildToolbar();
    void buildPages();
    void FormCreate();
    void createMainteDialogs();
    void saveWindowState();
    void arrangeToolbar(Toolbar arrangement);
    void setPrintItems(bool enabled);
    void runTabHandler(int index, bool show);
    void showPlainView(UsageGrid* grid, UsageView view);
    struct CalcTab;
    CalcTab calcTab(bool bySection);
    void showCalcTab(bool bySection);
    void calculate(bool bySection);
    void loadView(const QSqlDatabase& db, UsageGrid* grid, UsageView view, int printerId = 0);
    void loadNextJobs();
    int displayLevel() const;
    int kikanIndex() const;
    void openHelp(const QString& page);
    int runReportDialog(QDialog* dialog);
    void addExportActions(QDialog* preview);

    TdmRegistryCtl m_registry;
    WidgetFeedback m_feedback{this};
    ConsoleSession m_session{m_feedback};
    // The job list's period and the key of its last row shown, for its next page.
    Period m_jobPeriod;
    std::optional<JobKey> m_jobKey;
    int m_shownTab = -1;
    std::unique_ptr<QPrinter> m_reportPrinter;
    // The maintenance dialogs, made at their first opening and reused.
    TdlgSection* dlgSection = nullptr;
    TdlgSectionMember* dlgSectionMember = nullptr;
};

} // namespace qmk::console
