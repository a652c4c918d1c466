#pragma once
// The maintenance dialogs' tests: the real main window (which makes the dialogs and gives them the
// database and the console lock) over a fixture database, with a real collection server for the
// lock.

#include "ConsoleFixture.h"
#include "ConsoleTestSupport.h"
#include "RetrieverHarness.h"
#include "console/gui/DialogSupport.h"

#include <QComboBox>
#include <QListWidget>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace qmk::console {

struct MainteFixture {
    test::TempEnv env;
    test::RetrieverProcess server;
    test::ConsoleDb data;
    FixedClock clock{QDateTime(QDate(2026, 1, 20), QTime(12, 0))};
    std::unique_ptr<TMainForm> form;
    int sent = 0;

    // The server and the console on a print database of engine.
    explicit MainteFixture(Engine engine = Engine::SQLite)
        : server(env, engine), data(server.databasePath())
    {
        EXPECT_TRUE(server.start());
        form = std::make_unique<TMainForm>();
    }
    ~MainteFixture() { MessageBox::takeShown(); }

    // True when the collection server can write now, i.e. nobody holds the console lock.
    bool serverWrites()
    {
        const qint64 rows = server.scalar(QStringLiteral("SELECT count(*) FROM tblPrintingData"));
        server.sendAgent(test::numberedFrame(sent++));
        return server.waitForRows(rows + 1, 5000);
    }
};

// Runs inside the next modal loop, so that a test can act in a dialog opened with exec().
inline void inNextModal(std::function<void()> action)
{
    QTimer::singleShot(0, [action = std::move(action)] { action(); });
}

inline QStringList itemsOf(const QListWidget* list)
{
    return listTexts(list);
}

inline QStringList itemsOf(const QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i) {
        out << box->itemText(i);
    }
    return out;
}

} // namespace qmk::console
