#include "tools/qmkmail/Recipients.h"

#include "shared/SectionHeads.h"
#include "shared/UserNames.h"
#include "shared/db/Sql.h"
#include "tools/qmkmail/MimeMessage.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qmk::qmkmail {

Recipients::Recipients(const QSqlDatabase& db, const QString& sectionHeadsSetting,
                       const QString& userDomain, const QStringList& administrators)
    : m_chains(db), m_domain(userDomain), m_administrators(administrators)
{
    QSqlQuery q = runQuery(db, u"SELECT u.UserID, u.UserName, u.SectionID, m.MailAddress"
                               " FROM tblUserInfo AS u"
                               " LEFT JOIN tblUserMail AS m ON m.UserID = u.UserID"_s);
    while (q.next()) {
        const int id = q.value(0).toInt();
        const QString address = q.value(3).toString().trimmed();
        m_users.insert(id, {q.value(1).toString(), q.value(2).toInt(),
                            isMailAddress(address) ? address : QString()});
        m_byName.insert(foldedAscii(q.value(1).toString()), id);
    }
    checkQuery(q);
    for (const SectionHead& h : parseSectionHeads(sectionHeadsSetting).heads) {
        QStringList& heads = m_heads[h.sectionId];
        if (!std::any_of(heads.cbegin(), heads.cend(),
                         [&](const QString& n) { return sameHeadUser(n, h.user); })) {
            heads << h.user;
        }
    }
}

Person Recipients::person(const QString& userName) const
{
    const auto it = m_byName.constFind(foldedAscii(userName));
    QString address = it == m_byName.cend() ? QString() : m_users.value(*it).address;
    if (address.isEmpty() && !m_domain.isEmpty() && isMailAddress(userName + u'@' + m_domain)) {
        address = userName + u'@' + m_domain;
    }
    return {userName, address};
}

Person Recipients::user(int userId) const
{
    const auto it = m_users.constFind(userId);
    return it == m_users.cend() ? Person{} : person(it->name);
}

QList<Person> Recipients::headsOf(int sectionId) const
{
    for (const int s : m_chains.upFrom(sectionId)) {
        const auto it = m_heads.constFind(s);
        if (it != m_heads.cend()) {
            QList<Person> out;
            for (const QString& name : *it) {
                out << person(name);
            }
            return out;
        }
    }
    return {};
}

QList<Person> Recipients::headsOfUser(int userId) const
{
    return headsOf(m_users.value(userId).section);
}

QList<std::pair<int, QList<Person>>> Recipients::headedSections() const
{
    QList<int> ids = m_heads.keys();
    std::sort(ids.begin(), ids.end());
    QList<std::pair<int, QList<Person>>> out;
    for (const int id : ids) {
        if (m_chains.upFrom(id).isEmpty()) {
            continue; // a deleted or unknown section
        }
        QList<Person> heads;
        for (const QString& name : m_heads.value(id)) {
            heads << person(name);
        }
        out.append({id, heads});
    }
    return out;
}

QList<Person> Recipients::administrators() const
{
    QList<Person> out;
    for (const QString& a : m_administrators) {
        out << Person{QString(), a};
    }
    return out;
}

} // namespace qmk::qmkmail
