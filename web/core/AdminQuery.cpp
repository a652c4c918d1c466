#include "web/core/AdminQuery.h"

#include "shared/Clock.h"
#include "web/core/Html.h"
#include "web/core/WebContext.h"

#include <algorithm>

namespace qmk::web {

namespace {

constexpr int kMaxLevel = 99; // deeper than any section tree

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

QString hidden(const QString& name, const QString& value)
{
    return QStringLiteral("<input type=\"hidden\" name=\"%1\" value=\"%2\">").arg(name, esc(value));
}

} // namespace

const QList<ViewChoice>& adminViews()
{
    using qmk::UsageView;
    const auto usage = [](const char* key, UsageView view, const QString& title) {
        return ViewChoice{QLatin1String(key), AdminView::Usage, view,
                          title + QStringLiteral("データ"), title};
    };
    static const QList<ViewChoice> list{
        usage("user", UsageView::Users, QStringLiteral("ユーザー別")),
        usage("printer", UsageView::Printers, QStringLiteral("プリンタ別")),
        usage("computer", UsageView::Computers, QStringLiteral("コンピュータ別")),
        usage("section", UsageView::Sections, QStringLiteral("部署別")),
        usage("printer-section", UsageView::PrinterSections, QStringLiteral("プリンタ別部署別")),
        {QStringLiteral("jobs"), AdminView::Usage, UsageView::Jobs, QStringLiteral("印刷データ"),
         QStringLiteral("印刷データ")},
        {QStringLiteral("paper"), AdminView::Paper, UsageView::Users,
         QStringLiteral("用紙サイズ別データ"), QStringLiteral("用紙サイズ別")},
        {QStringLiteral("unsectioned"), AdminView::Unsectioned, UsageView::Users,
         QStringLiteral("部署のないユーザーとディレクトリ同期"),
         QStringLiteral("部署のないユーザー")},
    };
    return list;
}

bool bySection(qmk::UsageView view)
{
    return view == qmk::UsageView::Sections || view == qmk::UsageView::PrinterSections;
}

QString ViewQuery::fileName() const
{
    return QStringLiteral("quillmark-%1%2-%3-%4.csv")
        .arg(choice->key, sectionView() ? QStringLiteral("-level%1").arg(level) : QString(),
             fromText, toText);
}

QString ViewQuery::link(std::optional<int> printer) const
{
    QString out = QStringLiteral("/admin?view=%1&amp;from=%2&amp;to=%3")
                      .arg(choice->key, esc(fromText), esc(toText));
    if (sectionView()) {
        out += QStringLiteral("&amp;level=%1").arg(level);
    }
    if (printer) {
        out += QStringLiteral("&amp;printer=%1").arg(*printer);
    }
    return out;
}

std::optional<ViewQuery> parseViewQuery(const HttpRequest& r)
{
    ViewQuery q;
    const QString key = r.query.value(QStringLiteral("view"), QStringLiteral("user"));
    const auto choice = std::find_if(adminViews().cbegin(), adminViews().cend(),
                                     [&](const ViewChoice& v) { return v.key == key; });
    // The last whole month: on the first days of a month the current one is nearly empty.
    const QDate last = monthStart(Clock::now().date()).addMonths(-1);
    q.fromText = r.query.value(QStringLiteral("from"), last.toString(QStringLiteral("yyyy-MM")));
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

QString queryForm(const ViewQuery& q, const QList<TableColumn>& columns, const TableSort& sort,
                  const QList<std::pair<int, QString>>& printers, std::optional<int> printer)
{
    QString body = QStringLiteral("<form method=\"get\" action=\"/admin\" class=\"query\">"
                                  "<label>表示<select name=\"view\" id=\"view-choice\">");
    for (const ViewChoice& v : adminViews()) {
        body +=
            QStringLiteral("<option value=\"%1\"%2>%3</option>")
                .arg(v.key, &v == q.choice ? QStringLiteral(" selected") : QString(), esc(v.link));
    }
    body += QStringLiteral("</select></label>"
                           "<label>開始月<input type=\"month\" name=\"from\" value=\"%1\"></label>"
                           "<label>終了月<input type=\"month\" name=\"to\" value=\"%2\"></label>")
                .arg(esc(q.fromText), esc(q.toText));
    if (q.sectionView()) {
        body += QStringLiteral("<label>部署レベル<input type=\"number\" name=\"level\""
                               " id=\"level\" value=\"%1\" min=\"1\" max=\"%2\"></label>")
                    .arg(q.level)
                    .arg(kMaxLevel);
    }
    if (q.usage(qmk::UsageView::PrinterSections)) {
        body += selectBox(QStringLiteral("printer"), QStringLiteral("プリンタ"), printers,
                          printer.value_or(0));
    }
    // The table's order stays when other months are asked for.
    if (sort.column >= 0 && sort.column < columns.size()) {
        body += hidden(QStringLiteral("sort"), columns[sort.column].key) +
                hidden(QStringLiteral("order"),
                       sort.descending ? QStringLiteral("desc") : QStringLiteral("asc"));
    }
    body += QStringLiteral("<button type=\"submit\">表示</button></form>");
    // The views with the same months, and the fiscal-year tables.
    QStringList links;
    for (const ViewChoice& v : adminViews()) {
        links << (&v == q.choice ? esc(v.link)
                                 : QStringLiteral("<a href=\"/admin?view=%1&amp;from=%2&amp;"
                                                  "to=%3\">%4</a>")
                                       .arg(v.key, esc(q.fromText), esc(q.toText), esc(v.link)));
    }
    body += QStringLiteral("<p class=\"links\" id=\"views\">%1</p>")
                .arg(links.join(QStringLiteral(" ・ ")));
    return body + QStringLiteral("<p class=\"links\"><a href=\"/admin/fiscal-section\">"
                                 "部署別年度集計</a> ・ <a href=\"/admin/fiscal\">"
                                 "プリンタ別年度集計</a></p>");
}

} // namespace qmk::web
