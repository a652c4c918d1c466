#pragma once
// A private PostgreSQL server for the tests: initdb into a temporary folder (owned by "nobody"
// and run as that user when the tests run as root), listening only on a Unix socket in that
// folder, with durability off for speed.

#include <QString>

namespace qmk::test {

class PostgresServer {
public:
    // initdb and start; throws std::runtime_error with the tools' output on failure.
    static PostgresServer start();
    // True when a server listens in socketDir.
    static bool running(const QString& socketDir);

    // Stops the server at once and removes its folder.
    static void stop(const QString& socketDir);

    QString socketDir; // also the folder of its data
};

// The tests' server: the one the test run's fixture started (its socket folder recorded in the
// build's state file), else one started for this process and stopped when it ends.
const QString& postgresSocketDir();

// The superuser every test connects as, and the print database every new one is copied from.
inline constexpr char kPostgresUser[] = "qmk";
inline constexpr char kPostgresTemplate[] = "qmk_template";

// A DatabasePath value for database dbname on the server of socketDir.
QString postgresTarget(const QString& socketDir, const QString& dbname);
// Runs one statement in the server's maintenance database (postgres); throws on failure.
void postgresAdmin(const QString& socketDir, const QString& sql);

} // namespace qmk::test
