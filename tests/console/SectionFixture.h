#pragma once
// The section dialogs against a real collection server: its database filled by the test, and the
// dialogs' console session on the server's console lock and database.

#include "ConsoleFixture.h"
#include "RetrieverHarness.h"
#include "console/gui/WidgetFeedback.h"
#include "shared/gui/MessageBox.h"

#include <QWidget>
#include <gtest/gtest.h>
#include <initializer_list>
#include <optional>

namespace qmk::test {

struct SectionFixture {
    TempEnv env;
    RetrieverProcess server;
    std::optional<ConsoleDb> fixture;
    console::WidgetFeedback feedback{nullptr};
    std::optional<console::ConsoleSession> session;

    // The server and the dialogs on a print database of engine.
    explicit SectionFixture(Engine engine = Engine::SQLite) : server(env, engine)
    {
        EXPECT_TRUE(server.start());
        fixture.emplace(server.databasePath());
        session.emplace(feedback);
    }

    const ConsoleDb& db() const { return *fixture; }
    // A trigger that makes the statements it names fail, e.g. "BEFORE INSERT ON t WHEN ...".
    void refuse(const QString& when) const
    {
        db().exec(QStringLiteral("CREATE TRIGGER refuse %1 BEGIN"
                                 " SELECT RAISE(ABORT, 'refused by the test'); END")
                      .arg(when));
    }
    QStringList sections() const
    {
        return db().rows(QStringLiteral("SELECT * FROM tblSectionInfo"));
    }
    QStringList users() const
    {
        return db().rows(QStringLiteral("SELECT UserID, UserName, SectionID FROM tblUserInfo"));
    }
};

// rows with the rows of the same keys (the text before the first '|') replaced by changed,
// sorted.
inline QStringList withRows(QStringList rows, const QStringList& changed)
{
    for (const QString& row : changed) {
        const QString key = row.section(u'|', 0, 0) + u'|';
        rows.removeIf([&](const QString& r) { return r.startsWith(key); });
        rows << row;
    }
    rows.sort();
    return rows;
}

// Each named control of a dialog exists and shows its text ("" for a control without one).
inline void expectControls(const QWidget& dialog,
                           std::initializer_list<std::pair<const char*, QString>> controls)
{
    for (const auto& [name, text] : controls) {
        const auto* w = dialog.findChild<QWidget*>(QLatin1String(name));
        ASSERT_NE(w, nullptr) << name;
        EXPECT_EQ(w->property("text").toString(), text) << name;
    }
}

// The one box shown since the last look is the error a refusing trigger gives.
inline void expectRefusalShown()
{
    const auto shown = MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(shown[0].text.contains(QLatin1String("refused by the test")))
        << shown[0].text.toStdString();
}

} // namespace qmk::test
