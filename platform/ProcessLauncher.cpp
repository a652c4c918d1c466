/*
 * Starts programs with posix_spawn() and keeps their pids in g_children, under g_childrenMutex,
 * until reapChildren() collects them; a caller has to call that from time to time, as nothing here
 * waits for a child. The other two functions keep no state: one cuts a command line into words,
 * the other checks the file behind a program path.
 */
#include "platform/ProcessLauncher.h"

#include <QFile>
#include <cerrno>
#include <mutex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace qmk::process {

namespace {
// The children startDetached has started and no one has reaped yet. Only these are reaped: other
// children of the process (QProcess's) belong to whoever started them.
std::mutex g_childrenMutex;
std::vector<pid_t> g_children;
} // namespace

QStringList splitCommandLine(const QString& commandLine)
{
    QStringList words;
    QString word;
    bool inWord = false;
    bool quoted = false;
    for (const QChar c : commandLine) {
        // The quote alone begins a word, so "" yields an empty one. Quotes may also stand inside a
        // word: "a b"c d gives the words a bc and d. An unclosed quote runs to the end of the
        // line.
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && (c == QLatin1Char(' ') || c == QLatin1Char('\t'))) {
            if (inWord) {
                words << word;
                word.clear();
                inWord = false;
            }
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) {
        words << word;
    }
    return words;
}

std::optional<pid_t> startDetached(const QString& program, const QStringList& argv)
{
    std::vector<QByteArray> storage;
    storage.reserve(size_t(argv.size()));
    std::vector<char*> args;
    for (const QString& a : argv) {
        storage.push_back(a.toLocal8Bit());
        // args points into the byte arrays of storage, which must therefore live until
        // posix_spawn() has returned.
        args.push_back(storage.back().data());
    }
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3); // inherit no descriptors
    pid_t pid = 0;
    const QByteArray path = QFile::encodeName(program);
    // program is taken as a path; PATH is not searched.
    const int rc = posix_spawn(&pid, path.constData(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return std::nullopt;
    }
    const std::lock_guard lock(g_childrenMutex);
    g_children.push_back(pid);
    return pid;
}

int reapChildren()
{
    const std::lock_guard lock(g_childrenMutex);
    int reaped = 0;
    std::erase_if(g_children, [&reaped](pid_t pid) {
        int status = 0;
        // With WNOHANG, 0 means the child still runs, so its pid stays listed. An error other than
        // EINTR, such as ECHILD, drops the pid without counting it, or it would be tried again for
        // ever.
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            ++reaped;
        }
        return r == pid || (r < 0 && errno != EINTR);
    });
    return reaped;
}

bool isTrustedProgram(const QString& path, QString* why)
{
    auto fail = [why](const QString& reason) {
        if (why) {
            *why = reason;
        }
        return false;
    };
    struct stat st {};
    // stat() follows symlinks, so the checks below concern the file a link leads to.
    if (path.isEmpty() || stat(QFile::encodeName(path).constData(), &st) != 0) {
        return fail(QStringLiteral("no such program"));
    }
    if (!S_ISREG(st.st_mode)) {
        return fail(QStringLiteral("not a regular file"));
    }
    if (st.st_uid != 0 && st.st_uid != geteuid()) {
        return fail(QStringLiteral("owned by another user"));
    }
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        return fail(QStringLiteral("writable by other users"));
    }
    return true;
}

} // namespace qmk::process
