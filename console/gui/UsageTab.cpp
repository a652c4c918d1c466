#include "console/gui/UsageTab.h"

#include "console/gui/PaperPanel.h"
#include "console/gui/PeriodBar.h"
#include "shared/cost/Money.h"
#include "shared/usage/PaperSavings.h"

#include <QScopeGuard>
#include <QSplitter>

namespace qmk::console {

namespace {

// The rows of the job list read under one lock: a screenful and some.
constexpr int kJobPageRows = 256;
// The pause in typing after which the job list reads with its new filter.
constexpr int kFilterDelayMs = 300;

QString filterHint(UsageView view)
{
    switch (view) {
    case UsageView::Jobs:
        return QStringLiteral("ユーザー名・プリンタ名・コンピュータ名に含む文字");
    case UsageView::Users:
        return QStringLiteral("ユーザー名に含む文字");
    case UsageView::Printers:
        return QStringLiteral("プリンタ名に含む文字");
    default:
        return QStringLiteral("コンピュータ名に含む文字");
    }
}

} // namespace

// Counts nested reads: tabShow holds one while reload adds another, so the count goes 1, 2, 1, 0
// and only the outermost end acts on a postponed filter. The zero timer runs applyFilter from the
// event loop, after the stack of the finished read has unwound. With the tab as its context, the
// call is dropped if the tab is destroyed first.
class UsageTab::Loading {
public:
    explicit Loading(UsageTab& tab) : m_tab(tab) { ++m_tab.m_loading; }
    ~Loading()
    {
        if (--m_tab.m_loading == 0 && m_tab.m_filterPending) {
            m_tab.m_filterPending = false;
            QTimer::singleShot(0, &m_tab, &UsageTab::applyFilter);
        }
    }
    Loading(const Loading&) = delete;
    Loading& operator=(const Loading&) = delete;

private:
    UsageTab& m_tab;
};

UsageTab::UsageTab(TabHost& host, const char* name, UsageGrid* grid, UsageView view)
    : ConsoleTab(host, name), dbgData(grid), panel(new GridPanel(grid, filterHint(view))),
      pnlPaper(view == UsageView::Printers ? new PaperPanel : nullptr), m_view(view)
{
    dbgData->setView(view, readPaperConstants(TdmRegistryCtl()));
    if (pnlPaper) {
        auto* split = named(new QSplitter(Qt::Vertical), "splPaper");
        split->addWidget(panel);
        split->addWidget(pnlPaper);
        split->setStretchFactor(0, 3);
        split->setStretchFactor(1, 1);
        split->setChildrenCollapsible(false);
        stack({split});
    } else {
        stack({panel});
    }
    m_filterTimer.setSingleShot(true);
    m_filterTimer.setInterval(kFilterDelayMs);
    connect(&m_filterTimer, &QTimer::timeout, this, &UsageTab::applyFilter);
    connect(panel, &GridPanel::filterEdited, this, [this] {
        if (m_view == UsageView::Jobs) {
            m_filterTimer.start();
        } else {
            applyFilter();
        }
    });
    if (m_view == UsageView::Jobs) {
        connect(&dbgData->model(), &UsageModel::moreWanted, this, &UsageTab::loadNextJobs);
    }
}

void UsageTab::letGo()
{
    // Drops every connection from the model to this tab, so scrolling can't start a read. With the
    // timer stopped and m_shown false, a later applyFilter on the job list returns before it reads
    // as well.
    disconnect(&dbgData->model(), nullptr, this, nullptr);
    m_filterTimer.stop();
    m_shown = false;
}

void UsageTab::tabShow()
{
    const Loading loading(*this);
    m_shown = true;
    HandlerFrame frame(m_host);
    PeriodBar& bar = m_host.periodBar();
    bar.setReloadEnabled(false);
    const auto tail = qScopeGuard([&] {
        m_host.setPrintItems(false);
        bar.setReloadEnabled(true);
        bar.setReloadVisible(true);
    });
    // The period controls are there whether or not the server answers.
    m_host.arrangeToolbar(TabHost::Toolbar::Plain);
    run([&](const QSqlDatabase& db) { reload(db); });
}

void UsageTab::tabHide()
{
    // The rows stay until the next visit reads them again: shown greyed should that fail.
    m_shown = false;
}

void UsageTab::reload(const QSqlDatabase& db)
{
    const Loading loading(*this);
    // Clearing also sets the model's more flag to false, so no next page is due while the first is
    // being read.
    dbgData->model().clear();
    load(db);
}

void UsageTab::applyFilter()
{
    m_filterTimer.stop();
    const QString text = panel->filterText();
    if (m_view != UsageView::Jobs) {
        dbgData->model().setFilter(text);
        return;
    }
    if (m_loading > 0) {
        m_filterPending = true;
        return;
    }
    if (!m_shown || text == jobFilter()) {
        return;
    }
    HandlerFrame frame(m_host);
    run([&](const QSqlDatabase& db) { reload(db); });
}

void UsageTab::load(const QSqlDatabase& db)
{
    const Period period = m_host.periodBar().GetPeriodDates();
    if (m_view != UsageView::Jobs) {
        // The rows and their costs under the one lock, so that both count the same records.
        ViewRows rows = readUsageView(db, m_view, period);
        const auto costs = readPricedViewCosts(db, m_view, period);
        if (pnlPaper) {
            pnlPaper->setTable(readPaperTable(db, period));
        }
        dbgData->model().setRows(std::move(rows), costs, readCurrency(TdmRegistryCtl()).decimals);
        m_period = period;
        return;
    }
    // The first page now; the next ones when the grid scrolls to its end (loadNextJobs).
    JobListReader jobs(JobListQuery(period, panel->filterText()));
    JobPage page = jobs.nextPage(db, kJobPageRows);
    m_period = period;
    m_jobs = std::move(jobs);
    dbgData->model().setRows(std::move(page.rows), page.more);
}

void UsageTab::loadNextJobs()
{
    const Loading loading(*this);
    run([this](const QSqlDatabase& db) {
        JobPage page = m_jobs.nextPage(db, kJobPageRows);
        dbgData->model().appendRows(std::move(page.rows), page.more);
    });
}

} // namespace qmk::console
