#pragma once
// The web view's section heads, the setting WebSectionHeads: "user=SectionID" pairs separated by
// ";", "," or line ends, e.g. "tanaka=3; suzuki=12". qmkWeb reads it to know whose sections a
// user may see; the console edits it. User names compare as the database compares them
// (shared/UserNames.h: letter case ignored for A to Z only).

#include <QList>
#include <QString>
#include <QStringList>

namespace qmk {

struct SectionHead {
    QString user;
    int sectionId = 0;
    friend bool operator==(const SectionHead&, const SectionHead&) = default;
};

// A stored value taken apart.
struct SectionHeadList {
    // The pairs in the order written, repeats included.
    QList<SectionHead> heads;
    // The other parts that are not blank (no "=", no user, a SectionID that is no number above
    // 0), trimmed, in the order written.
    QStringList unreadable;
};

SectionHeadList parseSectionHeads(const QString& setting);

// The pairs as "user=SectionID" joined by "; ", then the unreadable parts as they were, so that
// parsing the text again gives the same pairs and parts.
QString formatSectionHeads(const QList<SectionHead>& heads, const QStringList& unreadable = {});

// Whether two user names name the same head.
bool sameHeadUser(const QString& a, const QString& b);

// Whether a user name reads back as itself from the setting: not empty, no separator or "=", no
// blank at either end.
bool isSectionHeadName(const QString& user);

// The sections the user heads, each once, in the order written.
QList<int> headedSections(const QString& setting, const QString& user);

} // namespace qmk
