// Build tool: makes the empty print database from its schema file and the upgrade steps.
// Usage: qmkmkdb SCHEMA.sql OUTPUT

#include "shared/db/DatabaseFile.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv); // the database drivers are plugins
    if (argc != 3) {
        std::fprintf(stderr, "usage: qmkmkdb SCHEMA.sql OUTPUT\n");
        return 2;
    }
    try {
        qmk::makePrintDatabase(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qmkmkdb: %s\n", e.what());
        return 1;
    }
    return 0;
}
