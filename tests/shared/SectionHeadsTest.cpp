// The section heads setting taken apart and written again, as qmkWeb and the console share it.

#include "shared/SectionHeads.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace qmk;
using namespace Qt::StringLiterals;

namespace {

TEST(SectionHeads, PairsAndUnreadablePartsInTheOrderWritten)
{
    const SectionHeadList got = parseSectionHeads(
        u"tanaka=3; Suzuki = 12,tanaka=7\nbad;=4;x=y;;  ;\r\nsato=0; ito=-2; tanaka=3;a=b=5"_s);
    EXPECT_EQ(got.heads,
              (QList<SectionHead>{
                  {u"tanaka"_s, 3}, {u"Suzuki"_s, 12}, {u"tanaka"_s, 7}, {u"tanaka"_s, 3}}));
    EXPECT_EQ(got.unreadable,
              (QStringList{u"bad"_s, u"=4"_s, u"x=y"_s, u"sato=0"_s, u"ito=-2"_s, u"a=b=5"_s}));
    EXPECT_TRUE(parseSectionHeads(u" ; \n"_s).unreadable.isEmpty());

    // What the web view gives each user: without letter case, each section once.
    const QString setting = u"tanaka=3; Suzuki = 12,TANAKA=7;bad;tanaka=3"_s;
    EXPECT_EQ(headedSections(setting, u"Tanaka"_s), (QList<int>{3, 7}));
    EXPECT_EQ(headedSections(setting, u"SUZUKI"_s), (QList<int>{12}));
    EXPECT_TRUE(headedSections(setting, u"bad"_s).isEmpty());
}

TEST(SectionHeads, WrittenTextReadsBackAsTheSamePairsAndParts)
{
    const QList<SectionHead> heads{{u"tanaka"_s, 3}, {u"鈴木"_s, 12}, {u"Sato Ken"_s, 3}};
    const QStringList unreadable{u"bad"_s, u"x=y"_s};
    const QString text = formatSectionHeads(heads, unreadable);
    EXPECT_EQ(text, u"tanaka=3; 鈴木=12; Sato Ken=3; bad; x=y"_s);
    const SectionHeadList back = parseSectionHeads(text);
    EXPECT_EQ(back.heads, heads);
    EXPECT_EQ(back.unreadable, unreadable);
    EXPECT_EQ(formatSectionHeads({}), u""_s);
}

TEST(SectionHeads, OnlyNamesThatReadBackAsThemselvesCanBeWritten)
{
    for (const QString& name : {u"tanaka"_s, u"Sato Ken"_s, u"山田"_s, u"a.b-c"_s}) {
        EXPECT_TRUE(isSectionHeadName(name)) << name.toStdString();
    }
    for (const QString& name :
         {u""_s, u" tanaka"_s, u"tanaka "_s, u"a;b"_s, u"a,b"_s, u"a=b"_s, u"a\nb"_s}) {
        EXPECT_FALSE(isSectionHeadName(name)) << name.toStdString();
    }
    EXPECT_TRUE(sameHeadUser(u"TaNaKa"_s, u"tanaka"_s));
    EXPECT_FALSE(sameHeadUser(u"tanaka"_s, u"tanaka2"_s));
}

// Names compare as the print database compares them: A to Z without regard to case, every other
// letter (full-width, accented, Greek) as it is, so that a head's entry never names another user
// whom the database tells apart.
TEST(SectionHeads, NamesCompareByTheDatabasesRule)
{
    const struct {
        QString a, b;
        bool same;
    } cases[] = {
        {u"Yamada"_s, u"yAMADA"_s, true},
        {u"\uFF59\uFF41\uFF4D\uFF41\uFF44\uFF41"_s, u"\uFF39\uFF21\uFF2D\uFF21\uFF24\uFF21"_s,
         false},
        {u"\u00E9mile"_s, u"\u00C9mile"_s, false},
        {u"\u03B1lpha"_s, u"\u0391lpha"_s, false},
        {u"kelvin"_s, u"\u212Aelvin"_s, false},
        {u"a"_s, u"ab"_s, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sameHeadUser(c.a, c.b), c.same) << c.a.toStdString() << " " << c.b.toStdString();
        EXPECT_EQ(headedSections(c.b + u"=7"_s, c.a).size(), c.same ? 1 : 0) << c.a.toStdString();
    }
}

} // namespace
