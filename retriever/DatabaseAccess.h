#pragma once
// Who besides the service can reach the print database. Any user who can open the -shm file can
// take a shared lock on it and hold every write off, and any reader can read everyone's print
// history; SQLite gives the -wal and -shm files the database file's own mode.

#include <QStringList>

namespace qmk::retriever {

// The database file, its -wal and -shm files (where present) and its folder, each as
// "path (mode 0644)", that users outside the owner and the group can read or write (the folder:
// write). Empty when there is none.
QStringList exposedDatabaseFiles(const QString& databasePath);

} // namespace qmk::retriever
