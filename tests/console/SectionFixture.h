#pragma once
// The section dialogs against a real collection server: its database filled by the test, and the
// dialogs' console lock taken from the server. Every database access of a dialog must happen
// while the lock is held.

#include "ConsoleFixture.h"
#include "RetrieverHarness.h"
#include "console/ConsoleAccess.h"
#include "shared/ConsoleLockClient.h"

#include <gtest/gtest.h>
#include <optional>

namespace qmk::test {

struct SectionFixture {
    TempEnv env;
    RetrieverProcess server{env};
    std::optional<ConsoleDb> fixture;
    std::optional<ConsoleLockClient> client;
    int locks = 0;
    console::ConsoleAccess access;

    SectionFixture()
    {
        EXPECT_TRUE(server.start());
        fixture.emplace(server.databasePath());
        client.emplace(server.consolePort());
        access.lock = [this] {
            ++locks;
            return client->acquire() == ConsoleLockClient::Result::Granted;
        };
        access.unlock = [this] { client->release(); };
        access.database = [this] {
            EXPECT_TRUE(client->held()) << "the database is used outside the console lock";
            return fixture->db();
        };
    }

    const ConsoleDb& db() const { return *fixture; }
    QStringList sections() const
    {
        return db().rows(QStringLiteral("SELECT * FROM tblSectionInfo"));
    }
    QStringList users() const
    {
        return db().rows(QStringLiteral("SELECT UserID, UserName, SectionID FROM tblUserInfo"));
    }
};

} // namespace qmk::test
