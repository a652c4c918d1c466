#pragma once
// A folder that only the effective user can change, held open: every file in it is reached
// through the open folder, never again through a path that someone else could swap meanwhile.

#include <QByteArray>
#include <QString>

namespace qmk::agent {

// An owned file descriptor, closed with the object.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : m_fd(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release();
    void reset(int fd = -1);

private:
    int m_fd;
};

class PrivateFolder {
public:
    // parent/name, made (mode 0700) when it is missing and create is set. Not open unless parent
    // is an absolute path and parent/name is a real folder (not a symbolic link) owned by the
    // effective user and writable by nobody else.
    static PrivateFolder open(const QString& parent, const QString& name, bool create);

    bool isOpen() const { return m_fd.valid(); }
    const QString& path() const { return m_path; }
    QString filePath(const char* name) const;

    // A regular file of the folder owned by the effective user, opened with flags (O_CREAT
    // makes it 0600). A symbolic link is never followed and the open never blocks (a FIFO or
    // device is refused); -1 and errno otherwise.
    UniqueFd openFile(const char* name, int flags) const;
    bool removeFile(const char* name) const;
    // Replaces the file's content with data through a new file renamed over it.
    bool replaceFile(const char* name, const QByteArray& data) const;

private:
    UniqueFd m_fd;
    QString m_path;
};

// Writes all of data (retrying short writes and interruptions); false on an error.
bool writeAll(int fd, const QByteArray& data);

} // namespace qmk::agent
