#pragma once
// The files of the certificate authority and of a computer's enrolment: written whole (a
// temporary file renamed over the old), with their own mode, and owned like their folder, so
// that an administrator working as root leaves files the service's user can still read.

#include <QByteArray>
#include <QString>
#include <optional>

namespace qmk::enrolment {

// Makes folder (mode 0700 when new, owned like the folder it is in; an existing one keeps its
// mode and owner).
bool makeFolder(const QString& folder, QString* error);
// Opens path as open(2) does; a file that root makes is owned like its folder.
int openOwnedLike(const QString& path, int flags, unsigned mode);
// Writes bytes to path with mode; the file's owner and group become the folder's when the
// program runs as root. False, with *error naming the file, on failure.
bool writeFile(const QString& path, const QByteArray& bytes, unsigned mode, QString* error);
// The file's bytes; nothing, with *error naming the file, when it cannot be read.
std::optional<QByteArray> readFile(const QString& path, QString* error);

// The name of this computer as its records carry it: cut to the record's field (code page 932)
// and trimmed as the server trims it.
QString recordComputerName(const QString& hostName);
// Computer names compare without regard to ASCII letter case, as host names do.
bool sameComputer(const QString& a, const QString& b);

} // namespace qmk::enrolment
