// Message boxes answered by tests, unanswered ones on a headless display, and form handlers that
// fail.

#include "shared/gui/MessageBox.h"
#include "shared/db/PrintDatabase.h"
#include "shared/gui/GuiSupport.h"
#include "shared/gui/HandlerGuard.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace qmk;

namespace {

using B = QMessageBox::StandardButton;

// Qt's own buttons and dialogs speak Japanese once its translation is loaded (./qmk test installs
// it).
TEST(QtTranslation, QtsOwnTextsInJapanese)
{
    ASSERT_TRUE(installQtTranslation());
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"),
              QStringLiteral("キャンセル"));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("アドレス:"));
}

TEST(MessageBox, TestsAnswerTheNextBoxesInOrder)
{
    MessageBox::takeShown();
    MessageBox::setNextAnswer(B::No);
    MessageBox::setNextAnswer(B::Cancel);
    EXPECT_EQ(
        MessageBox::question(nullptr, QStringLiteral("確認"), QStringLiteral("削除しますか？")),
        B::No);
    EXPECT_EQ(MessageBox::show(nullptr, QMessageBox::Warning, QStringLiteral("c"),
                               QStringLiteral("t"), B::Ok | B::Cancel),
              B::Cancel);
    const auto shown = MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0].icon, QMessageBox::Question);
    EXPECT_EQ(shown[0].caption, QStringLiteral("確認"));
    EXPECT_EQ(shown[0].text, QStringLiteral("削除しますか？"));
    EXPECT_EQ(shown[1].icon, QMessageBox::Warning);
    EXPECT_TRUE(MessageBox::takeShown().isEmpty());
}

TEST(MessageBox, UnansweredOnAHeadlessDisplayGoesToStderrAndTakesTheDefault)
{
    const struct {
        QMessageBox::StandardButtons buttons;
        B defaultButton;
        B expected;
    } cases[] = {
        {B::Ok, B::NoButton, B::Ok},
        {B::Ok | B::Cancel, B::NoButton, B::Ok},
        {B::Yes | B::No, B::NoButton, B::Yes},
        {B::Yes | B::No, B::No, B::No},
        {B::Yes | B::No | B::Cancel, B::Cancel, B::Cancel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.expected));
        testing::internal::CaptureStderr();
        const B answer = MessageBox::show(nullptr, QMessageBox::Information, QStringLiteral("題"),
                                          QStringLiteral("本文"), c.buttons, c.defaultButton);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(answer, c.expected);
        EXPECT_EQ(QString::fromLocal8Bit(err), QStringLiteral("題: 本文\n"));
    }
    EXPECT_EQ(MessageBox::takeShown().size(), std::size(cases));
}

TEST(HandlerGuard, AFailingHandlerIsShownAndTheProgramCarriesOn)
{
    MessageBox::takeShown();
    MessageBox::setNextAnswer(B::Ok);
    MessageBox::setNextAnswer(B::Ok);
    MessageBox::setNextAnswer(B::Ok);
    int ran = 0;
    runHandler(nullptr, [&] { ++ran; });
    runHandler(nullptr, [&] {
        ++ran;
        throw DatabaseError(QStringLiteral("データベースが壊れています"));
    });
    runHandler(nullptr, [&] {
        ++ran;
        throw std::runtime_error("out of memory");
    });
    runHandler(nullptr, [&] {
        ++ran;
        throw 42;
    });
    EXPECT_EQ(ran, 4);
    const auto shown = MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 3);
    for (const auto& box : shown) {
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_EQ(box.caption, QCoreApplication::applicationName());
    }
    EXPECT_EQ(shown[0].text, QStringLiteral("データベースが壊れています"));
    EXPECT_EQ(shown[1].text, QStringLiteral("out of memory"));
    EXPECT_FALSE(shown[2].text.isEmpty());
}

} // namespace
