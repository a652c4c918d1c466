// The fiscal-year tables of a section (a section counting every section below it) and of a
// printer, as the console's report shows them, with the year's change.

#include "shared/Clock.h"
#include "shared/usage/FiscalTable.h"
#include "shared/usage/UsageViews.h"
#include "web/core/Html.h"
#include "web/core/Pages.h"

namespace qmk::web {

namespace {

QString fiscalForm(bool sections, const QList<std::pair<int, QString>>& choices,
                   const std::optional<std::pair<int, QString>>& chosen, int year, int start)
{
    QString body = QStringLiteral("<form method=\"get\" action=\"%1\" class=\"query\">")
                       .arg(sections ? QStringLiteral("/admin/fiscal-section")
                                     : QStringLiteral("/admin/fiscal"));
    body += selectBox(sections ? QStringLiteral("section") : QStringLiteral("printer"),
                      sections ? QStringLiteral("部署") : QStringLiteral("プリンタ"), choices,
                      chosen ? chosen->first : -1);
    body +=
        QStringLiteral("<label>年度<input type=\"number\" name=\"year\""
                       " value=\"%1\" min=\"2001\" max=\"2999\"></label>"
                       "<label>開始月<input type=\"number\" name=\"start\" value=\"%2\""
                       " min=\"1\" max=\"12\"></label><button type=\"submit\">集計</button></form>")
            .arg(year)
            .arg(start);
    return body +
           QStringLiteral("<p class=\"links\"><a href=\"/admin\">使用状況の表示</a> ・ %1</p>")
               .arg(sections ? QStringLiteral("<a href=\"/admin/fiscal\">プリンタ別年度集計</a>")
                             : QStringLiteral("<a href=\"/admin/fiscal-section\">"
                                              "部署別年度集計</a>"));
}

// A month's colour pages: blank where none of its records tells its colour.
QString colourCell(const std::optional<qint64>& colour)
{
    return colour ? QString::number(*colour) : QString();
}

QString fiscalTable(const qmk::FiscalTable& t, const QString& name, int year)
{
    const qmk::FiscalCells cells = qmk::fiscalCells(t);
    QList<QStringList> rows;
    for (int row = 1; row < qmk::kFiscalRows; ++row) {
        const bool totals = row == qmk::kTotalsRow;
        rows << QStringList{esc(cells[0][row].trimmed()), esc(cells[1][row].trimmed()),
                            colourCell(totals ? t.thisColorTotal() : t.thisColor[row - 1]),
                            esc(cells[2][row].trimmed()),
                            colourCell(totals ? t.lastColorTotal() : t.lastColor[row - 1])};
    }
    // The console's captions say "枚数" for the pages; the web view says "ページ数" throughout.
    return QStringLiteral("<h2>%1 %2年度</h2>").arg(esc(name)).arg(year) +
           table({QString(), QStringLiteral("今年度ページ数"),
                  QStringLiteral("今年度カラーページ数"), QStringLiteral("前年度ページ数"),
                  QStringLiteral("前年度カラーページ数")},
                 rows, 1, true, QStringLiteral("fiscal")) +
           QStringLiteral("<p class=\"note\">%1</p>")
               .arg(esc(qmk::yearChangeText(t, QStringLiteral("ページ数")))) +
           QStringLiteral("<p class=\"note\">カラーページ数は色を記録する印刷（印刷サーバーの"
                          "収集など）の分です。空欄はその月に色の記録がないことを表します（0 "
                          "ではありません）。</p>");
}

} // namespace

HttpResponse fiscalPage(WebContext& context, const HttpRequest& r, const Session& s, bool sections)
{
    if (!s.administrator) {
        return context.refused(s, 403, QStringLiteral("管理者だけが表示できます。"));
    }
    const QDate today = Clock::now().date();
    const std::optional<int> start = parseNumber(
        r.query.value(QStringLiteral("start"), QString::number(context.config().fiscalStartMonth)),
        1, 12);
    const std::optional<int> year =
        parseNumber(r.query.value(QStringLiteral("year"),
                                  QString::number(qmk::fiscalYearOf(today, start.value_or(4)))),
                    2001, 2999);
    const QString chosenText =
        r.query.value(sections ? QStringLiteral("section") : QStringLiteral("printer"));
    if (!start || !year) {
        return context.refused(s, 400, QStringLiteral("年度か開始月が正しくありません。"));
    }
    const QString title =
        sections ? QStringLiteral("部署別年度集計") : QStringLiteral("プリンタ別年度集計");
    return context.withDatabase(s, [&](const QSqlDatabase& db) {
        QList<std::pair<int, QString>> choices;
        if (sections) {
            const auto list = qmk::sectionChoices(db);
            if (!list) {
                return context.unreadable(s);
            }
            choices = *list;
        } else {
            choices = qmk::printerChoices(db);
        }
        std::optional<std::pair<int, QString>> chosen;
        for (const auto& [id, name] : choices) {
            if (chosenText == QString::number(id)) {
                chosen = std::pair{id, name};
            }
        }
        if (!chosenText.isEmpty() && !chosen) {
            return context.refused(s, 404,
                                   sections ? QStringLiteral("その部署はありません。")
                                            : QStringLiteral("そのプリンタはありません。"));
        }
        QString body = fiscalForm(sections, choices, chosen, *year, *start);
        if (chosen) {
            body += fiscalTable(sections ? qmk::sectionFiscalTable(db, chosen->first, *year, *start,
                                                                   qmk::FiscalColor::Read)
                                         : qmk::printerFiscalTable(db, chosen->first, *year, *start,
                                                                   qmk::FiscalColor::Read),
                                chosen->second, *year);
        }
        return htmlResponse(200, page(context.head(s, title), body));
    });
}

} // namespace qmk::web
