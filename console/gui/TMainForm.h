#pragma once
// The console's main window: the period toolbar, the eight tabs of print data and aggregations
// (each a widget of its own), the main menu and the status line. Every database access of the
// window runs under the console lock, with the collection server holding off its writes meanwhile.

#include "console/core/ConsoleSession.h"
#include "console/gui/TabHost.h"
#include "console/gui/WidgetFeedback.h"
#include "platform/SystemInfo.h"
#include "shared/TdmRegistryCtl.h"
#include "shared/report/ReportExport.h"
#include "shared/report/TqrForm.h"

#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPrinter>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace qmk {
class ViewExport;
}

namespace qmk::console {

class TfrmDelete;
class TfrmPrinterSet;
class TAboutBox;
class HelpViewer;
class TdlgSection;
class TdlgSectionMember;
class TdlgWebSectionHeads;
class TdlgPriceList;
class TdlgDirSync;
class ConsoleTab;
class FiscalTab;
class PeriodBar;
class SectionTab;
class UsageGrid;
class UsageTab;

class TMainForm : public QMainWindow, private TabHost {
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

    // The period toolbar and the tabs.
    PeriodBar& periodBar() override { return *m_periodBar; }
    // TabRecive to TabComputer.
    UsageTab& usageTab(Tab tab) const { return *m_usageTabs.at(std::size_t(tab)); }
    // TabSection or TabPrintSection.
    SectionTab& sectionTab(Tab tab) const
    {
        return *m_sectionTabs.at(std::size_t(tab - TabSection));
    }
    // TabSectionCalc or TabPrintCalc.
    FiscalTab& fiscalTab(Tab tab) const { return *m_fiscalTabs.at(tab == TabSectionCalc); }

    // Shows a hint in the status line.
    void ShowHint(const QString& hint);
    // After each request for the console lock: when refused, the status line says why and the
    // grids keep their last rows greyed; when granted, both are as usual again.
    void showServerState(const std::optional<QString>& refusal);
    // Whether a change of tab is allowed now.
    bool PageControl1Changing() const { return m_allowTabChange; }
    // The reload button: the tab shown reads its view again.
    void Button2Click();

    // The menu's handlers.
    void FilePrint();
    void FilePreviewItemClick();
    void FilePrintSetup();
    void FileExit();
    void MainteSection();
    void MenteSectionMember();
    void MainteWebSectionHeads();
    void MaintePrice();
    void MainteDirSync();
    void MaintePrinterNameClick();
    void MainteDeleteClick();
    void HelpContents();
    void HelpHowToUse();
    void HelpAbout();

    // The usage grids: the grid of the tab shown (null on the fiscal tabs), and the savings
    // columns of every grid shown or hidden.
    UsageGrid* currentGrid() const;
    void setShowSavings(bool show);
    bool showSavings() const { return m_showSavings; }
    // "エクスポート": asks for a file, then exportView.
    void FileExportClick(ReportFormat format);
    // Writes the view of the tab shown as its grid shows it (columns, sort, filter) with its
    // totals last: the sums from the rows held, the job list read again page by page, each page
    // under a lock of its own, with a progress dialog that can cancel. Whether the file was
    // written; what failed is shown.
    bool exportView(ReportFormat format, const QString& path);

    // The report of the aggregation tab shown, as its controls read now.
    ReportContent reportContent() const;
    // The printer the report prints on, keeping the choices of the printer setup.
    QPrinter& reportPrinter();
    // Tests: runs the report's dialogs (print, preview, printer setup, export file) in place of
    // their exec(), returning the dialog's result.
    void setReportDialogRunner(std::function<int(QDialog*)> runner);
    // Where the help pages are; beside the program unless set.
    const QString& helpFolder() const { return m_helpFolder; }
    void setHelpFolder(const QString& folder) { m_helpFolder = folder; }
    // Whether help goes to the desktop's browser first; not for root, whom every browser refuses
    // (the built-in viewer shows it then).
    bool helpInBrowser() const { return m_helpInBrowser; }
    void setHelpInBrowser(bool browser) { m_helpInBrowser = browser; }
    // The built-in help window, once a page was shown without a browser.
    HelpViewer* helpViewer() const { return m_helpViewer; }
    // The maintenance dialogs and the about box, made with the window and kept while it lives.
    TfrmDelete* deleteForm() const { return frmDelete; }
    TfrmPrinterSet* printerSetForm() const { return frmPrinterSet; }
    TAboutBox* aboutBox() const { return AboutBox; }
    // Tests: runs inside every tab, reload and calculation handler, while it holds its frame.
    void setWhileHandlerRuns(std::function<void()> hook) { m_whileHandlerRuns = std::move(hook); }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // TabHost
    ConsoleSession& session() override { return m_session; }
    void arrangeToolbar(Toolbar arrangement) override;
    void setPrintItems(bool enabled) override;
    void handlerStarts() override;
    void handlerEnds() override;

    void buildMenu();
    void buildPages();
    void FormCreate();
    void createMainteDialogs();
    void saveWindowState();
    ConsoleTab* tab(int index) const;
    UsageGrid* keptGrid(Tab tab) const;
    void openHelp(const QString& page);
    int runReportDialog(QDialog* dialog);
    void addExportActions(QDialog* preview);
    void buildGridItems();
    void updateGridItems();
    bool exportJobs(ViewExport& out, const QList<int>& columns, QString* error);

    QMenuBar* MainMenu;
    QMenu* FileMenu;
    QAction* FilePrintItem;
    QAction* FilePreviewItem;
    QAction* FilePrintSetupItem;
    QAction* FileExitItem;
    QMenu* FileExportMenu;
    QAction* FileExportCsvItem;
    QAction* FileExportPdfItem;
    QLabel* lblRowCount;
    QMenu* MainteMenu;
    QAction* MainteSectionItem;
    QAction* MainteSectionMemberItem;
    QAction* MainteWebSectionHeadsItem;
    QAction* MainteDirSyncItem;
    QAction* MaintePrinterName;
    QAction* MaintePriceItem;
    QAction* MainteDelete;
    QMenu* HelpMenu;
    QAction* HelpContentsItem;
    QAction* HelpHowToUseItem;
    QAction* HelpAboutItem;
    QStatusBar* StatusLine;
    QLabel* lblServerState;
    QToolBar* ToolBar1;
    QTabWidget* PageControl1;
    PeriodBar* m_periodBar;
    std::array<UsageTab*, 4> m_usageTabs{};
    std::array<SectionTab*, 2> m_sectionTabs{};
    std::array<FiscalTab*, 2> m_fiscalTabs{}; // the printers', the sections'

    TfrmDelete* frmDelete;
    TfrmPrinterSet* frmPrinterSet;
    TAboutBox* AboutBox;
    // Made at their first opening and reused.
    TdlgSection* dlgSection = nullptr;
    TdlgSectionMember* dlgSectionMember = nullptr;
    TdlgWebSectionHeads* dlgWebSectionHeads = nullptr;
    TdlgPriceList* dlgPriceList = nullptr;
    TdlgDirSync* dlgDirSync = nullptr;

    bool m_allowTabChange = false;
    std::function<void()> m_whileHandlerRuns;
    std::function<int(QDialog*)> m_execReportDialog;
    QString m_helpFolder;
    bool m_helpInBrowser = !sys::runsAsRoot();
    HelpViewer* m_helpViewer = nullptr;
    TdmRegistryCtl m_registry;
    WidgetFeedback m_feedback{this};
    ConsoleSession m_session{m_feedback};
    int m_shownTab = -1;
    std::unique_ptr<QPrinter> m_reportPrinter;
    bool m_showSavings = false;
};

} // namespace qmk::console
