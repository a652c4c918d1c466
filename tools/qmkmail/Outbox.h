#pragma once
// The outbox (tblMailOutbox): every mail from the moment it is queued, with its whole message,
// until it has been sent and for a year after. A mail is queued once: its key (what it is, for
// whom) is unique, so a run that queues again queues nothing twice.
//
// Sending is claimed first: a run marks the mail as being sent (state 1, until a lease runs out)
// in a committed write, hands it to the mail server, and marks it sent (state 2) in the next
// write once the server has accepted it. A server that refuses or cannot be reached leaves the
// mail waiting (state 0) for the next run (the timer's period paces the attempts), for as long as
// it takes: nothing is given up.
// A run that ends between the server's acceptance and marking the mail sent (a crash, a power
// cut) leaves it claimed: once the lease has run out it is sent again, with the same
// Message-ID. So a mail is never lost, and is sent twice only after such a crash, the copy
// bearing the Message-ID of the first (mail readers and servers that keep Message-IDs take it for
// the same mail). Two runs at once never send the same mail: a claim is taken by one of them.

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <optional>

namespace qmk::qmkmail {

struct OutboxMail {
    int id = 0;
    QString key; // unique: what the mail is, and for whom
    QString recipient;
    QString subject;
    QByteArray messageId;
    QByteArray message;
    int attempts = 0;
};

enum class MailState { Waiting = 0, Sending = 1, Sent = 2 };

struct OutboxRow {
    int id = 0;
    QString key, recipient, subject;
    MailState state = MailState::Waiting;
    int attempts = 0;
    QString queuedAt, nextAttempt, sentAt, lastError;
};

// How long a claim holds before another run may take the mail again.
inline constexpr int kLeaseSeconds = 15 * 60;

// Queues the mail unless one of its key is there already; whether it was queued. Runs in the
// caller's transaction. Throws DatabaseError.
bool queueMail(const QSqlDatabase& db, const OutboxMail& mail, const QDateTime& now);
// Claims the oldest mail after MailID after that is due (waiting and due, or claimed with its
// lease run out), in a transaction of its own; none when there is none. Throws DatabaseError.
std::optional<OutboxMail> claimMail(const QSqlDatabase& db, const QDateTime& now, int after);
// The mail was accepted; or it was not, and waits for its next attempt. Throws DatabaseError.
void markSent(const QSqlDatabase& db, int id, const QDateTime& now);
void markFailed(const QSqlDatabase& db, const OutboxMail& mail, const QString& error,
                const QDateTime& now);
// Every mail not yet sent and those sent since, the oldest first. Throws DatabaseError.
QList<OutboxRow> readOutbox(const QSqlDatabase& db, const QDateTime& sentSince);
// Drops the mails sent before the time. Throws DatabaseError.
void dropSentBefore(const QSqlDatabase& db, const QDateTime& time);

} // namespace qmk::qmkmail
