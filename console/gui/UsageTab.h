#pragma once
// A plain usage view: the job list, or the sums per user, printer or computer over the period of
// the period bar. The job list reads its first page when shown and the next ones when its grid
// scrolls to the end, each under a short lock; its filter narrows the records its statement reads,
// so a new filter reads the first page again. The sums narrow and sort the rows they hold. Its rows
// stay while it is hidden, so that a visit whose reading is refused still shows them (greyed by
// the window).

#include "console/gui/ConsoleTab.h"
#include "console/gui/GridPanel.h"
#include "console/gui/UsageGrid.h"
#include "shared/usage/JobList.h"
#include "shared/usage/UsageViews.h"

#include <QTimer>
#include <optional>

namespace qmk::console {

class PaperPanel;

class UsageTab : public ConsoleTab {
    Q_OBJECT
public:
    // name: the tab's name; grid: its grid (dbgReciveData, dbgUserData, ...).
    UsageTab(TabHost& host, const char* name, UsageGrid* grid, UsageView view);
    // No page is asked for any more (the window is going, its session first).
    void letGo();

    void tabShow() override;
    void tabHide() override;
    void reload(const QSqlDatabase& db) override;

    // Applies the filter box's text: the sums at once; the job list reads its first page again
    // under the lock, or, while a page is being read, once that read has ended.
    void applyFilter();

    UsageView view() const { return m_view; }
    // The period of the rows shown, and the job list's filter as its rows were read.
    const Period& period() const { return m_period; }
    const QString& jobFilter() const { return m_jobs.query().filter; }
    GridPanel* gridPanel() const override { return panel; }

private:
    UsageGrid* const dbgData;
    GridPanel* const panel;
    // The pages by paper size, under the printers' grid only.
    PaperPanel* const pnlPaper;

    void load(const QSqlDatabase& db);
    void loadNextJobs();
    // Marks a read of the job list; a filter asked for meanwhile is applied after it.
    class Loading;

    const UsageView m_view;
    // The period of the rows; the job list's reader, which keeps its filter and the key of its
    // last row shown, for its next page.
    Period m_period;
    JobListReader m_jobs;
    bool m_shown = false;
    int m_loading = 0;
    bool m_filterPending = false;
    // The job list waits for a pause in typing before it reads again.
    QTimer m_filterTimer;
};

} // namespace qmk::console
