/*
 * Shows local help pages in a text browser inside a dialog that is not modal; the window title
 * follows the title of the page shown, also when a link is followed.
 */
#include "console/gui/HelpViewer.h"

#include <QUrl>
#include <QVBoxLayout>

namespace qmk::console {

HelpViewer::HelpViewer(QWidget* parent) : QDialog(parent), HelpBrowser(new QTextBrowser)
{
    setObjectName(QStringLiteral("dlgHelp"));
    HelpBrowser->setObjectName(QStringLiteral("HelpBrowser"));
    setWindowTitle(QStringLiteral("qmkConsoleのヘルプ"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(HelpBrowser);
    resize(640, 480);
    connect(HelpBrowser, &QTextBrowser::sourceChanged, this,
            [this] { setWindowTitle(HelpBrowser->documentTitle()); });
}

void HelpViewer::showPage(const QString& file)
{
    HelpBrowser->setSource(QUrl::fromLocalFile(file));
    show();
    // show() does nothing for a window already open, so it is raised and activated as well.
    raise();
    activateWindow();
}

} // namespace qmk::console
