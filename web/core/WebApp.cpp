#include "web/core/WebApp.h"

#include "shared/Clock.h"
#include "shared/Settings.h"
#include "shared/TdmRegistryCtl.h"
#include "shared/db/DatabaseError.h"
#include "shared/db/PrintDatabase.h"
#include "shared/db/ReadTransaction.h"
#include "shared/usage/FiscalTable.h"
#include "shared/usage/UsageViews.h"
#include "shared/usage/ViewTotals.h"
#include "web/core/Html.h"
#include "web/core/JobListCsv.h"
#include "web/core/SectionFigures.h"
#include "web/core/SectionViews.h"
#include "web/core/UserFigures.h"
#include "web/core/ViewTable.h"

#include <QDate>
#include <QHash>
#include <QProcessEnvironment>
#include <QUrl>
#include <algorithm>
#include <cstdio>

namespace qmk::web {

using qmk::Period;
using qmk::UsageView;

namespace {

constexpr int kChartMonths = 24;
constexpr int kRecentJobs = 50;
constexpr int kAdminJobRows = 500;
constexpr int kMaxLevel = 99; // deeper than any section tree
const QString kSignInCookie = QStringLiteral("qmk_signin");

QDate monthStart(const QDate& d)
{
    return QDate(d.year(), d.month(), 1);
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

QByteArray cookie(const QString& name, const QString& value, bool secure, int maxAge = -1)
{
    QString c = name + u'=' + value + QStringLiteral("; Path=/; HttpOnly; SameSite=Strict");
    if (secure) {
        c += QStringLiteral("; Secure");
    }
    if (maxAge >= 0) {
        c += QStringLiteral("; Max-Age=%1").arg(maxAge);
    }
    return c.toUtf8();
}

// Compares two tokens in a time that does not depend on where they differ.
bool sameToken(const QString& a, const QString& b)
{
    if (a.isEmpty() || a.size() != b.size()) {
        return false;
    }
    char16_t diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        diff |= char16_t(a[i].unicode() ^ b[i].unicode());
    }
    return diff == 0;
}

HttpResponse html(int status, QByteArray body)
{
    HttpResponse r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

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

// A whole number from min to max, or none.
std::optional<int> parseNumber(const QString& text, int min, int max)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    return ok && n >= min && n <= max ? std::optional<int>(n) : std::nullopt;
}

// A select box of (value, shown name) choices, the one of value chosen selected.
QString selectBox(const QString& name, const QString& label,
                  const QList<std::pair<int, QString>>& choices, int chosen)
{
    QString out = QStringLiteral("<label>%1<select name=\"%2\" id=\"%2\">").arg(esc(label), name);
    for (const auto& [id, text] : choices) {
        out += QStringLiteral("<option value=\"%1\"%2>%3</option>")
                   .arg(id)
                   .arg(id == chosen ? QStringLiteral(" selected") : QString(), esc(text));
    }
    return out + QStringLiteral("</select></label>");
}

} // namespace

WebConfig WebConfig::fromSettings()
{
    const TdmRegistryCtl registry;
    WebConfig c;
    c.databasePath = registry.read(settings::DatabasePath);
    c.pamService = registry.read(settings::WebPamService);
    c.adminGroup = registry.read(settings::WebAdminGroup);
    c.sectionHeads = registry.read(settings::WebSectionHeads);
    c.followSectionHeads = true;
    c.paper = qmk::readPaperConstants(registry);
    c.pamConfigDir =
        QProcessEnvironment::systemEnvironment().value(QStringLiteral("QMK_PAM_CONFDIR"));
    return c;
}

WebApp::WebApp(WebConfig config)
    : m_config(std::move(config)), m_heads(m_config.sectionHeads),
      m_pam(m_config.pamService, m_config.pamConfigDir)
{
    m_headsRead.start();
}

QString WebApp::sectionHeads() const
{
    if (!m_config.followSectionHeads) {
        return m_config.sectionHeads;
    }
    // A read of the settings store opens it: once every few seconds, not at every request.
    const QMutexLocker lock(&m_headsMutex);
    if (m_headsRead.elapsed() >= kHeadsRefreshMs) {
        m_heads = TdmRegistryCtl().read(settings::WebSectionHeads);
        m_headsRead.restart();
    }
    return m_heads;
}

QString WebApp::cookieName(bool secure) const
{
    // Under HTTPS the __Host- prefix keeps the cookie to this host, HTTPS and path /.
    return secure ? QStringLiteral("__Host-qmk_session") : QStringLiteral("qmk_session");
}

HttpResponse WebApp::handle(const HttpRequest& r)
{
    if (r.method != u"GET" && r.method != u"HEAD" && r.method != u"POST") {
        HttpResponse out =
            HttpResponse::text(405, QStringLiteral("許可されていないメソッドです。"));
        out.addHeader("Allow", "GET, HEAD, POST");
        return out;
    }
    if (r.path == u"/style.css") {
        HttpResponse out;
        out.contentType = "text/css; charset=utf-8";
        out.body = styleSheet();
        return out;
    }
    std::optional<Session> session;
    const QString token = r.cookies.value(cookieName(r.secure));
    if (!token.isEmpty()) {
        session = m_sessions.find(token);
    }
    return route(r, session);
}

HttpResponse WebApp::route(const HttpRequest& r, const std::optional<Session>& s)
{
    const bool post = r.method == u"POST";
    if (r.path == u"/login") {
        if (post) {
            return signIn(r);
        }
        return s ? HttpResponse::redirect(QStringLiteral("/me")) : signInPage(r, QString());
    }
    if (r.path == u"/logout" && post) {
        return signOut(r, s);
    }
    if (!s) {
        if (r.path == u"/" || r.path == u"/me" || r.path == u"/user" || r.path == u"/admin" ||
            r.path == u"/sections" || r.path == u"/admin/fiscal" || r.path == u"/admin/csv" ||
            r.path == u"/admin/fiscal-section") {
            return HttpResponse::redirect(QStringLiteral("/login"));
        }
        return HttpResponse::text(404, QStringLiteral("ページが見つかりません。"));
    }
    if (post) {
        return refused(*s, 405, QStringLiteral("このページには送信できません。"));
    }
    if (r.path == u"/") {
        return HttpResponse::redirect(QStringLiteral("/me"));
    }
    if (r.path == u"/me") {
        return userPage(*s, s->user);
    }
    if (r.path == u"/user") {
        return userPage(*s, r.query.value(QStringLiteral("name")));
    }
    if (r.path == u"/sections") {
        return sectionsPage(*s);
    }
    if (r.path == u"/admin" || r.path == u"/admin/csv") {
        return adminPage(r, *s);
    }
    if (r.path == u"/admin/fiscal" || r.path == u"/admin/fiscal-section") {
        return fiscalPage(r, *s, r.path == u"/admin/fiscal-section");
    }
    return refused(*s, 404, QStringLiteral("ページが見つかりません。"));
}

HttpResponse WebApp::signInPage(const HttpRequest& r, const QString& error, int status)
{
    const QString token = SessionStore::randomToken();
    QString body;
    if (!error.isEmpty()) {
        body += QStringLiteral("<p class=\"error\" id=\"error\">%1</p>").arg(esc(error));
    }
    body +=
        QStringLiteral("<form method=\"post\" action=\"/login\" class=\"signin\">"
                       "<input type=\"hidden\" name=\"token\" value=\"%1\">"
                       "<label>ユーザー名<input name=\"user\" id=\"user\" autocomplete=\"username\""
                       " autocapitalize=\"none\" required></label>"
                       "<label>パスワード<input name=\"password\" id=\"password\" type=\"password\""
                       " autocomplete=\"current-password\" required></label>"
                       "<button type=\"submit\" id=\"signin\">サインイン</button></form>"
                       "<p>このコンピュータのアカウントでサインインしてください。</p>")
            .arg(esc(token));
    HttpResponse out = html(status, page({QStringLiteral("サインイン"), {}, {}, false}, body));
    out.addHeader("Set-Cookie", cookie(kSignInCookie, token, r.secure, 3600));
    return out;
}

HttpResponse WebApp::signIn(const HttpRequest& r)
{
    // The form's token must match the cookie set with the form: a page of another site cannot
    // read the cookie, so it cannot sign a browser in under an account of its choosing.
    if (!sameToken(r.form.value(QStringLiteral("token")), r.cookies.value(kSignInCookie))) {
        return signInPage(
            r, QStringLiteral("フォームの有効期限が切れました。もう一度入力してください。"), 403);
    }
    if (!m_limiter.allow(r.peer)) {
        HttpResponse out = signInPage(
            r, QStringLiteral("サインインの試行が多すぎます。しばらくしてからやり直してください。"),
            429);
        out.addHeader("Retry-After", QByteArray::number(SignInLimiter::kRefillSeconds));
        return out;
    }
    const std::optional<QString> user = m_pam.authenticate(
        r.form.value(QStringLiteral("user")).trimmed(), r.form.value(QStringLiteral("password")));
    if (!user) {
        return signInPage(r, QStringLiteral("ユーザー名またはパスワードが違います。"), 401);
    }
    m_limiter.succeeded(r.peer);
    const bool admin =
        !m_config.adminGroup.isEmpty() && PamAuthenticator::inGroup(*user, m_config.adminGroup);
    const Session s = m_sessions.open(*user, QString(), admin);
    HttpResponse out = HttpResponse::redirect(QStringLiteral("/me"));
    out.addHeader("Set-Cookie", cookie(cookieName(r.secure), s.token, r.secure));
    out.addHeader("Set-Cookie", cookie(kSignInCookie, QString(), r.secure, 0));
    return out;
}

HttpResponse WebApp::signOut(const HttpRequest& r, const std::optional<Session>& s)
{
    if (s && !sameToken(r.form.value(QStringLiteral("token")), s->formToken)) {
        return refused(*s, 403, QStringLiteral("フォームが無効です。"));
    }
    if (s) {
        m_sessions.close(s->token);
    }
    HttpResponse out = HttpResponse::redirect(QStringLiteral("/login"));
    out.addHeader("Set-Cookie", cookie(cookieName(r.secure), QString(), r.secure, 0));
    return out;
}

HttpResponse WebApp::refused(const Session& s, int status, const QString& message)
{
    return html(status,
                page(head(s, QStringLiteral("表示できません")),
                     QStringLiteral("<p class=\"error\" id=\"error\">%1</p>").arg(esc(message))));
}

HttpResponse WebApp::withDatabase(const Session& s,
                                  const std::function<HttpResponse(const QSqlDatabase&)>& work)
{
    try {
        const PrintDatabase db(QStringLiteral("qmkWeb-%1").arg(++m_connections),
                               m_config.databasePath, PrintDatabase::Access::ReadOnly);
        // The page's several reads in one snapshot, so that its figures agree.
        const ReadTransaction snapshot(db.database());
        return work(db.database());
    } catch (const DatabaseError& e) {
        std::fprintf(stderr, "qmkWeb: %s\n", e.what());
        return unreadable(s);
    }
}

HttpResponse WebApp::unreadable(const Session& s)
{
    return refused(
        s, 503,
        QStringLiteral("印刷データベースを読めません。しばらくしてからやり直してください。"));
}

PageHead WebApp::head(const Session& s, const QString& title) const
{
    return {title, s.user, s.formToken, s.administrator,
            !headedSections(sectionHeads(), s.user).isEmpty()};
}

QList<WebApp::NamedPeriod> WebApp::periods() const
{
    const QDate today = Clock::now().date();
    const QDate thisMonth = monthStart(today);
    const QDate lastMonth = thisMonth.addMonths(-1);
    const QDate fiscal(qmk::fiscalYearOf(today, m_config.fiscalStartMonth),
                       m_config.fiscalStartMonth, 1);
    return {
        {QStringLiteral("this-month"),
         QStringLiteral("今月 (%1年%2月)").arg(thisMonth.year()).arg(thisMonth.month()), thisMonth,
         1},
        {QStringLiteral("last-month"),
         QStringLiteral("先月 (%1年%2月)").arg(lastMonth.year()).arg(lastMonth.month()), lastMonth,
         1},
        {QStringLiteral("this-fiscal-year"), QStringLiteral("今年度 (%1年度)").arg(fiscal.year()),
         fiscal, 12},
        {QStringLiteral("last-fiscal-year"),
         QStringLiteral("前年度 (%1年度)").arg(fiscal.year() - 1), fiscal.addYears(-1), 12},
    };
}

bool WebApp::mayRead(const QSqlDatabase& db, const Session& s, const QString& name) const
{
    if (s.administrator || name.compare(s.user, Qt::CaseInsensitive) == 0) {
        return true;
    }
    const QList<int> headed = headedSections(sectionHeads(), s.user);
    if (headed.isEmpty()) {
        return false;
    }
    const int section = userSection(db, name);
    QList<qmk::SectionRow> all;
    qmk::readSections(db, all);
    const QList<SectionNode> nodes = sectionSubtrees(all, headed);
    return section != 0 && std::any_of(nodes.cbegin(), nodes.cend(),
                                       [&](const SectionNode& n) { return n.row.id == section; });
}

HttpResponse WebApp::userPage(const Session& s, const QString& name)
{
    return withDatabase(s, [&](const QSqlDatabase& db) {
        if (!mayRead(db, s, name)) {
            return refused(s, 403, QStringLiteral("ほかのユーザーの印刷は表示できません。"));
        }
        const QDate thisMonth = monthStart(Clock::now().date());
        const QString stored = storedUserName(db, name).value_or(name);
        const QList<NamedPeriod> named = periods();
        const QDate first = thisMonth.addMonths(1 - kChartMonths);
        // One read of the month totals serves the periods and the chart.
        const QMap<QDate, Usage> months = userMonthTotals(
            db, name, std::min(first, named.last().first), named[2].first.addMonths(12));
        QList<QStringList> rows;
        for (const NamedPeriod& p : named) {
            const Usage u = sumMonths(months, p.first, p.months);
            const qmk::PaperSaving saved = qmk::paperSaving(u.pages, u.sheets, m_config.paper);
            rows << QStringList{
                esc(p.label),
                QStringLiteral("<span data-period=\"%1\" data-pages=\"%2\">%3</span>")
                    .arg(p.key)
                    .arg(u.pages)
                    .arg(count(u.pages)),
                QStringLiteral("<span data-period=\"%1\" data-sheets=\"%2\">%3</span>")
                    .arg(p.key)
                    .arg(u.sheets)
                    .arg(count(u.sheets)),
                count(saved.sheets),
                kilograms(saved.paperKg),
                kilograms(saved.co2Kg)};
        }
        QString body = QStringLiteral("<p>ユーザー: <strong id=\"user-name\">%1</strong></p>")
                           .arg(esc(stored));
        body += QStringLiteral("<h2>期間ごとの集計</h2>");
        body += table({QStringLiteral("期間"), QStringLiteral("ページ数"),
                       QStringLiteral("用紙枚数"), QStringLiteral("削減枚数"),
                       QStringLiteral("削減紙量 (kg)"), QStringLiteral("CO₂削減量 (kg)")},
                      rows, 1, false, QStringLiteral("periods"));
        body += QStringLiteral("<p class=\"note\">削減枚数はページ数から用紙枚数を引いたもの"
                               "（両面印刷と集約印刷で節約した用紙）です。</p>");
        QList<ChartBar> bars;
        for (int i = 0; i < kChartMonths; ++i) {
            const QDate m = first.addMonths(i);
            const Usage u = months.value(m);
            bars.append({m.month() == 1 || i == 0 ? m.toString(QStringLiteral("yy/M"))
                                                  : QString::number(m.month()),
                         QStringLiteral("%1年%2月: %3 ページ, %4 枚")
                             .arg(m.year())
                             .arg(m.month())
                             .arg(count(u.pages), count(u.sheets)),
                         u.pages});
        }
        body += QStringLiteral("<h2>月ごとのページ数（過去%1か月）</h2>").arg(kChartMonths);
        body += barChart(bars, QStringLiteral("月ごとのページ数"));
        const RecentUse recent = recentUse(db, name, kRecentJobs);
        QList<QStringList> printers, computers;
        for (const NamedCount& p : recent.printers) {
            printers << QStringList{esc(p.name), count(p.count)};
        }
        for (const NamedCount& c : recent.computers) {
            computers << QStringList{esc(c.name), count(c.count)};
        }
        body += QStringLiteral("<h2>使ったプリンタ（最近の%1件の印刷）</h2>").arg(kRecentJobs);
        body += table({QStringLiteral("プリンタ"), QStringLiteral("ページ数")}, printers, 1, false,
                      QStringLiteral("printers"));
        body += QStringLiteral("<h2>使ったコンピュータ（最近の%1件の印刷）</h2>").arg(kRecentJobs);
        body += table({QStringLiteral("コンピュータ"), QStringLiteral("印刷件数")}, computers, 1,
                      false, QStringLiteral("computers"));
        return html(200, page(head(s, QStringLiteral("印刷の記録")), body));
    });
}

HttpResponse WebApp::sectionsPage(const Session& s)
{
    const QList<int> headed = headedSections(sectionHeads(), s.user);
    if (headed.isEmpty() && !s.administrator) {
        return refused(s, 403, QStringLiteral("部署の責任者として登録されていません。"));
    }
    return withDatabase(s, [&](const QSqlDatabase& db) {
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
        const QList<NamedPeriod> named = periods();
        QList<MonthRange> ranges;
        for (const NamedPeriod& p : named) {
            ranges.append({p.first, p.months});
        }
        const QList<MemberUsage> members = memberUsage(db, ranges);
        // Each section's sums: its members' and those of the sections below it.
        QHash<int, int> position;
        for (qsizetype i = 0; i < nodes.size(); ++i) {
            position.insert(nodes[i].row.id, int(i));
        }
        QList<QList<Usage>> sums(nodes.size(), QList<Usage>(ranges.size()));
        for (const MemberUsage& m : members) {
            for (int at = position.value(m.sectionId, -1); at >= 0;) {
                for (qsizetype i = 0; i < ranges.size(); ++i) {
                    sums[at][i].pages += m.periods[i].pages;
                    sums[at][i].sides += m.periods[i].sides;
                    sums[at][i].sheets += m.periods[i].sheets;
                }
                // Up to the parent while it is shown (a root's parent is not).
                at = nodes[at].depth == 0 ? -1 : position.value(nodes[at].row.parent, -1);
            }
        }
        QStringList header{QStringLiteral("部署")};
        for (const NamedPeriod& p : named) {
            header << p.label;
        }
        header << QStringLiteral("今年度の削減枚数") << QStringLiteral("今年度のCO₂削減量 (kg)");
        const auto pagesCell = [](int section, const QString& key, qint64 pages) {
            return QStringLiteral(
                       "<span data-section=\"%1\" data-period=\"%2\" data-pages=\"%3\">%4</span>")
                .arg(section)
                .arg(key)
                .arg(pages)
                .arg(count(pages));
        };
        QList<QStringList> rows;
        for (qsizetype n = 0; n < nodes.size(); ++n) {
            QStringList row{QString(nodes[n].depth * 2, QChar(0x3000)) + esc(nodes[n].row.name)};
            for (qsizetype i = 0; i < named.size(); ++i) {
                row << pagesCell(nodes[n].row.id, named[i].key, sums[n][i].pages);
            }
            const qmk::PaperSaving saved =
                qmk::paperSaving(sums[n][2].pages, sums[n][2].sheets, m_config.paper);
            row << count(saved.sheets) << kilograms(saved.co2Kg);
            rows << row;
        }
        QString body = QStringLiteral("<h2>部署ごとのページ数</h2>");
        body += table(header, rows, 1, false, QStringLiteral("sections"));
        body += QStringLiteral(
            "<p class=\"note\">部署の数字には、その下の部署の数字も含まれます。</p>");
        QStringList memberHeader{QStringLiteral("部署"), QStringLiteral("ユーザー")};
        for (const NamedPeriod& p : named) {
            memberHeader << p.label;
        }
        QHash<int, QList<const MemberUsage*>> bySection; // in name order
        for (const MemberUsage& m : members) {
            bySection[m.sectionId].append(&m);
        }
        QList<QStringList> memberRows;
        for (const SectionNode& node : nodes) {
            for (const MemberUsage* member : bySection.value(node.row.id)) {
                const MemberUsage& m = *member;
                QStringList row{
                    esc(node.row.fullName),
                    QStringLiteral("<a href=\"/user?name=%1\">%2</a>")
                        .arg(esc(QString::fromUtf8(QUrl::toPercentEncoding(m.name))), esc(m.name))};
                for (const Usage& u : m.periods) {
                    row << count(u.pages);
                }
                memberRows << row;
            }
        }
        body += QStringLiteral("<h2>部員ごとのページ数</h2>");
        body += table(memberHeader, memberRows, 2, false, QStringLiteral("members"));
        return html(200, page(head(s, QStringLiteral("部署の印刷")), body));
    });
}

HttpResponse WebApp::adminPage(const HttpRequest& r, const Session& s)
{
    if (!s.administrator) {
        return refused(s, 403, QStringLiteral("管理者だけが表示できます。"));
    }
    const QString key = r.query.value(QStringLiteral("view"), QStringLiteral("user"));
    const auto choice = std::find_if(adminViews().cbegin(), adminViews().cend(),
                                     [&](const ViewChoice& v) { return v.key == key; });
    const QDate current = monthStart(Clock::now().date());
    const QString fromText =
        r.query.value(QStringLiteral("from"), current.toString(QStringLiteral("yyyy-MM")));
    const QString toText = r.query.value(QStringLiteral("to"), fromText);
    const std::optional<QDate> from = parseMonth(fromText), to = parseMonth(toText);
    const std::optional<int> level =
        parseNumber(r.query.value(QStringLiteral("level"), QStringLiteral("1")), 1, kMaxLevel);
    if (choice == adminViews().cend() || !from || !to || *from > *to || !level) {
        return refused(s, 400, QStringLiteral("表示の種類か期間が正しくありません。"));
    }
    const UsageView view = choice->view;
    const bool jobs = view == UsageView::Jobs;
    const bool csv = r.path == u"/admin/csv";
    const Period period{QDateTime(*from, QTime(0, 0)), QDateTime(to->addMonths(1), QTime(0, 0))};
    const QString fileName =
        QStringLiteral("quillmark-%1%2-%3-%4.csv")
            .arg(choice->key, bySection(view) ? QStringLiteral("-level%1").arg(*level) : QString(),
                 fromText, toText);
    if (csv && jobs) {
        // Every record of the period, written as it is read, on a connection of the download's.
        try {
            return jobListCsv(QStringLiteral("qmkWeb-%1").arg(++m_connections),
                              m_config.databasePath, period, choice->header, fileName);
        } catch (const DatabaseError&) {
            return unreadable(s);
        }
    }
    const QString printerText = r.query.value(QStringLiteral("printer"));
    return withDatabase(s, [&](const QSqlDatabase& db) {
        // The printer of "プリンタ別部署別": the one asked for, else the first of the list.
        QList<std::pair<int, QString>> printers;
        std::optional<int> printer;
        if (view == UsageView::PrinterSections) {
            printers = qmk::printerChoices(db);
            for (const auto& [id, name] : printers) {
                if (printerText == QString::number(id) || (printerText.isEmpty() && !printer)) {
                    printer = id;
                }
            }
            if (!printerText.isEmpty() && !printer) {
                return refused(s, 404, QStringLiteral("そのプリンタはありません。"));
            }
        }
        QString query = QStringLiteral("from=%1&amp;to=%2").arg(esc(fromText), esc(toText));
        if (bySection(view)) {
            query += QStringLiteral("&amp;level=%1").arg(*level);
        }
        if (printer) {
            query += QStringLiteral("&amp;printer=%1").arg(*printer);
        }
        const bool shown = view != UsageView::PrinterSections || printer;
        ViewTable rows;
        if (shown) {
            rows = viewTable(view,
                             jobs ? qmk::readJobPage(db, period, std::nullopt, kAdminJobRows).rows
                             : bySection(view)
                                 ? readSectionView(db, view, period, *level, printer.value_or(0))
                                 : qmk::readUsageView(db, view, period));
        }
        if (csv) {
            return csvFile(fileName, choice->header, rows.csv);
        }
        QString body = QStringLiteral("<form method=\"get\" action=\"/admin\" class=\"query\">"
                                      "<label>表示<select name=\"view\" id=\"view\">");
        for (const ViewChoice& v : adminViews()) {
            body += QStringLiteral("<option value=\"%1\"%2>%3</option>")
                        .arg(v.key, v.key == key ? QStringLiteral(" selected") : QString(),
                             esc(v.title));
        }
        body +=
            QStringLiteral("</select></label>"
                           "<label>開始月<input type=\"month\" name=\"from\" value=\"%1\"></label>"
                           "<label>終了月<input type=\"month\" name=\"to\" value=\"%2\"></label>")
                .arg(esc(fromText), esc(toText));
        if (bySection(view)) {
            body += QStringLiteral("<label>部署レベル<input type=\"number\" name=\"level\""
                                   " id=\"level\" value=\"%1\" min=\"1\" max=\"%2\"></label>")
                        .arg(*level)
                        .arg(kMaxLevel);
        }
        if (view == UsageView::PrinterSections) {
            body += selectBox(QStringLiteral("printer"), QStringLiteral("プリンタ"), printers,
                              printer.value_or(0));
        }
        body += QStringLiteral("<button type=\"submit\">表示</button></form>");
        // The views with the same months, and the fiscal-year tables.
        QStringList links;
        for (const ViewChoice& v : adminViews()) {
            links << (v.key == key ? esc(v.title)
                                   : QStringLiteral("<a href=\"/admin?view=%1&amp;from=%2&amp;"
                                                    "to=%3\">%4</a>")
                                         .arg(v.key, esc(fromText), esc(toText), esc(v.title)));
        }
        body += QStringLiteral("<p class=\"links\" id=\"views\">%1</p>")
                    .arg(links.join(QStringLiteral(" ・ ")));
        body += QStringLiteral("<p class=\"links\"><a href=\"/admin/fiscal-section\">部署別年度集計"
                               "</a> ・ <a href=\"/admin/fiscal\">プリンタ別年度集計</a></p>");
        if (!shown) {
            body += QStringLiteral("<p>集計するプリンタがありません。</p>");
            return html(200, page(head(s, choice->title + QStringLiteral("データ")), body));
        }
        body += QStringLiteral("<p><a id=\"csv\" href=\"/admin/csv?view=%1&amp;%2\">CSVで保存</a>")
                    .arg(choice->key, query);
        if (jobs) {
            body += QStringLiteral(" （期間のすべての記録） ・ 画面には新しい順に最大%1件")
                        .arg(kAdminJobRows);
        }
        body += QStringLiteral("</p>");
        body += table(choice->header, rows.html, jobs ? 3 : 1, true, QStringLiteral("view"));
        const QString title =
            choice->title + QStringLiteral("データ") +
            (bySection(view) ? QStringLiteral(" (レベル%1)").arg(*level) : QString());
        return html(200, page(head(s, title), body));
    });
}

HttpResponse WebApp::fiscalPage(const HttpRequest& r, const Session& s, bool sections)
{
    if (!s.administrator) {
        return refused(s, 403, QStringLiteral("管理者だけが表示できます。"));
    }
    const QDate today = Clock::now().date();
    const std::optional<int> start = parseNumber(
        r.query.value(QStringLiteral("start"), QString::number(m_config.fiscalStartMonth)), 1, 12);
    const std::optional<int> year =
        parseNumber(r.query.value(QStringLiteral("year"),
                                  QString::number(qmk::fiscalYearOf(today, start.value_or(4)))),
                    2001, 2999);
    const QString param = sections ? QStringLiteral("section") : QStringLiteral("printer");
    const QString chosenText = r.query.value(param);
    if (!start || !year) {
        return refused(s, 400, QStringLiteral("年度か開始月が正しくありません。"));
    }
    const QString title =
        sections ? QStringLiteral("部署別年度集計") : QStringLiteral("プリンタ別年度集計");
    return withDatabase(s, [&](const QSqlDatabase& db) {
        QList<std::pair<int, QString>> choices;
        if (sections) {
            const auto list = qmk::sectionChoices(db);
            if (!list) {
                return unreadable(s);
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
            return refused(s, 404,
                           sections ? QStringLiteral("その部署はありません。")
                                    : QStringLiteral("そのプリンタはありません。"));
        }
        QString body = QStringLiteral("<form method=\"get\" action=\"%1\" class=\"query\">")
                           .arg(sections ? QStringLiteral("/admin/fiscal-section")
                                         : QStringLiteral("/admin/fiscal"));
        body += selectBox(param, sections ? QStringLiteral("部署") : QStringLiteral("プリンタ"),
                          choices, chosen ? chosen->first : -1);
        body += QStringLiteral(
                    "<label>年度<input type=\"number\" name=\"year\""
                    " value=\"%1\" min=\"2001\" max=\"2999\"></label>"
                    "<label>開始月<input type=\"number\" name=\"start\" value=\"%2\""
                    " min=\"1\" max=\"12\"></label><button type=\"submit\">集計</button></form>")
                    .arg(*year)
                    .arg(*start);
        body +=
            QStringLiteral("<p class=\"links\"><a href=\"/admin\">使用状況の表示</a> ・ %1</p>")
                .arg(sections ? QStringLiteral("<a href=\"/admin/fiscal\">プリンタ別年度集計</a>")
                              : QStringLiteral("<a href=\"/admin/fiscal-section\">"
                                               "部署別年度集計</a>"));
        if (chosen) {
            const qmk::FiscalTable t =
                sections ? qmk::sectionFiscalTable(db, chosen->first, *year, *start)
                         : qmk::printerFiscalTable(db, chosen->first, *year, *start);
            const qmk::FiscalCells cells = qmk::fiscalCells(t);
            QList<QStringList> rows;
            for (int row = 1; row < qmk::kFiscalRows; ++row) {
                rows << QStringList{esc(cells[0][row].trimmed()), esc(cells[1][row].trimmed()),
                                    esc(cells[2][row].trimmed())};
            }
            body += QStringLiteral("<h2>%1 %2年度</h2>").arg(esc(chosen->second)).arg(*year);
            body += table({cells[0][0].trimmed(), cells[1][0].trimmed(), cells[2][0].trimmed()},
                          rows, 1, true, QStringLiteral("fiscal"));
            body += QStringLiteral("<p class=\"note\">%1</p>").arg(esc(qmk::yearChangeText(t)));
        }
        return html(200, page(head(s, title), body));
    });
}

} // namespace qmk::web
