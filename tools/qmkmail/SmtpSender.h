#pragma once
// One mail handed to the mail server through libcurl: STARTTLS required on smtp:// (unless the
// settings allow plain SMTP to a server on this computer), TLS from the start on smtps://, the
// server's certificate always checked, the user name and password (when there are) only over
// TLS. One recipient per mail, so that a server's answer is that recipient's.

#include "tools/qmkmail/MailConfig.h"

#include <QByteArray>
#include <QString>

namespace qmk::qmkmail {

struct SendResult {
    bool accepted = false; // the server answered 250 to the end of the message
    long smtpCode = 0;     // the server's last answer, 0 when none came
    QString error;         // what went wrong, for the outbox and the journal
};

SendResult sendMail(const MailConfig& config, const Credentials& credentials,
                    const QString& recipient, const QByteArray& message);

} // namespace qmk::qmkmail
