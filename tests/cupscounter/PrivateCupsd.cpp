#include "PrivateCupsd.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <cups/cups.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace qmk::test {

namespace {

QString groupName(gid_t gid)
{
    // The result points to storage the C library reuses, so the name is copied at once. A gid
    // without an entry gives its number, 1234 becoming "1234".
    const group* g = getgrgid(gid);
    return g ? QString::fromUtf8(g->gr_name) : QString::number(gid);
}

QString userName(uid_t uid)
{
    const passwd* p = getpwuid(uid);
    return p ? QString::fromUtf8(p->pw_name) : QString::number(uid);
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // A short write counts as a failure. Truncating keeps the tail of a longer earlier file from
    // surviving.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty; namedPolicies() relies on this and then simply
    // finds no policy in it.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The policies a queue can be given: CUPS's shipped default as "stock", and the packaged one;
// jobPrivateAccess, when given, in place of their own.
QByteArray namedPolicies(const QByteArray& jobPrivateAccess)
{
    const QByteArray stock = readFile(QStringLiteral("/usr/share/cups/cupsd.conf.default"));
    const qsizetype from = stock.indexOf("<Policy default>");
    const qsizetype to = stock.indexOf("</Policy>", from);
    QByteArray policies;
    // Without both tags no "stock" policy is written, and a queue cannot be given it. Otherwise
    // the text between the tags is taken over unchanged under the new name.
    if (from >= 0 && to > from) {
        policies = "<Policy stock>" +
                   stock.mid(from + qsizetype(strlen("<Policy default>")),
                             to - from - qsizetype(strlen("<Policy default>"))) +
                   "</Policy>\n";
    }
    policies += readFile(QStringLiteral(QMK_CUPS_POLICY_FILE));
    // Done after both policies are joined, so one pass covers both. Only a line with exactly this
    // text is replaced.
    if (!jobPrivateAccess.isEmpty()) {
        policies.replace("JobPrivateAccess default\n",
                         "JobPrivateAccess " + jobPrivateAccess + '\n');
    }
    return policies;
}

} // namespace

PrivateCupsd::PrivateCupsd(int maxJobs, const QByteArray& jobPrivateAccess,
                           const QByteArray& extraConf)
    : m_savedServer(qgetenv("CUPS_SERVER")), m_savedRoot(qgetenv("CUPS_SERVERROOT"))
{
    // cupsd's own user must be able to enter the folder (lp, when the caller is root).
    QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                            QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                            QFile::ExeOther);
    writeConfig(maxJobs, jobPrivateAccess, extraConf);
    qputenv("CUPS_SERVER", socket().toUtf8());
    qputenv("CUPS_SERVERROOT", path().toUtf8());
    cupsSetServer(nullptr); // the client library reads CUPS_SERVER afresh
}

PrivateCupsd::~PrivateCupsd()
{
    stop();
    if (m_savedServer.isNull()) {
        qunsetenv("CUPS_SERVER");
    } else {
        qputenv("CUPS_SERVER", m_savedServer);
    }
    if (m_savedRoot.isNull()) {
        qunsetenv("CUPS_SERVERROOT");
    } else {
        qputenv("CUPS_SERVERROOT", m_savedRoot);
    }
    cupsSetServer(nullptr);
}

QString PrivateCupsd::path(const QString& name) const
{
    return name.isEmpty() ? m_dir.path() : m_dir.filePath(name);
}

bool PrivateCupsd::writeConfig(int maxJobs, const QByteArray& jobPrivateAccess,
                               const QByteArray& extraConf)
{
    const QString dir = path();
    QByteArray conf =
        "Listen 127.0.0.1:" + QByteArray::number(freePort()) + "\nListen " + socket().toUtf8() +
        "\nBrowsing Off\nDefaultShared No\nWebInterface No\n" +
        (extraConf.contains("PreserveJobFiles") ? QByteArray() : "PreserveJobFiles No\n") +
        extraConf +
        "\nLogLevel warn\n"
        // As the shipped configuration has it: local users may then authenticate
        // by their socket's peer credentials.
        "<Location />\nOrder allow,deny\n</Location>\n";
    if (maxJobs > 0) {
        conf += "MaxJobs " + QByteArray::number(maxJobs) + "\n";
    }
    conf += "<Policy default>\n";
    if (!jobPrivateAccess.isEmpty()) {
        conf += "JobPrivateAccess " + jobPrivateAccess + "\nJobPrivateValues default\n";
    }
    conf +=
        "<Limit All>\nOrder Allow,Deny\n</Limit>\n</Policy>\n" + namedPolicies(jobPrivateAccess);
    // As root cupsd refuses to run as root: lp then, which is why the folder is open to it.
    const bool root = geteuid() == 0;
    const QString user = root ? QStringLiteral("lp") : userName(geteuid());
    const QString group = root ? QStringLiteral("lp") : groupName(getegid());
    QByteArray files = "FileDevice Yes\nUser " + user.toUtf8() + "\nGroup " + group.toUtf8() +
                       "\nSystemGroup " + groupName(getegid()).toUtf8() + "\n";
    const QByteArray d = dir.toUtf8();
    files += "ServerRoot " + d + "\nStateDir " + d + "\nCacheDir " + d + "/cache\nRequestRoot " +
             d + "/spool\nAccessLog " + d + "/access_log\nErrorLog " + d + "/error_log\nPageLog " +
             d + "/page_log\nPrintcap " + d + "/printcap\nServerBin " + d +
             "/serverbin\nDataDir /usr/share/cups\n";
    return writeServerBin() && writeFile(path(QStringLiteral("cupsd.conf")), conf) &&
           writeFile(path(QStringLiteral("cups-files.conf")), files);
}

bool PrivateCupsd::writeServerBin()
{
    // CUPS's own programs, and a backend of the tests' own: a printer that reports two pages
    // printed and then takes its time, so that a job can be canceled part-way.
    QDir dir(path());
    if (!dir.mkpath(QStringLiteral("serverbin/backend"))) {
        return false;
    }
    // "backend" is left out on purpose: it is a real folder here, holding the tests' own program.
    // The file: queues need no backend, as cupsd writes to such devices itself.
    for (const char* part : {"filter", "daemon", "driver", "notifier", "cgi-bin", "monitor"}) {
        const QString target = QStringLiteral("/usr/lib/cups/") + QLatin1String(part);
        // Not every installation has all of these folders; the missing ones are skipped.
        if (QFileInfo::exists(target)) {
            QFile::link(target, path(QStringLiteral("serverbin/") + QLatin1String(part)));
        }
    }
    const QString slow = path(QStringLiteral("serverbin/backend/slow"));
    // Called without arguments a backend must list its devices, which is the first line. For a
    // job, cupsd reads the PAGE lines from standard error. exec replaces the shell by sleep, so
    // the signal of a cancel ends the sleep itself and leaves no process behind. The file is
    // executable but writable by its owner alone, since cupsd rejects programs that others can
    // write.
    return writeFile(slow, "#!/bin/sh\n"
                           "[ $# -eq 0 ] && { echo 'direct slow \"Unknown\" \"Slow\"'; exit 0; }\n"
                           "echo 'PAGE: 1 1' >&2; echo 'PAGE: 2 1' >&2\n"
                           "exec sleep 120\n") &&
           QFile::setPermissions(slow, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                           QFile::ExeOther);
}

bool PrivateCupsd::addSlowQueue(const QString& name)
{
    // The scheme in "slow:/" names the backend program to run. No PPD is given, so the document
    // reaches it unfiltered.
    return run(QStringLiteral("lpadmin"), {QStringLiteral("-p"), name, QStringLiteral("-E"),
                                           QStringLiteral("-v"), QStringLiteral("slow:/")}) == 0;
}

bool PrivateCupsd::start()
{
    // The sbin folders are named because an ordinary user's PATH often lacks them.
    const QString cupsd = QStandardPaths::findExecutable(
        QStringLiteral("cupsd"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    if (cupsd.isEmpty()) {
        m_error = QStringLiteral("cupsd is not installed (Debian package cups-daemon)");
        return false;
    }
    const QStringList config = {QStringLiteral("-c"), path(QStringLiteral("cupsd.conf")),
                                QStringLiteral("-s"), path(QStringLiteral("cups-files.conf"))};
    // A bad configuration started in the background says nothing: check it first.
    QProcess check;
    // -t makes cupsd check the files and exit, with its complaint on standard error.
    check.start(cupsd, QStringList{QStringLiteral("-t")} + config);
    if (!check.waitForFinished(10000) || check.exitCode() != 0) {
        m_error = QStringLiteral("cupsd rejects its configuration: ") +
                  QString::fromUtf8(check.readAllStandardError());
        return false;
    }
    m_cupsd.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // -f keeps cupsd in the foreground. Otherwise it would detach, and m_cupsd would no longer
    // stand for the daemon that stop() has to end.
    m_cupsd.start(cupsd, QStringList{QStringLiteral("-f")} + config);
    if (!m_cupsd.waitForStarted(5000)) {
        m_error = QStringLiteral("cupsd did not start");
        return false;
    }
    // lpstat -r ends well either way: its text tells.
    const auto answers = [this] {
        QString out;
        return run(QStringLiteral("lpstat"), {QStringLiteral("-r")}, &out) == 0 &&
               out.trimmed() == QLatin1String("scheduler is running");
    };
    // A started process is not yet listening, so ask until it answers. On a timeout the daemon is
    // stopped again, so a failed start leaves none running.
    if (!waitUntil(answers, 10000)) {
        m_error = QStringLiteral("cupsd does not answer on ") + socket();
        stop();
        return false;
    }
    return true;
}

void PrivateCupsd::stop()
{
    // Makes a second call harmless, as when a test has stopped the daemon and the destructor
    // follows.
    if (m_cupsd.state() == QProcess::NotRunning) {
        return;
    }
    // A polite end first, because cupsd saves its pending state on the way out and a restart
    // relies on that history. Only after five seconds is it killed.
    m_cupsd.terminate();
    if (!m_cupsd.waitForFinished(5000)) {
        m_cupsd.kill();
        m_cupsd.waitForFinished(5000);
    }
}

bool PrivateCupsd::loseSpool()
{
    // The daemon must be down first, or it could write its job cache back after the removal.
    stop();
    QDir(path(QStringLiteral("spool"))).removeRecursively();
    // Both places know the jobs: the control files in the spool and this cache. With both gone ids
    // begin at 1 again, while the queues stay, as their settings lie elsewhere.
    QFile::remove(path(QStringLiteral("cache/job.cache")));
    return start();
}

int PrivateCupsd::run(const QString& program, const QStringList& args, QString* out)
{
    QProcess p;
    p.start(program, args);
    // Waits at most 5 seconds for the start and 20 for the end. A program that fails either is
    // killed and gives -1, as does a crash, so callers can test for 0 alone.
    if (!p.waitForStarted(5000) || !p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (out) {
        *out = QString::fromUtf8(p.readAllStandardOutput());
    }
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

bool PrivateCupsd::addQueue(const QString& name, bool filtered, const QString& policy)
{
    QStringList args = {QStringLiteral("-p"), name, QStringLiteral("-E"), QStringLiteral("-v"),
                        QStringLiteral("file:/dev/null")};
    // The PPD brings in the filters that count pages. Without it the queue is raw, and a 3-page
    // job reports 0 pages.
    if (filtered) {
        args << QStringLiteral("-P")
             << QStringLiteral("/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd");
    }
    if (!policy.isEmpty()) {
        // The name must be one defined in cupsd.conf, such as "stock".
        args << QStringLiteral("-o") << QStringLiteral("printer-op-policy=") + policy;
    }
    return run(QStringLiteral("lpadmin"), args) == 0;
}

int PrivateCupsd::print(const QString& queue, const QString& file, const QStringList& options,
                        const QString& user)
{
    QStringList args = {QStringLiteral("-d"), queue};
    if (!user.isEmpty()) {
        // Claims another user's name for the job; whether CUPS accepts it unproved depends on the
        // queue's policy.
        args << QStringLiteral("-U") << user;
    }
    QString out;
    if (run(QStringLiteral("lp"), args + options + QStringList{file}, &out) != 0) {
        return 0;
    }
    // "request id is office-12 (1 file(s))"
    const auto m = QRegularExpression(QStringLiteral("-(\\d+) \\(")).match(out);
    // The space and bracket after the digits tie the match to the id: for a queue "floor-2", the
    // text "floor-2-7 (1 file(s))" gives 7 and not 2. CUPS ids start at 1, so 0 can stand for
    // failure.
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

bool PrivateCupsd::cancel(int job)
{
    return run(QStringLiteral("cancel"), {QString::number(job)}) == 0;
}

bool PrivateCupsd::release(int job)
{
    // Undoes the hold of a job printed with "-H hold".
    return run(QStringLiteral("lp"), {QStringLiteral("-i"), QString::number(job),
                                      QStringLiteral("-H"), QStringLiteral("resume")}) == 0;
}

bool PrivateCupsd::waitIdle(int timeoutMs)
{
    return waitUntil(
        [] {
            cups_job_t* jobs = nullptr;
            // No printer name and 0 for "my jobs" ask for the jobs of all queues and all users.
            // The private server has no others to wait for.
            const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ACTIVE);
            // A failed query gives -1 and counts as busy, so it is tried again until the timeout.
            bool idle = n >= 0;
            for (int i = 0; i < n; ++i) {
                // Held jobs are listed as active too. Without this exception a test that holds a
                // job could never get past the wait.
                idle = idle && jobs[i].state == IPP_JSTATE_HELD;
            }
            cupsFreeJobs(n, jobs);
            return idle;
        },
        timeoutMs);
}

QString PrivateCupsd::pdf(int pages, bool a3)
{
    // A plain PDF: catalog, page tree, and pages that share one content stream.
    QByteArray body = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    auto object = [&](const QByteArray& text) {
        offsets.append(body.size());
        body += QByteArray::number(offsets.size()) + " 0 obj\n" + text + "\nendobj\n";
    };
    QByteArray kids;
    for (int i = 0; i < pages; ++i) {
        kids += QByteArray::number(4 + i) + " 0 R ";
    }
    const QByteArray stream = "0 0 m 300 400 l S";
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) +
           (a3 ? " /MediaBox [0 0 842 1191] >>" : " /MediaBox [0 0 595 842] >>"));
    object("<< /Length " + QByteArray::number(stream.size()) + " >>\nstream\n" + stream +
           "\nendstream");
    for (int i = 0; i < pages; ++i) {
        object("<< /Type /Page /Parent 2 0 R /Contents 3 0 R >>");
    }
    const qsizetype xref = body.size();
    body += "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype at : offsets) {
        body += QByteArray::number(at).rightJustified(10, '0') + " 00000 n \n";
    }
    body += "trailer\n<< /Size " + QByteArray::number(offsets.size() + 1) +
            " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    const QString file = path(QStringLiteral("doc%1.pdf").arg(++m_files));
    writeFile(file, body);
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    return file;
}

QString PrivateCupsd::text(int lines)
{
    QByteArray body;
    // Numbered lines only, so the page count depends on the queue's text filter; 130 lines come
    // out as 3 pages in the sheet rule test.
    for (int i = 1; i <= lines; ++i) {
        body += "line " + QByteArray::number(i) + '\n';
    }
    const QString file = path(QStringLiteral("doc%1.txt").arg(++m_files));
    writeFile(file, body);
    return file;
}

} // namespace qmk::test
