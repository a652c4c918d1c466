/*
 * Lets window tests act on the console as a user would: file URLs go to a UrlCatcher instead of
 * the desktop while one lives, and a tab is changed by a mouse press and release sent to its
 * centre.
 */
#include "ConsoleTestSupport.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QTabBar>

namespace qmk::console {

UrlCatcher::UrlCatcher()
{
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open");
}

UrlCatcher::~UrlCatcher()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

int rowsOf(UsageGrid* grid)
{
    UsageModel& model = grid->model();
    // rowCount() covers only the rows fetched so far, so the count is right once nothing more can
    // be fetched.
    while (model.canFetchMore()) {
        model.fetchMore();
    }
    return model.rowCount();
}

void clickTab(TMainForm& form, int index)
{
    QTabBar* bar = form.pageControl()->tabBar();
    const QPointF at = bar->tabRect(index).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, bar->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, bar->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &press);
    QApplication::sendEvent(bar, &release);
}

} // namespace qmk::console
