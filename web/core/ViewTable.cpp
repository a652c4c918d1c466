#include "web/core/ViewTable.h"

#include "shared/db/PrintDatabase.h"
#include "shared/usage/Csv.h"
#include "shared/usage/PaperSavings.h"
#include "shared/usage/ViewStream.h"
#include "shared/usage/ViewTotals.h"

#include <algorithm>

namespace qmk::web {

namespace {

using qmk::CellKind;
using qmk::UsageView;

constexpr int kJobStampColumn = 7;

QString rateText(const QVariant& rate)
{
    return rate.isNull() ? QString() : QString::number(rate.toDouble(), 'f', 1);
}

QString nameTitle(UsageView view)
{
    switch (view) {
    case UsageView::Printers:
        return QStringLiteral("プリンタ名");
    case UsageView::Computers:
        return QStringLiteral("コンピュータ名");
    case UsageView::Sections:
    case UsageView::PrinterSections:
        return QStringLiteral("部署名");
    case UsageView::Jobs:
    case UsageView::Users:
        break;
    }
    return QStringLiteral("ユーザー名");
}

const TableColumn kPages{QStringLiteral("pages"), QStringLiteral("ページ数")};
const TableColumn kSides{QStringLiteral("sides"), QStringLiteral("面数")};
const TableColumn kSheets{QStringLiteral("sheets"), QStringLiteral("用紙枚数")};
const TableColumn kRate{QStringLiteral("rate"), QStringLiteral("削減率 (%)"), CellKind::Rate};
// The colour pages of the records that tell their colour (blank when none of the row's does, which
// is not 0), and the pages of those records.
const TableColumn kColour{QStringLiteral("colour"), QStringLiteral("カラーページ数")};
const TableColumn kColourTold{QStringLiteral("colour-told"),
                              QStringLiteral("色記録のあるページ数")};

} // namespace

QList<TableColumn> viewPageColumns(UsageView view)
{
    const TableColumn name{QStringLiteral("name"), nameTitle(view), CellKind::Text};
    const TableColumn saved{QStringLiteral("saved"), QStringLiteral("削減枚数")};
    if (view == UsageView::Jobs) {
        return {name,
                {QStringLiteral("printer"), QStringLiteral("プリンタ名"), CellKind::Text},
                {QStringLiteral("computer"), QStringLiteral("コンピュータ名"), CellKind::Text},
                kPages,
                kSides,
                kSheets,
                kRate,
                {QStringLiteral("printed"), QStringLiteral("印刷日時"), CellKind::DateTime}};
    }
    return {name,
            kPages,
            kColour,
            kColourTold,
            kSides,
            kSheets,
            saved,
            {QStringLiteral("n-up"), QStringLiteral("うち集約印刷")},
            {QStringLiteral("duplex"), QStringLiteral("うち両面印刷")},
            kRate};
}

QVariantList viewPageRow(UsageView view, const QVariantList& row)
{
    if (view == UsageView::Jobs) {
        return row.mid(0, 8);
    }
    const qmk::ViewColumns c = qmk::viewColumns(view);
    const qint64 pages = row.value(c.pages).toLongLong();
    const qint64 sides = row.value(c.sides).toLongLong();
    const qint64 sheets = row.value(c.sheets).toLongLong();
    const qmk::SavingSplit saved = qmk::savingSplit(pages, sides, sheets);
    return {row.value(c.name),
            pages,
            row.value(c.color),
            row.value(c.colorTold).toLongLong(),
            sides,
            sheets,
            saved.saved,
            saved.byPagesPerSide,
            saved.byTwoSided,
            row.value(c.rate)};
}

QStringList viewCsvHeader(UsageView view)
{
    const QString rate = QStringLiteral("削減率(%)");
    if (view == UsageView::Jobs) {
        return {nameTitle(view),
                QStringLiteral("プリンタ名"),
                QStringLiteral("コンピュータ名"),
                kPages.title,
                kSides.title,
                kSheets.title,
                rate,
                QStringLiteral("印刷日時")};
    }
    // The view's columns in its rows' order (a section view's sides come after its rate), as far
    // as the told colour pages.
    const qmk::ViewColumns c = qmk::viewColumns(view);
    QStringList header(c.colorTold + 1);
    header[c.name] = nameTitle(view);
    header[c.pages] = kPages.title;
    header[c.sides] = kSides.title;
    header[c.sheets] = kSheets.title;
    header[c.rate] = rate;
    header[c.color] = kColour.title;
    header[c.colorTold] = kColourTold.title;
    return header;
}

QList<QStringList> viewCsvLines(UsageView view, const qmk::ViewRows& rows)
{
    const qmk::ViewColumns columns = qmk::viewColumns(view);
    const bool jobs = view == UsageView::Jobs;
    const qsizetype written = viewCsvHeader(view).size();
    qmk::ViewTotals totals(view);
    QList<QStringList> out;
    const auto add = [&](const QVariantList& row) {
        QStringList csv;
        // The columns the header names.
        for (qsizetype i = 0; i < std::min<qsizetype>(row.size(), written); ++i) {
            const QVariant& v = row[i];
            // A NULL of a typed column (PostgreSQL's colour of no told record) is blank, not 0.
            csv << (v.isNull()          ? QString()
                    : i == columns.rate ? rateText(v)
                    : jobs && i == kJobStampColumn
                        ? fromDbDateTime(v.toString())
                              .toString(QStringLiteral("yyyy/MM/dd hh:mm:ss"))
                        : v.toString());
        }
        out << csv;
    };
    for (const QVariantList& row : rows) {
        totals.add(row);
        add(row);
    }
    add(totals.row(qmk::totalsLabel()));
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
