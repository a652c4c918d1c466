#include "shared/db/DatabaseFile.h"

#include "shared/db/DatabaseError.h"
#include "shared/db/PrintDatabase.h"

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
    const QString message = QString::fromUtf8(error ? error : sqlite3_errmsg(db));
    sqlite3_free(error);
    sqlite3_close(db);
    if (rc != SQLITE_OK) {
        throw DatabaseError(message);
    }
}

} // namespace

void makePrintDatabase(const QString& schemaFile, const QString& output)
{
    QFile schema(schemaFile);
    if (!schema.open(QIODevice::ReadOnly)) {
        throw DatabaseError(QStringLiteral("cannot read %1").arg(schemaFile));
    }
    const QString tmp = output + QStringLiteral(".tmp");
    const auto removeTmp = [&] {
        for (const QString& f : {tmp, tmp + QStringLiteral("-wal"), tmp + QStringLiteral("-shm")}) {
            QFile::remove(f);
        }
    };
    removeTmp();
    try {
        runScript(tmp, schema.readAll());
        PrintDatabase upgraded(QStringLiteral("makePrintDatabase"), tmp);
    } catch (...) {
        removeTmp();
        throw;
    }
    QFile::remove(output);
    if (!QFile::rename(tmp, output)) {
        removeTmp();
        throw DatabaseError(QStringLiteral("cannot write %1").arg(output));
    }
}

} // namespace qmk
