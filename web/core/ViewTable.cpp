#include "web/core/ViewTable.h"

#include "shared/db/PrintDatabase.h"
#include "shared/usage/Csv.h"
#include "shared/usage/ViewTotals.h"
#include "web/core/Html.h"

namespace qmk::web {

namespace {

constexpr int kJobStampColumn = 7;

QString rateText(const QVariant& rate)
{
    return rate.isNull() ? QString() : QString::number(rate.toDouble(), 'f', 1);
}

} // namespace

ViewTable viewTable(qmk::UsageView view, const qmk::ViewRows& rows)
{
    const qmk::ViewColumns columns = qmk::viewColumns(view);
    const bool jobs = view == qmk::UsageView::Jobs;
    qmk::ViewTotals totals(view);
    ViewTable out;
    const auto add = [&](const QVariantList& row) {
        QStringList html, csv;
        for (qsizetype i = 0; i < row.size(); ++i) {
            const QVariant& v = row[i];
            const QString text =
                i == columns.rate ? rateText(v)
                : jobs && i == kJobStampColumn && !v.isNull()
                    ? fromDbDateTime(v.toString()).toString(QStringLiteral("yyyy/MM/dd hh:mm:ss"))
                    : v.toString();
            csv << text;
            const bool number = i == columns.pages || i == columns.sides || i == columns.sheets;
            html << (number ? count(v.toLongLong()) : esc(text));
        }
        out.html << html;
        out.csv << csv;
    };
    for (const QVariantList& row : rows) {
        totals.add(row);
        add(row);
    }
    add(totals.row(QStringLiteral("合計")));
    return out;
}

HttpResponse csvDownload(const QString& fileName)
{
    HttpResponse response;
    response.contentType = "text/csv; charset=utf-8";
    response.addHeader("Content-Disposition",
                       QStringLiteral("attachment; filename=\"%1\"").arg(fileName).toUtf8());
    return response;
}

HttpResponse csvFile(const QString& fileName, const QStringList& header,
                     const QList<QStringList>& lines)
{
    HttpResponse response = csvDownload(fileName);
    response.body = qmk::kUtf8Bom;
    for (const QStringList& line : QList<QStringList>{header} + lines) {
        response.body += qmk::csvLine(line).toUtf8();
    }
    return response;
}

} // namespace qmk::web
