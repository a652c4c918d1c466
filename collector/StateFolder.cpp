/*
 * Keeps the collector's state in one JSON file and holds an flock on its folder from open() until
 * destruction. Call open() first: load() and save() do not check the lock. They share m_error,
 * which open() and load() clear at the start but save() only sets on failure, so ask loaded()
 * straight after load().
 */
#include "collector/StateFolder.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace qmk::collector {

namespace {

// Reads errno, so call it before another system call can overwrite it; open() builds its message
// ahead of ::close for that reason.
QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

StateFolder::StateFolder(QString path) : m_path(std::move(path)) {}

StateFolder::~StateFolder()
{
    // Closing the descriptor gives up the flock; the lock file itself stays in the folder.
    if (m_lockFd >= 0) {
        ::close(m_lockFd);
    }
}

QString StateFolder::stateFile() const
{
    return QDir(m_path).filePath(QStringLiteral("state.json"));
}

bool StateFolder::open()
{
    m_error.clear();
    // An empty path is refused first because QDir would take it as the current directory.
    if (m_path.isEmpty() || !QDir().mkpath(m_path)) {
        m_error = QStringLiteral("the state folder \"%1\" cannot be made").arg(m_path);
        return false;
    }
    const QByteArray lockFile =
        QDir(m_path).filePath(QStringLiteral("collector.lock")).toLocal8Bit();
    // O_CLOEXEC keeps the descriptor out of programs started from here, which could otherwise hold
    // the lock on after this process ends. O_NOFOLLOW fails on a symbolic link in the lock file's
    // place.
    m_lockFd = ::open(lockFile.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_lockFd < 0) {
        m_error = QStringLiteral("the state folder \"%1\" cannot be written: %2")
                      .arg(m_path, systemError());
        return false;
    }
    // LOCK_NB answers at once instead of waiting; EWOULDBLOCK means that someone else holds the
    // lock.
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        m_error = errno == EWOULDBLOCK
                      ? QStringLiteral("another collector is running on \"%1\"").arg(m_path)
                      : QStringLiteral("the state folder \"%1\" cannot be locked: %2")
                            .arg(m_path, systemError());
        ::close(m_lockFd);
        m_lockFd = -1;
        return false;
    }
    // A folder whose lock file exists already may still refuse new files.
    QSaveFile probe(QDir(m_path).filePath(QStringLiteral("write-check")));
    if (!probe.open(QIODevice::WriteOnly) || probe.write("ok\n") != 3 || !probe.commit()) {
        m_error = QStringLiteral("the state folder \"%1\" cannot be written: %2")
                      .arg(m_path, probe.errorString());
        return false;
    }
    QFile::remove(QDir(m_path).filePath(QStringLiteral("write-check")));
    return true;
}

std::optional<CollectorState> StateFolder::load()
{
    m_error.clear();
    QFile f(stateFile());
    // No file is the normal first start: nullopt with an empty error, which loaded() reports as
    // true.
    if (!f.exists()) {
        return std::nullopt;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("the state file \"%1\" cannot be read: %2")
                      .arg(f.fileName(), f.errorString());
        return std::nullopt;
    }
    auto state = CollectorState::fromJson(f.readAll());
    if (!state) {
        m_error = QStringLiteral("the state file \"%1\" is damaged").arg(f.fileName());
    }
    return state;
}

bool StateFolder::save(const CollectorState& state)
{
    // Until commit() succeeds the old state file stays in place, so a failed write leaves the
    // previous state readable.
    QSaveFile f(stateFile());
    const QByteArray bytes = state.toJson();
    // QSaveFile syncs the new file to the disk before it renames it over the old one.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        m_error = QStringLiteral("the state file \"%1\" cannot be written: %2")
                      .arg(f.fileName(), f.errorString());
        return false;
    }
    return true;
}

} // namespace qmk::collector
