#include "shared/cost/SectionReport.h"

#include "shared/UserNames.h"
#include "shared/cost/Money.h"
#include "shared/cost/Months.h"
#include "shared/db/Sql.h"
#include "shared/usage/ViewStream.h"

#include <QSet>
#include <algorithm>

namespace qmk {

namespace {

struct UserRow {
    QString name, realName;
    int section = 0;
};

CostFigures monthsOf(const FiscalCosts& c, bool thisYear, int from, int to)
{
    CostFigures f;
    for (int i = from; i < to; ++i) {
        f.cost += (thisYear ? c.thisYear : c.lastYear)[i];
        f.counts += (thisYear ? c.thisCounts : c.lastCounts)[i];
    }
    return f;
}

} // namespace

CostFigures SectionMonthReport::monthFigures() const
{
    return monthsOf(costs, true, monthRow - 1, monthRow);
}

CostFigures SectionMonthReport::monthLastYear() const
{
    return monthsOf(costs, false, monthRow - 1, monthRow);
}

CostFigures SectionMonthReport::yearToDate() const
{
    return monthsOf(costs, true, 0, monthRow);
}

CostFigures SectionMonthReport::yearToDateLastYear() const
{
    return monthsOf(costs, false, 0, monthRow);
}

struct MonthReportReader::State {
    QSqlDatabase db;
    QString month;
    int startMonth = kDefaultStartMonth;
    int year = 0;
    int monthRow = 1;
    QHash<int, CostFigures> monthByUser;
    QHash<int, UserRow> users;
    QHash<int, QString> liveSections; // full names
    QList<BudgetStanding> budgets;
};

MonthReportReader::MonthReportReader(const QSqlDatabase& db, const QString& month, int startMonth)
    : m_state(std::make_unique<State>())
{
    State& s = *m_state;
    s.db = db;
    s.month = month;
    s.startMonth = startMonth;
    const QDate first = firstDayOf(month);
    s.year = fiscalYearOf(first, startMonth);
    s.monthRow = (first.year() - s.year) * 12 + first.month() - startMonth + 1;
    s.monthByUser = monthCostsByUser(db, PriceList::read(db), month);
    QSqlQuery q = runQuery(db, QStringLiteral("SELECT UserID, UserName, UserRealName, SectionID"
                                              " FROM tblUserInfo"));
    while (q.next()) {
        s.users.insert(q.value(0).toInt(),
                       {q.value(1).toString(), q.value(2).toString(), q.value(3).toInt()});
    }
    checkQuery(q);
    for (const auto& [id, name] : sectionChoices(db).value_or(QList<std::pair<int, QString>>())) {
        s.liveSections.insert(id, name);
    }
    s.budgets = readBudgetStandings(db, month);
}

MonthReportReader::~MonthReportReader() = default;

const QList<BudgetStanding>& MonthReportReader::budgets() const
{
    return m_state->budgets;
}

std::optional<SectionMonthReport> MonthReportReader::report(int sectionId)
{
    const State& s = *m_state;
    if (!s.liveSections.contains(sectionId)) {
        return std::nullopt;
    }
    SectionMonthReport r;
    r.sectionId = sectionId;
    r.section = s.liveSections.value(sectionId);
    r.month = s.month;
    r.monthRow = s.monthRow;
    r.pages = sectionFiscalTable(s.db, sectionId, s.year, s.startMonth);
    r.costs = sectionFiscalCosts(s.db, sectionId, s.year, s.startMonth);
    const QList<int> within = sectionsWithin(s.db, sectionId);
    const QSet<int> sections(within.cbegin(), within.cend());
    QSet<int> members;
    for (auto it = s.users.cbegin(); it != s.users.cend(); ++it) {
        if (sections.contains(it->section)) {
            r.members.append({it.key(), it->name, it->realName, s.liveSections.value(it->section),
                              s.monthByUser.value(it.key())});
            members.insert(it.key());
        }
    }
    std::sort(r.members.begin(), r.members.end(), [](const MemberMonth& a, const MemberMonth& b) {
        return foldedAscii(a.user) < foldedAscii(b.user);
    });
    for (const BudgetStanding& b : s.budgets) {
        const bool ours = b.budget.kind == BudgetKind::Section ? sections.contains(b.budget.keyId)
                                                               : members.contains(b.budget.keyId);
        if (ours) {
            r.budgets.append(b);
        }
    }
    return r;
}

QString monthTitle(const QString& month)
{
    const QDate d = firstDayOf(month);
    return QStringLiteral("%1年%2月").arg(d.year()).arg(d.month());
}

namespace {

QString kg(double value)
{
    return QString::number(value, 'f', 2);
}

TextTable summaryTable(const SectionMonthReport& r, const PaperConstants& paper, int decimals)
{
    TextTable t;
    t.header = {
        QStringLiteral("期間"),         QStringLiteral("枚数"),          QStringLiteral("面数"),
        QStringLiteral("用紙"),         QStringLiteral("カラー"),        QStringLiteral("削減枚数"),
        QStringLiteral("削減紙量(kg)"), QStringLiteral("CO2削減量(kg)"), QStringLiteral("費用")};
    t.numeric = {false, true, true, true, true, true, true, true, true};
    const auto row = [&](const QString& label, const CostFigures& f) {
        const PrintCounts& c = f.counts;
        const PaperSaving saved = paperSaving(c.pages, c.sheets, paper);
        t.rows << QStringList{label,
                              QString::number(c.pages),
                              QString::number(c.sides),
                              QString::number(c.sheets),
                              QString::number(c.colorPages),
                              QString::number(saved.sheets),
                              kg(saved.paperKg),
                              kg(saved.co2Kg),
                              formatMoney(f.cost, decimals)};
    };
    const QString lastYear = addMonths(r.month, -12);
    const QString first = monthTitle(addMonths(r.month, 1 - r.monthRow));
    row(monthTitle(r.month), r.monthFigures());
    row(QStringLiteral("前年同月 (%1)").arg(monthTitle(lastYear)), r.monthLastYear());
    row(QStringLiteral("年度累計 (%1–%2)").arg(first, monthTitle(r.month)), r.yearToDate());
    row(QStringLiteral("前年度同期 (%1–%2)")
            .arg(monthTitle(addMonths(r.month, -11 - r.monthRow)), monthTitle(lastYear)),
        r.yearToDateLastYear());
    return t;
}

TextTable fiscalTable(const SectionMonthReport& r, int decimals)
{
    FiscalCells cells = fiscalCells(r.pages);
    cells += fiscalCostCells(r.pages, r.costs, decimals);
    TextTable t;
    for (int row = 0; row < kFiscalRows; ++row) {
        QStringList line;
        for (const QStringList& column : cells) {
            line << column[row].trimmed();
        }
        if (row == 0) {
            t.header = line;
        } else if (row == kTotalsRow) {
            t.totals = line;
        } else {
            t.rows << line;
        }
    }
    t.numeric = {false, true, true, true, true};
    return t;
}

TextTable membersTable(const SectionMonthReport& r, int decimals)
{
    TextTable t;
    t.header = {QStringLiteral("ユーザー"), QStringLiteral("氏名"), QStringLiteral("部署"),
                QStringLiteral("枚数"),     QStringLiteral("用紙"), QStringLiteral("カラー"),
                QStringLiteral("削減枚数"), QStringLiteral("費用")};
    t.numeric = {false, false, false, true, true, true, true, true};
    CostFigures total;
    const auto cells = [&](const QString& user, const QString& name, const QString& section,
                           const CostFigures& f) {
        return QStringList{user,
                           name,
                           section,
                           QString::number(f.counts.pages),
                           QString::number(f.counts.sheets),
                           QString::number(f.counts.colorPages),
                           QString::number(f.counts.pages - f.counts.sheets),
                           formatMoney(f.cost, decimals)};
    };
    for (const MemberMonth& m : r.members) {
        t.rows << cells(m.user, m.realName, m.section, m.figures);
        total += m.figures;
    }
    t.totals = cells(totalsLabel(), QString(), QString(), total);
    return t;
}

} // namespace

TextTable budgetsTable(const QList<BudgetStanding>& budgets, int decimals)
{
    TextTable t;
    t.header = {QStringLiteral("種別"), QStringLiteral("名前"),    QStringLiteral("上限"),
                QStringLiteral("使用"), QStringLiteral("割合(%)"), QStringLiteral("状態")};
    t.numeric = {false, false, true, true, true, false};
    for (const BudgetStanding& b : budgets) {
        const bool pages = b.budget.unit == BudgetUnit::Pages;
        const auto amount = [&](qint64 v) {
            return pages ? QStringLiteral("%1 枚").arg(v) : formatMoney(v, decimals);
        };
        const auto percent = b.percent();
        t.rows << QStringList{b.budget.kind == BudgetKind::User ? QStringLiteral("ユーザー")
                                                                : QStringLiteral("部署"),
                              b.budget.name,
                              amount(b.budget.limit),
                              amount(b.used),
                              percent ? QString::number(*percent) : QString(),
                              budgetLevelText(b.level)};
    }
    return t;
}

QList<ReportTable> sectionReportTables(const SectionMonthReport& r, const PaperConstants& paper,
                                       int decimals)
{
    QList<ReportTable> out{
        {QStringLiteral("今月と年度累計"), summaryTable(r, paper, decimals)},
        {QStringLiteral("%1年度の月別 (%2月から)").arg(r.pages.year).arg(r.pages.startMonth),
         fiscalTable(r, decimals)},
        {QStringLiteral("部員 (%1)").arg(monthTitle(r.month)), membersTable(r, decimals)},
    };
    if (!r.budgets.isEmpty()) {
        out.append({QStringLiteral("予算 (%1)").arg(monthTitle(r.month)),
                    budgetsTable(r.budgets, decimals)});
    }
    return out;
}

} // namespace qmk
