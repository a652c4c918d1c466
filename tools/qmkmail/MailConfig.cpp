#include "tools/qmkmail/MailConfig.h"

#include "shared/SecretFile.h"
#include "shared/TdmRegistryCtl.h"
#include "tools/qmkmail/MimeMessage.h"

#include <QRegularExpression>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace qmk::qmkmail {

namespace {

constexpr char kCredentialName[] = "mail-auth";

// localhost, 127.0.0.0/8 or ::1, as the URL names the host.
bool isLoopback(const QString& host)
{
    static const QRegularExpression v4(u"^127\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}$"_s);
    return host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0 || host == u"::1"_s ||
           v4.match(host).hasMatch();
}

} // namespace

QStringList addressList(const QString& setting)
{
    QStringList out;
    for (const QString& part :
         setting.split(QRegularExpression(u"[\\s,;]+"_s), Qt::SkipEmptyParts)) {
        if (isMailAddress(part) && !out.contains(part, Qt::CaseInsensitive)) {
            out << part;
        }
    }
    return out;
}

std::variant<MailConfig, QString> readMailConfig(const TdmRegistryCtl& reg)
{
    MailConfig c;
    c.url = reg.read(settings::MailServer).trimmed();
    if (c.url.isEmpty()) {
        return u"MailServer is not set (smtp://HOST:587 or smtps://HOST:465)"_s;
    }
    const QUrl url(c.url, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"smtp"_s && scheme != u"smtps"_s) || url.host().isEmpty() ||
        !url.userInfo().isEmpty() || (url.path() != QString() && url.path() != u"/"_s)) {
        return u"MailServer is no mail server's URL: smtp://HOST[:PORT] or smtps://HOST[:PORT]"
               " (no user name or password in it)"_s;
    }
    const QString tls = reg.read(settings::MailTls).trimmed().toLower();
    if (tls != u"starttls"_s && tls != u"none"_s) {
        return u"MailTls is \"starttls\" (or \"none\" for a server on this computer)"_s;
    }
    c.tls = scheme == u"smtps"_s || tls == u"starttls"_s;
    if (!c.tls && !isLoopback(url.host())) {
        return u"MailTls \"none\" sends in the clear: only to a mail server on this computer"_s;
    }
    c.authFile = reg.read(settings::MailAuthFile).trimmed();
    c.caFile = reg.read(settings::MailCaFile).trimmed();
    c.from = reg.read(settings::MailFrom).trimmed();
    if (!isMailAddress(c.from)) {
        return u"MailFrom is not set to a plain mail address"_s;
    }
    c.administrators = addressList(reg.read(settings::MailAdministrators));
    c.userDomain = reg.read(settings::MailUserDomain).trimmed();
    if (!c.userDomain.isEmpty() && !isMailAddress(u"user@"_s + c.userDomain)) {
        return u"MailUserDomain is no mail domain"_s;
    }
    const int timeout = reg.read(settings::MailTimeout);
    c.timeoutSeconds = timeout > 0 ? timeout : settings::MailTimeout.fallback;
    return c;
}

Credentials readCredentials(const QString& file)
{
    const QList<QByteArray> lines =
        readSecretFile(file, kCredentialName, u"the mail server's password file"_s).split('\n');
    const auto line = [&](int i) {
        QByteArray l = lines.value(i);
        if (l.endsWith('\r')) {
            l.chop(1);
        }
        return l;
    };
    Credentials c{line(0).trimmed(), line(1)};
    if (c.user.isEmpty() && !c.password.isEmpty()) {
        throw SecretFileError(u"the mail server's password file %1 has a password but no user"
                              " name on its first line"_s.arg(file));
    }
    return c;
}

} // namespace qmk::qmkmail
