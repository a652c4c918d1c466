#include "platform/Cp932.h"

#include <gtest/gtest.h>

using namespace qmk;

TEST(Cp932, RoundTripsJapaneseAndAscii)
{
    const QString text = QStringLiteral("経理部プリンタ ABC-1 ｶﾅ");
    const QByteArray bytes = cp932::encode(text);
    // Kanji and kana take two bytes, half-width kana one.
    EXPECT_EQ(bytes.size(), 7 * 2 + 7 + 2);
    EXPECT_EQ(cp932::decode(bytes), text);
}

TEST(Cp932, UnmappableCharactersBecomeQuestionMarks)
{
    EXPECT_EQ(cp932::encode(QStringLiteral("a\U0001F600b€")), QByteArray("a?b?"));
    // A lone lead byte at the end, and a byte no character starts with.
    EXPECT_EQ(cp932::decode(QByteArray("ab\x82")), QStringLiteral("ab?"));
    EXPECT_EQ(cp932::decode(QByteArray("a\xa0"
                                       "b")),
              QStringLiteral("a?b"));
}

TEST(Cp932, FitCutsAtCharacterBoundaries)
{
    const QByteArray bytes = cp932::encode(QStringLiteral("aあい"));
    EXPECT_EQ(cp932::fit(bytes, 5), bytes);
    EXPECT_EQ(cp932::fit(bytes, 4), bytes.left(3));
    EXPECT_EQ(cp932::fit(bytes, 2), bytes.left(1));
    EXPECT_EQ(cp932::fit(bytes, 0), QByteArray());
}
