// A user's own figures: the four periods (with the colour pages, the paper saved and the pages
// by paper size), their costs and budgets, the user beside their section's and the office's
// average, the month chart, the printers and computers of the latest jobs.

#include "shared/Clock.h"
#include "shared/SectionHeads.h"
#include "shared/UserNames.h"
#include "shared/usage/SectionRows.h"
#include "shared/usage/UserPaperUse.h"
#include "web/core/CostTables.h"
#include "web/core/Html.h"
#include "web/core/Pages.h"
#include "web/core/SectionFigures.h"
#include "web/core/UserFigures.h"
#include "web/core/UserTables.h"

#include <algorithm>

namespace qmk::web {

namespace {

constexpr int kChartMonths = 24;
constexpr int kRecentJobs = 50;

QString monthChart(const QMap<QDate, Usage>& months, const QDate& first)
{
    QList<ChartBar> bars;
    for (int i = 0; i < kChartMonths; ++i) {
        const QDate m = first.addMonths(i);
        const Usage u = months.value(m);
        bars.append({m.month() == 1 || i == 0 ? m.toString(QStringLiteral("yy/M"))
                                              : QString::number(m.month()),
                     QStringLiteral("%1年%2月: %3 ページ, 用紙 %4 枚")
                         .arg(m.year())
                         .arg(m.month())
                         .arg(count(u.pages), count(u.sheets)),
                     u.pages});
    }
    return QStringLiteral("<h2>月ごとのページ数（過去%1か月）</h2>").arg(kChartMonths) +
           barChart(bars, QStringLiteral("月ごとのページ数"));
}

QString recentTables(const QSqlDatabase& db, const QString& name)
{
    const RecentUse recent = recentUse(db, name, kRecentJobs);
    QList<QStringList> printers, computers;
    for (const NamedCount& p : recent.printers) {
        printers << QStringList{esc(p.name), count(p.count)};
    }
    for (const NamedCount& c : recent.computers) {
        computers << QStringList{esc(c.name), count(c.count)};
    }
    QString body = QStringLiteral("<h2>使ったプリンタ（最近の%1件の印刷）</h2>").arg(kRecentJobs);
    body += table({QStringLiteral("プリンタ"), QStringLiteral("ページ数")}, printers, 1, false,
                  QStringLiteral("printers"));
    body += QStringLiteral("<h2>使ったコンピュータ（最近の%1件の印刷）</h2>").arg(kRecentJobs);
    return body + table({QStringLiteral("コンピュータ"), QStringLiteral("印刷件数")}, computers, 1,
                        false, QStringLiteral("computers"));
}

} // namespace

bool mayRead(WebContext& context, const QSqlDatabase& db, const Session& s, const QString& name)
{
    if (s.administrator || sameName(name, s.user)) {
        return true;
    }
    const QList<int> headed = headedSections(context.sectionHeads(), s.user);
    if (headed.isEmpty()) {
        return false;
    }
    const QList<int> sections = userSections(db, name);
    QList<qmk::SectionRow> all;
    qmk::readSections(db, all);
    const QList<SectionNode> nodes = sectionSubtrees(all, headed);
    const auto headedHere = [&](int section) {
        return section != 0 && std::any_of(nodes.cbegin(), nodes.cend(), [&](const SectionNode& n) {
                   return n.row.id == section;
               });
    };
    return !sections.isEmpty() && std::all_of(sections.cbegin(), sections.cend(), headedHere);
}

HttpResponse userPage(WebContext& context, const Session& s, const QString& name)
{
    return context.withDatabase(s, [&](const QSqlDatabase& db) {
        if (!mayRead(context, db, s, name)) {
            return context.refused(s, 403,
                                   QStringLiteral("ほかのユーザーの印刷は表示できません。"));
        }
        const QDate first = monthStart(Clock::now().date()).addMonths(1 - kChartMonths);
        const QList<NamedPeriod> named = context.periods();
        // One read of the month totals serves the periods and the chart.
        const QMap<QDate, Usage> months = userMonthTotals(
            db, name, std::min(first, named.last().first), named[2].first.addMonths(12));
        QString body = QStringLiteral("<p>ユーザー: <strong id=\"user-name\">%1</strong></p>")
                           .arg(esc(storedUserName(db, name).value_or(name)));
        const PeriodUsage sums = periodUsage(
            named, months,
            qmk::readUserPaperUse(db, name, named.last().first, named[2].first.addMonths(12)));
        body += periodTable(named, sums);
        body += userCostTables(context, db, userIds(db, name), named);
        body += comparisonTable(context, db, name, named, sums);
        body += paperTables(named, sums, context.config().paper);
        body += monthChart(months, first);
        body += recentTables(db, name);
        return htmlResponse(200, page(context.head(s, QStringLiteral("印刷の記録")), body));
    });
}

} // namespace qmk::web
