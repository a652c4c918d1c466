#include "tools/qmkmail/Outbox.h"

#include "shared/db/PrintDatabase.h"
#include "shared/db/Sql.h"
#include "shared/db/Transaction.h"

using namespace Qt::StringLiterals;

namespace qmk::qmkmail {

namespace {

// What makes a mail due: waiting and its time come, or claimed and its lease run out.
const QString kDue = u"((State = 0 AND NextAttempt <= :now) OR (State = 1 AND ClaimedUntil <="
                     " :now2))"_s;

} // namespace

bool queueMail(const QSqlDatabase& db, const OutboxMail& mail, const QDateTime& now)
{
    QSqlQuery q = runQuery(db, u"SELECT COALESCE(MAX(MailID), 0) + 1 FROM tblMailOutbox"_s);
    const int id = q.next() ? q.value(0).toInt() : 1;
    checkQuery(q);
    const QString at = toDbDateTime(now);
    return runQuery(db,
                    u"INSERT INTO tblMailOutbox (MailID, MailKey, Recipient, Subject, MessageID,"
                    " Message, QueuedAt, NextAttempt) VALUES (:id, :key, :to, :subject, :mid,"
                    " :message, :queued, :next) ON CONFLICT (MailKey) DO NOTHING"_s,
                    {{u":id"_s, id},
                     {u":key"_s, mail.key},
                     {u":to"_s, mail.recipient},
                     {u":subject"_s, mail.subject},
                     {u":mid"_s, QString::fromLatin1(mail.messageId)},
                     {u":message"_s, QString::fromLatin1(mail.message)},
                     {u":queued"_s, at},
                     {u":next"_s, at}})
               .numRowsAffected() == 1;
}

std::optional<OutboxMail> claimMail(const QSqlDatabase& db, const QDateTime& now, int after)
{
    const QString at = toDbDateTime(now);
    Transaction t(db);
    QSqlQuery q = runQuery(db,
                           u"SELECT MailID FROM tblMailOutbox WHERE MailID > :after AND "_s + kDue +
                               u" ORDER BY MailID LIMIT 1"_s,
                           {{u":after"_s, after}, {u":now"_s, at}, {u":now2"_s, at}});
    if (!q.next()) {
        checkQuery(q);
        return std::nullopt;
    }
    const int id = q.value(0).toInt();
    q = QSqlQuery();
    // Taken only if no other run took it meanwhile.
    const int claimed = runQuery(db,
                                 u"UPDATE tblMailOutbox SET State = 1, Attempts = Attempts + 1,"
                                 " ClaimedUntil = :until WHERE MailID = :id AND "_s +
                                     kDue,
                                 {{u":until"_s, toDbDateTime(now.addSecs(kLeaseSeconds))},
                                  {u":id"_s, id},
                                  {u":now"_s, at},
                                  {u":now2"_s, at}})
                            .numRowsAffected();
    if (claimed != 1) {
        return std::nullopt;
    }
    QSqlQuery m = runQuery(db,
                           u"SELECT MailKey, Recipient, Subject, MessageID, Message, Attempts"
                           " FROM tblMailOutbox WHERE MailID = :id"_s,
                           {{u":id"_s, id}});
    OutboxMail mail;
    if (m.next()) {
        mail = {id,
                m.value(0).toString(),
                m.value(1).toString(),
                m.value(2).toString(),
                m.value(3).toString().toLatin1(),
                m.value(4).toString().toLatin1(),
                m.value(5).toInt()};
    }
    checkQuery(m);
    m = QSqlQuery();
    t.commit();
    return mail;
}

void markSent(const QSqlDatabase& db, int id, const QDateTime& now)
{
    runQuery(db,
             u"UPDATE tblMailOutbox SET State = 2, SentAt = :at, ClaimedUntil = '',"
             " LastError = '' WHERE MailID = :id"_s,
             {{u":at"_s, toDbDateTime(now)}, {u":id"_s, id}});
}

void markFailed(const QSqlDatabase& db, const OutboxMail& mail, const QString& error,
                const QDateTime& now)
{
    // Due again at once: the next run tries it (a run tries each mail once).
    runQuery(
        db,
        u"UPDATE tblMailOutbox SET State = 0, ClaimedUntil = '', NextAttempt = :next,"
        " LastError = :error WHERE MailID = :id"_s,
        {{u":next"_s, toDbDateTime(now)}, {u":error"_s, error.left(500)}, {u":id"_s, mail.id}});
}

QList<OutboxRow> readOutbox(const QSqlDatabase& db, const QDateTime& sentSince)
{
    QSqlQuery q = runQuery(db,
                           u"SELECT MailID, MailKey, Recipient, Subject, State, Attempts, QueuedAt,"
                           " NextAttempt, SentAt, LastError FROM tblMailOutbox"
                           " WHERE State <> 2 OR SentAt >= :since ORDER BY MailID"_s,
                           {{u":since"_s, toDbDateTime(sentSince)}});
    QList<OutboxRow> out;
    while (q.next()) {
        out.append({q.value(0).toInt(), q.value(1).toString(), q.value(2).toString(),
                    q.value(3).toString(), MailState(q.value(4).toInt()), q.value(5).toInt(),
                    q.value(6).toString(), q.value(7).toString(), q.value(8).toString(),
                    q.value(9).toString()});
    }
    checkQuery(q);
    return out;
}

void dropSentBefore(const QSqlDatabase& db, const QDateTime& time)
{
    runQuery(db, u"DELETE FROM tblMailOutbox WHERE State = 2 AND SentAt < :at"_s,
             {{u":at"_s, toDbDateTime(time)}});
}

} // namespace qmk::qmkmail
