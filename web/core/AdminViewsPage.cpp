// The administrators' pages for a range of months: the console's six usage views, each with a
// totals row (and, once a price list is kept, the summing views' cost last), its columns sorted by
// a link and its CSV (/admin/csv, the job list's written as it
// is read); the pages by paper size and the users without a section (AdminPages.h).

#include "shared/cost/Costs.h"
#include "shared/cost/Money.h"
#include "shared/db/DatabaseError.h"
#include "shared/usage/JobList.h"
#include "shared/usage/UsageViews.h"
#include "shared/usage/ViewStream.h"
#include "shared/usage/ViewTotals.h"
#include "web/core/AdminPages.h"
#include "web/core/AdminQuery.h"
#include "web/core/Html.h"
#include "web/core/JobListCsv.h"
#include "web/core/Pages.h"
#include "web/core/SectionViews.h"
#include "web/core/ViewTable.h"

namespace qmk::web {

namespace {

using qmk::UsageView;

constexpr int kAdminJobRows = 500;
const QString kCostTitle = QStringLiteral("費用");

// The printer of "プリンタ別部署別": the one asked for, else the first of the list; none when
// the list is empty or the one asked for is not in it.
std::optional<int> chosenPrinter(const QList<std::pair<int, QString>>& printers,
                                 const QString& asked)
{
    std::optional<int> printer;
    for (const auto& [id, name] : printers) {
        if (asked == QString::number(id) || (asked.isEmpty() && !printer)) {
            printer = id;
        }
    }
    return printer;
}

qmk::ViewRows readRows(const QSqlDatabase& db, const ViewQuery& q, int printer)
{
    const UsageView view = q.choice->view;
    if (view == UsageView::Jobs) {
        return qmk::readJobPage(db, q.period, std::nullopt, kAdminJobRows).rows;
    }
    return bySection(view) ? readSectionView(db, view, q.period, q.level, printer)
                           : qmk::readUsageView(db, view, q.period);
}

// The view's rows and their page (or CSV), on the page's connection.
HttpResponse usageView(WebContext& context, const HttpRequest& r, const Session& s,
                       const ViewQuery& q, const QSqlDatabase& db)
{
    const UsageView view = q.choice->view;
    const bool jobs = view == UsageView::Jobs;
    QList<std::pair<int, QString>> printers;
    std::optional<int> printer;
    if (view == UsageView::PrinterSections) {
        printers = qmk::printerChoices(db);
        printer = chosenPrinter(printers, q.printerText);
        if (!q.printerText.isEmpty() && !printer) {
            return context.refused(s, 404, QStringLiteral("そのプリンタはありません。"));
        }
    }
    const bool shown = view != UsageView::PrinterSections || printer;
    const qmk::ViewRows rows = shown ? readRows(db, q, printer.value_or(0)) : qmk::ViewRows{};
    // The summing views' costs, last, once a price list is kept.
    const std::optional<qmk::ViewCosts> costs =
        shown && !jobs ? qmk::readPricedViewCosts(db, view, q.period, printer.value_or(0), q.level)
                       : std::nullopt;
    const QList<qint64> rowCosts = costs ? qmk::rowCosts(*costs, rows, view) : QList<qint64>{};
    const int decimals = context.config().currency.decimals;
    if (q.csv) {
        QStringList header = viewCsvHeader(view);
        QList<QStringList> lines = viewCsvLines(view, rows);
        if (costs) {
            header << kCostTitle;
            for (qsizetype i = 0; i < rowCosts.size(); ++i) {
                lines[i] << qmk::formatMoney(rowCosts[i], decimals);
            }
            lines.last() << qmk::formatMoney(costs->total.cost, decimals);
        }
        return csvFile(q.fileName(), header, lines);
    }
    QList<TableColumn> columns = viewPageColumns(view);
    if (costs) {
        columns.append({QStringLiteral("cost"), kCostTitle, qmk::CellKind::Money, decimals});
    }
    // The job list stays newest first, as it is read: its page holds only the newest rows.
    const TableSort sort = jobs ? TableSort{} : parseSort(r, columns);
    QString body = queryForm(q, columns, sort, printers, printer);
    if (!shown) {
        body += QStringLiteral("<p>集計するプリンタがありません。</p>");
        return htmlResponse(200, page(context.head(s, q.choice->title), body));
    }
    const QString link = q.link(printer);
    body +=
        QStringLiteral("<p><a id=\"csv\" href=\"%1\">CSVで保存</a>")
            .arg(QString(link).replace(QStringLiteral("/admin?"), QStringLiteral("/admin/csv?")));
    if (jobs) {
        body += QStringLiteral(" （期間のすべての記録） ・ 画面には新しい順に最大%1件")
                    .arg(kAdminJobRows);
    }
    body += QStringLiteral("</p>");
    QList<QVariantList> shownRows;
    qmk::ViewTotals totals(view);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        totals.add(rows[i]);
        shownRows << viewPageRow(view, rows[i]);
        if (costs) {
            shownRows.last() << rowCosts[i];
        }
    }
    QVariantList totalsRow = viewPageRow(view, totals.row(qmk::totalsLabel()));
    if (costs) {
        totalsRow << costs->total.cost;
    }
    body += sortedTable(columns, shownRows, totalsRow,
                        {jobs ? QString() : link, sort, QStringLiteral("view"), {}});
    if (!jobs) {
        body += QStringLiteral(
            "<p class=\"note\">見出しを選ぶと、その列で並べ替えます。削減枚数（ページ数 − "
            "用紙枚数）のうち、集約印刷はページ数 − 面数、両面印刷は面数 − 用紙枚数です。"
            "カラーページ数は色を記録する印刷（印刷サーバーの収集など）の分で、色記録のある"
            "ページ数のうちのカラーです。空欄は記録のないことを表します（0 ではありません）。</p>");
    }
    const QString title =
        q.choice->title +
        (bySection(view) ? QStringLiteral(" (レベル%1)").arg(q.level) : QString());
    return htmlResponse(200, page(context.head(s, title), body));
}

} // namespace

HttpResponse adminPage(WebContext& context, const HttpRequest& r, const Session& s)
{
    if (!s.administrator) {
        return context.refused(s, 403, QStringLiteral("管理者だけが表示できます。"));
    }
    const std::optional<ViewQuery> q = parseViewQuery(r);
    if (!q || (q->csv && q->choice->kind != AdminView::Usage)) {
        return context.refused(s, 400, QStringLiteral("表示の種類か期間が正しくありません。"));
    }
    if (q->csv && q->choice->view == UsageView::Jobs) {
        // Every record of the period, written as it is read, on a connection of the download's.
        try {
            return jobListCsv(context.connectionName(), context.config().databasePath, q->period,
                              viewCsvHeader(UsageView::Jobs), q->fileName());
        } catch (const DatabaseError&) {
            return context.unreadable(s);
        }
    }
    return context.withDatabase(s, [&](const QSqlDatabase& db) {
        switch (q->choice->kind) {
        case AdminView::Paper:
            return paperView(context, r, s, *q, db);
        case AdminView::Unsectioned:
            return unsectionedView(context, r, s, *q, db);
        case AdminView::Usage:
            break;
        }
        return usageView(context, r, s, *q, db);
    });
}

} // namespace qmk::web
