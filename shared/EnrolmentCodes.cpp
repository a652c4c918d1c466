#include "shared/EnrolmentCodes.h"

#include "shared/EnrolmentFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <cstdio>

namespace qmk {

namespace {

constexpr int kIdBytes = 5;      // 8 characters
constexpr int kSecretBytes = 10; // 16 characters: 80 bits, for a code used once within hours
constexpr int kPinBytes = 16;    // 26 characters: the first 128 bits of the key's SHA-256
constexpr int kPinChars = 26;

QByteArray randomBytes(int n)
{
    QByteArray bytes(n, '\0');
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return bytes;
}

QByteArray secretHash(const QString& secret)
{
    return QCryptographicHash::hash(secret.toLatin1(), QCryptographicHash::Sha256).toHex();
}

// Compares without stopping at the first difference, so that the time taken tells nothing.
bool sameBytes(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    unsigned diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        diff |= unsigned(uchar(a[i]) ^ uchar(b[i]));
    }
    return diff == 0;
}

std::optional<EnrolmentCode> readCode(const QString& file, QByteArray* hash)
{
    const auto bytes = enrolment::readFile(file, nullptr);
    const QJsonObject o = QJsonDocument::fromJson(bytes.value_or(QByteArray())).object();
    const auto role = roleOfUnit(o.value(QLatin1String("role")).toString());
    const QDateTime expires =
        QDateTime::fromString(o.value(QLatin1String("expires")).toString(), Qt::ISODate);
    if (!role || !expires.isValid()) {
        return std::nullopt;
    }
    if (hash) {
        *hash = o.value(QLatin1String("secret")).toString().toLatin1();
    }
    return EnrolmentCode{QFileInfo(file).completeBaseName(),
                         o.value(QLatin1String("computer")).toString(), *role, expires};
}

const QRegularExpression& claimPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^([a-z2-7]{8})\\.([a-z2-7]{16})$"));
    return pattern;
}

} // namespace

QString base32(const QByteArray& bytes)
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz234567";
    QString out;
    quint32 buffer = 0;
    int bits = 0;
    for (const char c : bytes) {
        buffer = (buffer << 8) | uchar(c);
        bits += 8;
        while (bits >= 5) {
            out += QLatin1Char(alphabet[(buffer >> (bits - 5)) & 31]);
            bits -= 5;
        }
    }
    if (bits > 0) {
        out += QLatin1Char(alphabet[(buffer << (5 - bits)) & 31]);
    }
    return out;
}

QByteArray codePin(const QByteArray& keyId)
{
    return keyId.size() < kPinBytes ? QByteArray() : base32(keyId.left(kPinBytes)).toLatin1();
}

std::optional<CodeParts> parseCode(const QString& code)
{
    const QStringList parts = code.trimmed().toLower().split(u'.');
    if (parts.size() != 3) {
        return std::nullopt;
    }
    const QString claim = parts[0] + u'.' + parts[1];
    if (!claimPattern().match(claim).hasMatch() || parts[2].size() != kPinChars) {
        return std::nullopt;
    }
    return CodeParts{claim, parts[2].toLatin1()};
}

EnrolmentCodes::EnrolmentCodes(const CertificateAuthority& authority)
    : m_folder(authority.file("codes"))
{}

QString EnrolmentCodes::path(const QString& id, const char* suffix) const
{
    return m_folder + u'/' + id + QLatin1String(suffix);
}

std::optional<QString> EnrolmentCodes::issue(const QString& computer, ClientRole role, int hours,
                                             QString* error)
{
    const CertificateAuthority authority(QFileInfo(m_folder).path());
    const QByteArray keyId = authority.keyId();
    if (keyId.size() < kPinBytes) {
        if (error) {
            *error = QStringLiteral("no certificate authority in %1 (qmkenrol init makes one)")
                         .arg(authority.folder());
        }
        return std::nullopt;
    }
    if (!enrolment::makeFolder(m_folder, error)) {
        return std::nullopt;
    }
    const QString id = base32(randomBytes(kIdBytes));
    const QString secret = base32(randomBytes(kSecretBytes));
    const QJsonObject o{
        {QLatin1String("secret"), QString::fromLatin1(secretHash(secret))},
        {QLatin1String("computer"), computer},
        {QLatin1String("role"), roleUnit(role)},
        {QLatin1String("expires"),
         QDateTime::currentDateTimeUtc().addSecs(qint64(hours) * 3600).toString(Qt::ISODate)},
    };
    if (!enrolment::writeFile(path(id, ".code"), QJsonDocument(o).toJson(), 0600, error)) {
        return std::nullopt;
    }
    return id + u'.' + secret + u'.' + QString::fromLatin1(codePin(keyId));
}

QList<EnrolmentCode> EnrolmentCodes::pending() const
{
    QList<EnrolmentCode> list;
    const QDir folder(m_folder);
    for (const QString& name : folder.entryList({QStringLiteral("*.code")}, QDir::Files)) {
        if (auto code = readCode(folder.filePath(name), nullptr)) {
            list << *code;
        }
    }
    std::sort(list.begin(), list.end(),
              [](const auto& a, const auto& b) { return a.expires < b.expires; });
    return list;
}

bool EnrolmentCodes::withdraw(const QString& id, QString* error)
{
    if (!QFile::remove(path(id, ".code"))) {
        if (error) {
            *error = QStringLiteral("no code %1 waits").arg(id);
        }
        return false;
    }
    return true;
}

std::optional<EnrolmentCode> EnrolmentCodes::take(const QString& claim, QString* error)
{
    const auto refuse = [error](const QString& why) -> std::optional<EnrolmentCode> {
        if (error) {
            *error = why;
        }
        return std::nullopt;
    };
    const QRegularExpressionMatch m = claimPattern().match(claim);
    if (!m.hasMatch()) {
        return refuse(QStringLiteral("not an enrolment code"));
    }
    const QString id = m.captured(1);
    QByteArray hash;
    const auto code = readCode(path(id, ".code"), &hash);
    if (!code) {
        return refuse(QStringLiteral("no such code waits (used, withdrawn or never issued)"));
    }
    if (!sameBytes(hash, secretHash(m.captured(2)))) {
        return refuse(QStringLiteral("the code's secret is wrong"));
    }
    if (code->expires < QDateTime::currentDateTimeUtc()) {
        QFile::remove(path(id, ".code"));
        return refuse(QStringLiteral("the code has expired"));
    }
    // The rename takes it: of two enrolments with one code, only one gets it.
    if (std::rename(QFile::encodeName(path(id, ".code")).constData(),
                    QFile::encodeName(path(id, ".taken")).constData()) != 0) {
        return refuse(QStringLiteral("no such code waits (used, withdrawn or never issued)"));
    }
    return code;
}

void EnrolmentCodes::finish(const EnrolmentCode& code)
{
    QFile::remove(path(code.id, ".taken"));
}

void EnrolmentCodes::giveBack(const EnrolmentCode& code)
{
    std::rename(QFile::encodeName(path(code.id, ".taken")).constData(),
                QFile::encodeName(path(code.id, ".code")).constData());
}

} // namespace qmk
