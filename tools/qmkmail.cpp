// The mailed reports: budget warnings, the monthly reports to the section heads and the summary
// to the administrators, kept in the print database's outbox until the mail server has accepted
// them (see tools/qmkmail/MailRun.h and docs/MAIL.md). The server package's timer runs it.
// Usage: qmkmail [run]        queue what is due and send what waits
//        qmkmail status [--text]  the outbox
// Exit status 0 done, 1 the settings, the lock, the database or the mail server failed, 2 a wrong
// command line.

#include "shared/Clock.h"
#include "tools/qmkmail/MailRun.h"

#include <QCommandLineParser>
#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <optional>

using namespace Qt::StringLiterals;

int main(int argc, char** argv)
{
    // The reports' PDF pages are drawn by Qt's GUI side, offscreen; without a session there is
    // no runtime folder, so a private one of this run's own.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    std::optional<QTemporaryDir> runtime;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        runtime.emplace(QDir::tempPath() + u"/qmkmail-runtime-XXXXXX"_s);
        if (runtime->isValid()) {
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime->path()));
        }
    }
    QGuiApplication app(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription(u"Sends the budget warnings and the monthly reports."_s);
    p.addHelpOption();
    p.addPositionalArgument(u"COMMAND"_s, u"run (the default) or status"_s);
    p.addOption({u"text"_s, u"status: aligned text instead of CSV"_s});
    if (!p.parse(app.arguments())) {
        std::fprintf(stderr, "qmkmail: %s\n", qUtf8Printable(p.errorText()));
        return 2;
    }
    if (p.isSet(u"help"_s)) {
        p.showHelp(0);
    }
    if (!qmk::Clock::fixFromEnvironment()) {
        std::fprintf(stderr, "qmkmail: QMK_NOW is no date and time\n");
        return 2;
    }
    const QStringList args = p.positionalArguments();
    const QString command = args.isEmpty() ? u"run"_s : args.first();
    if (args.size() > 1 || (command != u"run"_s && command != u"status"_s)) {
        std::fprintf(stderr, "qmkmail: name one command: run or status\n");
        return 2;
    }
    return command == u"run"_s ? qmk::qmkmail::runMail(qmk::Clock::now())
                               : qmk::qmkmail::mailStatus(qmk::Clock::now(), p.isSet(u"text"_s));
}
