#include "console/gui/UsageTab.h"

#include "console/gui/PeriodBar.h"

#include <QScopeGuard>

namespace qmk::console {

namespace {

// The rows of the job list read under one lock: a screenful and some.
constexpr int kJobPageRows = 256;

} // namespace

UsageTab::UsageTab(TabHost& host, const char* name, UsageGrid* grid, UsageView view)
    : ConsoleTab(host, name), dbgData(grid), m_view(view)
{
    stack({dbgData});
    if (m_view == UsageView::Jobs) {
        connect(&dbgData->model(), &UsageModel::moreWanted, this, &UsageTab::loadNextJobs);
    }
}

void UsageTab::letGo()
{
    disconnect(&dbgData->model(), nullptr, this, nullptr);
}

void UsageTab::tabShow()
{
    HandlerFrame frame(m_host);
    QPushButton* reloadButton = m_host.periodBar().Button2;
    reloadButton->setEnabled(false);
    const auto tail = qScopeGuard([&] {
        m_host.setPrintItems(false);
        reloadButton->setEnabled(true);
        reloadButton->show();
    });
    // The period controls are there whether or not the server answers.
    m_host.arrangeToolbar(TabHost::Toolbar::Plain);
    run([&](const QSqlDatabase& db) { reload(db); });
}

void UsageTab::reload(const QSqlDatabase& db)
{
    dbgData->model().clear();
    load(db);
}

void UsageTab::load(const QSqlDatabase& db)
{
    const Period period = m_host.periodBar().GetPeriodDates();
    if (m_view != UsageView::Jobs) {
        dbgData->model().setRows(readUsageView(db, m_view, period));
        return;
    }
    // The first page now; the next ones when the grid scrolls to its end (loadNextJobs).
    JobPage page = readJobPage(db, period, std::nullopt, kJobPageRows);
    m_jobPeriod = period;
    m_jobKey = page.last;
    dbgData->model().setRows(std::move(page.rows), page.more);
}

void UsageTab::loadNextJobs()
{
    run([this](const QSqlDatabase& db) {
        JobPage page = readJobPage(db, m_jobPeriod, m_jobKey, kJobPageRows);
        if (page.last) {
            m_jobKey = page.last;
        }
        dbgData->model().appendRows(std::move(page.rows), page.more);
    });
}

} // namespace qmk::console
