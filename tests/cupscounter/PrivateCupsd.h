#pragma once
// A private cupsd for tests and benchmarks: its own folder, configuration, socket and port, run
// as the calling user (as lp when that is root, which cupsd refuses to run jobs as). CUPS_SERVER
// names its socket, and CUPS_SERVERROOT its folder (where its cupsd.conf is), for the life of the
// object, in this process and its children.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace qmk::test {

class PrivateCupsd {
public:
    // maxJobs: cupsd's MaxJobs (0: its default); the history then keeps maxJobs - 1 jobs.
    // jobPrivateAccess: every policy's JobPrivateAccess (empty: cupsd's default, the job's owner
    // and the system group), who may see a job's user and host names.
    // extraConf: more lines of cupsd.conf (PreserveJobFiles there takes the place of "No").
    explicit PrivateCupsd(int maxJobs = 0, const QByteArray& jobPrivateAccess = {},
                          const QByteArray& extraConf = {});
    ~PrivateCupsd();
    PrivateCupsd(const PrivateCupsd&) = delete;
    PrivateCupsd& operator=(const PrivateCupsd&) = delete;

    // Checks the configuration and starts cupsd; true once it answers. error() says why not.
    bool start();
    // SIGTERM and wait; the history and queues stay in the folder.
    void stop();
    // Stops cupsd, removes its spooled jobs and job cache (ids then start again at 1), starts it.
    bool loseSpool();
    const QString& error() const { return m_error; }
    QString socket() const { return path(QStringLiteral("cups.sock")); }
    QString path(const QString& name = {}) const;

    // A queue printing to /dev/null: through the generic PDF driver's filters (counts pages),
    // or raw (counts none). policy: its operation policy, "stock" (CUPS's shipped default
    // policy) or "quillmark" (the packaged one); empty: the server's open default.
    bool addQueue(const QString& name, bool filtered = true, const QString& policy = {});
    // A queue whose printer reports two pages printed at once and then works on for two minutes:
    // a job there can be canceled after it printed.
    bool addSlowQueue(const QString& name);
    // Sends a file with lp options; the job id, 0 on failure. user: the name sent as the
    // requesting user (empty: the caller's).
    int print(const QString& queue, const QString& file, const QStringList& options = {},
              const QString& user = {});
    bool cancel(int job);
    bool release(int job);
    // Waits until no job is pending or printing (held ones may stay).
    bool waitIdle(int timeoutMs = 30000);
    // A PDF of pages pages (each with a line drawn on it) in the folder, A4 or A3.
    QString pdf(int pages, bool a3 = false);
    // A text file of lines numbered lines in the folder.
    QString text(int lines);

    // Runs a CUPS command-line program against this server; its exit code (-1: did not run).
    int run(const QString& program, const QStringList& args, QString* out = nullptr);

private:
    bool writeConfig(int maxJobs, const QByteArray& jobPrivateAccess, const QByteArray& extraConf);
    bool writeServerBin();

    QTemporaryDir m_dir;
    QProcess m_cupsd;
    QString m_error;
    QByteArray m_savedServer;
    QByteArray m_savedRoot;
    int m_files = 0;
};

} // namespace qmk::test
