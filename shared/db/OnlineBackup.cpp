#include "shared/db/OnlineBackup.h"

#include "shared/db/DatabaseError.h"
#include "shared/db/DatabaseTarget.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sqlite3.h>
#include <unistd.h>

namespace qmk {

namespace {

struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Handle = std::unique_ptr<sqlite3, Closer>;

Handle open(const QString& path, int flags)
{
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr);
    Handle handle(db);
    if (rc != SQLITE_OK) {
        throw DatabaseError(QStringLiteral("%1: %2").arg(
            path, QString::fromUtf8(db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc))));
    }
    sqlite3_busy_timeout(db, 5000);
    return handle;
}

// The first column of the first row of sql, as text.
QString firstValue(sqlite3* db, const char* sql)
{
    sqlite3_stmt* stmt = nullptr;
    QString value;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
        value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    }
    sqlite3_finalize(stmt);
    return value;
}

// Flushes a file (or folder) to the disk.
bool flushed(const QString& path, int flags)
{
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
    const bool ok = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return ok;
}

BackupResult copy(const QString& source, const QString& part)
{
    const Handle from = open(source, SQLITE_OPEN_READONLY);
    const Handle to = open(part, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    sqlite3_backup* backup = sqlite3_backup_init(to.get(), "main", from.get(), "main");
    if (backup == nullptr) {
        throw DatabaseError(
            QStringLiteral("%1: %2").arg(part, QString::fromUtf8(sqlite3_errmsg(to.get()))));
    }
    // All pages in one step: one read transaction, which a writer in WAL mode does not wait for
    // (copied a few pages at a time, every commit of the server would start the copy again).
    int rc = SQLITE_BUSY;
    for (int tries = 0; (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && tries < 50; ++tries) {
        rc = sqlite3_backup_step(backup, -1);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            sqlite3_sleep(100);
        }
    }
    BackupResult result;
    result.pages = sqlite3_backup_pagecount(backup);
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) {
        throw DatabaseError(QStringLiteral("%1 could not be copied: %2")
                                .arg(source, QString::fromUtf8(sqlite3_errstr(rc))));
    }
    const QString check = firstValue(to.get(), "PRAGMA quick_check");
    if (check != u"ok") {
        throw DatabaseError(
            QStringLiteral("the copy of %1 fails its check: %2").arg(source, check));
    }
    result.records = firstValue(to.get(), "SELECT count(*) FROM tblPrintingData").toLongLong();
    return result;
}

} // namespace

BackupResult backupDatabase(const QString& source, const QString& target)
{
    if (DatabaseTarget::isPostgreSql(source)) {
        throw DatabaseError(QStringLiteral("%1 is a PostgreSQL database: back it up with pg_dump"
                                           " (pg_dump -Fc -f FILE DBNAME)")
                                .arg(DatabaseTarget::parse(source).display()));
    }
    if (!QFileInfo(source).isFile()) {
        throw DatabaseError(QStringLiteral("%1: no such database file").arg(source));
    }
    const QString part = target + QStringLiteral(".part");
    QFile::remove(part);
    try {
        const BackupResult result = copy(source, part);
        if (!flushed(part, O_RDONLY) || std::rename(QFile::encodeName(part).constData(),
                                                    QFile::encodeName(target).constData()) != 0) {
            throw DatabaseError(
                QStringLiteral("%1: %2").arg(target, QString::fromLocal8Bit(std::strerror(errno))));
        }
        flushed(QFileInfo(target).absolutePath(), O_RDONLY | O_DIRECTORY);
        return result;
    } catch (...) {
        QFile::remove(part);
        QFile::remove(part + QStringLiteral("-journal"));
        throw;
    }
}

} // namespace qmk
