// qmkRetriever: the collection server. Without switches it runs in the foreground until SIGTERM or
// SIGINT; INSTALL and UNINSTALL (with SILENT) register it as the systemd service "Retriever".

#include "platform/RetrieverPidFile.h"
#include "platform/StopSignal.h"
#include "retriever/DatabaseAccess.h"
#include "retriever/ServiceRegistration.h"
#include "retriever/TRetriever.h"
#include "retriever/TdmDatabase.h"
#include "shared/EntryRoutine.h"
#include "shared/TdmRegistryCtl.h"

#include <QCoreApplication>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using namespace qmk;
using namespace qmk::retriever;

namespace {

int registerService(const ServiceCommand& cmd, MessageOutput& out)
{
    const bool install = cmd.action == ServiceCommand::Action::Install;
    const QString error = registerService(cmd, QCoreApplication::applicationFilePath());
    if (!error.isEmpty()) {
        out.showMessage(error, QStringLiteral("qmkRetriever"));
        return 1;
    }
    if (!cmd.silent) {
        std::printf("%s\n", install ? "Service installed successfully"
                                    : "Service uninstalled successfully");
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    StderrOutput out;
    QStringList args = app.arguments();
    args.removeFirst();
    const auto cmd = parseServiceCommandLine(args);
    if (!cmd) {
        std::fputs("usage: qmkRetriever [/INSTALL | /UNINSTALL] [/SILENT]\n", stderr);
        return 2;
    }
    if (cmd->action != ServiceCommand::Action::Run) {
        return registerService(*cmd, out);
    }

    // Nothing the service creates is for other users.
    umask(S_IRWXO);
    int rc = 0;
    const int entry = runProgram(programs::qmkRetriever, out, [&] {
        StopSignal::install();
        TRetriever service;
        try {
            // The program-wide connection: a database that cannot be used keeps the service
            // from running at all.
            const QString databasePath = TRetriever::databasePathSetting();
            const QStringList exposed = exposedDatabaseFiles(databasePath);
            if (!exposed.isEmpty()) {
                std::fprintf(stderr,
                             "qmkRetriever: warning: users other than the service's own can reach"
                             " the print database: %s; any of them can read the print history,"
                             " and one who can open the -shm file can hold off every write (make"
                             " them 0660 or stricter and the folder not writable by others)\n",
                             qPrintable(exposed.join(QStringLiteral(", "))));
            }
            TdmDatabase database(databasePath);
            // Records come in only to be written: a file that cannot be written is refused.
            database.requireWritable();
            service.ServiceStart();
            std::fprintf(stderr, "%s\n", qUtf8Printable(service.startLine()));
            RetrieverPidFile::write(getpid());
            StopSignal::wait();
            service.ServiceStop();
            RetrieverPidFile::remove();
        } catch (const std::exception& e) {
            out.showMessage(QString::fromLocal8Bit(e.what()), QStringLiteral("qmkRetriever"));
            rc = 1;
        }
    });
    return entry != 0 ? entry : rc;
}
