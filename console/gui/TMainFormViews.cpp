// The main window's reload button, its exit and its help.

#include "console/gui/ConsoleTab.h"
#include "console/gui/HelpViewer.h"
#include "console/gui/PeriodBar.h"
#include "console/gui/TMainForm.h"
#include "shared/gui/MessageBox.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QScopeGuard>
#include <QUrl>

namespace qmk::console {

namespace {

// Built on the first call and kept until the program ends, so the returned reference stays valid.
const QString& caption()
{
    static const QString text = QStringLiteral("qmkConsole");
    return text;
}

} // namespace

void TMainForm::Button2Click()
{
    HandlerFrame frame(*this);
    m_periodBar->setReloadEnabled(false);
    const auto tail = qScopeGuard([this] { m_periodBar->setReloadEnabled(true); });
    m_session.run(this, [&](const QSqlDatabase& db) {
        if (ConsoleTab* shown = tab(PageControl1->currentIndex())) {
            shown->reload(db);
        }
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
    const QFileInfo file(m_helpFolder + u'/' + page);
    if (!file.isFile()) {
        MessageBox::warning(
            this, caption(),
            QStringLiteral("ヘルプファイルが見つかりません。\n%1").arg(file.absoluteFilePath()));
        return;
    }
    // Handed to the desktop's browser; as root (every browser refuses to start for root, and
    // says so only on a terminal nobody sees) or with no browser, the built-in viewer shows it.
    if (m_helpInBrowser &&
        QDesktopServices::openUrl(QUrl::fromLocalFile(file.absoluteFilePath()))) {
        return;
    }
    if (!m_helpViewer) {
        m_helpViewer = new HelpViewer(this);
    }
    m_helpViewer->showPage(file.absoluteFilePath());
}

} // namespace qmk::console
