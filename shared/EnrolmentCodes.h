#pragma once
// One-time enrolment codes. An administrator issues one per computer (qmkenrol issue); the
// computer's qmkClientInit hands it to the collection server, which signs the computer's
// request once. A code reads "ID.SECRET.PIN" (lower-case base32): ID names it, SECRET proves it
// (the server keeps only its SHA-256), and PIN is the SHA-256 of the authority's public key, by
// which the client knows the server before it sends anything. A code ends when it is used or
// when its time is up.

#include "shared/CertificateAuthority.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace qmk {

struct EnrolmentCode {
    QString id;
    QString computer; // the only computer it enrols; empty: the one that asks
    ClientRole role = ClientRole::Agent;
    QDateTime expires;
};

// A code as the client reads it.
struct CodeParts {
    QString claim;  // "ID.SECRET", what the server is sent
    QByteArray pin; // the authority's key id
};
std::optional<CodeParts> parseCode(const QString& code);

// Lower-case base32 (RFC 4648) without padding.
QString base32(const QByteArray& bytes);
// The PIN of a code for the authority's key id.
QByteArray codePin(const QByteArray& keyId);

class EnrolmentCodes {
public:
    static constexpr int kDefaultHours = 24;

    explicit EnrolmentCodes(const CertificateAuthority& authority);

    // A new code, valid for hours.
    std::optional<QString> issue(const QString& computer, ClientRole role, int hours,
                                 QString* error);
    // The codes not used yet, expired ones among them.
    QList<EnrolmentCode> pending() const;
    // Withdraws a code not used yet, by its ID.
    bool withdraw(const QString& id, QString* error);

    // Takes the code of claim ("ID.SECRET") for one enrolment: nothing, with *error, when no
    // such code waits, the secret is wrong or its time is up (an expired code is removed). A
    // taken code is used up by finish(), or waits again after giveBack().
    std::optional<EnrolmentCode> take(const QString& claim, QString* error);
    void finish(const EnrolmentCode& code);
    void giveBack(const EnrolmentCode& code);

private:
    QString path(const QString& id, const char* suffix) const;
    QString m_folder;
};

} // namespace qmk
