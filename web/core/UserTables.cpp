#include "web/core/UserTables.h"

#include "shared/usage/ViewTotals.h"
#include "web/core/Html.h"

#include <algorithm>

namespace qmk::web {

namespace {

// The colour pages of a period: "記録なし" when no record of it told its colour, else the colour
// pages, and of how many pages when only some records told.
QString colourCell(const QString& period, qint64 pages, const QList<qmk::UserPaper>& paper)
{
    qint64 told = 0, colour = 0;
    for (const qmk::UserPaper& p : paper) {
        told += p.colourToldPages;
        colour += p.colourPages;
    }
    const QString text = told == 0 ? QStringLiteral("記録なし")
                         : told < pages
                             ? QStringLiteral("%1<span class=\"sub\">記録のある %2 ページ中</span>")
                                   .arg(count(colour), count(told))
                             : count(colour);
    return QStringLiteral("<span data-period=\"%1\" data-colour=\"%2\" data-told=\"%3\">%4</span>")
        .arg(period)
        .arg(told == 0 ? QString() : QString::number(colour))
        .arg(told)
        .arg(text);
}

QString figuresTable(const QList<NamedPeriod>& periods, const QList<Usage>& usage,
                     const QList<QList<qmk::UserPaper>>& paper)
{
    QList<QStringList> rows;
    for (qsizetype i = 0; i < periods.size(); ++i) {
        const NamedPeriod& p = periods[i];
        const Usage& u = usage[i];
        rows << QStringList{esc(p.label),
                            QStringLiteral("<span data-period=\"%1\" data-pages=\"%2\">%3</span>")
                                .arg(p.key)
                                .arg(u.pages)
                                .arg(count(u.pages)),
                            colourCell(p.key, u.pages, paper[i]),
                            count(u.sides),
                            QStringLiteral("<span data-period=\"%1\" data-sheets=\"%2\">%3</span>")
                                .arg(p.key)
                                .arg(u.sheets)
                                .arg(count(u.sheets)),
                            rateText(u.pages, u.sheets)};
    }
    return QStringLiteral("<h2>期間ごとの集計</h2>") +
           table({QStringLiteral("期間"), QStringLiteral("ページ数"),
                  QStringLiteral("カラーページ数"), QStringLiteral("面数"),
                  QStringLiteral("用紙枚数"), QStringLiteral("削減率 (%)")},
                 rows, 1, false, QStringLiteral("periods"));
}

QString savingsTable(const QList<NamedPeriod>& periods, const QList<Usage>& usage,
                     const qmk::PaperConstants& constants)
{
    QList<QStringList> rows;
    for (qsizetype i = 0; i < periods.size(); ++i) {
        const Usage& u = usage[i];
        const qmk::PaperSaving saved = qmk::paperSaving(u.pages, u.sheets, constants);
        const qmk::SavingSplit split = qmk::savingSplit(u.pages, u.sides, u.sheets);
        rows << QStringList{esc(periods[i].label),
                            QStringLiteral("<span data-period=\"%1\" data-saved=\"%2\">%3</span>")
                                .arg(periods[i].key)
                                .arg(saved.sheets)
                                .arg(count(saved.sheets)),
                            count(split.byPagesPerSide),
                            count(split.byTwoSided),
                            kilograms(saved.paperKg),
                            kilograms(saved.co2Kg)};
    }
    return QStringLiteral("<h2>節約した用紙</h2>") +
           table({QStringLiteral("期間"), QStringLiteral("削減枚数"),
                  QStringLiteral("うち集約印刷"), QStringLiteral("うち両面印刷"),
                  QStringLiteral("削減紙量 (kg)"), QStringLiteral("CO₂削減量 (kg)")},
                 rows, 1, false, QStringLiteral("savings")) +
           QStringLiteral("<p class=\"note\">削減枚数はページ数 − 用紙枚数です。そのうち集約印刷"
                          "（1面に複数ページ）の分がページ数 − 面数、両面印刷の分が面数 − "
                          "用紙枚数です。</p>");
}

QString paperTable(const QList<NamedPeriod>& periods, const QList<Usage>& usage,
                   const QList<QList<qmk::UserPaper>>& paper)
{
    QStringList sizes;
    for (const QList<qmk::UserPaper>& rows : paper) {
        for (const qmk::UserPaper& p : rows) {
            if (!p.mediaSize.isEmpty() && !sizes.contains(p.mediaSize)) {
                sizes << p.mediaSize;
            }
        }
    }
    QString body = QStringLiteral("<h2>用紙サイズ別のページ数</h2>");
    if (sizes.isEmpty()) {
        return body + QStringLiteral("<p id=\"sizes\">用紙サイズの記録がある印刷はありません"
                                     "（印刷サーバーで集計した印刷が記録します）。</p>");
    }
    sizes.sort();
    QStringList header{QStringLiteral("用紙サイズ")};
    for (const NamedPeriod& p : periods) {
        header << p.label;
    }
    QList<QStringList> rows;
    QList<qint64> named(periods.size(), 0);
    const auto cell = [&](const QString& size, qsizetype period, qint64 pages) {
        return QStringLiteral("<span data-size=\"%1\" data-period=\"%2\" data-size-pages=\"%3\">"
                              "%4</span>")
            .arg(esc(size), periods[period].key)
            .arg(pages)
            .arg(count(pages));
    };
    for (const QString& size : std::as_const(sizes)) {
        QStringList row{esc(size)};
        for (qsizetype i = 0; i < periods.size(); ++i) {
            const auto it =
                std::find_if(paper[i].cbegin(), paper[i].cend(),
                             [&](const qmk::UserPaper& p) { return p.mediaSize == size; });
            const qint64 pages = it == paper[i].cend() ? 0 : it->pages;
            named[i] += pages;
            row << cell(size, i, pages);
        }
        rows << row;
    }
    QStringList untold{QStringLiteral("（記録なし）")};
    for (qsizetype i = 0; i < periods.size(); ++i) {
        untold << cell(QString(), i, usage[i].pages - named[i]);
    }
    rows << untold;
    return body + table(header, rows, 1, false, QStringLiteral("sizes")) +
           QStringLiteral("<p class=\"note\">用紙サイズとカラーページ数は、それを記録する印刷"
                          "（印刷サーバーで集計した印刷など）の分です。それより前の印刷や、"
                          "用紙サイズを記録しない印刷は「記録なし」です。</p>");
}

} // namespace

QString rateText(qint64 pages, qint64 sheets)
{
    const std::optional<double> r = qmk::savingRate(pages, sheets);
    return r ? QString::number(*r, 'f', 1) : QStringLiteral("―");
}

QList<qmk::UserPaper> sumPaper(const QMap<QDate, QList<qmk::UserPaper>>& months, const QDate& first,
                               int count)
{
    QList<qmk::UserPaper> out;
    for (auto it = months.lowerBound(first);
         it != months.end() && it.key() < first.addMonths(count); ++it) {
        for (const qmk::UserPaper& p : *it) {
            auto at = std::find_if(out.begin(), out.end(), [&](const qmk::UserPaper& o) {
                return o.mediaSize == p.mediaSize;
            });
            if (at == out.end()) {
                out << qmk::UserPaper{p.mediaSize};
                at = out.end() - 1;
            }
            at->pages += p.pages;
            at->colourToldPages += p.colourToldPages;
            at->colourPages += p.colourPages;
        }
    }
    return out;
}

PeriodUsage periodUsage(const QList<NamedPeriod>& periods, const QMap<QDate, Usage>& months,
                        const QMap<QDate, QList<qmk::UserPaper>>& paper)
{
    PeriodUsage out;
    for (const NamedPeriod& p : periods) {
        out.usage << sumMonths(months, p.first, p.months);
        out.paper << sumPaper(paper, p.first, p.months);
    }
    return out;
}

QString periodTable(const QList<NamedPeriod>& periods, const PeriodUsage& u)
{
    return figuresTable(periods, u.usage, u.paper);
}

QString paperTables(const QList<NamedPeriod>& periods, const PeriodUsage& u,
                    const qmk::PaperConstants& constants)
{
    return savingsTable(periods, u.usage, constants) + paperTable(periods, u.usage, u.paper);
}

} // namespace qmk::web
