#include "tools/qmkmail/MailRun.h"

#include "shared/ConsoleLockClient.h"
#include "shared/SecretFile.h"
#include "shared/Settings.h"
#include "shared/TdmRegistryCtl.h"
#include "shared/db/PrintDatabase.h"
#include "shared/usage/Csv.h"
#include "shared/usage/ViewStream.h"
#include "tools/qmkmail/MailJobs.h"
#include "tools/qmkmail/Outbox.h"
#include "tools/qmkmail/SmtpSender.h"

#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

namespace qmk::qmkmail {

namespace {

void say(const QString& message)
{
    std::fprintf(stderr, "qmkmail: %s\n", qUtf8Printable(message));
}

std::unique_ptr<PrintDatabase> openDatabase()
{
    return std::make_unique<PrintDatabase>(u"qmkmail"_s,
                                           TdmRegistryCtl().read(settings::DatabasePath));
}

// The warnings and reports queued under the console lock; false when that could not be done.
bool queue(const MailConfig& config, const QDateTime& now, std::unique_ptr<PrintDatabase>& db)
{
    const qint32 setting = TdmRegistryCtl().read(settings::PortNumberConsole);
    const auto port = quint16(setting > 0 && setting <= 65535 ? setting : 0);
    ConsoleLockClient client(port);
    const ConsoleLock lock(client);
    if (!lock.granted()) {
        say(lockFailureText(client, lock.result(), port) + u"; nothing new is queued"_s);
        return false;
    }
    db = openDatabase();
    for (const auto& job : {queueBudgetNotices, queueMonthlyReports}) {
        const QueueResult r = job(db->database(), config, now);
        for (const QString& note : r.notes) {
            say(note);
        }
        if (r.mails > 0) {
            say(u"queued %1 mails"_s.arg(r.mails));
        }
    }
    return true;
}

// Hands every due mail to the server; false when one could not be sent.
bool deliver(const QSqlDatabase& db, const MailConfig& config, const QDateTime& now)
{
    Credentials credentials;
    if (!config.authFile.isEmpty()) {
        credentials = readCredentials(config.authFile);
    }
    if (!config.tls && !credentials.user.isEmpty()) {
        say(u"a password is never sent without TLS: set MailTls to starttls, or empty"
            " MailAuthFile for a server on this computer that asks for none"_s);
        return false;
    }
    bool allSent = true;
    int last = 0;
    while (const auto mail = claimMail(db, now, last)) {
        last = mail->id;
        const SendResult r = sendMail(config, credentials, mail->recipient, mail->message);
        if (r.accepted) {
            markSent(db, mail->id, now);
            say(u"sent %1 to %2"_s.arg(mail->key, mail->recipient));
            continue;
        }
        allSent = false;
        const QString error = r.smtpCode > 0 ? u"%1 (%2)"_s.arg(r.error).arg(r.smtpCode) : r.error;
        markFailed(db, *mail, error, now);
        say(u"%1 to %2 not sent, kept for a later attempt: %3"_s.arg(mail->key, mail->recipient,
                                                                     error));
        if (r.smtpCode == 0) {
            break; // no server answered: the others wait for the next run
        }
    }
    dropSentBefore(db, now.addDays(-400));
    return allSent;
}

} // namespace

int runMail(const QDateTime& now)
{
    const auto config = readMailConfig(TdmRegistryCtl());
    if (const QString* message = std::get_if<QString>(&config)) {
        say(*message);
        return 1;
    }
    try {
        std::unique_ptr<PrintDatabase> db;
        const bool queued = queue(std::get<MailConfig>(config), now, db);
        if (!db) {
            db = openDatabase();
        }
        const bool sent = deliver(db->database(), std::get<MailConfig>(config), now);
        return queued && sent ? 0 : 1;
    } catch (const SecretFileError& e) {
        say(e.message());
    } catch (const std::exception& e) {
        say(QString::fromUtf8(e.what()));
    }
    return 1;
}

int mailStatus(const QDateTime& now, bool text)
{
    try {
        const auto db = openDatabase();
        const QStringList states{u"waiting"_s, u"sending"_s, u"sent"_s};
        QList<QStringList> rows;
        for (const OutboxRow& r : readOutbox(db->database(), now.addDays(-31))) {
            rows << QStringList{QString::number(r.id),
                                r.key,
                                r.recipient,
                                states.value(int(r.state)),
                                QString::number(r.attempts),
                                r.queuedAt,
                                r.state == MailState::Sent ? r.sentAt : r.nextAttempt,
                                r.lastError};
        }
        const QStringList header{u"id"_s,       u"mail"_s,   u"to"_s,           u"state"_s,
                                 u"attempts"_s, u"queued"_s, u"sent or next"_s, u"last error"_s};
        QByteArray out;
        if (text) {
            out = alignedText(header, rows);
        } else {
            for (const QStringList& r : QList<QStringList>{header} + rows) {
                out += csvLine(r, u"\n").toUtf8();
            }
        }
        std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        say(QString::fromUtf8(e.what()));
        return 1;
    }
}

} // namespace qmk::qmkmail
