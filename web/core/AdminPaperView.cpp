// The pages of the months by paper size, with the colour pages: from the records that tell their
// colour or paper (PaperUse), and a row for the pages of the records that tell neither, so that
// the rows add up to the months' pages.

#include "shared/usage/PaperUse.h"
#include "shared/usage/ViewStream.h"
#include "shared/usage/ViewTotals.h"
#include "web/core/AdminPages.h"
#include "web/core/Html.h"

namespace qmk::web {

namespace {

using qmk::CellKind;

QVariant rate(qint64 pages, qint64 sheets)
{
    const std::optional<double> r = qmk::savingRate(pages, sheets);
    return r ? QVariant(*r) : QVariant();
}

} // namespace

HttpResponse paperView(WebContext& context, const HttpRequest& r, const Session& s,
                       const ViewQuery& q, const QSqlDatabase& db)
{
    const QList<TableColumn> columns{
        {QStringLiteral("size"), QStringLiteral("用紙サイズ"), CellKind::Text},
        {QStringLiteral("jobs"), QStringLiteral("印刷件数")},
        {QStringLiteral("pages"), QStringLiteral("ページ数")},
        {QStringLiteral("colour"), QStringLiteral("カラーページ数")},
        {QStringLiteral("sides"), QStringLiteral("面数")},
        {QStringLiteral("sheets"), QStringLiteral("用紙枚数")},
        {QStringLiteral("rate"), QStringLiteral("削減率 (%)"), CellKind::Rate},
    };
    // The months' pages of every record, from the printers' month totals (a row per printer).
    qmk::ViewTotals all(qmk::UsageView::Printers);
    for (const QVariantList& row : qmk::readUsageView(db, qmk::UsageView::Printers, q.period)) {
        all.add(row);
    }
    QList<QVariantList> rows;
    qint64 pages = 0, sides = 0, sheets = 0, colour = 0;
    for (const qmk::PaperUse& p : qmk::readPaperUse(db, q.period)) {
        rows << QVariantList{p.mediaSize.isEmpty() ? QStringLiteral("（サイズの記録なし）")
                                                   : p.mediaSize,
                             p.jobs,
                             p.pages,
                             p.colorPages,
                             p.sides,
                             p.sheets,
                             rate(p.pages, p.sheets)};
        pages += p.pages;
        sides += p.sides;
        sheets += p.sheets;
        colour += p.colorPages;
    }
    if (all.pages() > pages || all.sheets() > sheets) {
        const qint64 untoldPages = all.pages() - pages, untoldSheets = all.sheets() - sheets;
        rows << QVariantList{QStringLiteral("（色と用紙の記録なし）"),
                             QVariant(),
                             untoldPages,
                             QVariant(),
                             all.sides() - sides,
                             untoldSheets,
                             rate(untoldPages, untoldSheets)};
    }
    const TableSort sort = parseSort(r, columns);
    QString body = queryForm(q, columns, sort, {}, std::nullopt);
    body += sortedTable(columns, rows,
                        QVariantList{qmk::totalsLabel(), QVariant(), all.pages(), colour,
                                     all.sides(), all.sheets(), rate(all.pages(), all.sheets())},
                        {q.link(), sort, QStringLiteral("view"), {}});
    body += QStringLiteral(
        "<p class=\"note\">用紙サイズとカラーページ数は、それを記録する印刷（印刷サーバーの"
        "収集など）の分です。それより前の記録や、記録しない集計元の印刷は「色と用紙の記録なし」に"
        "入り、カラーページ数は空欄です（0 ではなく不明）。</p>");
    return htmlResponse(200, page(context.head(s, q.choice->title), body));
}

} // namespace qmk::web
