#include "console/core/CsvDirectory.h"

#include "shared/UserNames.h"

#include <QFile>
#include <QStringDecoder>
#include <optional>

namespace qmk::console {

namespace {

using namespace Qt::StringLiterals;

// The fields of one line, or what is wrong with it.
std::variant<QStringList, QString> fields(QStringView line)
{
    QStringList out;
    QString field;
    qsizetype i = 0;
    for (;;) {
        field.clear();
        if (i < line.size() && line[i] == u'"') {
            ++i;
            for (;;) {
                if (i >= line.size()) {
                    return u"a quoted field is not closed"_s;
                }
                if (line[i] == u'"') {
                    if (i + 1 < line.size() && line[i + 1] == u'"') {
                        field += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += line[i++];
            }
            if (i < line.size() && line[i] != u',') {
                return u"text after a quoted field"_s;
            }
        } else {
            while (i < line.size() && line[i] != u',') {
                if (line[i] == u'"') {
                    return u"a quote inside a field that is not quoted"_s;
                }
                field += line[i++];
            }
        }
        out << field;
        if (i >= line.size()) {
            return out;
        }
        ++i; // the comma
    }
}

bool isHeader(const QStringList& f)
{
    return (f.size() == 2 || f.size() == 3) && sameName(f[0].trimmed(), u"user") &&
           sameName(f[1].trimmed(), u"section") &&
           (f.size() == 2 || sameName(f[2].trimmed(), u"name"));
}

} // namespace

DirectorySnapshot parseCsvDirectory(const QByteArray& bytes, const QString& source,
                                    const QString& separator)
{
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decode(bytes);
    if (decode.hasError()) {
        throw DirectoryError(u"%1 is not UTF-8 text"_s.arg(source));
    }
    DirectorySnapshot out;
    out.source = source;
    const QStringList lines = text.split(u'\n');
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QStringView line = lines[n];
        if (line.endsWith(u'\r')) {
            line.chop(1);
        }
        if (n == 0 && line.startsWith(QChar(0xFEFF))) {
            line = line.mid(1);
        }
        if (line.trimmed().isEmpty() || line.startsWith(u'#')) {
            continue;
        }
        const auto parsed = fields(line);
        const auto bad = [&](const QString& why) {
            return DirectoryError(u"%1, line %2: %3"_s.arg(source).arg(n + 1).arg(why));
        };
        if (const QString* why = std::get_if<QString>(&parsed)) {
            throw bad(*why);
        }
        const QStringList& f = std::get<QStringList>(parsed);
        if (out.users.isEmpty() && isHeader(f)) {
            continue;
        }
        if (f.size() < 2 || f.size() > 3) {
            throw bad(u"%1 fields where \"user name,section path[,display name]\" has 2 or 3"_s.arg(
                f.size()));
        }
        DirectoryUser user{f[0].trimmed(), f.size() == 3 ? f[2].trimmed() : QString(), {}};
        if (user.name.isEmpty()) {
            throw bad(u"no user name"_s);
        }
        const QString path = f[1].trimmed();
        if (!path.isEmpty()) {
            user.path = separator.isEmpty() ? QStringList{path} : path.split(separator);
        }
        out.users << user;
    }
    return out;
}

DirectorySnapshot readCsvDirectory(const QString& file, const QString& separator)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        throw DirectoryError(u"the CSV file %1 cannot be read: %2"_s.arg(file, f.errorString()));
    }
    return parseCsvDirectory(f.readAll(), file, separator);
}

} // namespace qmk::console
