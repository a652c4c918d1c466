#pragma once
// A mail as it goes to the mail server: the headers (the subject and file names in UTF-8 as RFC
// 2047 and RFC 2231 spell them), a text part and attachments, each part base64 in lines of 76,
// every line ended by CR LF. Addresses and texts come from settings and the directory: addresses
// must be plain, a line break in a subject becomes a blank and one in a file name is refused, so
// no value can add a header of its own.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

namespace qmk::qmkmail {

struct Attachment {
    QString fileName;
    QByteArray contentType; // "application/pdf", "text/csv; charset=UTF-8"
    QByteArray data;
};

struct MailContent {
    QString from;
    QString to;
    QString subject;
    QString body;
    QList<Attachment> attachments;
};

// Whether text is a plain mail address (local@domain, printable ASCII without blanks, quotes,
// angle brackets, commas or semicolons): the only form a mail of ours is sent to or from.
bool isMailAddress(const QString& text);

// A Message-ID of its own for a mail from the domain of from: "<random@domain>".
QByteArray newMessageId(const QString& from);

// The whole message. Throws std::invalid_argument when an address is not plain or a file name
// holds a line break.
QByteArray buildMessage(const MailContent& mail, const QByteArray& messageId,
                        const QDateTime& date);

} // namespace qmk::qmkmail
