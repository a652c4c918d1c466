/*
 * Prepares a private environment and settings for agent runs, gives tests access to buffer files
 * and stored rows, and provides a TCP peer that cuts a connection short. The constructors write
 * the settings, so they must finish before an agent starts. Buffer contents travel as raw bytes,
 * while database rows become one text that tests compare whole.
 */
#include "AgentFixture.h"

#include "platform/SystemInfo.h"

#include <QDir>
#include <QFile>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qmk::test {

AgentRun::AgentRun() : buffer(env.path(QStringLiteral("tmp/%1/ErData.dat").arg(geteuid())))
{
    // Creates only tmp; the per-user directory below it, which holds the buffer, is left to the
    // agent or to the test.
    QDir().mkpath(env.path(QStringLiteral("tmp")));
    reg.write(settings::TempDir, env.path(QStringLiteral("tmp")));
    reg.write(settings::IPAddress, QStringLiteral("127.0.0.1"));
    reg.write(settings::Interval, 300);
    reg.write(settings::Mode, 0);
}

ProcessResult AgentRun::agent(const QStringList& words)
{
    return runProgram(QStringLiteral("qmkAgent"), words, 20000);
}

QList<QByteArray> AgentRun::linesOf(const QString& path)
{
    QList<QByteArray> lines;
    for (const QByteArray& l : readFile(path).split('\n')) {
        // Text ending in a newline splits into one empty piece too many: "a\nb\n" gives a, b and
        // an empty one, which is dropped.
        if (!l.isEmpty()) {
            lines << l;
        }
    }
    return lines;
}

void AgentRun::writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    // A failed open ends this function only; the calling test goes on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray AgentRun::readFile(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads like an empty one, so tests for absence use
    // QFile::exists.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray AgentRun::line(const QByteArray& stamp, int pages)
{
    // The page count also serves as sides, with one sheet and printer P, so a run compared with
    // this line needs matching words, such as 3 3 1 P.
    return agent::bufferLine({stamp, pages, pages, 1, QStringLiteral("P")}, sys::userName());
}

QString AgentRun::rowsText() const
{
    return server.text(QStringLiteral(
        "SELECT u.UserName, p.PrinterName, d.ComputerName, d.DocumentPages,"
        " d.SidesOfPaper, d.SheetsOfPaper, d.dbDateTime FROM tblPrintingData d"
        " JOIN tblUserInfo u ON u.UserID = d.UserID"
        " JOIN tblPrintingMachineInfo p ON p.PrinterID = d.PrinterID ORDER BY d.dbDateTime"));
}

QString AgentRun::expectedRow(const QString& printer, int pages, int sides, int sheets,
                              const QString& stamp)
{
    return QStringList{sys::userName(),
                       printer,
                       sys::computerName(),
                       QString::number(pages),
                       QString::number(sides),
                       QString::number(sheets),
                       stamp}
               .join(QLatin1Char('|')) +
           QLatin1Char('\n');
}

ResettingListener::ResettingListener(const TdmRegistryCtl& reg, qint64 take)
{
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A small receive window, so that a sender runs out of room soon after the reads stop.
    const int small = 4096;
    // Must come before listen, because an accepted socket inherits the listening socket's buffer
    // size.
    setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The port is still zero here, so bind picks a free one and getsockname reads it back.
    if (bind(m_fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(m_fd, 4) != 0 ||
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        throw std::runtime_error("cannot listen");
    }
    reg.write(settings::PortNumber, ntohs(addr.sin_port));
    m_thread = std::thread([this, take] {
        const int c = accept(m_fd, nullptr, nullptr);
        if (c < 0) {
            return;
        }
        ++m_accepted;
        char buf[4096];
        while (m_received < take) {
            // Asking for no more than the remainder keeps the count exact: with take 5000, a full
            // first read of 4096 leaves at most 904.
            const ssize_t n = read(c, buf, size_t(std::min<qint64>(sizeof buf, take - m_received)));
            if (n <= 0) {
                break;
            }
            m_received += n;
        }
        // Lingering for zero seconds makes close send a reset instead of an orderly end.
        const linger reset{1, 0};
        setsockopt(c, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        close(c);
    });
}

ResettingListener::~ResettingListener()
{
    shutdown(m_fd, SHUT_RDWR); // ends a wait in accept
    // The descriptor stays open until the thread has ended, so its number cannot be reused under
    // accept.
    m_thread.join();
    close(m_fd);
}

} // namespace qmk::test
