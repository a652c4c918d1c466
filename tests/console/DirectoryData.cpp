#include "DirectoryData.h"

#include "shared/usage/Csv.h"

#include <QSet>

namespace qmk::test {

using namespace Qt::StringLiterals;

DirectoryData DirectoryData::office(int count)
{
    static const QList<QStringList> paths{
        {u"Sales"_s},
        {u"Sales"_s, u"East"_s},
        {u"Sales"_s, u"East"_s, u"Retail"_s},
        {u"Sales"_s, u"East"_s, u"Corporate"_s},
        {u"Sales"_s, u"West"_s},
        {u"Engineering"_s, u"Platform"_s, u"Core"_s},
        {u"Engineering"_s, u"Platform"_s},
        {u"Engineering"_s, u"Apps"_s},
        {u"総務部"_s},
    };
    DirectoryData d;
    for (int i = 0; i < count; ++i) {
        d.people << DirectoryPerson{u"user%1"_s.arg(i, 3, 10, QChar(u'0')), u"利用者 %1"_s.arg(i),
                                    paths[i % paths.size()]};
    }
    return d;
}

QString DirectoryData::dnOf(const QStringList& path)
{
    QString dn = QLatin1String(kBase);
    for (const QString& ou : path) {
        dn = u"ou="_s + ou + u',' + dn;
    }
    return dn;
}

QString DirectoryData::dnOf(const DirectoryPerson& person)
{
    return u"uid="_s + person.uid + u',' + dnOf(person.path);
}

QByteArray DirectoryData::addRecord(const DirectoryPerson& p, bool change)
{
    return (u"dn: %1\n%4objectClass: inetOrgPerson\nuid: %2\ncn: %2\nsn: %2\ndisplayName: %3\n\n"_s)
        .arg(dnOf(p), p.uid, p.displayName, change ? u"changetype: add\n"_s : QString())
        .toUtf8();
}

QByteArray DirectoryData::ldif() const
{
    QByteArray out = (u"dn: %1\nobjectClass: organizationalUnit\nou: People\n\n"_s)
                         .arg(QLatin1String(kBase))
                         .toUtf8();
    QSet<QString> made;
    for (const DirectoryPerson& p : people) {
        for (qsizetype n = 1; n <= p.path.size(); ++n) {
            const QString dn = dnOf(p.path.first(n));
            if (!made.contains(dn)) {
                made.insert(dn);
                out += (u"dn: %1\nobjectClass: organizationalUnit\nou: %2\n\n"_s)
                           .arg(dn, p.path[n - 1])
                           .toUtf8();
            }
        }
    }
    for (const DirectoryPerson& p : people) {
        out += addRecord(p);
    }
    return out;
}

QByteArray DirectoryData::csv() const
{
    QByteArray out;
    for (const DirectoryPerson& p : people) {
        out += csvLine({p.uid, p.path.join(u'/'), p.displayName}, u"\n").toUtf8();
    }
    return out;
}

} // namespace qmk::test
