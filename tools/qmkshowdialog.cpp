// qmkshowdialog: opens one of the watcher's dialogs (or the watcher stop window) on its own, with
// the settings of the current stores, so that a person can look at it without a notification
// area; --grab saves a picture of it and ends.
// Usage: qmkshowdialog setting|status|about|watcherstop|servicestop|serverinit|clientinit|chooser
//        [--grab FILE.png]
//        qmkshowdialog console --grab PREFIX   (the console's six usage tabs over a year with the
//                                               savings shown, and the two fiscal tables of
//                                               last year from April, loaded
//                                               under the console lock: PREFIX-<tab>.png,
//                                               and the section table's report preview:
//                                               PREFIX-preview.png)
//        qmkshowdialog printerset|rename|delete|consoleabout [--grab FILE.png]
//                                              (the console's maintenance dialogs and about box,
//                                               the printer groups read under the console lock)
//        qmkshowdialog section|sectionmember|webheads [--grab FILE.png]   (the console's section
//                                               dialogs and the web view's section heads on the
//                                               current stores' database and server, the tree
//                                               opened down to its first deepest section)

#include "console/gui/FiscalTab.h"
#include "console/gui/PeriodBar.h"
#include "console/gui/SectionTab.h"
#include "console/gui/TAboutBox.h"
#include "console/gui/TMainForm.h"
#include "console/gui/TdlgSection.h"
#include "console/gui/TdlgSectionMember.h"
#include "console/gui/TdlgWebSectionHeads.h"
#include "console/gui/TfrmDelete.h"
#include "console/gui/TfrmPrinterSet.h"
#include "console/gui/WidgetFeedback.h"
#include "setup/core/SetupPaths.h"
#include "setup/gui/ClientInitForm.h"
#include "setup/gui/ServerInitForm.h"
#include "shared/Clock.h"
#include "shared/ConsoleLockClient.h"
#include "shared/Settings.h"
#include "shared/TdmRegistryCtl.h"
#include "shared/db/PrintDatabase.h"
#include "shared/gui/GuiSupport.h"
#include "stoputil/ServiceStopForm.h"
#include "stoputil/WatcherStopForm.h"
#include "watcher/gui/TAboutBox.h"
#include "watcher/gui/TdlgSetting.h"
#include "watcher/gui/TdlgStatus.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPrintPreviewDialog>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>

using namespace qmk;

namespace {

// A dialog's control by its object name; a name that is not there is a fault of this tool.
template <typename T> T* child(const QObject& parent, const char* name)
{
    T* found = parent.findChild<T*>(QLatin1String(name));
    if (!found) {
        qFatal("qmkshowdialog: no %s named %s", T::staticMetaObject.className(), name);
    }
    return found;
}

// The preview of the report of the tab shown, as "プレビュー" opens it.
bool grabPreview(console::TMainForm& form, const QString& file)
{
    bool saved = false;
    form.setReportDialogRunner([&](QDialog* dialog) {
        if (auto* preview = qobject_cast<QPrintPreviewDialog*>(dialog)) {
            preview->resize(1000, 720);
            preview->show();
            QApplication::processEvents();
            saved = preview->grab().save(file);
            preview->close();
        }
        return int(QDialog::Rejected);
    });
    form.FilePreviewItemClick();
    form.setReportDialogRunner(nullptr);
    return saved;
}

int grabConsole(const QString& prefix)
{
    console::TMainForm form;
    form.resize(800, 540);
    child<QComboBox>(form.periodBar(), "cmbKikan")->setCurrentIndex(11); // a year
    form.show();
    // The fiscal tables: the last fiscal year from April that has a year before it.
    const int fiscalYear = Clock::now().date().year() - 1;
    form.fiscalTab(console::TMainForm::TabSectionCalc).setYear(fiscalYear);
    form.fiscalTab(console::TMainForm::TabPrintCalc).setYear(fiscalYear);
    form.fiscalTab(console::TMainForm::TabSectionCalc).udYearClick();
    form.fiscalTab(console::TMainForm::TabPrintCalc).udYearClick();
    const char* const names[] = {"jobs",         "users",       "printers",
                                 "computers",    "sections",    "printer-sections",
                                 "section-calc", "printer-calc"};
    // The usage tabs with their savings columns, wide enough to show them.
    form.setShowSavings(true);
    auto* pages = child<QTabWidget>(form, "PageControl1");
    for (int tab = 0; tab < console::TMainForm::TabCount; ++tab) {
        form.resize(tab < console::TMainForm::TabSectionCalc ? 1200 : 800, 540);
        pages->setCurrentIndex(tab);
        if (tab == console::TMainForm::TabSection) {
            child<QLineEdit>(form.periodBar(), "Edit1")->setText(QStringLiteral("2"));
            form.Button2Click();
        } else if (tab == console::TMainForm::TabPrintSection) {
            form.sectionTab(console::TMainForm::TabPrintSection).btnPrinterSectionCalcClick();
        } else if (tab == console::TMainForm::TabSectionCalc) {
            form.fiscalTab(console::TMainForm::TabSectionCalc).btnCalcClick();
        } else if (tab == console::TMainForm::TabPrintCalc) {
            form.fiscalTab(console::TMainForm::TabPrintCalc).btnCalcClick();
        }
        QApplication::processEvents();
        const QString file = prefix + u'-' + QLatin1String(names[tab]) + QStringLiteral(".png");
        if (!form.grab().save(file)) {
            std::fprintf(stderr, "qmkshowdialog: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    pages->setCurrentIndex(console::TMainForm::TabSectionCalc);
    const QString preview = prefix + QStringLiteral("-preview.png");
    if (!grabPreview(form, preview)) {
        std::fprintf(stderr, "qmkshowdialog: cannot write %s\n", qPrintable(preview));
        return 1;
    }
    return 0;
}

// The console's database and lock as the current stores name them.
struct ConsoleStores {
    console::WidgetFeedback feedback{nullptr};
    console::ConsoleSession session{feedback};
};

// Opens the dialog's section tree and selects the first section of its deepest branch.
void showDeepest(const QWidget& dialog)
{
    auto* tree = child<console::SectionTreeView>(dialog, "tvwSection");
    tree->expandAll();
    QModelIndex deepest;
    int deepestLevel = 0;
    std::function<void(const QModelIndex&, int)> visit = [&](const QModelIndex& parent, int level) {
        for (int row = 0; row < tree->model()->rowCount(parent); ++row) {
            const QModelIndex child = tree->model()->index(row, 0, parent);
            if (level > deepestLevel) {
                deepest = child;
                deepestLevel = level;
            }
            visit(child, level + 1);
        }
    };
    visit({}, 1);
    if (deepest.isValid()) {
        tree->select(deepest);
    }
}

// A dialog opened, and the window to show and grab (the dialog unless it says otherwise).
struct Opened {
    std::unique_ptr<QWidget> dialog;
    QWidget* shown = nullptr;
};

// What the client's and the server's dialogs take: the watcher's poll timer, the setup forms'
// folder chooser, the folder of the programs.
struct ClientPlaces {
    QTimer timer1;
    setup::TOKBottomDlg chooser;
    QString dir = QCoreApplication::applicationDirPath();
};

// The watcher's dialogs, the stop utilities' windows and the setup forms; none for another name.
Opened clientDialog(const QString& name, ClientPlaces& places)
{
    const QString& dir = places.dir;
    if (name == QLatin1String("setting")) {
        return {std::make_unique<watcher::TdlgSetting>(
                    places.timer1, [] { return false; }, [] {}),
                nullptr};
    }
    if (name == QLatin1String("status")) {
        return {std::make_unique<watcher::TdlgStatus>(), nullptr};
    }
    if (name == QLatin1String("about")) {
        return {std::make_unique<watcher::TAboutBox>(), nullptr};
    }
    if (name == QLatin1String("watcherstop")) {
        // Only shows the window: the stop flag is not touched.
        auto form = std::make_unique<watcherstop::TForm1>();
        child<QLabel>(*form, "Label1")->setText(QStringLiteral("qmkWatcherを終了します。"));
        return {std::move(form), nullptr};
    }
    if (name == QLatin1String("servicestop")) {
        // Only shows the window: no stop is asked for.
        auto form = std::make_unique<servicestop::TForm1>();
        child<QLabel>(*form, "Label1")
            ->setText(QStringLiteral("nwtRetriever(Service)を停止しています。"));
        return {std::move(form), nullptr};
    }
    // The setup forms as they open; nothing is written until "設定".
    if (name == QLatin1String("serverinit")) {
        auto form = std::make_unique<setup::server::TForm1>(
            setup::serverDataFolder(dir), setup::iniFile(dir, QStringLiteral("qmkServerInit")),
            places.chooser);
        form->FormCreate();
        return {std::move(form), nullptr};
    }
    if (name == QLatin1String("clientinit")) {
        auto form = std::make_unique<setup::client::TForm1>(
            dir, setup::iniFile(dir, QStringLiteral("qmkClientInit")), places.chooser);
        form->FormCreate();
        return {std::move(form), nullptr};
    }
    if (name == QLatin1String("chooser")) {
        auto dlg = std::make_unique<setup::TOKBottomDlg>();
        dlg->setCurrentDirectory(dir);
        return {std::move(dlg), nullptr};
    }
    return {};
}

// The console's section dialogs, its printer groups (with the rename dialog), the deletion form
// and its about box; none for another name.
Opened consoleDialog(const QString& name, ConsoleStores& stores)
{
    const auto sectionDialog = [](auto dlg) -> Opened {
        dlg->show();
        showDeepest(*dlg);
        return {std::move(dlg), nullptr};
    };
    if (name == QLatin1String("section")) {
        return sectionDialog(std::make_unique<console::TdlgSection>(stores.session));
    }
    if (name == QLatin1String("sectionmember")) {
        return sectionDialog(std::make_unique<console::TdlgSectionMember>(stores.session));
    }
    if (name == QLatin1String("webheads")) {
        return sectionDialog(std::make_unique<console::TdlgWebSectionHeads>(stores.session));
    }
    if (name == QLatin1String("printerset") || name == QLatin1String("rename")) {
        auto form = std::make_unique<console::TfrmPrinterSet>(stores.session);
        form->show();
        auto* members = child<QListWidget>(*form, "ListBox1");
        if (members->count() > 1) {
            members->setCurrentRow(1);
        }
        QWidget* shown = nullptr;
        if (name == QLatin1String("rename")) {
            auto* rename = child<console::TOKBottomDlg>(*form, "OKBottomDlg");
            rename->show();
            child<QLineEdit>(*rename, "Edit2")
                ->setText(child<QComboBox>(*form, "ComboBox1")->currentText() +
                          QStringLiteral(" 2F"));
            shown = rename;
        }
        return {std::move(form), shown};
    }
    if (name == QLatin1String("delete")) {
        auto form = std::make_unique<console::TfrmDelete>(stores.session);
        child<QRadioButton>(*form, "RadioButton2")->click();
        return {std::move(form), nullptr};
    }
    if (name == QLatin1String("consoleabout")) {
        return {std::make_unique<console::TAboutBox>(), nullptr};
    }
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setWindowIcon(programIcon());
    const QStringList args = app.arguments();
    if (args.size() != 2 && !(args.size() == 4 && args[2] == QLatin1String("--grab"))) {
        std::fputs("usage: qmkshowdialog setting|status|about|watcherstop|servicestop|serverinit|"
                   "clientinit|chooser|section|sectionmember|webheads|printerset|rename|delete|"
                   "consoleabout [--grab FILE.png]\n",
                   stderr);
        return 2;
    }
    if (args.size() == 4 && args[1] == QLatin1String("console")) {
        return grabConsole(args[3]);
    }
    ConsoleStores stores;
    ClientPlaces places;
    Opened opened = clientDialog(args[1], places);
    if (!opened.dialog) {
        opened = consoleDialog(args[1], stores);
    }
    if (!opened.dialog) {
        std::fputs("qmkshowdialog: unknown dialog\n", stderr);
        return 2;
    }
    QWidget* shown = opened.shown;
    if (!shown) {
        opened.dialog->show();
        shown = opened.dialog.get();
    }
    if (args.size() == 4) {
        QApplication::processEvents();
        if (!shown->grab().save(args[3])) {
            std::fprintf(stderr, "qmkshowdialog: cannot write %s\n", qPrintable(args[3]));
            return 1;
        }
        return 0;
    }
    QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QApplication::quit);
    return QApplication::exec();
}
