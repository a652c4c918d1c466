#pragma once
// A secret a service reads from a file, never from the settings store (which every local user
// can read): systemd's copy of it, the credential the service's unit hands it
// ($CREDENTIALS_DIRECTORY/<name>, LoadCredential=), when there is one, else the file itself,
// which must be a regular file that other users can neither read nor write.

#include <QByteArray>
#include <QString>
#include <stdexcept>

namespace qmk {

class SecretFileError : public std::runtime_error {
public:
    explicit SecretFileError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// The content (at most 4 KB) of the credential named credential, or of file. what names the
// file in messages ("the bind password file"). Throws SecretFileError saying what is wrong.
QByteArray readSecretFile(const QString& file, const char* credential, const QString& what);

} // namespace qmk
