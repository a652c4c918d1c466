#include "setup/core/ClientSetup.h"

#include "setup/core/IniValues.h"
#include "setup/core/SetupPaths.h"
#include "shared/ClientEnrolment.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace qmk::setup {

// Each member's initial value is passed as its own fallback, so the defaults are kept in ClientIni
// alone. A bad number adds a line to problems and reading goes on.
ClientIni readClientIni(const QString& iniFile)
{
    const IniValues ini(iniFile);
    const QString connection = QStringLiteral("CONNECTION");
    ClientIni result;
    result.address = ini.text(connection, QStringLiteral("IP_ADDRESS"), result.address);
    result.port =
        ini.number(connection, QStringLiteral("PORT_NUMBER"), result.port, &result.problems);
    result.retry =
        ini.number(connection, QStringLiteral("ERROR_RETRY_TIMER"), result.retry, &result.problems);
    result.monitorTime = ini.number(QStringLiteral("FINEPRINT"), QStringLiteral("MONITER_TIME"),
                                    result.monitorTime, &result.problems);
    return result;
}

namespace {

// Closes a descriptor on every path.
struct Fd {
    // Owned by this object; -1 means there is nothing to close. Do not copy an Fd, since both
    // copies would close the same descriptor.
    int fd;
    ~Fd()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// Copies until end of file and returns 0 or the errno of the failing call. Calls interrupted by a
// signal are repeated.
int copyContents(int from, int to)
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n == 0) {
            return 0;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        // A write may take less than asked: if 4096 of 65536 bytes go out, the next one starts at
        // 4096 with 61440 left.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buffer + done, size_t(n - done));
            if (w < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return errno;
            }
            done += w;
        }
    }
}

} // namespace

int copyFileReplacing(const QString& source, const QString& target)
{
    const Fd in{::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0) {
        return errno;
    }
    // The temporary file shares target's folder because rename works only within one file system.
    // mkostemp fills in the six X's in this buffer, so the later rename and unlink use the real
    // name.
    QByteArray temp = QFile::encodeName(QFileInfo(target).absolutePath() + QStringLiteral("/.") +
                                        QFileInfo(target).fileName() + QStringLiteral(".XXXXXX"));
    Fd out{::mkostemp(temp.data(), O_CLOEXEC)};
    if (out.fd < 0) {
        return errno;
    }
    int rc = copyContents(in.fd, out.fd);
    // mkostemp creates the file for its owner alone; this lets other users read it, whatever the
    // umask.
    if (rc == 0 && ::fchmod(out.fd, 0644) != 0) {
        rc = errno;
    }
    // Closed before the rename because close can still report a failed write. The exchange leaves
    // -1 behind, so the destructor does not close the descriptor a second time.
    if (rc == 0 && ::close(std::exchange(out.fd, -1)) != 0) {
        rc = errno;
    }
    if (rc == 0 && ::rename(temp.constData(), QFile::encodeName(target).constData()) != 0) {
        rc = errno;
    }
    if (rc != 0) {
        ::unlink(temp.constData());
    }
    return rc;
}

void takeIniFromWkDir(const TdmRegistryCtl& registry, const QString& iniFile)
{
    const QString wkDir = registry.read(settings::wkDir);
    if (wkDir.isEmpty()) {
        return;
    }
    // With wkDir /opt/kit and an iniFile named qmkClientInit.ini, the source is
    // /opt/kit/qmkClientInit.ini.
    const QString source = withoutTrailingSeparator(wkDir) + u'/' + QFileInfo(iniFile).fileName();
    const int rc = copyFileReplacing(source, iniFile);
    registry.write(settings::ErrorMsg, QString::fromLocal8Bit(std::strerror(rc)));
    // Emptied after a failed copy too, so the copy is tried once and ErrorMsg alone tells how it
    // went.
    registry.write(settings::wkDir, QString());
}

QString watcherProgram(const QString& installFolder)
{
    return installFolder + QStringLiteral("/qmkWatcher");
}

QString agentProgram(const QString& installFolder)
{
    return installFolder + QStringLiteral("/qmkAgent");
}

void writeClientSettings(const TdmRegistryCtl& registry, const ClientFields& fields)
{
    registry.WriteKeyString(HKEY_LOCAL_MACHINE, kLogonStartKey, kLogonStartValue,
                            watcherProgram(fields.installFolder));
    registry.write(settings::AgentPath, agentProgram(fields.installFolder));
    registry.write(settings::Mode, qint32(fields.local ? settings::ConnectionMode::Local
                                                       : settings::ConnectionMode::Online));
    registry.write(settings::IPAddress, fields.address);
    // The numeric fields arrive as typed text, and the fallbacks handed over are the same defaults
    // that readClientIni uses: 1033, 300 and 3.
    registry.write(settings::PortNumber, toIntOr(fields.port, ClientIni{}.port));
    registry.write(settings::Interval, toIntOr(fields.retry, ClientIni{}.retry));
    registry.write(settings::MonitorTime, toIntOr(fields.monitorTime, ClientIni{}.monitorTime));
    registry.write(settings::TempDir, fields.tempDir);

    registry.write(settings::FPVersion, CupsCounterSource::version);
    registry.write(settings::FPKeyMain, CupsCounterSource::keyMain());
    registry.write(settings::FPKeyPrint, CupsCounterSource::keyPrint());
    // The totals are read and written under the current user's key, so this must run as the user
    // whose printing is to be counted.
    for (const auto& total : {settings::PagesPrinted, settings::SheetsPrinted}) {
        registry.writeKey(HKEY_CURRENT_USER, kSettingsKey, total,
                          registry.readKey(HKEY_CURRENT_USER, CupsCounterSource::keyMain(), total));
    }
}

EnrolOutcome enrolAtServer(const TdmRegistryCtl& registry, const QString& code)
{
    constexpr int kMaxPort = 65535;
    const QString host = registry.read(settings::IPAddress);
    const qint32 port = registry.read(settings::PortNumber);
    if (host.isEmpty() || port <= 0 || port > kMaxPort) {
        return {false, QStringLiteral("no collection server is set"), false};
    }
    QString error;
    if (ClientEnrolment().enrol(host, quint16(port), code.trimmed(), &error)) {
        return {
            true,
            QStringLiteral("enrolled as %1 with %2").arg(ClientEnrolment::computerName(), host)};
    }
    return {false, error};
}

} // namespace qmk::setup
