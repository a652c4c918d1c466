// Makes an empty print database: a SQLite file from its schema file and the upgrade steps (the
// build makes the delivered one so), or the tables in an empty PostgreSQL database.
// Usage: qmkmkdb SCHEMA.sql OUTPUT
//        qmkmkdb POSTGRESQL-DATABASE   (postgresql://[user@]host[:port]/dbname or host=...
//        dbname=...)

#include "shared/db/DatabaseFile.h"
#include "shared/db/DatabaseTarget.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv); // the database drivers are plugins
    const bool postgresql =
        argc == 2 && qmk::DatabaseTarget::isPostgreSql(QString::fromLocal8Bit(argv[1]));
    if (argc != 3 && !postgresql) {
        std::fprintf(stderr, "usage: qmkmkdb SCHEMA.sql OUTPUT\n"
                             "       qmkmkdb postgresql://[user@]host[:port]/dbname\n");
        return 2;
    }
    try {
        if (postgresql) {
            qmk::makePostgreSqlPrintDatabase(QString::fromLocal8Bit(argv[1]));
        } else {
            qmk::makePrintDatabase(QString::fromLocal8Bit(argv[1]),
                                   QString::fromLocal8Bit(argv[2]));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qmkmkdb: %s\n", e.what());
        return 1;
    }
    return 0;
}
