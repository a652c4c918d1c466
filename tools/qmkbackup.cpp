// qmkbackup: a copy of the SQLite print database, taken while the collection server runs.
// Usage: qmkbackup [--database PATH] TARGET
//   PATH defaults to the setting DatabasePath; the copy appears at TARGET once whole and checked.
//   Exit 0: copied; 1: the copy failed (nothing left at TARGET); 2: a wrong command line, or a
//   PostgreSQL database (backed up with PostgreSQL's own dump, as the message says).

#include "shared/Settings.h"
#include "shared/TdmRegistryCtl.h"
#include "shared/db/DatabaseError.h"
#include "shared/db/DatabaseTarget.h"
#include "shared/db/OnlineBackup.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription(
        QStringLiteral("Copies the SQLite print database while the collection server runs."));
    p.addHelpOption();
    const QCommandLineOption database(QStringLiteral("database"),
                                      QStringLiteral("the print database (default: DatabasePath)"),
                                      QStringLiteral("PATH"));
    p.addOption(database);
    p.addPositionalArgument(QStringLiteral("TARGET"), QStringLiteral("the file of the copy"));
    p.process(app);
    if (p.positionalArguments().size() != 1) {
        std::fprintf(stderr, "usage: qmkbackup [--database PATH] TARGET\n");
        return 2;
    }
    const QString source = p.isSet(database)
                               ? p.value(database)
                               : qmk::TdmRegistryCtl().read(qmk::settings::DatabasePath);
    const QString target = p.positionalArguments().first();
    try {
        QElapsedTimer timer;
        timer.start();
        const qmk::BackupResult r = qmk::backupDatabase(source, target);
        std::fprintf(stderr, "qmkbackup: %s copied to %s (%lld records, %lld pages) in %.1f s\n",
                     qPrintable(source), qPrintable(target), r.records, r.pages,
                     double(timer.elapsed()) / 1000.0);
        return 0;
    } catch (const qmk::DatabaseError& e) {
        std::fprintf(stderr, "qmkbackup: %s\n", e.what());
        return qmk::DatabaseTarget::isPostgreSql(source) ? 2 : 1;
    }
}
