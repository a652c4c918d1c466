#include "console/core/WebSectionHeads.h"

#include "platform/SettingsStore.h"

#include <QSet>
#include <algorithm>

namespace qmk::console {

bool WebSectionHeads::load(const TdmRegistryCtl& registry)
{
    m_readError = SettingsStore::forRoot(HKEY_LOCAL_MACHINE).readError();
    loadText(m_readError.isEmpty() ? registry.read(settings::WebSectionHeads) : QString());
    return m_readError.isEmpty();
}

void WebSectionHeads::loadText(const QString& stored)
{
    const SectionHeadList parsed = parseSectionHeads(stored);
    m_stored = stored;
    m_unreadable = parsed.unreadable;
    m_heads.clear();
    for (const SectionHead& h : parsed.heads) {
        if (find(h.sectionId, h.user) < 0) {
            m_heads.append(h);
        }
    }
    m_modified = false;
}

qsizetype WebSectionHeads::find(int sectionId, const QString& user) const
{
    for (qsizetype i = 0; i < m_heads.size(); ++i) {
        if (m_heads[i].sectionId == sectionId && sameHeadUser(m_heads[i].user, user)) {
            return i;
        }
    }
    return -1;
}

QStringList WebSectionHeads::heads(int sectionId) const
{
    QStringList out;
    for (const SectionHead& h : m_heads) {
        if (h.sectionId == sectionId) {
            out << h.user;
        }
    }
    return out;
}

QList<int> WebSectionHeads::missingSections(const QList<SectionRow>& rows) const
{
    QSet<int> live;
    for (const SectionRow& r : rows) {
        if (r.parent != kDeletedParent) {
            live.insert(r.id);
        }
    }
    QList<int> out;
    for (const SectionHead& h : m_heads) {
        if (!live.contains(h.sectionId) && !out.contains(h.sectionId)) {
            out << h.sectionId;
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

QStringList WebSectionHeads::candidates(int sectionId, const QList<UserSection>& users,
                                        bool allUsers) const
{
    QStringList out;
    for (const UserSection& u : users) {
        if ((allUsers || u.sectionId == sectionId) && find(sectionId, u.name) < 0 &&
            std::none_of(out.cbegin(), out.cend(),
                         [&](const QString& n) { return sameHeadUser(n, u.name); })) {
            out << u.name;
        }
    }
    return out;
}

WebSectionHeads::Added WebSectionHeads::add(int sectionId, const QString& user)
{
    if (!isSectionHeadName(user) || sectionId <= 0) {
        return Added::BadName;
    }
    if (find(sectionId, user) >= 0) {
        return Added::AlreadyHead;
    }
    m_heads.append({user, sectionId});
    m_modified = true;
    return Added::Added;
}

bool WebSectionHeads::remove(int sectionId, const QString& user)
{
    const qsizetype i = find(sectionId, user);
    if (i < 0) {
        return false;
    }
    m_heads.removeAt(i);
    m_modified = true;
    return true;
}

QString WebSectionHeads::value(bool keepUnreadable) const
{
    return formatSectionHeads(m_heads, keepUnreadable ? m_unreadable : QStringList());
}

WebSectionHeads::Saved WebSectionHeads::save(const TdmRegistryCtl& registry, bool keepUnreadable,
                                             bool overwrite)
{
    if (!overwrite && registry.read(settings::WebSectionHeads) != m_stored) {
        return Saved::ChangedElsewhere;
    }
    const QString text = value(keepUnreadable);
    if (!registry.write(settings::WebSectionHeads, text)) {
        return Saved::Failed;
    }
    loadText(text);
    return Saved::Saved;
}

} // namespace qmk::console
