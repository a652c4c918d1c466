#pragma once
// A print database with the month totals for the console's tests, and ways to fill and read it.

#include "TestSupport.h"
#include "shared/db/PrintDatabase.h"
#include "shared/usage/Period.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QVariantList>
#include <memory>
#include <optional>

namespace qmk::test {

// March 2025, the period the fixtures' records are mostly in.
inline const qmk::Period kMarch2025{QDateTime(QDate(2025, 3, 1), QTime(0, 0)),
                                    QDateTime(QDate(2025, 4, 1), QTime(0, 0))};

// Every row of an executed query, each as its values joined by "|", sorted unless asked not to.
QStringList rowsOf(QSqlQuery& query, bool sorted = true);
// The same for a statement run on db.
QStringList rowsOf(const QSqlDatabase& db, const QString& sql);
// The rows of each totals table that differ from a fresh grouping of the print data; empty when
// the totals are exact.
QStringList totalsMismatches(const QSqlDatabase& db);

class ConsoleDb {
public:
    // A fresh print database on engine in a temporary environment of its own.
    explicit ConsoleDb(Engine engine = Engine::SQLite);
    // An existing print database, in the caller's environment (a collection server's).
    explicit ConsoleDb(const QString& path);
    QSqlDatabase db() const { return m_pdb->database(); }
    const QString& path() const { return m_path; }

    // Runs a statement, failing the test when it fails.
    void exec(const QString& sql) const;
    // Runs a statement with values bound to :v0, :v1, ...
    void insert(const QString& sql, const QVariantList& values) const;
    void addUser(int id, const QString& name, int section = 0) const;
    // A printer: head 0 and group 0 for a printer in no group.
    void addPrinter(int id, const QString& name, int parent, int group,
                    const QString& common) const;
    void addSection(int id, const QString& name, int parent, int level, const QString& full) const;
    // Sections A (level 1) ⊃ B (2) ⊃ C (3), IDs 1 to 3, and a deleted section 4.
    void addSectionTree() const;
    void addRecord(int user, int printer, const QString& computer, int pages, int sides, int sheets,
                   const QString& stamp) const;
    // A record of the second version: colour pages, paper size and exactness, each NULL when not
    // given (an empty paper size).
    struct Told {
        std::optional<int> color;
        QString paper;
        std::optional<int> exact = 1;
    };
    void addRecord(int user, int printer, const QString& computer, int pages, int sides, int sheets,
                   const QString& stamp, const Told& told) const;

    QStringList rows(const QString& sql) const { return rowsOf(db(), sql); }
    QStringList totalsMismatches() const { return test::totalsMismatches(db()); }

private:
    std::optional<TempEnv> m_env;
    QString m_path;
    std::unique_ptr<PrintDatabase> m_pdb;
};

} // namespace qmk::test
