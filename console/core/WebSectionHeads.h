#pragma once
// The web view's section heads (the machine setting WebSectionHeads) as the console edits them:
// read from the store, changed section by section in memory, and written back whole. The parts
// of the stored value that are no pair are kept unless the operator drops them, and heads of
// sections that no longer exist stay until they are removed.

#include "console/core/SectionMembers.h"
#include "console/core/SectionTree.h"
#include "shared/SectionHeads.h"
#include "shared/TdmRegistryCtl.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace qmk::console {

class WebSectionHeads {
public:
    // Reads the setting. False, with nothing loaded, when the machine store cannot be read
    // (readError() says why): a value never seen must not be written over.
    bool load(const TdmRegistryCtl& registry);
    // Takes a stored value apart; repeats of a pair (user names without case) are kept once.
    void loadText(const QString& stored);
    const QString& readError() const { return m_readError; }
    // The value as it was read.
    const QString& stored() const { return m_stored; }
    // The parts of the stored value that are no "user=SectionID" pair.
    const QStringList& unreadable() const { return m_unreadable; }

    // The heads of a section as written, in order.
    QStringList heads(int sectionId) const;
    // The sections with heads that are not live sections of rows, ascending.
    QList<int> missingSections(const QList<SectionRow>& rows) const;
    // The users that may be added to a section: its members (all users with allUsers), each
    // name once, in the users' order, without those heading it already.
    QStringList candidates(int sectionId, const QList<UserSection>& users, bool allUsers) const;

    enum class Added { Added, AlreadyHead, BadName };
    Added add(int sectionId, const QString& user);
    // False when the user does not head the section.
    bool remove(int sectionId, const QString& user);
    bool modified() const { return m_modified; }

    // The value to store: the pairs in their order, the unreadable parts last when kept.
    QString value(bool keepUnreadable = true) const;

    enum class Saved { Saved, ChangedElsewhere, Failed };
    // Writes value(keepUnreadable) in one write. ChangedElsewhere, writing nothing, when the
    // stored value is no longer the one read and overwrite is not set; Failed when the store
    // cannot be written (the edits stay). After Saved the written value counts as read.
    Saved save(const TdmRegistryCtl& registry, bool keepUnreadable = true, bool overwrite = false);

private:
    qsizetype find(int sectionId, const QString& user) const;

    QList<SectionHead> m_heads;
    QStringList m_unreadable;
    QString m_stored;
    QString m_readError;
    bool m_modified = false;
};

} // namespace qmk::console
