#include "tools/qmkmail/MailJobs.h"

#include "shared/Settings.h"
#include "shared/TdmRegistryCtl.h"
#include "shared/cost/Money.h"
#include "shared/cost/Months.h"
#include "shared/db/PrintDatabase.h"
#include "shared/db/Sql.h"
#include "shared/db/Transaction.h"
#include "shared/report/TableDocument.h"
#include "tools/qmkmail/MimeMessage.h"
#include "tools/qmkmail/Outbox.h"
#include "tools/qmkmail/Recipients.h"

#include <QSet>

using namespace Qt::StringLiterals;

namespace qmk::qmkmail {

namespace {

Recipients recipientsOf(const QSqlDatabase& db, const MailConfig& config)
{
    return Recipients(db, TdmRegistryCtl().read(settings::WebSectionHeads), config.userDomain,
                      config.administrators);
}

// Queues one mail per recipient with an address, each once under key + its address; the others
// noted.
void queueTo(const QSqlDatabase& db, const MailConfig& config, const QList<Person>& people,
             const QString& key, MailContent content, const QDateTime& now, QueueResult& result)
{
    QSet<QString> done;
    for (const Person& p : people) {
        if (p.address.isEmpty()) {
            result.notes << u"no mail address for %1 (%2)"_s.arg(p.user, key);
            continue;
        }
        const QString address = p.address.toLower();
        if (done.contains(address)) {
            continue;
        }
        done.insert(address);
        content.from = config.from;
        content.to = p.address;
        const QByteArray id = newMessageId(config.from);
        const OutboxMail mail{0,  key + u'/' + address,          p.address, content.subject,
                              id, buildMessage(content, id, now)};
        if (queueMail(db, mail, now)) {
            ++result.mails;
        }
    }
}

// Records the notice of a level once; whether it is new.
bool newNotice(const QSqlDatabase& db, const BudgetStanding& s, BudgetLevel level,
               const QDateTime& now)
{
    return runQuery(db,
                    u"INSERT INTO tblBudgetNotice (Month, Kind, KeyID, Level, Used, MonthlyLimit,"
                    " NoticedAt) VALUES (:month, :kind, :key, :level, :used, :limit, :at)"
                    " ON CONFLICT (Month, Kind, KeyID, Level) DO NOTHING"_s,
                    {{u":month"_s, s.month},
                     {u":kind"_s, budgetKindName(s.budget.kind)},
                     {u":key"_s, s.budget.keyId},
                     {u":level"_s, int(level)},
                     {u":used"_s, s.used},
                     {u":limit"_s, s.budget.limit},
                     {u":at"_s, toDbDateTime(now)}})
               .numRowsAffected() == 1;
}

QString amountText(const Budget& b, qint64 value, int decimals, const QString& currency)
{
    return b.unit == BudgetUnit::Pages ? u"%1 枚"_s.arg(value)
                                       : formatMoney(value, decimals, true) + u' ' + currency;
}

MailContent noticeMail(const BudgetStanding& s, BudgetLevel level, const Currency& currency)
{
    const Budget& b = s.budget;
    const QString who = (b.kind == BudgetKind::User ? u"ユーザー %1"_s : u"部署 %1"_s).arg(b.name);
    const auto percent = s.percent();
    MailContent m;
    m.subject = (level == BudgetLevel::Over ? u"印刷予算を超えました: %1 (%2)"_s
                                            : u"印刷予算の警告: %1 (%2)"_s)
                    .arg(who, monthTitle(s.month));
    m.body = u"%1 の %2 の印刷が、月の予算の%3。\n\n"
             "予算: %4\n使用: %5 (%6 %)\n警告の割合: %7 %\n\n"
             "予算は知らせるだけで、印刷を止めることはありません。\n"
             "このお知らせは、月ごと、予算ごとに、警告と超過のそれぞれ一度だけ送られます。\n"_s.arg(
                 who, monthTitle(s.month),
                 level == BudgetLevel::Over ? u"上限を超えました"_s : u"警告の割合に達しました"_s,
                 amountText(b, b.limit, currency.decimals, currency.name),
                 amountText(b, s.used, currency.decimals, currency.name),
                 percent ? QString::number(*percent) : u"―"_s, QString::number(b.warnPercent));
    return m;
}

bool monthDone(const QSqlDatabase& db, const QString& job)
{
    QSqlQuery q = runQuery(db, u"SELECT 1 FROM tblMailDone WHERE Job = :job"_s, {{u":job"_s, job}});
    const bool done = q.next();
    checkQuery(q);
    return done;
}

Attachment pdfOf(const TableDocument& d, const QString& name)
{
    return {name + u".pdf"_s, "application/pdf", tableDocumentPdf(d)};
}

Attachment csvOf(const TableDocument& d, const QString& name)
{
    return {name + u".csv"_s, "text/csv; charset=UTF-8", tableDocumentCsv(d)};
}

// The administrators' summary: the charge-back of the month at the top level, the budgets, and
// the heads without an address.
TableDocument summaryDocument(const QSqlDatabase& db, const QString& month,
                              const QList<BudgetStanding>& budgets, const QStringList& unreached,
                              int decimals)
{
    const QDateTime start(firstDayOf(month), QTime(0, 0));
    TableDocument d{u"印刷の月次まとめ"_s, monthTitle(month), {}};
    d.tables << ReportTable{
        u"部署別課金 (レベル 1)"_s,
        chargeBackTable(readChargeBack(db, {start, start.addMonths(1)}, 1), decimals)};
    if (!budgets.isEmpty()) {
        d.tables << ReportTable{u"予算"_s, budgetsTable(budgets, decimals)};
    }
    if (!unreached.isEmpty()) {
        TextTable t;
        t.header = {u"届けられなかった報告"_s};
        t.numeric = {false};
        for (const QString& n : unreached) {
            t.rows << QStringList{n};
        }
        d.tables << ReportTable{u"宛先のない責任者"_s, t};
    }
    return d;
}

} // namespace

QueueResult queueBudgetNotices(const QSqlDatabase& db, const MailConfig& config,
                               const QDateTime& now)
{
    QueueResult result;
    Transaction t(db);
    const QList<BudgetStanding> standings = readBudgetStandings(db, monthOf(now.date()));
    const Recipients to = recipientsOf(db, config);
    const Currency currency = readCurrency(TdmRegistryCtl());
    for (const BudgetStanding& s : standings) {
        // Each level reached is noticed once; a jump past both sends the higher one only.
        std::optional<BudgetLevel> send;
        for (const BudgetLevel level : {BudgetLevel::Warning, BudgetLevel::Over}) {
            if (s.level >= level && newNotice(db, s, level, now)) {
                send = level;
            }
        }
        if (!send) {
            continue;
        }
        const Budget& b = s.budget;
        QList<Person> people;
        if (b.kind == BudgetKind::User) {
            people << to.user(b.keyId) << to.headsOfUser(b.keyId);
        } else {
            people << to.headsOf(b.keyId);
        }
        people << to.administrators();
        queueTo(db, config, people,
                u"budget/%1/%2/%3/%4"_s.arg(s.month, budgetKindName(b.kind))
                    .arg(b.keyId)
                    .arg(budgetLevelName(*send)),
                noticeMail(s, *send, currency), now, result);
    }
    t.commit();
    return result;
}

QueueResult queueMonthlyReports(const QSqlDatabase& db, const MailConfig& config,
                                const QDateTime& now)
{
    QueueResult result;
    const QString month = addMonths(monthOf(now.date()), -1);
    const QString job = u"reports "_s + month;
    Transaction t(db);
    if (monthDone(db, job)) {
        return result;
    }
    const TdmRegistryCtl registry;
    const int start = registry.read(settings::FiscalStartMonth);
    const int decimals = readCurrency(registry).decimals;
    const PaperConstants paper = readPaperConstants(registry);
    MonthReportReader reader(db, month, start >= 1 && start <= 12 ? start : kDefaultStartMonth);
    const Recipients to = recipientsOf(db, config);
    QStringList unreached;
    for (const auto& [sectionId, heads] : to.headedSections()) {
        const auto report = reader.report(sectionId);
        if (!report) {
            continue;
        }
        const TableDocument d{u"部署別月次レポート: %1"_s.arg(report->section), monthTitle(month),
                              sectionReportTables(*report, paper, decimals)};
        const QString name = u"report-%1-%2"_s.arg(month).arg(sectionId);
        MailContent m;
        m.subject = u"印刷の月次レポート %1: %2"_s.arg(monthTitle(month), report->section);
        m.body =
            u"%1 の %2 の印刷レポートです (PDF と CSV を添付しています)。\n\n"
            "枚数: %3\n費用: %4 %5\n前年同月: %6 枚, %7 %5\n"_s.arg(
                report->section, monthTitle(month),
                QString::number(report->monthFigures().counts.pages),
                formatMoney(report->monthFigures().cost, decimals, true),
                readCurrency(registry).name, QString::number(report->monthLastYear().counts.pages),
                formatMoney(report->monthLastYear().cost, decimals, true));
        m.attachments = {pdfOf(d, name), csvOf(d, name)};
        for (const Person& h : heads) {
            if (h.address.isEmpty()) {
                unreached << u"%1 (%2)"_s.arg(h.user, report->section);
            }
        }
        queueTo(db, config, heads, u"report/%1/%2"_s.arg(month).arg(sectionId), m, now, result);
    }
    const TableDocument summary = summaryDocument(db, month, reader.budgets(), unreached, decimals);
    MailContent m;
    m.subject = u"印刷の月次まとめ %1"_s.arg(monthTitle(month));
    m.body = u"%1 の部署別の印刷と費用、予算のまとめです (PDF と CSV を添付しています)。\n"_s.arg(
        monthTitle(month));
    const QString name = u"summary-%1"_s.arg(month);
    m.attachments = {pdfOf(summary, name), csvOf(summary, name)};
    queueTo(db, config, to.administrators(), u"summary/"_s + month, m, now, result);
    runQuery(db, u"INSERT INTO tblMailDone (Job, DoneAt) VALUES (:job, :at)"_s,
             {{u":job"_s, job}, {u":at"_s, toDbDateTime(now)}});
    t.commit();
    return result;
}

} // namespace qmk::qmkmail
