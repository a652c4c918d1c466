// qmkshowdialog: opens one of the watcher's dialogs (or the watcher stop window) on its own, with
// the settings of the current stores, so that a person can look at it without a notification
// area; --grab saves a picture of it and ends.
// Usage: qmkshowdialog setting|status|about|watcherstop|servicestop|serverinit|clientinit|chooser
//        [--grab FILE.png]
//        qmkshowdialog console --grab PREFIX   (the console's six usage tabs over a year, loaded
//                                               under the console lock: PREFIX-<tab>.png)
//        qmkshowdialog printerset|rename|delete|consoleabout [--grab FILE.png]
//                                              (the console's maintenance dialogs and about box,
//                                               the printer groups read under the console lock)

#include "console/TAboutBox.h"
#include "console/TMainForm.h"
#include "console/TfrmDelete.h"
#include "console/TfrmPrinterSet.h"
#include "setup/ClientInitForm.h"
#include "setup/ServerInitForm.h"
#include "setup/SetupPaths.h"
#include "shared/gui/GuiSupport.h"
#include "stoputil/ServiceStopForm.h"
#include "stoputil/WatcherStopForm.h"
#include "watcher/TAboutBox.h"
#include "watcher/TdlgSetting.h"
#include "watcher/TdlgStatus.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <memory>

using namespace qmk;

namespace {

int grabConsole(const QString& prefix)
{
    console::TMainForm form;
    form.resize(800, 540);
    form.cmbKikan->setCurrentIndex(11); // a year
    form.show();
    const char* const names[] = {"jobs",      "users",    "printers",
                                 "computers", "sections", "printer-sections"};
    for (int tab = 0; tab <= console::TMainForm::TabPrintSection; ++tab) {
        form.PageControl1->setCurrentIndex(tab);
        if (tab == console::TMainForm::TabSection) {
            form.Edit1->setText(QStringLiteral("2"));
            form.Button2Click();
        } else if (tab == console::TMainForm::TabPrintSection) {
            form.btnPrinterSectionCalcClick();
        }
        QApplication::processEvents();
        const QString file = prefix + u'-' + QLatin1String(names[tab]) + QStringLiteral(".png");
        if (!form.grab().save(file)) {
            std::fprintf(stderr, "qmkshowdialog: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}

// One of the console's dialogs, made by its main window as the console makes it; shown modeless.
QWidget* consoleDialog(console::TMainForm& form, const QString& name)
{
    if (name == QLatin1String("printerset") || name == QLatin1String("rename")) {
        console::TfrmPrinterSet* groups = form.frmPrinterSet;
        groups->show();
        if (groups->ListBox1->count() > 1) {
            groups->ListBox1->setCurrentRow(1);
        }
        if (name == QLatin1String("printerset")) {
            return groups;
        }
        groups->OKBottomDlg->show();
        groups->OKBottomDlg->Edit2->setText(groups->ComboBox1->currentText() +
                                            QStringLiteral(" 2F"));
        return groups->OKBottomDlg;
    }
    if (name == QLatin1String("delete")) {
        form.frmDelete->RadioButton2->click();
        form.frmDelete->show();
        return form.frmDelete;
    }
    form.AboutBox->show();
    return form.AboutBox;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setWindowIcon(programIcon());
    const QStringList args = app.arguments();
    if (args.size() != 2 && !(args.size() == 4 && args[2] == QLatin1String("--grab"))) {
        std::fputs("usage: qmkshowdialog setting|status|about|watcherstop|servicestop|serverinit|"
                   "clientinit|chooser|printerset|rename|delete|consoleabout [--grab FILE.png]\n",
                   stderr);
        return 2;
    }
    if (args.size() == 4 && args[1] == QLatin1String("console")) {
        return grabConsole(args[3]);
    }
    const QStringList consoleDialogs{QStringLiteral("printerset"), QStringLiteral("rename"),
                                     QStringLiteral("delete"), QStringLiteral("consoleabout")};
    QTimer timer1;
    setup::TOKBottomDlg chooser;
    const QString dir = QCoreApplication::applicationDirPath();
    std::unique_ptr<console::TMainForm> consoleForm;
    std::unique_ptr<QWidget> dialog;
    QWidget* shown = nullptr;
    if (consoleDialogs.contains(args[1])) {
        consoleForm = std::make_unique<console::TMainForm>();
        shown = consoleDialog(*consoleForm, args[1]);
    } else if (args[1] == QLatin1String("setting")) {
        dialog = std::make_unique<watcher::TdlgSetting>(
            timer1, [] { return false; }, [] {});
    } else if (args[1] == QLatin1String("status")) {
        dialog = std::make_unique<watcher::TdlgStatus>();
    } else if (args[1] == QLatin1String("about")) {
        dialog = std::make_unique<watcher::TAboutBox>();
    } else if (args[1] == QLatin1String("watcherstop")) {
        // Only shows the window: the stop flag is not touched.
        auto form = std::make_unique<watcherstop::TForm1>();
        form->Label1->setText(QStringLiteral("qmkWatcherを終了します。"));
        dialog = std::move(form);
    } else if (args[1] == QLatin1String("servicestop")) {
        // Only shows the window: no stop is asked for.
        auto form = std::make_unique<servicestop::TForm1>();
        form->Label1->setText(QStringLiteral("nwtRetriever(Service)を停止しています。"));
        dialog = std::move(form);
    } else if (args[1] == QLatin1String("serverinit")) {
        // The setup forms as they open; nothing is written until "設定".
        auto form = std::make_unique<setup::server::TForm1>(
            setup::serverDataFolder(dir), setup::iniFile(dir, QStringLiteral("qmkServerInit")),
            chooser);
        form->FormCreate();
        dialog = std::move(form);
    } else if (args[1] == QLatin1String("clientinit")) {
        auto form = std::make_unique<setup::client::TForm1>(
            dir, setup::iniFile(dir, QStringLiteral("qmkClientInit")), chooser);
        form->FormCreate();
        dialog = std::move(form);
    } else if (args[1] == QLatin1String("chooser")) {
        auto dlg = std::make_unique<setup::TOKBottomDlg>();
        dlg->SelectedDirectory = dir;
        dialog = std::move(dlg);
    } else {
        std::fputs("qmkshowdialog: unknown dialog\n", stderr);
        return 2;
    }
    if (!shown) {
        dialog->show();
        shown = dialog.get();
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
