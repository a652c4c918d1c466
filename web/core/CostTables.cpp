#include "web/core/CostTables.h"

#include "shared/Clock.h"
#include "shared/cost/Months.h"
#include "shared/usage/FiscalTable.h"
#include "web/core/Html.h"

#include <algorithm>

namespace qmk::web {

namespace {

using qmk::BudgetStanding;
using qmk::BudgetUnit;

// The fiscal-year tables' year and first month (the year before's) of the four periods.
struct FiscalYear {
    int year = 0;
    int startMonth = 4;
    QDate first;
};

FiscalYear fiscalYearOf(const WebContext& context)
{
    FiscalYear f;
    f.startMonth = context.config().fiscalStartMonth;
    f.year = qmk::fiscalYearOf(Clock::now().date(), f.startMonth);
    f.first = QDate(f.year - 1, f.startMonth, 1);
    return f;
}

QString money(qint64 micros, const qmk::Currency& currency)
{
    return esc(qmk::formatMoney(micros, currency.decimals, true) + u' ' + currency.name);
}

// An amount as qmkbudget writes it (data-*) and as the page shows it.
QString amountCell(const char* what, BudgetUnit unit, qint64 value, const qmk::Currency& c)
{
    const bool pages = unit == BudgetUnit::Pages;
    return QStringLiteral("<span data-%1=\"%2\">%3</span>")
        .arg(QLatin1String(what),
             pages ? QString::number(value) : qmk::formatMoney(value, c.decimals),
             pages ? count(value) + QStringLiteral(" ページ") : money(value, c));
}

QString levelText(qmk::BudgetLevel level)
{
    switch (level) {
    case qmk::BudgetLevel::Over:
        return QStringLiteral("超過");
    case qmk::BudgetLevel::Warning:
        return QStringLiteral("警告");
    case qmk::BudgetLevel::Within:
        break;
    }
    return QStringLiteral("予算内");
}

// Where each budget stands this month: used / limit and the share.
QString budgetTable(const QList<BudgetStanding>& standings, const qmk::Currency& c)
{
    if (standings.isEmpty()) {
        return {};
    }
    QList<QStringList> rows;
    for (const BudgetStanding& s : standings) {
        const bool user = s.budget.kind == qmk::BudgetKind::User;
        const auto percent = s.percent();
        rows << QStringList{QStringLiteral("<span data-budget=\"%1\" data-name=\"%2\">%3%4</span>")
                                .arg(qmk::budgetKindName(s.budget.kind), esc(s.budget.name),
                                     user ? QStringLiteral("本人: ") : QStringLiteral("部署: "),
                                     esc(s.budget.name)),
                            amountCell("used", s.budget.unit, s.used, c),
                            amountCell("limit", s.budget.unit, s.budget.limit, c),
                            QStringLiteral("<span data-percent=\"%1\">%1</span>")
                                .arg(percent ? QString::number(*percent) : QString()),
                            QStringLiteral("<span data-level=\"%1\">%2</span>")
                                .arg(qmk::budgetLevelName(s.level), levelText(s.level))};
    }
    return QStringLiteral("<h2>今月の予算</h2>") +
           table({QStringLiteral("予算"), QStringLiteral("今月の使用"), QStringLiteral("予算額"),
                  QStringLiteral("使用率 (%)"), QStringLiteral("状態")},
                 rows, 1, false, QStringLiteral("budgets")) +
           QStringLiteral("<p class=\"note\">部署の予算には、その下の部署の印刷も含まれます。"
                          "予算は知らせるだけで、印刷を止めることはありません。</p>");
}

// A row's cells of the periods' costs.
QStringList costCells(const QString& key, const qmk::FiscalCosts& costs, const FiscalYear& f,
                      const QList<NamedPeriod>& periods, const qmk::Currency& c)
{
    QStringList out;
    for (const NamedPeriod& p : periods) {
        const qint64 cost = periodCost(costs, f.first, p);
        out << QStringLiteral("<span %1 data-period=\"%2\" data-cost=\"%3\">%4</span>")
                   .arg(key, p.key, qmk::formatMoney(cost, c.decimals), money(cost, c));
    }
    return out;
}

QStringList periodHeader(const QString& first, const QList<NamedPeriod>& periods)
{
    QStringList header{first};
    for (const NamedPeriod& p : periods) {
        header << p.label;
    }
    return header;
}

const QString& costNote()
{
    static const QString note =
        QStringLiteral("<p class=\"note\">費用は料金表の、印刷した月の価格で計算します。"
                       "価格のないページは数えません。</p>");
    return note;
}

} // namespace

qint64 periodCost(const qmk::FiscalCosts& costs, const QDate& first, const NamedPeriod& period)
{
    qint64 sum = 0;
    for (int m = 0; m < period.months; ++m) {
        const QDate month = period.first.addMonths(m);
        const int i = (month.year() - first.year()) * 12 + month.month() - first.month();
        if (i >= 0 && i < 12) {
            sum += costs.lastYear.value(i);
        } else if (i >= 12 && i < 24) {
            sum += costs.thisYear.value(i - 12);
        }
    }
    return sum;
}

QString userCostTables(WebContext& context, const QSqlDatabase& db, const QList<int>& userIds,
                       const QList<NamedPeriod>& periods)
{
    const qmk::Currency& c = context.config().currency;
    QString body;
    if (!qmk::PriceList::read(db).empty()) {
        const FiscalYear f = fiscalYearOf(context);
        const qmk::FiscalCosts costs = qmk::userFiscalCosts(db, userIds, f.year, f.startMonth);
        QStringList row{QStringLiteral("費用 (%1)").arg(esc(c.name))};
        row += costCells(QStringLiteral("data-user-cost"), costs, f, periods, c);
        body += QStringLiteral("<h2>費用</h2>") +
                table(periodHeader(QString(), periods), {row}, 1, false, QStringLiteral("costs")) +
                costNote();
    }
    // The budgets of each user row, those of a section shared by several rows once.
    const QString month = qmk::monthOf(Clock::now().date());
    QList<BudgetStanding> standings;
    for (const int id : userIds) {
        for (const BudgetStanding& s : qmk::userBudgetStandings(db, id, month)) {
            const bool seen =
                std::any_of(standings.cbegin(), standings.cend(), [&](const BudgetStanding& o) {
                    return o.budget.kind == s.budget.kind && o.budget.keyId == s.budget.keyId;
                });
            if (!seen) {
                standings << s;
            }
        }
    }
    return body + budgetTable(standings, c);
}

QString sectionCostTables(WebContext& context, const QSqlDatabase& db,
                          const QList<SectionNode>& nodes, const QList<NamedPeriod>& periods)
{
    const qmk::Currency& c = context.config().currency;
    QString body;
    if (!qmk::PriceList::read(db).empty()) {
        const FiscalYear f = fiscalYearOf(context);
        QList<QStringList> rows;
        for (const SectionNode& n : nodes) {
            QStringList row{QString(n.depth * 2, QChar(0x3000)) + esc(n.row.name)};
            row += costCells(QStringLiteral("data-section=\"%1\"").arg(n.row.id),
                             qmk::sectionFiscalCosts(db, n.row.id, f.year, f.startMonth), f,
                             periods, c);
            rows << row;
        }
        body += QStringLiteral("<h2>部署ごとの費用 (%1)</h2>").arg(esc(c.name)) +
                table(periodHeader(QStringLiteral("部署"), periods), rows, 1, false,
                      QStringLiteral("section-costs")) +
                costNote();
    }
    QList<BudgetStanding> standings;
    for (const BudgetStanding& s :
         qmk::readBudgetStandings(db, qmk::monthOf(Clock::now().date()))) {
        const bool shown = s.budget.kind == qmk::BudgetKind::Section &&
                           std::any_of(nodes.cbegin(), nodes.cend(), [&](const SectionNode& n) {
                               return n.row.id == s.budget.keyId;
                           });
        if (shown) {
            standings << s;
        }
    }
    return body + budgetTable(standings, c);
}

} // namespace qmk::web
