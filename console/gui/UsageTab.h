#pragma once
// A plain usage view: the job list, or the sums per user, printer or computer over the period of
// the period bar. The job list reads its first page when shown and the next ones when its grid
// scrolls to the end, each under a short lock. Its rows stay while it is hidden, so that a visit
// whose reading is refused still shows them (greyed by the window).

#include "console/core/UsageViews.h"
#include "console/gui/ConsoleTab.h"
#include "console/gui/UsageGrid.h"

#include <optional>

namespace qmk::console {

class UsageTab : public ConsoleTab {
    Q_OBJECT
public:
    // name: the tab's name; grid: its grid (dbgReciveData, dbgUserData, ...).
    UsageTab(TabHost& host, const char* name, UsageGrid* grid, UsageView view);
    // No page is asked for any more (the window is going, its session first).
    void letGo();

    void tabShow() override;
    void reload(const QSqlDatabase& db) override;

    UsageGrid* const dbgData;

private:
    void load(const QSqlDatabase& db);
    void loadNextJobs();

    const UsageView m_view;
    // The job list's period and the key of its last row shown, for its next page.
    Period m_jobPeriod;
    std::optional<JobKey> m_jobKey;
};

} // namespace qmk::console
