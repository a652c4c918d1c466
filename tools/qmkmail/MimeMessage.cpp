#include "tools/qmkmail/MimeMessage.h"

#include <QLocale>
#include <QRandomGenerator>
#include <QUrl>
#include <stdexcept>

namespace qmk::qmkmail {

namespace {

// Base64 in lines of at most 76 characters, each ended by CR LF.
QByteArray base64Lines(const QByteArray& data)
{
    const QByteArray encoded = data.toBase64();
    QByteArray out;
    for (qsizetype i = 0; i < encoded.size(); i += 76) {
        out += encoded.mid(i, 76) + "\r\n";
    }
    return out;
}

bool isAscii(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() > 0x7e || c.unicode() < 0x20) {
            return false;
        }
    }
    return true;
}

void refuseLineBreaks(const QString& text, const char* what)
{
    if (text.contains(u'\r') || text.contains(u'\n')) {
        throw std::invalid_argument(std::string(what) + " holds a line break");
    }
}

// A header's text: as it is when plain ASCII, else encoded words of UTF-8 (each at most 75
// characters, whole characters each), folded onto lines of their own.
QByteArray headerText(const QString& text)
{
    if (isAscii(text)) {
        return text.toLatin1();
    }
    QByteArray out;
    QString chunk;
    const auto flush = [&] {
        if (!chunk.isEmpty()) {
            out += (out.isEmpty() ? "" : "\r\n ") + QByteArray("=?UTF-8?B?") +
                   chunk.toUtf8().toBase64() + "?=";
            chunk.clear();
        }
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        // 45 bytes of UTF-8 make 60 of base64: with the 12 around them, within 75.
        const qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        if ((chunk + text.mid(i, n)).toUtf8().size() > 45) {
            flush();
        }
        chunk += text.mid(i, n);
        i += n - 1;
    }
    flush();
    return out;
}

// The Date header's text, as RFC 5322 writes it, in the local time's offset.
QByteArray dateText(const QDateTime& date)
{
    const QLocale c = QLocale::c();
    const int offset = date.offsetFromUtc() / 60;
    const QString zone = QStringLiteral("%1%2%3")
                             .arg(offset < 0 ? u'-' : u'+')
                             .arg(std::abs(offset) / 60, 2, 10, QLatin1Char('0'))
                             .arg(std::abs(offset) % 60, 2, 10, QLatin1Char('0'));
    return (c.toString(date, QStringLiteral("ddd, d MMM yyyy HH:mm:ss ")) + zone).toLatin1();
}

} // namespace

bool isMailAddress(const QString& text)
{
    const qsizetype at = text.indexOf(u'@');
    if (at <= 0 || at != text.lastIndexOf(u'@') || at == text.size() - 1 || text.size() > 254) {
        return false;
    }
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u <= 0x20 || u > 0x7e || QStringView(u"\"<>(),;:[]\\").contains(c)) {
            return false;
        }
    }
    const QString domain = text.mid(at + 1);
    return !domain.startsWith(u'.') && !domain.endsWith(u'.') && !domain.contains(u"..");
}

QByteArray newMessageId(const QString& from)
{
    quint64 random[2];
    QRandomGenerator::system()->fillRange(random);
    const QByteArray id = QByteArray::number(random[0], 16) + QByteArray::number(random[1], 16);
    const QString domain = from.section(u'@', 1);
    return '<' + id + '@' + (domain.isEmpty() ? QByteArray("quillmark") : domain.toLatin1()) + '>';
}

QByteArray buildMessage(const MailContent& mail, const QByteArray& messageId, const QDateTime& date)
{
    if (!isMailAddress(mail.from) || !isMailAddress(mail.to)) {
        throw std::invalid_argument("an address is not a plain mail address");
    }
    const QByteArray boundary =
        "=_quillmark_" + QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    QByteArray out = "From: " + mail.from.toLatin1() + "\r\nTo: " + mail.to.toLatin1() +
                     "\r\nSubject: " +
                     headerText(QString(mail.subject).replace(u'\r', u' ').replace(u'\n', u' ')) +
                     "\r\nDate: " + dateText(date) + "\r\nMessage-ID: " + messageId +
                     "\r\nMIME-Version: 1.0\r\nAuto-Submitted: auto-generated\r\n"
                     "Content-Type: multipart/mixed; boundary=\"" +
                     boundary + "\"\r\n\r\n";
    QString body = mail.body;
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
        .replace(u'\n', QStringLiteral("\r\n"));
    out += "--" + boundary +
           "\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64"
           "\r\n\r\n" +
           base64Lines(body.toUtf8());
    for (const Attachment& a : mail.attachments) {
        refuseLineBreaks(a.fileName, "a file name");
        // RFC 2231: the name percent-encoded as UTF-8, and a plain one beside it for old readers.
        const QByteArray encoded = QUrl::toPercentEncoding(a.fileName);
        out += "--" + boundary + "\r\nContent-Type: " + a.contentType +
               "\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment;"
               " filename*=UTF-8''" +
               encoded + "\r\n\r\n" + base64Lines(a.data);
    }
    return out + "--" + boundary + "--\r\n";
}

} // namespace qmk::qmkmail
