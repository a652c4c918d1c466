#include "console/gui/TMainForm.h"

#include "console/gui/FiscalTab.h"
#include "console/gui/PeriodBar.h"
#include "console/gui/SectionTab.h"
#include "console/gui/UsageTab.h"
#include "shared/gui/GuiSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QStatusTipEvent>
#include <QTabBar>

namespace qmk::console {

namespace {

// The object name gives findChild a fixed key, and the hint becomes the status tip that event()
// passes to ShowHint; an item without a hint carries an empty one.
QAction* menuItem(QMenu* menu, const char* name, const QString& caption, const QString& hint = {})
{
    QAction* action = menu->addAction(caption);
    action->setObjectName(QLatin1String(name));
    action->setStatusTip(hint);
    return action;
}

QList<GridColumn> sumColumns(const QString& nameTitle, int nameWidth)
{
    return {{nameTitle, nameWidth},
            {QStringLiteral("枚数"), 80},
            {QString(), 0},
            {QStringLiteral("用紙枚数"), 0},
            {QStringLiteral("削減率(%)"), 0}};
}

} // namespace

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Quillmark Server Console"));
    setFont(requestedFont(QStringLiteral("MS Sans Serif"), 12));
    // Beside the program in a build tree; under share/quillmark where the package installs it.
    const QDir programs(QCoreApplication::applicationDirPath());
    m_helpFolder = programs.filePath(QStringLiteral("help/qmkConsole"));
    if (!QFileInfo::exists(m_helpFolder)) {
        // The fallback is not checked for existence. cleanPath folds the "..", so a program in
        // /usr/bin gets /usr/share/quillmark/help/qmkConsole.
        m_helpFolder = QDir::cleanPath(
            programs.filePath(QStringLiteral("../share/quillmark/help/qmkConsole")));
    }
    // Keep this order: buildGridItems inserts into FileMenu, adds to StatusLine and connects to
    // the tabs' grids, so both builders must have run.
    buildMenu();
    buildPages();
    FormCreate();
    createMainteDialogs();
    buildGridItems();
}

TMainForm::~TMainForm()
{
    saveWindowState();
    // The session goes before the grids: no page may be asked for while they are taken down.
    m_usageTabs[TabRecive]->letGo();
}

void TMainForm::buildMenu()
{
    MainMenu = named(new QMenuBar, "MainMenu");
    setMenuBar(MainMenu);
    FileMenu = named(MainMenu->addMenu(QStringLiteral("ファイル(&F)")), "FileMenu");
    FilePrintItem = menuItem(FileMenu, "FilePrintItem", QStringLiteral("印刷(&P)..."),
                             QStringLiteral("ファイルを印刷します"));
    FilePreviewItem = menuItem(FileMenu, "FilePreviewItem", QStringLiteral("プレビュー"));
    FilePrintSetupItem =
        menuItem(FileMenu, "FilePrintSetupItem", QStringLiteral("プリンタの設定(&R)..."),
                 QStringLiteral("プリンタの設定を変更します"));
    FileMenu->addSeparator();
    FileExitItem = menuItem(FileMenu, "FileExitItem", QStringLiteral("終了(&X)"),
                            QStringLiteral("このアプリケーションを終了します"));

    MainteMenu = named(MainMenu->addMenu(QStringLiteral("メンテナンス(&M)")), "MainteMenu");
    MainteSectionItem = menuItem(MainteMenu, "MainteSectionItem", QStringLiteral("部署設定..."),
                                 QStringLiteral("部署を登録できます"));
    MainteSectionMemberItem =
        menuItem(MainteMenu, "MainteSectionMemberItem", QStringLiteral("部員登録..."));
    MainteWebSectionHeadsItem =
        menuItem(MainteMenu, "MainteWebSectionHeadsItem", QStringLiteral("Web閲覧の部署責任者..."),
                 QStringLiteral("Web閲覧で部署を見られるユーザーを登録できます"));
    MainteDirSyncItem =
        menuItem(MainteMenu, "MainteDirSyncItem", QStringLiteral("ディレクトリ同期..."),
                 QStringLiteral("利用者と部署をディレクトリ (LDAP、CSV) と同じにします"));
    MainteMenu->addSeparator();
    MaintePrinterName =
        menuItem(MainteMenu, "MaintePrinterName", QStringLiteral("プリンタ名設定..."));
    MainteDelete = menuItem(MainteMenu, "MainteDelete", QStringLiteral("データの削除..."));
    MaintePriceItem = menuItem(
        MainteMenu, "MaintePriceItem", QStringLiteral("料金表..."),
        QStringLiteral("プリンタ、用紙サイズ、カラーごとの価格を適用開始月つきで登録します"));

    HelpMenu = named(MainMenu->addMenu(QStringLiteral("ヘルプ(&H)")), "HelpMenu");
    HelpContentsItem =
        menuItem(HelpMenu, "HelpContentsItem", QStringLiteral("qmkConsoleのヘルプ(&C)"),
                 QStringLiteral("ヘルプを表示します"));
    HelpHowToUseItem = menuItem(HelpMenu, "HelpHowToUseItem", QStringLiteral("ヘルプの使い方(&H)"),
                                QStringLiteral("ヘルプシステムの使い方のヘルプ"));
    HelpMenu->addSeparator();
    HelpAboutItem = menuItem(HelpMenu, "HelpAboutItem", QStringLiteral("バージョン情報(&A)..."),
                             QStringLiteral("プログラムの情報を表示します"));

    const std::pair<QAction*, void (TMainForm::*)()> handlers[] = {
        {FilePrintItem, &TMainForm::FilePrint},
        {FilePreviewItem, &TMainForm::FilePreviewItemClick},
        {FilePrintSetupItem, &TMainForm::FilePrintSetup},
        {FileExitItem, &TMainForm::FileExit},
        {MainteSectionItem, &TMainForm::MainteSection},
        {MainteSectionMemberItem, &TMainForm::MenteSectionMember},
        {MainteWebSectionHeadsItem, &TMainForm::MainteWebSectionHeads},
        {MainteDirSyncItem, &TMainForm::MainteDirSync},
        {MaintePrinterName, &TMainForm::MaintePrinterNameClick},
        {MainteDelete, &TMainForm::MainteDeleteClick},
        {MaintePriceItem, &TMainForm::MaintePrice},
        {HelpContentsItem, &TMainForm::HelpContents},
        {HelpHowToUseItem, &TMainForm::HelpHowToUse},
        {HelpAboutItem, &TMainForm::HelpAbout},
    };
    for (auto [action, handler] : handlers) {
        connect(action, &QAction::triggered, this, handler);
    }
    setPrintItems(false);

    StatusLine = named(new QStatusBar, "StatusLine");
    setStatusBar(StatusLine);
    lblServerState = named(new QLabel, "lblServerState");
    StatusLine->addPermanentWidget(lblServerState);
    m_feedback.setLockListener(
        [this](const std::optional<QString>& refusal) { showServerState(refusal); });
}

void TMainForm::buildPages()
{
    ToolBar1 = named(new QToolBar, "ToolBar1");
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->toggleViewAction()->setVisible(false);
    addToolBar(ToolBar1);
    m_periodBar = new PeriodBar;
    ToolBar1->addWidget(m_periodBar);
    connect(m_periodBar, &PeriodBar::reloadClicked, this, &TMainForm::Button2Click);

    const struct {
        const char* tab;
        const char* grid;
        QList<GridColumn> columns;
        UsageView view;
    } usage[] = {
        {"tabRecive",
         "dbgReciveData",
         {{QStringLiteral("ユーザー名"), 143},
          {QStringLiteral("プリンタ名"), 242},
          {QStringLiteral("コンピュータ名"), 178},
          {QStringLiteral("枚数"), 80},
          {QStringLiteral("面？"), 0},
          {QStringLiteral("用紙枚数"), 0},
          {QStringLiteral("削減率(%)"), 0},
          {QStringLiteral("印刷日時"), 130, true}},
         UsageView::Jobs},
        {"tabUser", "dbgUserData", sumColumns(QStringLiteral("ユーザー名"), 143), UsageView::Users},
        {"tabPrinter", "dbgPrinterData", sumColumns(QStringLiteral("プリンタ名"), 242),
         UsageView::Printers},
        {"tabComputer", "dbgComputerData", sumColumns(QStringLiteral("コンピュータ名"), 178),
         UsageView::Computers},
    };
    for (std::size_t i = 0; i < m_usageTabs.size(); ++i) {
        m_usageTabs[i] = new UsageTab(
            *this, usage[i].tab, new UsageGrid(usage[i].grid, usage[i].columns), usage[i].view);
    }
    m_sectionTabs = {new SectionTab(*this, false), new SectionTab(*this, true)};
    m_fiscalTabs = {new FiscalTab(*this, false), new FiscalTab(*this, true)};

    PageControl1 = named(new QTabWidget, "PageControl1");
    static const char16_t* const captions[TabCount] = {
        u"印刷データ",   u"ユーザー別データ",       u"プリンタ別データ", u"コンピュータ別データ",
        u"部署別データ", u"プリンタ別部署別データ", u"部署別集計",       u"プリンタ別集計"};
    for (int i = 0; i < TabCount; ++i) {
        PageControl1->addTab(tab(i), QString::fromUtf16(captions[i]));
    }
    setCentralWidget(PageControl1);
    PageControl1->tabBar()->installEventFilter(this);
    PageControl1->installEventFilter(this);
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int index) {
        if (m_shownTab >= 0) {
            if (ConsoleTab* hidden = tab(m_shownTab)) {
                hidden->tabHide();
            }
            m_shownTab = index;
            if (ConsoleTab* shown = tab(index)) {
                shown->tabShow();
            }
        }
    });
}

ConsoleTab* TMainForm::tab(int index) const
{
    if (index < 0 || index >= TabCount) {
        return nullptr;
    }
    if (index <= TabComputer) {
        return m_usageTabs[std::size_t(index)];
    }
    if (index <= TabPrintSection) {
        return m_sectionTabs[std::size_t(index - TabSection)];
    }
    return m_fiscalTabs[index == TabSectionCalc];
}

void TMainForm::arrangeToolbar(Toolbar arrangement)
{
    // A tool bar lays its widgets out by their actions: hiding the widget alone leaves it shown.
    const bool dayShown = arrangement != Toolbar::Calc;
    for (QAction* action : ToolBar1->actions()) {
        if (ToolBar1->widgetForAction(action) == m_periodBar) {
            action->setVisible(dayShown);
        }
    }
    m_periodBar->setVisible(dayShown);
    m_periodBar->arrange(arrangement);
}

void TMainForm::handlerStarts()
{
    // The flag falls before the hook runs, so the hook already sees tab changes refused. It is a
    // flag and not a count: the first handlerEnds allows changes again, however many starts came
    // before.
    m_allowTabChange = false;
    if (m_whileHandlerRuns) {
        m_whileHandlerRuns();
    }
}

void TMainForm::handlerEnds()
{
    m_allowTabChange = true;
}

bool TMainForm::event(QEvent* event)
{
    if (event->type() == QEvent::StatusTip) {
        ShowHint(static_cast<QStatusTipEvent*>(event)->tip());
        return true;
    }
    return QMainWindow::event(event);
}

// A change of tab by mouse, wheel or keyboard is refused while a handler runs.
bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
        // Returning true drops the event before the widget sees it. The filter stops user input
        // only; a setCurrentIndex call from code still changes the tab.
        if (!PageControl1Changing()) {
            return true;
        }
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Only the first show gets in here; showing the window again later, for instance after
    // minimizing, must not load the page a second time.
    if (m_shownTab < 0) {
        m_shownTab = PageControl1->currentIndex();
        if (ConsoleTab* shown = tab(m_shownTab)) {
            shown->tabShow();
        }
    }
}

void TMainForm::ShowHint(const QString& hint)
{
    StatusLine->showMessage(hint);
}

void TMainForm::setPrintItems(bool enabled)
{
    for (QAction* item : {FilePrintItem, FilePreviewItem, FilePrintSetupItem}) {
        item->setEnabled(enabled);
    }
}

} // namespace qmk::console
