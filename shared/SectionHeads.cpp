#include "shared/SectionHeads.h"

#include "shared/UserNames.h"

#include <QRegularExpression>

namespace qmk {

namespace {

const QRegularExpression& separators()
{
    static const QRegularExpression re(QStringLiteral("[;,\\n\\r]"));
    return re;
}

} // namespace

SectionHeadList parseSectionHeads(const QString& setting)
{
    SectionHeadList out;
    for (const QString& raw : setting.split(separators(), Qt::SkipEmptyParts)) {
        const QString part = raw.trimmed();
        if (part.isEmpty()) {
            continue;
        }
        const qsizetype eq = part.indexOf(u'=');
        const QString user = eq < 0 ? QString() : part.left(eq).trimmed();
        bool ok = false;
        const int id = eq < 0 ? 0 : part.mid(eq + 1).trimmed().toInt(&ok);
        if (user.isEmpty() || !ok || id <= 0) {
            out.unreadable << part;
        } else {
            out.heads.append({user, id});
        }
    }
    return out;
}

QString formatSectionHeads(const QList<SectionHead>& heads, const QStringList& unreadable)
{
    QStringList parts;
    for (const SectionHead& h : heads) {
        parts << h.user + u'=' + QString::number(h.sectionId);
    }
    parts << unreadable;
    return parts.join(QStringLiteral("; "));
}

bool sameHeadUser(const QString& a, const QString& b)
{
    return sameName(a, b);
}

bool isSectionHeadName(const QString& user)
{
    return !user.isEmpty() && user == user.trimmed() && !user.contains(u'=') &&
           !user.contains(separators());
}

QList<int> headedSections(const QString& setting, const QString& user)
{
    QList<int> out;
    for (const SectionHead& h : parseSectionHeads(setting).heads) {
        if (sameHeadUser(h.user, user) && !out.contains(h.sectionId)) {
            out << h.sectionId;
        }
    }
    return out;
}

} // namespace qmk
