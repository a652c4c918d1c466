#pragma once
// One run of qmkmail, as its timer starts it: under the console lock, the budget warnings of the
// month and (once a month) the monthly reports are queued; then, without the lock, every mail
// that is due is handed to the mail server, each marked sent as soon as the server has accepted
// it. A server that cannot be reached ends the delivery for this run (the rest wait for the
// next); one that refuses a mail leaves it for a later attempt and goes on with the next.

#include <QDateTime>

namespace qmk::qmkmail {

// The exit status: 0 every due mail sent (or none due); 1 the settings, the lock, the database
// or the mail server failed (what could be done was done: queued mails stay queued); messages go
// to stderr.
int runMail(const QDateTime& now);
// The outbox as CSV (text: aligned): the mails waiting and those sent in the last 31 days.
int mailStatus(const QDateTime& now, bool text);

} // namespace qmk::qmkmail
