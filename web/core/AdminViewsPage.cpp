// The administrators' usage views: the console's six views for a range of months, each with a
// totals row and its CSV (/admin/csv), the job list's written as it is read.

#include "shared/Clock.h"
#include "shared/db/DatabaseError.h"
#include "shared/usage/JobList.h"
#include "shared/usage/UsageViews.h"
#include "web/core/Html.h"
#include "web/core/JobListCsv.h"
#include "web/core/Pages.h"
#include "web/core/SectionViews.h"
#include "web/core/ViewTable.h"

#include <algorithm>

namespace qmk::web {

namespace {

constexpr int kAdminJobRows = 500;
constexpr int kMaxLevel = 99; // deeper than any section tree

struct ViewChoice {
    QString key;
    UsageView view;
    QString title;
    QStringList header;
};

const QList<ViewChoice>& adminViews()
{
    const auto sums = [](const QString& name) {
        return QStringList{name, QStringLiteral("ページ数"), QStringLiteral("面数"),
                           QStringLiteral("枚数"), QStringLiteral("削減率")};
    };
    const QStringList sections{QStringLiteral("部署名"), QStringLiteral("ページ数"),
                               QStringLiteral("枚数"), QStringLiteral("削減率")};
    static const QList<ViewChoice> list{
        {QStringLiteral("user"), UsageView::Users, QStringLiteral("ユーザー別"),
         sums(QStringLiteral("ユーザー名"))},
        {QStringLiteral("printer"), UsageView::Printers, QStringLiteral("プリンタ別"),
         sums(QStringLiteral("プリンタ名"))},
        {QStringLiteral("computer"), UsageView::Computers, QStringLiteral("コンピュータ別"),
         sums(QStringLiteral("コンピュータ名"))},
        {QStringLiteral("section"), UsageView::Sections, QStringLiteral("部署別"), sections},
        {QStringLiteral("printer-section"), UsageView::PrinterSections,
         QStringLiteral("プリンタ別部署別"), sections},
        {QStringLiteral("jobs"),
         UsageView::Jobs,
         QStringLiteral("印刷データ"),
         {QStringLiteral("ユーザー名"), QStringLiteral("プリンタ名"),
          QStringLiteral("コンピュータ名"), QStringLiteral("ページ数"), QStringLiteral("面数"),
          QStringLiteral("枚数"), QStringLiteral("削減率"), QStringLiteral("印刷日時")}},
    };
    return list;
}

bool bySection(UsageView view)
{
    return view == UsageView::Sections || view == UsageView::PrinterSections;
}

// "yyyy-MM" within the console's years, or none.
std::optional<QDate> parseMonth(const QString& text)
{
    if (text.size() != 7) {
        return std::nullopt;
    }
    const QDate d = QDate::fromString(text + QStringLiteral("-01"), QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid() || d.year() < 2001 || d.year() > 2999) {
        return std::nullopt;
    }
    return d;
}

// What the page was asked for.
struct ViewQuery {
    const ViewChoice* choice = nullptr;
    QString fromText, toText, printerText;
    Period period;
    int level = 1;
    bool csv = false;

    QString fileName() const
    {
        return QStringLiteral("quillmark-%1%2-%3-%4.csv")
            .arg(choice->key,
                 bySection(choice->view) ? QStringLiteral("-level%1").arg(level) : QString(),
                 fromText, toText);
    }
};

std::optional<ViewQuery> parseQuery(const HttpRequest& r)
{
    ViewQuery q;
    const QString key = r.query.value(QStringLiteral("view"), QStringLiteral("user"));
    const auto choice = std::find_if(adminViews().cbegin(), adminViews().cend(),
                                     [&](const ViewChoice& v) { return v.key == key; });
    const QDate current = monthStart(Clock::now().date());
    q.fromText = r.query.value(QStringLiteral("from"), current.toString(QStringLiteral("yyyy-MM")));
    q.toText = r.query.value(QStringLiteral("to"), q.fromText);
    q.printerText = r.query.value(QStringLiteral("printer"));
    const std::optional<QDate> from = parseMonth(q.fromText), to = parseMonth(q.toText);
    const std::optional<int> level =
        parseNumber(r.query.value(QStringLiteral("level"), QStringLiteral("1")), 1, kMaxLevel);
    if (choice == adminViews().cend() || !from || !to || *from > *to || !level) {
        return std::nullopt;
    }
    q.choice = &*choice;
    q.level = *level;
    q.period = {QDateTime(*from, QTime(0, 0)), QDateTime(to->addMonths(1), QTime(0, 0))};
    q.csv = r.path == u"/admin/csv";
    return q;
}

// The choice of view, months, level and printer, and the links to the other views.
QString queryForm(const ViewQuery& q, const QList<std::pair<int, QString>>& printers,
                  std::optional<int> printer)
{
    QString body = QStringLiteral("<form method=\"get\" action=\"/admin\" class=\"query\">"
                                  "<label>表示<select name=\"view\" id=\"view\">");
    for (const ViewChoice& v : adminViews()) {
        body +=
            QStringLiteral("<option value=\"%1\"%2>%3</option>")
                .arg(v.key, &v == q.choice ? QStringLiteral(" selected") : QString(), esc(v.title));
    }
    body += QStringLiteral("</select></label>"
                           "<label>開始月<input type=\"month\" name=\"from\" value=\"%1\"></label>"
                           "<label>終了月<input type=\"month\" name=\"to\" value=\"%2\"></label>")
                .arg(esc(q.fromText), esc(q.toText));
    if (bySection(q.choice->view)) {
        body += QStringLiteral("<label>部署レベル<input type=\"number\" name=\"level\""
                               " id=\"level\" value=\"%1\" min=\"1\" max=\"%2\"></label>")
                    .arg(q.level)
                    .arg(kMaxLevel);
    }
    if (q.choice->view == UsageView::PrinterSections) {
        body += selectBox(QStringLiteral("printer"), QStringLiteral("プリンタ"), printers,
                          printer.value_or(0));
    }
    body += QStringLiteral("<button type=\"submit\">表示</button></form>");
    // The views with the same months, and the fiscal-year tables.
    QStringList links;
    for (const ViewChoice& v : adminViews()) {
        links << (&v == q.choice ? esc(v.title)
                                 : QStringLiteral("<a href=\"/admin?view=%1&amp;from=%2&amp;"
                                                  "to=%3\">%4</a>")
                                       .arg(v.key, esc(q.fromText), esc(q.toText), esc(v.title)));
    }
    body += QStringLiteral("<p class=\"links\" id=\"views\">%1</p>")
                .arg(links.join(QStringLiteral(" ・ ")));
    return body + QStringLiteral("<p class=\"links\"><a href=\"/admin/fiscal-section\">"
                                 "部署別年度集計</a> ・ <a href=\"/admin/fiscal\">"
                                 "プリンタ別年度集計</a></p>");
}

// The view's rows and their page (or CSV), on the page's connection.
HttpResponse viewPage(WebContext& context, const Session& s, const ViewQuery& q,
                      const QSqlDatabase& db)
{
    const UsageView view = q.choice->view;
    const bool jobs = view == UsageView::Jobs;
    // The printer of "プリンタ別部署別": the one asked for, else the first of the list.
    QList<std::pair<int, QString>> printers;
    std::optional<int> printer;
    if (view == UsageView::PrinterSections) {
        printers = qmk::printerChoices(db);
        for (const auto& [id, name] : printers) {
            if (q.printerText == QString::number(id) || (q.printerText.isEmpty() && !printer)) {
                printer = id;
            }
        }
        if (!q.printerText.isEmpty() && !printer) {
            return context.refused(s, 404, QStringLiteral("そのプリンタはありません。"));
        }
    }
    const bool shown = view != UsageView::PrinterSections || printer;
    ViewTable rows;
    if (shown) {
        rows =
            viewTable(view, jobs ? qmk::readJobPage(db, q.period, std::nullopt, kAdminJobRows).rows
                            : bySection(view)
                                ? readSectionView(db, view, q.period, q.level, printer.value_or(0))
                                : qmk::readUsageView(db, view, q.period));
    }
    if (q.csv) {
        return csvFile(q.fileName(), q.choice->header, rows.csv);
    }
    QString body = queryForm(q, printers, printer);
    if (!shown) {
        body += QStringLiteral("<p>集計するプリンタがありません。</p>");
        return htmlResponse(
            200, page(context.head(s, q.choice->title + QStringLiteral("データ")), body));
    }
    QString query = QStringLiteral("from=%1&amp;to=%2").arg(esc(q.fromText), esc(q.toText));
    if (bySection(view)) {
        query += QStringLiteral("&amp;level=%1").arg(q.level);
    }
    if (printer) {
        query += QStringLiteral("&amp;printer=%1").arg(*printer);
    }
    body += QStringLiteral("<p><a id=\"csv\" href=\"/admin/csv?view=%1&amp;%2\">CSVで保存</a>")
                .arg(q.choice->key, query);
    if (jobs) {
        body += QStringLiteral(" （期間のすべての記録） ・ 画面には新しい順に最大%1件")
                    .arg(kAdminJobRows);
    }
    body += QStringLiteral("</p>");
    body += table(q.choice->header, rows.html, jobs ? 3 : 1, true, QStringLiteral("view"));
    const QString title =
        q.choice->title + QStringLiteral("データ") +
        (bySection(view) ? QStringLiteral(" (レベル%1)").arg(q.level) : QString());
    return htmlResponse(200, page(context.head(s, title), body));
}

} // namespace

HttpResponse adminPage(WebContext& context, const HttpRequest& r, const Session& s)
{
    if (!s.administrator) {
        return context.refused(s, 403, QStringLiteral("管理者だけが表示できます。"));
    }
    const std::optional<ViewQuery> q = parseQuery(r);
    if (!q) {
        return context.refused(s, 400, QStringLiteral("表示の種類か期間が正しくありません。"));
    }
    if (q->csv && q->choice->view == UsageView::Jobs) {
        // Every record of the period, written as it is read, on a connection of the download's.
        try {
            return jobListCsv(context.connectionName(), context.config().databasePath, q->period,
                              q->choice->header, q->fileName());
        } catch (const DatabaseError&) {
            return context.unreadable(s);
        }
    }
    return context.withDatabase(
        s, [&](const QSqlDatabase& db) { return viewPage(context, s, *q, db); });
}

} // namespace qmk::web
