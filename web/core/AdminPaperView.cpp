// The pages of the months by paper size, with the colour pages: from the records that tell their
// colour or paper (readPaperTable), and a row for the pages of the records that tell neither, so
// that the rows add up to the months' pages.

#include "shared/usage/PaperUse.h"
#include "shared/usage/ViewStream.h"
#include "shared/usage/ViewTotals.h"
#include "web/core/AdminPages.h"
#include "web/core/Html.h"

namespace qmk::web {

namespace {

using qmk::CellKind;
using qmk::PaperUse;

// The colour pages of the records that tell their colour; blank (not 0) when none does.
QVariant colour(const PaperUse& p)
{
    return p.colorTold() ? QVariant(p.colorPages) : QVariant();
}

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
    const qmk::PaperTable paper = qmk::readPaperTable(db, q.period);
    QList<QVariantList> rows;
    PaperUse total;
    const auto add = [&](const PaperUse& p, const QString& label) {
        rows << QVariantList{
            label, p.jobs, p.pages, colour(p), p.sides, p.sheets, rate(p.pages, p.sheets)};
        total += p;
    };
    for (const PaperUse& p : paper.sizes) {
        add(p, p.mediaSize.isEmpty() ? QStringLiteral("（サイズの記録なし）") : p.mediaSize);
    }
    if (paper.notTold.jobs > 0) {
        add(paper.notTold, QStringLiteral("（色と用紙の記録なし）"));
    }
    const TableSort sort = parseSort(r, columns);
    QString body = queryForm(q, columns, sort, {}, std::nullopt);
    body += sortedTable(columns, rows,
                        QVariantList{qmk::totalsLabel(), total.jobs, total.pages, colour(total),
                                     total.sides, total.sheets, rate(total.pages, total.sheets)},
                        {q.link(), sort, QStringLiteral("view"), {}});
    body += QStringLiteral(
        "<p class=\"note\">用紙サイズとカラーページ数は、それを記録する印刷（印刷サーバーの"
        "収集など）の分です。それより前の記録や、記録しない集計元の印刷は「色と用紙の記録なし」に"
        "入り、カラーページ数は空欄です（0 ではなく不明）。</p>");
    return htmlResponse(200, page(context.head(s, q.choice->title), body));
}

} // namespace qmk::web
