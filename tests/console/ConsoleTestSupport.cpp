#include "ConsoleTestSupport.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QTabBar>

using qmk::test::control;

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

UsageGrid* usageGrid(const TMainForm& form, TMainForm::Tab tab)
{
    static const char* const names[] = {"dbgReciveData",   "dbgUserData", "dbgPrinterData",
                                        "dbgComputerData", "dbgSection",  "dbgPrinterSection"};
    return control<UsageGrid>(form, names[tab]);
}

void clickTab(TMainForm& form, int index)
{
    QTabBar* bar = control<QTabWidget>(form, "PageControl1")->tabBar();
    const QPointF at = bar->tabRect(index).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, bar->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, bar->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &press);
    QApplication::sendEvent(bar, &release);
}

} // namespace qmk::console
