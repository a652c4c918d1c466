// A user set beside the people of their section and of the office: the pages per person and
// the saving rates of each period. A person is a user who printed at least one page in the
// period (PeopleUsage.h says why); a section counts the sections below it, as on the sections
// page.

#include "shared/usage/PeopleUsage.h"
#include "shared/usage/SectionRows.h"
#include "web/core/Html.h"
#include "web/core/SectionFigures.h"
#include "web/core/UserTables.h"

#include <QtMath>
#include <algorithm>

namespace qmk::web {

namespace {

// The average pages per person, with its figures for a reader that checks them.
QString averageCell(const QString& group, const QString& period, const qmk::PeopleUsage& u)
{
    const QString shown = u.people == 0
                              ? QStringLiteral("―")
                              : QStringLiteral("%1 <span class=\"people\">(%2人)</span>")
                                    .arg(count(qRound64(double(u.pages) / double(u.people))))
                                    .arg(count(u.people));
    return QStringLiteral("<span data-average=\"%1\" data-period=\"%2\" data-people=\"%3\""
                          " data-pages=\"%4\" data-sheets=\"%5\">%6</span>")
        .arg(group, period)
        .arg(u.people)
        .arg(u.pages)
        .arg(u.sheets)
        .arg(shown);
}

// The user's section (that of their first user row) when it is a live one, with the sections
// below it; empty otherwise.
QList<SectionNode> ownSection(const QSqlDatabase& db, const QString& name)
{
    const QList<int> sections = userSections(db, name);
    if (sections.isEmpty() || sections.first() == 0) {
        return {};
    }
    QList<qmk::SectionRow> all;
    qmk::readSections(db, all);
    return sectionSubtrees(all, {sections.first()});
}

} // namespace

QString comparisonTable(WebContext& context, const QSqlDatabase& db, const QString& name,
                        const QList<NamedPeriod>& periods, const PeriodUsage& u)
{
    const QList<SectionNode> section = ownSection(db, name);
    QList<QStringList> pages, rates;
    for (qsizetype i = 0; i < periods.size(); ++i) {
        const NamedPeriod& p = periods[i];
        const QHash<int, qmk::PeopleUsage> bySection =
            context.people().bySection(db, p.first, p.first.addMonths(p.months));
        qmk::PeopleUsage office, own;
        for (const qmk::PeopleUsage& s : bySection) {
            office.add(s);
        }
        for (const SectionNode& n : section) {
            own.add(bySection.value(n.row.id));
        }
        const Usage& mine = u.usage[i];
        const QString none = QStringLiteral("―");
        pages << QStringList{esc(p.label), count(mine.pages),
                             section.isEmpty() ? none
                                               : averageCell(QStringLiteral("section"), p.key, own),
                             averageCell(QStringLiteral("office"), p.key, office)};
        rates << QStringList{esc(p.label), rateText(mine.pages, mine.sheets),
                             section.isEmpty() ? none : rateText(own.pages, own.sheets),
                             rateText(office.pages, office.sheets)};
    }
    QString note =
        QStringLiteral("1人あたりは、期間中に1ページ以上印刷した人の数で割った値です"
                       "（ユーザーとして登録されていても、その期間に印刷していない人は"
                       "数えません）。部署と全体の平均は、1分ほど前までの印刷の集計です。");
    note += section.isEmpty() ? QStringLiteral("部署に所属していないため、部署の平均はありません。")
                              : QStringLiteral("部署は「%1」（その下の部署を含む）です。")
                                    .arg(esc(section.first().row.fullName));
    const QStringList header{QStringLiteral("期間"), QStringLiteral("自分"),
                             QStringLiteral("部署の平均"), QStringLiteral("全体の平均")};
    return QStringLiteral("<h2>部署と全体との比較</h2><h3>ページ数（1人あたり）</h3>") +
           table(header, pages, 1, false, QStringLiteral("compare")) +
           QStringLiteral("<h3>削減率 (%)</h3>") +
           table({header[0], header[1], QStringLiteral("部署"), QStringLiteral("全体")}, rates, 1,
                 false, QStringLiteral("compare-rates")) +
           QStringLiteral("<p class=\"note\">%1</p>").arg(note);
}

} // namespace qmk::web
