// The web view's section heads as the console edits them: read from a private machine store,
// changed per section, written back, and what happens to unreadable parts, sections that are
// gone, letter case, a value changed meanwhile and a store that cannot be read or written.

#include "console/core/WebSectionHeads.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace qmk;
using namespace qmk::console;
using namespace Qt::StringLiterals;

namespace {

// Sections A (1) ⊃ B (2) and a deleted 4.
const QList<SectionRow> kRows{{1, u"A"_s, 0, 1, u"A"_s},
                              {2, u"B"_s, 1, 2, u"A B"_s},
                              {4, u"delete"_s, kDeletedParent, -1, u"delete"_s}};

const QList<UserSection> kUsers{
    {u"tanaka"_s, 1}, {u"Sato"_s, 1}, {u"SATO"_s, 2}, {u"ito"_s, 0}, {u"suzuki"_s, 2}};

QString stored()
{
    return TdmRegistryCtl().read(settings::WebSectionHeads);
}

TEST(WebSectionHeads, LoadsPairsOnceWithTheUnreadablePartsAndTheSectionsGone)
{
    test::TempEnv env;
    TdmRegistryCtl().write(settings::WebSectionHeads,
                           u"tanaka=1; Suzuki = 2,TANAKA=1\nbad;=4;ito=4; x=y;mori=9"_s);
    WebSectionHeads heads;
    ASSERT_TRUE(heads.load(TdmRegistryCtl()));
    EXPECT_EQ(heads.heads(1), QStringList{u"tanaka"_s});
    EXPECT_EQ(heads.heads(2), QStringList{u"Suzuki"_s});
    EXPECT_EQ(heads.unreadable(), (QStringList{u"bad"_s, u"=4"_s, u"x=y"_s}));
    EXPECT_EQ(heads.missingSections(kRows), (QList<int>{4, 9}));
    EXPECT_FALSE(heads.modified());

    // A store that holds no value: nothing to show, nothing wrong.
    test::TempEnv empty;
    ASSERT_TRUE(heads.load(TdmRegistryCtl()));
    EXPECT_TRUE(heads.heads(1).isEmpty());
    EXPECT_TRUE(heads.unreadable().isEmpty());
}

TEST(WebSectionHeads, AddAndRemoveMatchUserNamesWithoutLetterCase)
{
    WebSectionHeads heads;
    heads.loadText(u"tanaka=1; suzuki=2"_s);
    using Added = WebSectionHeads::Added;
    EXPECT_EQ(heads.add(1, u"TANAKA"_s), Added::AlreadyHead);
    EXPECT_FALSE(heads.modified());
    EXPECT_EQ(heads.add(1, u"a;b"_s), Added::BadName);
    EXPECT_EQ(heads.add(1, u"sato "_s), Added::BadName);
    EXPECT_EQ(heads.add(1, u"Sato"_s), Added::Added);
    EXPECT_EQ(heads.add(2, u"tanaka"_s), Added::Added); // one user may head several sections
    EXPECT_TRUE(heads.modified());
    EXPECT_FALSE(heads.remove(1, u"suzuki"_s));
    EXPECT_TRUE(heads.remove(1, u"Tanaka"_s));
    EXPECT_EQ(heads.heads(1), QStringList{u"Sato"_s});
    EXPECT_EQ(heads.value(), u"suzuki=2; Sato=1; tanaka=2"_s);

    // The users to choose from: the section's members, or every user, each name once and
    // without those heading it.
    EXPECT_EQ(heads.candidates(1, kUsers, false), QStringList{u"tanaka"_s});
    EXPECT_EQ(heads.candidates(2, kUsers, false), QStringList{u"SATO"_s});
    EXPECT_EQ(heads.candidates(2, kUsers, true), (QStringList{u"Sato"_s, u"ito"_s}));
}

TEST(WebSectionHeads, SavedValueReadsBackAndReachesTheWebView)
{
    test::TempEnv env;
    TdmRegistryCtl().write(settings::WebSectionHeads, u"tanaka=1;bad;mori=9"_s);
    WebSectionHeads heads;
    ASSERT_TRUE(heads.load(TdmRegistryCtl()));
    heads.add(2, u"Sato"_s);
    heads.remove(1, u"tanaka"_s);
    using Saved = WebSectionHeads::Saved;
    ASSERT_EQ(heads.save(TdmRegistryCtl()), Saved::Saved);
    EXPECT_EQ(stored(), u"mori=9; Sato=2; bad"_s); // the gone section and the garbled part kept
    EXPECT_FALSE(heads.modified());
    EXPECT_EQ(headedSections(stored(), u"SATO"_s), QList<int>{2});
    EXPECT_TRUE(headedSections(stored(), u"tanaka"_s).isEmpty());

    // Saved again, the unreadable part dropped on purpose.
    heads.remove(9, u"mori"_s);
    ASSERT_EQ(heads.save(TdmRegistryCtl(), false), Saved::Saved);
    EXPECT_EQ(stored(), u"Sato=2"_s);
    WebSectionHeads again;
    ASSERT_TRUE(again.load(TdmRegistryCtl()));
    EXPECT_EQ(again.heads(2), QStringList{u"Sato"_s});
    EXPECT_TRUE(again.unreadable().isEmpty());
}

TEST(WebSectionHeads, AValueChangedMeanwhileIsOverwrittenOnlyOnPurpose)
{
    test::TempEnv env;
    TdmRegistryCtl().write(settings::WebSectionHeads, u"tanaka=1"_s);
    WebSectionHeads heads;
    ASSERT_TRUE(heads.load(TdmRegistryCtl()));
    heads.add(2, u"sato"_s);
    TdmRegistryCtl().write(settings::WebSectionHeads, u"tanaka=1; ito=2"_s); // qmkreg, say
    using Saved = WebSectionHeads::Saved;
    EXPECT_EQ(heads.save(TdmRegistryCtl()), Saved::ChangedElsewhere);
    EXPECT_EQ(stored(), u"tanaka=1; ito=2"_s);
    EXPECT_TRUE(heads.modified());
    EXPECT_EQ(heads.save(TdmRegistryCtl(), true, true), Saved::Saved);
    EXPECT_EQ(stored(), u"tanaka=1; sato=2"_s);
}

TEST(WebSectionHeads, AStoreThatCannotBeReadOrWrittenLosesNothing)
{
    test::TempEnv env;
    WebSectionHeads heads;
    {
        // Not a store: nothing is loaded, and the dialog will not write over it.
        QDir(env.path()).mkdir(u"notastore"_s);
        test::ScopedEnv store("QMK_MACHINE_STORE", env.path(u"notastore"_s).toUtf8());
        EXPECT_FALSE(heads.load(TdmRegistryCtl()));
        EXPECT_FALSE(heads.readError().isEmpty());
    }
    TdmRegistryCtl().write(settings::WebSectionHeads, u"tanaka=1"_s);
    ASSERT_TRUE(heads.load(TdmRegistryCtl()));
    heads.add(1, u"sato"_s);
    {
        // A store in a folder that cannot be made: the write fails and the edits stay.
        QFile file(env.path(u"plainfile"_s));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        test::ScopedEnv store("QMK_MACHINE_STORE", env.path(u"plainfile/machine.db"_s).toUtf8());
        EXPECT_EQ(heads.save(TdmRegistryCtl(), true, true), WebSectionHeads::Saved::Failed);
    }
    EXPECT_TRUE(heads.modified());
    EXPECT_EQ(stored(), u"tanaka=1"_s);
    EXPECT_EQ(heads.save(TdmRegistryCtl()), WebSectionHeads::Saved::Saved);
    EXPECT_EQ(stored(), u"tanaka=1; sato=1"_s);
}

} // namespace
