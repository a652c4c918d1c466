// The users who printed in the months without a live section (none, a deleted or an unknown
// one), whose printing no section table counts, and the directory sync's last run, as the
// console's dialog and qmkreport show them.

#include "shared/usage/DirSyncStatus.h"
#include "web/core/AdminPages.h"
#include "web/core/Html.h"

#include <QUrl>

namespace qmk::web {

namespace {

using qmk::CellKind;

QString lastRun(const std::optional<qmk::SyncRun>& run)
{
    QString body = QStringLiteral("<h2>ディレクトリ同期（前回）</h2>");
    if (!run) {
        return body + QStringLiteral("<p id=\"dirsync\">まだ同期していません。</p>");
    }
    QList<QStringList> rows{
        {QStringLiteral("終了日時"),
         esc(run->finished.toString(QStringLiteral("yyyy/MM/dd hh:mm:ss")))},
        {QStringLiteral("結果"),
         QStringLiteral("<span data-outcome=\"%1\">%2</span>")
             .arg(esc(run->outcome), esc(qmk::outcomeTextJa(run->outcome)))},
        {QStringLiteral("取得元"), esc(run->source)},
    };
    for (const auto& [caption, n] : qmk::countItemsJa(run->counts)) {
        rows << QStringList{esc(caption), count(n)};
    }
    if (!run->message.isEmpty()) {
        rows << QStringList{QStringLiteral("メッセージ"), esc(run->message)};
    }
    return body + table({QStringLiteral("項目"), QStringLiteral("値")}, rows, 2, false,
                        QStringLiteral("dirsync"));
}

} // namespace

HttpResponse unsectionedView(WebContext& context, const HttpRequest& r, const Session& s,
                             const ViewQuery& q, const QSqlDatabase& db)
{
    const QList<TableColumn> columns{
        {QStringLiteral("user"), QStringLiteral("ユーザー名"), CellKind::Text},
        {QStringLiteral("name"), QStringLiteral("表示名"), CellKind::Text},
        {QStringLiteral("last"), QStringLiteral("最後に印刷した月"), CellKind::Text},
        {QStringLiteral("pages"), QStringLiteral("ページ数")},
    };
    const std::optional<qmk::SyncRun> run = qmk::lastSyncRun(db);
    QList<QVariantList> rows;
    QList<QStringList> html;
    for (const qmk::UnsectionedUser& u : qmk::unsectionedUsers(db, q.period)) {
        rows << QVariantList{u.name, u.realName, u.lastMonth, u.pages};
        html << QStringList{
            QStringLiteral("<a href=\"/user?name=%1\">%2</a>")
                .arg(esc(QString::fromUtf8(QUrl::toPercentEncoding(u.name))), esc(u.name)),
            esc(u.realName), esc(u.lastMonth), count(u.pages)};
    }
    const TableSort sort = parseSort(r, columns);
    QString body = queryForm(q, columns, sort, {}, std::nullopt);
    body += QStringLiteral("<h2>部署のないユーザー（%1人）</h2>").arg(rows.size());
    body += sortedTable(columns, rows, std::nullopt,
                        {q.link(), sort, QStringLiteral("unsectioned"), html});
    body += QStringLiteral(
        "<p class=\"note\">期間の月に印刷したユーザーのうち、部署がない（登録がない、または部署が"
        "削除された）ユーザーです。部署の集計には入りません。ディレクトリ同期かコンソールの"
        "部署メンバーで部署に入れてください。</p>");
    body += lastRun(run);
    return htmlResponse(200, page(context.head(s, q.choice->title), body));
}

} // namespace qmk::web
