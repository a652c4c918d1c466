// qmkenrol: the administrator's tool for enrolling clients with the collection server's own
// certificate authority (its folder beside the machine store, /var/lib/quillmark/ca).

#include "platform/SystemInfo.h"
#include "platform/X509.h"
#include "shared/CertificateAuthority.h"
#include "shared/EnrolmentCodes.h"
#include "shared/EnrolmentFiles.h"
#include "tools/CommandOutput.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <cstdio>
#include <optional>

using namespace qmk;

namespace {

const char* const kUsage =
    "usage: qmkenrol init [--server-name NAME]\n"
    "       qmkenrol issue [--computer NAME] [--print-server] [--hours N]\n"
    "       qmkenrol list\n"
    "       qmkenrol revoke COMPUTER|SERIAL\n"
    "       qmkenrol sign REQUEST-FILE [--computer NAME] [--print-server] [--out FILE]\n"
    "       qmkenrol withdraw CODE-ID\n"
    "issue prints a one-time code for qmkClientInit --enrol (valid 24 hours unless --hours);\n"
    "sign writes the certificate for qmkClientInit --certificate (to stdout without --out).\n";

using tools::print;

int usage()
{
    return tools::usage(kUsage);
}

int fail(const QString& message)
{
    return tools::fail("qmkenrol", message);
}

// The words of a command: options with a value, flags, and the rest in order.
struct Words {
    QStringList positional;
    QMap<QString, QString> values;
    QStringList flags;
    bool bad = false;
};

Words parse(const QStringList& args, const QStringList& valueOptions, const QStringList& flags)
{
    Words w;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (valueOptions.contains(a) && i + 1 < args.size()) {
            w.values[a] = args[++i];
        } else if (flags.contains(a)) {
            w.flags << a;
        } else if (a.startsWith(QLatin1String("--"))) {
            w.bad = true;
        } else {
            w.positional << a;
        }
    }
    return w;
}

ClientRole roleOf(const Words& w)
{
    return w.flags.contains(QLatin1String("--print-server")) ? ClientRole::PrintServer
                                                             : ClientRole::Agent;
}

QString day(const QDateTime& t)
{
    return t.toString(QStringLiteral("yyyy-MM-dd"));
}

int init(const Words& w)
{
    const CertificateAuthority ca;
    const QString name = w.values.value(QStringLiteral("--server-name"), sys::computerName());
    QString error;
    if (!ca.init(name, &error)) {
        return fail(error);
    }
    print(stdout, QStringLiteral("certificate authority in %1\n").arg(ca.folder()));
    return 0;
}

int issue(const Words& w)
{
    bool ok = true;
    const int hours = w.values.contains(QStringLiteral("--hours"))
                          ? w.values.value(QStringLiteral("--hours")).toInt(&ok)
                          : EnrolmentCodes::kDefaultHours;
    if (!ok || hours < 1 || hours > 24 * 365) {
        return fail(QStringLiteral("--hours: give a number from 1 to 8760"));
    }
    const QString computer = w.values.value(QStringLiteral("--computer"));
    const CertificateAuthority ca;
    QString error;
    const auto code = EnrolmentCodes(ca).issue(computer, roleOf(w), hours, &error);
    if (!code) {
        return fail(error);
    }
    print(stdout, *code + u'\n');
    return 0;
}

int list()
{
    const CertificateAuthority ca;
    if (!ca.exists()) {
        return fail(QStringLiteral("no certificate authority in %1 (qmkenrol init makes one)")
                        .arg(ca.folder()));
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    print(stdout, QStringLiteral("certificates (computer, kind, serial, valid until, state):\n"));
    for (const IssuedCertificate& c : ca.issued()) {
        const QString state = c.revoked          ? QStringLiteral("revoked")
                              : c.notAfter < now ? QStringLiteral("expired")
                                                 : QStringLiteral("valid");
        print(stdout, QStringLiteral("%1\t%2\t%3\t%4\t%5\n")
                          .arg(c.computer, c.role ? roleUnit(*c.role) : QStringLiteral("?"),
                               QString::fromLatin1(c.serial), day(c.notAfter), state));
    }
    print(stdout, QStringLiteral("codes waiting (id, computer, kind, valid until):\n"));
    for (const EnrolmentCode& code : EnrolmentCodes(ca).pending()) {
        print(stdout,
              QStringLiteral("%1\t%2\t%3\t%4%5\n")
                  .arg(code.id, code.computer.isEmpty() ? QStringLiteral("(any)") : code.computer,
                       roleUnit(code.role), code.expires.toString(Qt::ISODate),
                       code.expires < now ? QStringLiteral("\texpired") : QString()));
    }
    return 0;
}

int revoke(const Words& w)
{
    if (w.positional.size() != 1) {
        return usage();
    }
    QString error;
    const QList<IssuedCertificate> revoked = CertificateAuthority().revoke(w.positional[0], &error);
    if (revoked.isEmpty()) {
        return fail(error);
    }
    for (const IssuedCertificate& c : revoked) {
        print(stdout,
              QStringLiteral("revoked %1 (%2)\n").arg(c.computer, QString::fromLatin1(c.serial)));
    }
    return 0;
}

int sign(const Words& w)
{
    if (w.positional.size() != 1) {
        return usage();
    }
    QString error;
    const auto request = enrolment::readFile(w.positional[0], &error);
    if (!request) {
        return fail(error);
    }
    CertificateAuthority ca;
    const auto certificate =
        ca.sign(*request, w.values.value(QStringLiteral("--computer")), roleOf(w), &error);
    if (!certificate) {
        return fail(error);
    }
    const QByteArray bundle = *certificate + ca.certificate();
    const QString out = w.values.value(QStringLiteral("--out"));
    if (out.isEmpty()) {
        std::fwrite(bundle.constData(), 1, size_t(bundle.size()), stdout);
    } else if (!enrolment::writeFile(out, bundle, 0644, &error)) {
        return fail(error);
    }
    const x509::CertificateInfo info = x509::readCertificates(*certificate).value(0);
    print(stderr, QStringLiteral("qmkenrol: signed %1 (%2, certificate %3)\n")
                      .arg(info.commonName, info.unit, QString::fromLatin1(info.serial)));
    return 0;
}

int withdraw(const Words& w)
{
    if (w.positional.size() != 1) {
        return usage();
    }
    QString error;
    if (!EnrolmentCodes(CertificateAuthority()).withdraw(w.positional[0], &error)) {
        return fail(error);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty()) {
        return usage();
    }
    const QString command = args.takeFirst();
    const QStringList withValue{QStringLiteral("--server-name"), QStringLiteral("--computer"),
                                QStringLiteral("--hours"), QStringLiteral("--out")};
    const Words w = parse(args, withValue, {QStringLiteral("--print-server")});
    if (w.bad) {
        return usage();
    }
    if (command == QLatin1String("init") && w.positional.isEmpty()) {
        return init(w);
    }
    if (command == QLatin1String("issue") && w.positional.isEmpty()) {
        return issue(w);
    }
    if (command == QLatin1String("list") && args.isEmpty()) {
        return list();
    }
    if (command == QLatin1String("revoke")) {
        return revoke(w);
    }
    if (command == QLatin1String("sign")) {
        return sign(w);
    }
    if (command == QLatin1String("withdraw")) {
        return withdraw(w);
    }
    return usage();
}
