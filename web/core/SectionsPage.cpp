// A section head's sections: the pages of the four periods for each section they head and each
// below it (a section counting everything below it), their costs and budgets, and every member with
// a link to their page.

#include "shared/SectionHeads.h"
#include "shared/usage/SectionRows.h"
#include "web/core/CostTables.h"
#include "web/core/Html.h"
#include "web/core/Pages.h"
#include "web/core/SectionFigures.h"

#include <QHash>
#include <QUrl>

namespace qmk::web {

namespace {

// Each node's sums of each range: its members' and those of the sections below it.
QList<QList<Usage>> sectionSums(const QList<SectionNode>& nodes, const QList<MemberUsage>& members,
                                qsizetype ranges)
{
    QHash<int, int> position;
    for (qsizetype i = 0; i < nodes.size(); ++i) {
        position.insert(nodes[i].row.id, int(i));
    }
    QList<QList<Usage>> sums(nodes.size(), QList<Usage>(ranges));
    for (const MemberUsage& m : members) {
        for (int at = position.value(m.sectionId, -1); at >= 0;) {
            for (qsizetype i = 0; i < ranges; ++i) {
                sums[at][i].pages += m.periods[i].pages;
                sums[at][i].sides += m.periods[i].sides;
                sums[at][i].sheets += m.periods[i].sheets;
            }
            // Up to the parent while it is shown (a root's parent is not).
            at = nodes[at].depth == 0 ? -1 : position.value(nodes[at].row.parent, -1);
        }
    }
    return sums;
}

QString sectionTable(WebContext& context, const QList<SectionNode>& nodes,
                     const QList<NamedPeriod>& named, const QList<QList<Usage>>& sums)
{
    QStringList header{QStringLiteral("部署")};
    for (const NamedPeriod& p : named) {
        header << p.label;
    }
    header << QStringLiteral("今年度の削減枚数") << QStringLiteral("今年度のCO₂削減量 (kg)");
    QList<QStringList> rows;
    for (qsizetype n = 0; n < nodes.size(); ++n) {
        QStringList row{QString(nodes[n].depth * 2, QChar(0x3000)) + esc(nodes[n].row.name)};
        for (qsizetype i = 0; i < named.size(); ++i) {
            row << QStringLiteral(
                       "<span data-section=\"%1\" data-period=\"%2\" data-pages=\"%3\">%4</span>")
                       .arg(nodes[n].row.id)
                       .arg(named[i].key)
                       .arg(sums[n][i].pages)
                       .arg(count(sums[n][i].pages));
        }
        const qmk::PaperSaving saved =
            qmk::paperSaving(sums[n][2].pages, sums[n][2].sheets, context.config().paper);
        row << count(saved.sheets) << kilograms(saved.co2Kg);
        rows << row;
    }
    return QStringLiteral("<h2>部署ごとのページ数</h2>") +
           table(header, rows, 1, false, QStringLiteral("sections")) +
           QStringLiteral("<p class=\"note\">部署の数字には、その下の部署の数字も含まれます。</p>");
}

QString memberTable(const QList<SectionNode>& nodes, const QList<NamedPeriod>& named,
                    const QList<MemberUsage>& members)
{
    QStringList header{QStringLiteral("部署"), QStringLiteral("ユーザー")};
    for (const NamedPeriod& p : named) {
        header << p.label;
    }
    QHash<int, QList<const MemberUsage*>> bySection; // in name order
    for (const MemberUsage& m : members) {
        bySection[m.sectionId].append(&m);
    }
    QList<QStringList> rows;
    for (const SectionNode& node : nodes) {
        for (const MemberUsage* m : bySection.value(node.row.id)) {
            QStringList row{
                esc(node.row.fullName),
                QStringLiteral("<a href=\"/user?name=%1\">%2</a>")
                    .arg(esc(QString::fromUtf8(QUrl::toPercentEncoding(m->name))), esc(m->name))};
            for (const Usage& u : m->periods) {
                row << count(u.pages);
            }
            rows << row;
        }
    }
    return QStringLiteral("<h2>部員ごとのページ数</h2>") +
           table(header, rows, 2, false, QStringLiteral("members"));
}

} // namespace

HttpResponse sectionsPage(WebContext& context, const Session& s)
{
    const QList<int> headed = headedSections(context.sectionHeads(), s.user);
    if (headed.isEmpty() && !s.administrator) {
        return context.refused(s, 403, QStringLiteral("部署の責任者として登録されていません。"));
    }
    return context.withDatabase(s, [&](const QSqlDatabase& db) {
        QList<qmk::SectionRow> all;
        qmk::readSections(db, all);
        QList<int> roots = headed;
        if (s.administrator && roots.isEmpty()) {
            for (const qmk::SectionRow& r : all) {
                if (r.parent == 0) {
                    roots << r.id;
                }
            }
        }
        const QList<SectionNode> nodes = sectionSubtrees(all, roots);
        const QList<NamedPeriod> named = context.periods();
        QList<MonthRange> ranges;
        for (const NamedPeriod& p : named) {
            ranges.append({p.first, p.months});
        }
        const QList<MemberUsage> members = memberUsage(db, ranges);
        const QString body =
            sectionTable(context, nodes, named, sectionSums(nodes, members, ranges.size())) +
            sectionCostTables(context, db, nodes, named) + memberTable(nodes, named, members);
        return htmlResponse(200, page(context.head(s, QStringLiteral("部署の印刷")), body));
    });
}

} // namespace qmk::web
