#pragma once
// Starting a program without waiting for it: no descriptors inherited, the caller's environment
// and folder passed on, and finished children reaped (reapChildren) so that none is left a zombie.

#include <QString>
#include <QStringList>
#include <optional>
#include <sys/types.h>

namespace qmk::process {

// Splits a command line the way the original platform did: words at blanks and tabs, double
// quotes group words (and are removed).
QStringList splitCommandLine(const QString& commandLine);

// Starts program with argv (argv[0] included). Returns the pid, or nothing when it did not start.
std::optional<pid_t> startDetached(const QString& program, const QStringList& argv);

// Collects the children started by startDetached that have ended (no other child of the
// process); returns how many.
int reapChildren();

// Whether path names a regular file owned by root or by the effective user and writable by
// nobody else: the only kind of program a setting may make us run.
bool isTrustedProgram(const QString& path, QString* why = nullptr);

} // namespace qmk::process
