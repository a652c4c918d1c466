/*
 * Runs a program's body behind an optional single-instance lock and turns its exceptions into
 * messages. The traits constants choose the lock name, the reaction to a second copy and the
 * title; runProgram takes the lock, sets the title, then calls the body and reports through the
 * given MessageOutput. The lock object is a local of runProgram, so it outlives the body and its
 * error message.
 */
#include "shared/EntryRoutine.h"

#include "platform/NamedLock.h"

#include <QCoreApplication>
#include <cstdio>
#include <exception>

namespace qmk {

namespace programs {
const ProgramTraits qmkConsole{QStringLiteral("qmkConsole"), SecondCopy::Message,
                               QStringLiteral("qmkConsole already Start up"),
                               QStringLiteral("qmkConsole")};
const ProgramTraits qmkRetriever{{}, SecondCopy::NoGuard, {}, QStringLiteral("qmkRetriever")};
const ProgramTraits qmkClientInit{
    QStringLiteral("qmkClientInit"), SecondCopy::Silent, {}, QStringLiteral("qmkAgentInit")};
const ProgramTraits qmkServerInit{QStringLiteral("qmkServerInit"), SecondCopy::Silent, {}, {}};
const ProgramTraits qmkWatcher{QStringLiteral("qmkWatcher"),
                               SecondCopy::Message,
                               QStringLiteral("qmkWatcher already Start up"),
                               {}};
const ProgramTraits qmkAgent{
    QStringLiteral("qmkAgent"), SecondCopy::Queue, {}, QStringLiteral("qmkAgent")};
const ProgramTraits qmkWatcherStop{{}, SecondCopy::NoGuard, {}, {}};
const ProgramTraits qmkServiceStop{{}, SecondCopy::NoGuard, {}, {}};
} // namespace programs

void StderrOutput::showMessage(const QString& text, const QString& caption)
{
    // Caption "error" and text "x" give the line "error: x"; an empty caption drops the colon as
    // well.
    const QByteArray line =
        (caption.isEmpty() ? text : caption + QStringLiteral(": ") + text).toLocal8Bit();
    std::fprintf(stderr, "%s\n", line.constData());
    std::fflush(stderr);
}

int runProgram(const ProgramTraits& traits, MessageOutput& out, const std::function<void()>& body)
{
    NamedLock lock(traits.lockName);
    if (!traits.lockName.isEmpty()) {
        const bool queue = traits.secondCopy == SecondCopy::Queue;
        // Only Queue waits here; Message and Silent try once and fall to the refusal below when
        // the lock is taken.
        const NamedLock::Result r = queue ? lock.acquireWait() : lock.tryAcquire();
        if (r == NamedLock::Result::Failed) {
            // No run folder to hold the lock in: say so instead of claiming a second copy.
            out.showMessage(lock.errorText(), QStringLiteral("error"));
            return 1;
        }
        if (r != NamedLock::Result::Acquired) {
            if (traits.secondCopy == SecondCopy::Message) {
                out.showMessage(traits.message, QStringLiteral("error"));
            }
            return 1;
        }
    }
    // Without an application object made by the caller the title is skipped.
    if (!traits.title.isEmpty() && QCoreApplication::instance()) {
        QCoreApplication::setApplicationName(traits.title);
    }
    try {
        body();
    } catch (const std::exception& e) {
        out.showMessage(QString::fromLocal8Bit(e.what()), QCoreApplication::applicationName());
    } catch (...) {
        // A thrown value that is not a std::exception has no what(), so the text stays empty.
        out.showMessage(QString(), QCoreApplication::applicationName());
    }
    return 0;
}

} // namespace qmk
