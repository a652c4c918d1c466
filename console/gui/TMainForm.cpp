#include "console/gui/TMainForm.h"

#include "console/core/PeriodRules.h"
#include "shared/gui/GuiSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QStatusTipEvent>
#include <QTabBar>
#include <QVBoxLayout>

namespace qmk::console {

namespace {

template <typename W> W* named(W* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QLabel* label(const char* name, const QString& text = {})
{
    return named(new QLabel(text), name);
}

QAction* menuItem(QMenu* menu, const char* name, const QString& caption, const QString& hint = {})
{
    QAction* action = menu->addAction(caption);
    action->setObjectName(QLatin1String(name));
    action->setStatusTip(hint);
    return action;
}

// A tab page whose widgets stack from the top, the last one taking the rest when it expands.
QWidget* page(const char* name, std::initializer_list<QWidget*> widgets)
{
    auto* tab = named(new QWidget, name);
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QWidget* w : widgets) {
        layout->addWidget(w);
    }
    const bool lastExpands =
        widgets.size() > 0 &&
        ((*(widgets.end() - 1))->sizePolicy().verticalPolicy() & QSizePolicy::ExpandFlag);
    if (!lastExpands) {
        layout->addStretch();
    }
    return tab;
}

// A row of widgets at the top of a tab page.
QWidget* panel(const char* name, std::initializer_list<QWidget*> widgets)
{
    auto* p = named(new QWidget, name);
    auto* layout = new QHBoxLayout(p);
    layout->setContentsMargins(4, 3, 4, 3);
    for (QWidget* w : widgets) {
        layout->addWidget(w);
    }
    layout->addStretch();
    return p;
}

// Below an aggregation tab's panel: the grid with the year's change under it, the chart beside.
QWidget* calcBody(FiscalGrid* grid, QLabel* change, FiscalChart* chart)
{
    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(4, 4, 4, 4);
    auto* left = new QVBoxLayout;
    left->addWidget(grid);
    left->addWidget(change);
    left->addStretch();
    row->addLayout(left);
    row->addWidget(chart, 1);
    body->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    return body;
}

std::vector<GridColumn> sumColumns(const QString& nameTitle, int nameWidth)
{
    return {{nameTitle, nameWidth},
            {QStringLiteral("枚数"), 80},
            {QString(), 0},
            {QStringLiteral("用紙枚数"), 0},
            {QStringLiteral("削減率(%)"), 0}};
}

std::vector<GridColumn> sectionColumns(const QString& rateTitle)
{
    return {{QStringLiteral("部署名"), 240},
            {QStringLiteral("枚数"), 80},
            {QStringLiteral("用紙枚数"), 0},
            {rateTitle, 0}};
}

} // namespace

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Quillmark Server Console"));
    setFont(requestedFont(QStringLiteral("MS Sans Serif"), 12));
    // Beside the program in a build tree; under share/quillmark where the package installs it.
    const QDir programs(QCoreApplication::applicationDirPath());
    helpFolder = programs.filePath(QStringLiteral("help/qmkConsole"));
    if (!QFileInfo::exists(helpFolder)) {
        helpFolder = QDir::cleanPath(
            programs.filePath(QStringLiteral("../share/quillmark/help/qmkConsole")));
    }
    buildMenu();
    buildToolbar();
    buildPages();
    FormCreate();
    createMainteDialogs();
}

TMainForm::~TMainForm()
{
    saveWindowState();
    // The session goes before the grids: no page may be asked for while they are taken down.
    disconnect(&dbgReciveData->model(), nullptr, this, nullptr);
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
    MainteMenu->addSeparator();
    MaintePrinterName =
        menuItem(MainteMenu, "MaintePrinterName", QStringLiteral("プリンタ名設定..."));
    MainteDelete = menuItem(MainteMenu, "MainteDelete", QStringLiteral("データの削除..."));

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
        {MaintePrinterName, &TMainForm::MaintePrinterNameClick},
        {MainteDelete, &TMainForm::MainteDeleteClick},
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
}

void TMainForm::buildToolbar()
{
    ToolBar1 = named(new QToolBar, "ToolBar1");
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->toggleViewAction()->setVisible(false);
    addToolBar(ToolBar1);

    // The period and display-level controls sit at fixed places, as the reload button's two
    // places (after the period, or after the display level) require.
    pnlDay = named(new QWidget, "pnlDay");
    cmbKikan = named(new QComboBox(pnlDay), "cmbKikan");
    Label1 = label("Label1", QStringLiteral("表示する"));
    lblFromYear = label("lblFromYear");
    lblFromMonth = label("lblFromMonth");
    lblToYear = label("lblToYear");
    udYear = named(new UpDown(kMinYear, kMaxYear), "udYear");
    lblToMonth = label("lblToMonth");
    udMonth = named(new UpDown(0, 13), "udMonth");
    Label4 = label("Label4", QStringLiteral("部署別データの表示レベルを"));
    Edit1 = named(new QLineEdit(QStringLiteral("1")), "Edit1");
    UpDown1 = named(new UpDown(1, 99), "UpDown1");
    Label5 = label("Label5", QStringLiteral("にする"));
    Button2 = named(new QPushButton(QStringLiteral("再読込み")), "Button2");

    const struct {
        QWidget* widget;
        int left;
        int width;
    } places[] = {
        {cmbKikan, 2, 96},    {Label1, 104, 48}, {lblFromYear, 152, 46}, {lblFromMonth, 198, 52},
        {lblToYear, 252, 44}, {udYear, 296, 16}, {lblToMonth, 318, 32},  {udMonth, 350, 16},
        {Label4, 392, 160},   {Edit1, 554, 30},  {UpDown1, 584, 16},     {Label5, 604, 38},
        {Button2, 392, 75},
    };
    for (const auto& p : places) {
        p.widget->setParent(pnlDay);
        p.widget->setGeometry(p.left, 2, p.width, 22);
    }
    for (QLabel* l : {lblFromYear, lblFromMonth, lblToYear, lblToMonth}) {
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    pnlDay->setFixedSize(724, 26);
    ToolBar1->addWidget(pnlDay);

    for (int i = 0; i < kKikanItems; ++i) {
        static const char16_t* const items[kKikanItems] = {
            u"１ヶ月分",   u"２ヶ月分", u"３ヶ月分", u"４ヶ月分", u"５ヶ月分",
            u"６ヶ月分",   u"７ヶ月分", u"８ヶ月分", u"９ヶ月分", u"１０ヶ月分",
            u"１１ヶ月分", u"1年分",    u"2年分",    u"すべて"};
        cmbKikan->addItem(QString::fromUtf16(items[i]));
    }
    cmbKikan->setEditable(true);
    cmbKikan->setInsertPolicy(QComboBox::NoInsert);
    cmbKikan->setMaxVisibleItems(kKikanItems);
    UpDown1->setAssociate(Edit1);

    connect(cmbKikan, &QComboBox::currentIndexChanged, this, &TMainForm::cmbKikanChange);
    connect(cmbKikan, &QComboBox::editTextChanged, this, &TMainForm::cmbKikanChange);
    connect(udYear, &UpDown::clicked, this, &TMainForm::udYearClick);
    connect(udMonth, &UpDown::clicked, this, &TMainForm::udMonthClick);
    connect(Button2, &QPushButton::clicked, this, &TMainForm::Button2Click);
}

void TMainForm::buildPages()
{
    dbgReciveData = new UsageGrid("dbgReciveData", {{QStringLiteral("ユーザー名"), 143},
                                                    {QStringLiteral("プリンタ名"), 242},
                                                    {QStringLiteral("コンピュータ名"), 178},
                                                    {QStringLiteral("枚数"), 80},
                                                    {QStringLiteral("面？"), 0},
                                                    {QStringLiteral("用紙枚数"), 0},
                                                    {QStringLiteral("削減率(%)"), 0},
                                                    {QStringLiteral("印刷日時"), 130, true}});
    connect(&dbgReciveData->model(), &UsageModel::moreWanted, this, &TMainForm::loadNextJobs);
    dbgUserData = new UsageGrid("dbgUserData", sumColumns(QStringLiteral("ユーザー名"), 143));
    dbgPrinterData = new UsageGrid("dbgPrinterData", sumColumns(QStringLiteral("プリンタ名"), 242));
    dbgComputerData =
        new UsageGrid("dbgComputerData", sumColumns(QStringLiteral("コンピュータ名"), 178));
    dbgSection = new UsageGrid("dbgSection", sectionColumns(QStringLiteral("削減率(%)")));
    dbgPrinterSection =
        new UsageGrid("dbgPrinterSection", sectionColumns(QStringLiteral("削減率")));

    StaticText5 = label("StaticText5", QStringLiteral("プリンタ"));
    cbxPrinterName = named(new QComboBox, "cbxPrinterName");
    cbxPrinterName->setMinimumWidth(240);
    btnPrinterSectionCalc = named(new QPushButton(QStringLiteral("集計")), "btnPrinterSectionCalc");
    Panel1 = panel("Panel1", {StaticText5, cbxPrinterName, btnPrinterSectionCalc});
    connect(btnPrinterSectionCalc, &QPushButton::clicked, this,
            &TMainForm::btnPrinterSectionCalcClick);

    StaticText1 = label("StaticText1", QStringLiteral(" 部  署"));
    ComboBox1 = named(new QComboBox, "ComboBox1");
    ComboBox1->setMinimumWidth(240);
    stSecYear = label("stSecYear");
    udSecYear = named(new UpDown(kMinYear, kMaxYear), "udSecYear");
    StaticText3 = label("StaticText3", QStringLiteral("年度"));
    StaticText4 = label("StaticText4", QStringLiteral("開始月"));
    stSecMonth = label("stSecMonth");
    udSecMonth = named(new UpDown(1, 12), "udSecMonth");
    btnCalc = named(new QPushButton(QStringLiteral("集計")), "btnCalc");
    Panel2 = panel("Panel2", {StaticText1, ComboBox1, stSecYear, udSecYear, StaticText3,
                              StaticText4, stSecMonth, udSecMonth, btnCalc});
    Panel2->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    sgSectionCalc = new FiscalGrid("sgSectionCalc");
    lblSectionChange = label("lblSectionChange");
    chSectionCalc = new FiscalChart("chSectionCalc");
    StaticText2 = label("StaticText2", QStringLiteral("プリンタ"));
    ComboBox2 = named(new QComboBox, "ComboBox2");
    ComboBox2->setMinimumWidth(240);
    stPrnYear = label("stPrnYear");
    udPrnYear = named(new UpDown(kMinYear, kMaxYear), "udPrnYear");
    StaticText6 = label("StaticText6", QStringLiteral("年度"));
    StaticText7 = label("StaticText7", QStringLiteral("開始月"));
    stPrnMonth = label("stPrnMonth");
    udPrnMonth = named(new UpDown(1, 12), "udPrnMonth");
    btnPrinterCalc = named(new QPushButton(QStringLiteral("集計")), "btnPrinterCalc");
    Panel3 = panel("Panel3", {StaticText2, ComboBox2, stPrnYear, udPrnYear, StaticText6,
                              StaticText7, stPrnMonth, udPrnMonth, btnPrinterCalc});
    Panel3->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    sgPrinterCalc = new FiscalGrid("sgPrinterCalc");
    lblPrinterChange = label("lblPrinterChange");
    chPrinterCalc = new FiscalChart("chPrinterCalc");
    connect(btnCalc, &QPushButton::clicked, this, &TMainForm::btnCalcClick);
    connect(btnPrinterCalc, &QPushButton::clicked, this, &TMainForm::btnPrinterCalcClick);
    connect(udSecYear, &UpDown::clicked, this, &TMainForm::udSecYearClick);
    connect(udSecMonth, &UpDown::clicked, this, &TMainForm::udSecMonthClick);
    connect(udPrnYear, &UpDown::clicked, this, &TMainForm::udPrnYearClick);
    connect(udPrnMonth, &UpDown::clicked, this, &TMainForm::udPrnMonthClick);

    PageControl1 = named(new QTabWidget, "PageControl1");
    const struct {
        QWidget** tab;
        QWidget* content;
        const char16_t* caption;
    } tabs[TabCount] = {
        {&tabRecive, page("tabRecive", {dbgReciveData}), u"印刷データ"},
        {&tabUser, page("tabUser", {dbgUserData}), u"ユーザー別データ"},
        {&tabPrinter, page("tabPrinter", {dbgPrinterData}), u"プリンタ別データ"},
        {&tabComputer, page("tabComputer", {dbgComputerData}), u"コンピュータ別データ"},
        {&tabSection, page("tabSection", {dbgSection}), u"部署別データ"},
        {&tabPrintSection, page("tabPrintSection", {Panel1, dbgPrinterSection}),
         u"プリンタ別部署別データ"},
        {&tabSectionCalc,
         page("tabSectionCalc", {Panel2, calcBody(sgSectionCalc, lblSectionChange, chSectionCalc)}),
         u"部署別集計"},
        {&tabPrintCalc,
         page("tabPrintCalc", {Panel3, calcBody(sgPrinterCalc, lblPrinterChange, chPrinterCalc)}),
         u"プリンタ別集計"},
    };
    for (const auto& t : tabs) {
        *t.tab = t.content;
        PageControl1->addTab(t.content, QString::fromUtf16(t.caption));
    }
    setCentralWidget(PageControl1);
    PageControl1->tabBar()->installEventFilter(this);
    PageControl1->installEventFilter(this);
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int index) {
        if (m_shownTab >= 0) {
            runTabHandler(m_shownTab, false);
            m_shownTab = index;
            runTabHandler(index, true);
        }
    });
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
    if (m_shownTab < 0) {
        m_shownTab = PageControl1->currentIndex();
        runTabHandler(m_shownTab, true);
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
