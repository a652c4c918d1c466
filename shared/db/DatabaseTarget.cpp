#include "shared/db/DatabaseTarget.h"

#include "shared/db/DatabaseError.h"

#include <QRegularExpression>
#include <QSqlDriver>
#include <QUrl>

namespace qmk {

namespace {

const QRegularExpression
    kUri(QStringLiteral("^postgres(?:ql)?://(?:([^@/?]*)@)?([^/?]*)(?:/([^?]*))?"
                        "(?:\\?(.*))?$"),
         QRegularExpression::CaseInsensitiveOption);
// "host=db" matches, while "/var/prints.db" does not and stays a path. Capitals match here but not
// in kKey, so "Host=db" is taken for PostgreSQL and then refused with a message naming the
// keyword.
const QRegularExpression kKeywordStart(QStringLiteral("^\\s*[A-Za-z_]+\\s*="));
const QRegularExpression kKey(QStringLiteral("^[a-z_]+$"));

DatabaseError unreadable(const QString& why)
{
    return DatabaseError(
        QStringLiteral("The PostgreSQL database in DatabasePath cannot be read: %1.").arg(why));
}

// Quoted as the client's keyword strings are: in single quotes, with \ and ' escaped.
QString quoted(const QString& value)
{
    QString v = value;
    // Backslashes come first; the other way round, those added before quotes would be doubled.
    v.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"));
    return u'\'' + v + u'\'';
}

// One keyword of the target: the four the connection has fields for, or a further option.
void setKeyword(DatabaseTarget& t, const QString& key, const QString& value)
{
    if (!kKey.match(key).hasMatch()) {
        throw unreadable(QStringLiteral("\"%1\" is not a connection keyword").arg(key));
    }
    // Refused whatever the value is, even an empty one, which parseUri() relies on.
    if (key == u"password") {
        throw unreadable(QStringLiteral("it holds a password; keep passwords in the PostgreSQL"
                                        " password file (~/.pgpass) or in PGPASSWORD instead"));
    }
    // Qt separates connect options with ";", and quotes do not protect one inside a value.
    if (value.contains(u';') ||
        std::any_of(value.cbegin(), value.cend(), [](QChar c) { return c.unicode() < 0x20; })) {
        throw unreadable(
            QStringLiteral("the value of %1 holds a control character or \";\"").arg(key));
    }
    // Both keywords fill one field and a later pair replaces an earlier one, so "?host=/run/pg" in
    // a URI overrides its host part.
    if (key == u"host" || key == u"hostaddr") {
        t.host = value;
    } else if (key == u"port") {
        bool ok = false;
        t.port = value.toInt(&ok);
        if (!ok || t.port < 1 || t.port > 65535) {
            throw unreadable(QStringLiteral("the port is not a number from 1 to 65535"));
        }
    } else if (key == u"user") {
        t.user = value;
    } else if (key == u"dbname") {
        t.dbname = value;
    } else {
        // Collected in the form Qt's connect options take, for example
        // sslmode='require';application_name='x'.
        t.options +=
            (t.options.isEmpty() ? QString() : QStringLiteral(";")) + key + u'=' + quoted(value);
    }
}

QString decoded(const QString& part)
{
    return QUrl::fromPercentEncoding(part.toUtf8());
}

void parseUri(DatabaseTarget& t, const QString& value)
{
    const QRegularExpressionMatch m = kUri.match(value);
    if (!m.hasMatch()) {
        throw unreadable(QStringLiteral("not of the form postgresql://[user@]host[:port]/dbname"));
    }
    const QString userInfo = m.captured(1);
    // A colon here means a password follows. The call always throws, so both forms of target give
    // the same message and the password is not repeated in it.
    if (userInfo.contains(u':')) {
        setKeyword(t, QStringLiteral("password"), QString());
    }
    t.user = decoded(userInfo);
    QString hostPort = m.captured(2);
    // The last colon starts a port unless a "]" comes after it: "[::1]:5433" has port 5433, but
    // the last colon of "[::1]" belongs to the address. A colon with nothing behind it is refused
    // as a bad port.
    const qsizetype colon = hostPort.lastIndexOf(u':');
    if (colon >= 0 && !hostPort.mid(colon).contains(u']')) {
        setKeyword(t, QStringLiteral("port"), hostPort.mid(colon + 1));
        hostPort.truncate(colon);
    }
    if (hostPort.startsWith(u'[') && hostPort.endsWith(u']')) {
        hostPort = hostPort.mid(1, hostPort.size() - 2);
    }
    t.host = decoded(hostPort);
    t.dbname = decoded(m.captured(3));
    // This looks at the text before decoding, so a plain "/" is refused while "%2F" passes and
    // becomes part of the name.
    if (m.captured(3).contains(u'/')) {
        throw unreadable(QStringLiteral("the database name holds \"/\""));
    }
    const QString query = m.captured(4);
    for (const QString& pair : query.split(u'&', Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf(u'=');
        // Without a "=" the index is -1, and left(-1) puts the whole pair in the message; 0 means
        // the key is empty.
        if (eq <= 0) {
            throw unreadable(QStringLiteral("\"%1\" is not key=value").arg(pair.left(eq)));
        }
        // Decoding comes after the split, so "%26" and "%3D" can stand for "&" and "=" inside a
        // value.
        setKeyword(t, decoded(pair.left(eq)), decoded(pair.mid(eq + 1)));
    }
}

// key = value pairs as the PostgreSQL client reads them: a value is a run of non-blank
// characters or quoted in single quotes with \ escapes.
void parseKeywords(DatabaseTarget& t, const QString& value)
{
    qsizetype i = 0;
    const qsizetype n = value.size();
    const auto skipBlanks = [&] {
        while (i < n && value[i].isSpace()) {
            ++i;
        }
    };
    // Blanks are skipped before each test of the end, so trailing ones do not begin an empty key.
    for (skipBlanks(); i < n; skipBlanks()) {
        const qsizetype keyStart = i;
        while (i < n && value[i] != u'=' && !value[i].isSpace()) {
            ++i;
        }
        const QString key = value.mid(keyStart, i - keyStart);
        skipBlanks();
        if (i >= n || value[i] != u'=') {
            throw unreadable(QStringLiteral("\"%1\" has no value").arg(key));
        }
        ++i;
        skipBlanks();
        QString v;
        if (i < n && value[i] == u'\'') {
            // A backslash is dropped and the character after it taken as it is, so an escaped
            // quote does not end the value: 'a\'b' gives a'b.
            for (++i; i < n && value[i] != u'\''; ++i) {
                if (value[i] == u'\\' && i + 1 < n) {
                    ++i;
                }
                v += value[i];
            }
            // The end of the text is reached here only when the closing quote is missing.
            if (i >= n) {
                throw unreadable(QStringLiteral("a quote is not closed"));
            }
            ++i;
        } else {
            // An empty value has to be written as '': in "host= port=5433" the blank is skipped
            // and "port=5433" becomes the host.
            while (i < n && !value[i].isSpace()) {
                v += value[i++];
            }
        }
        setKeyword(t, key, v);
    }
}

} // namespace

bool DatabaseTarget::isPostgreSql(const QString& value)
{
    return value.startsWith(QStringLiteral("postgresql://"), Qt::CaseInsensitive) ||
           value.startsWith(QStringLiteral("postgres://"), Qt::CaseInsensitive) ||
           kKeywordStart.match(value).hasMatch();
}

DatabaseTarget DatabaseTarget::parse(const QString& value)
{
    DatabaseTarget t;
    if (!isPostgreSql(value)) {
        t.path = value;
        return t;
    }
    t.engine = Engine::PostgreSQL;
    if (kKeywordStart.match(value).hasMatch()) {
        parseKeywords(t, value);
    } else {
        parseUri(t, value);
    }
    // Tested after parsing because the name may come from a URI's path or from dbname in its
    // query.
    if (t.dbname.isEmpty()) {
        throw unreadable(QStringLiteral("it names no database"));
    }
    return t;
}

QString DatabaseTarget::display() const
{
    if (engine == Engine::SQLite) {
        return path;
    }
    const QString portText = port > 0 ? QStringLiteral(":%1").arg(port) : QString();
    if (host.startsWith(u'/')) {
        // A socket folder reads better as a keyword than percent-encoded in the host part.
        return QStringLiteral("postgresql://%1%2/%3?host=%4")
            .arg(user.isEmpty() ? QString() : user + u'@', portText, dbname, host);
    }
    return QStringLiteral("postgresql://%1%2%3/%4")
        .arg(user.isEmpty() ? QString() : user + u'@', host, portText, dbname);
}

QString DatabaseTarget::driverName() const
{
    return engine == Engine::SQLite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL");
}

void DatabaseTarget::configure(QSqlDatabase& db) const
{
    // Fields left unset are not passed on, so the PostgreSQL client's own defaults, such as PGHOST
    // or PGUSER, apply.
    if (!host.isEmpty()) {
        db.setHostName(host);
    }
    if (port > 0) {
        db.setPort(port);
    }
    if (!user.isEmpty()) {
        db.setUserName(user);
    }
    db.setDatabaseName(dbname);
    // A server that does not answer is given up on rather than waited for without end.
    QString opts = options;
    // A timeout given in the target is kept; otherwise it is 10 seconds.
    if (!opts.contains(QStringLiteral("connect_timeout="))) {
        opts += (opts.isEmpty() ? QString() : QStringLiteral(";")) +
                QStringLiteral("connect_timeout=10");
    }
    db.setConnectOptions(opts);
}

Engine engineOf(const QSqlDatabase& db)
{
    // A handle without a driver counts as SQLite.
    return db.driver() && db.driver()->dbmsType() == QSqlDriver::PostgreSQL ? Engine::PostgreSQL
                                                                            : Engine::SQLite;
}

} // namespace qmk
