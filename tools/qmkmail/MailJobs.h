#pragma once
// What a run queues, under the console lock, each in one transaction with the state that makes
// it happen once: the budget warnings of the present month (a budget that passes its warning
// share, and one that is passed: tblBudgetNotice holds each level once per month, budget and
// level), and, once a month, the monthly reports of the month before to each section's heads
// and the summary to the administrators (tblMailDone). A mail is queued whole, its attachments
// drawn at that moment: what is queued is what is sent, however long the server stays away.

#include "tools/qmkmail/MailConfig.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QStringList>

namespace qmk::qmkmail {

struct QueueResult {
    int mails = 0;     // queued now
    QStringList notes; // what could not be sent to whom (no address), for the journal
};

// The warnings of now's month. Throws DatabaseError.
QueueResult queueBudgetNotices(const QSqlDatabase& db, const MailConfig& config,
                               const QDateTime& now);
// The reports of the month before now's, unless queued already. Throws DatabaseError.
QueueResult queueMonthlyReports(const QSqlDatabase& db, const MailConfig& config,
                                const QDateTime& now);

} // namespace qmk::qmkmail
