/*
 * Makes empty print databases for both engines from a base schema followed by the upgrade steps.
 * For SQLite the script fills a temporary file, which is opened once as a PrintDatabase and then
 * renamed to the output. For PostgreSQL the target is first checked for existing tables, then
 * schema and steps run in a single transaction. The base schema can also be run alone, inside a
 * transaction the caller has begun.
 */
#include "shared/db/DatabaseFile.h"

#include "shared/db/Connection.h"
#include "shared/db/DatabaseError.h"
#include "shared/db/PrintDatabase.h"
#include "shared/db/SchemaUpgrades.h"
#include "shared/db/Sql.h"
#include "shared/db/Transaction.h"

#include <QFile>
#include <sqlite3.h>

namespace qmk {

namespace {

// Runs the whole schema script on a new file.
void runScript(const QString& file, const QByteArray& script)
{
    sqlite3* db = nullptr;
    char* error = nullptr;
    int rc = sqlite3_open(file.toUtf8().constData(), &db);
    if (rc == SQLITE_OK) {
        rc = sqlite3_exec(db, script.constData(), nullptr, nullptr, &error);
    }
    // Copied before the close, since the text of sqlite3_errmsg() belongs to the handle. The
    // handle is closed after a failed open too, because SQLite usually returns one even then.
    const QString message = QString::fromUtf8(error ? error : sqlite3_errmsg(db));
    sqlite3_free(error);
    sqlite3_close(db);
    if (rc != SQLITE_OK) {
        throw DatabaseError(message);
    }
}

// The statements of a schema file: comments dropped, split where a line ends in ";".
QStringList scriptStatements(const QString& script)
{
    QStringList out;
    QString statement;
    for (const QString& line : script.split(u'\n')) {
        const QString text = line.trimmed();
        if (text.isEmpty() || text.startsWith(QStringLiteral("--"))) {
            continue;
        }
        statement += line + u'\n';
        // Only a ";" at the end of a line closes a statement, so two statements on one line stay
        // together, and a comment after the ";" keeps the statement open. The ";" itself is cut
        // off.
        if (text.endsWith(u';')) {
            out << statement.trimmed().chopped(1);
            statement.clear();
        }
    }
    // A last statement without a ";" still counts.
    if (!statement.trimmed().isEmpty()) {
        out << statement.trimmed();
    }
    return out;
}

} // namespace

void createBaseSchema(const QSqlDatabase& db)
{
    const Engine engine = engineOf(db);
    QSqlQuery q(db);
    for (const QString& statement : scriptStatements(
             QString::fromUtf8(engine == Engine::SQLite ? sqliteSchema() : postgreSqlSchema()))) {
        // The journal mode is the connection's (see Connection.cpp); it cannot change inside a
        // transaction.
        if (!statement.startsWith(QStringLiteral("PRAGMA"))) {
            execText(q, statement);
        }
    }
}

void makePostgreSqlPrintDatabase(const QString& targetText)
{
    const DatabaseTarget target = DatabaseTarget::parse(targetText);
    if (target.engine != Engine::PostgreSQL) {
        throw DatabaseError(QStringLiteral("%1 is not a PostgreSQL database.").arg(targetText));
    }
    try {
        ScopedConnection connection(QStringLiteral("makePostgreSqlPrintDatabase"), target);
        const QSqlDatabase& db = connection.database();
        // A single table found is enough to refuse, so a database already in use is not added to.
        if (tablesPresent(db, QStringList(PrintDatabase::tableNames())
                                  << QStringLiteral("tblSchemaVersion")) > 0) {
            throw DatabaseError(QStringLiteral("it already holds print database tables"));
        }
        // Schema and steps share this transaction and commit() comes last, so an error in either
        // means nothing is committed.
        Transaction transaction(db);
        createBaseSchema(db);
        runSchemaSteps(db);
        transaction.commit();
    } catch (const DatabaseError& e) {
        const QString what = QString::fromUtf8(e.what());
        // Errors from openConnection() name the target already and pass unchanged. Others, such as
        // the one thrown above, get the name put in front and keep their transient mark.
        if (what.contains(target.display())) {
            throw;
        }
        throw DatabaseError(
            QStringLiteral("The print database %1 cannot be made: %2").arg(target.display(), what),
            e.transient());
    }
}

void makePrintDatabase(const QString& schemaFile, const QString& output)
{
    QFile schema(schemaFile);
    if (!schema.open(QIODevice::ReadOnly)) {
        throw DatabaseError(QStringLiteral("cannot read %1").arg(schemaFile));
    }
    const QString tmp = output + QStringLiteral(".tmp");
    // SQLite may keep -wal and -shm files beside a database in WAL mode. They are removed with it,
    // so that leftovers of an interrupted run are not paired with the new file.
    const auto removeTmp = [&] {
        for (const QString& f : {tmp, tmp + QStringLiteral("-wal"), tmp + QStringLiteral("-shm")}) {
            QFile::remove(f);
        }
    };
    removeTmp();
    try {
        runScript(tmp, schema.readAll());
        // Made only for what opening does to the file, which is to apply the upgrade steps. The
        // object ends with the try block, so the file is closed before it is renamed.
        PrintDatabase upgraded(QStringLiteral("makePrintDatabase"), tmp);
    } catch (...) {
        removeTmp();
        throw;
    }
    // QFile::rename() does not overwrite, so an older output has to go first.
    QFile::remove(output);
    if (!QFile::rename(tmp, output)) {
        removeTmp();
        throw DatabaseError(QStringLiteral("cannot write %1").arg(output));
    }
}

} // namespace qmk
