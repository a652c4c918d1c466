// Copies a print database from one engine to the other (SQLite file <-> PostgreSQL database),
// in one transaction on the target, and checks the copy against the source.
// Usage: qmkmigrate [--append] SOURCE TARGET

#include "shared/db/DatabaseError.h"
#include "shared/db/Migration.h"
#include "shared/db/StatementCancel.h"

#include <QCoreApplication>
#include <QLocale>
#include <cstdio>
#include <unistd.h>

namespace {

// A bar redrawn in place on a terminal; elsewhere a line at each tenth of the rows and at each
// step.
class Progress {
public:
    // Progress goes to stderr, so that is the stream tested. Stdout stays free for the result and
    // can be redirected without changing the bar.
    Progress() : m_terminal(isatty(STDERR_FILENO) == 1) {}
    ~Progress() { endLine(); }
    void show(const QString& step, qint64 done, qint64 total)
    {
        // A total of zero or less means that the number of rows is not known, marked by -1.
        // Otherwise 250 of 1000 rows give tenth 2.
        const int tenth = total > 0 ? int(done * 10 / total) : -1;
        if (m_terminal) {
            const int width = 40;
            // 250 of 1000 rows fill 10 of the 40 places.
            const int filled = total > 0 ? int(done * width / total) : 0;
            const QString bar = total > 0 ? QString(filled, u'#') + QString(width - filled, u'.')
                                          : QString(width, u' ');
            // The carriage return goes back to the start of the line, so each call draws over the
            // last one.
            const QString line =
                QStringLiteral("\r[%1] %2 %3 %4")
                    .arg(bar,
                         QString::number(total > 0 ? done * 100 / total : 0).rightJustified(3) +
                             u'%',
                         step.leftJustified(9),
                         total > 0 ? QLocale::c().toString(done) : QString());
            // Padded to a fixed width, so that a shorter line covers what is left of a longer one.
            std::fprintf(stderr, "%-72s", line.toLocal8Bit().constData());
            std::fflush(stderr);
            m_open = true;
        } else if (step != m_step || tenth != m_tenth) {
            // A thousand calls within one step come down to at most 11 lines, for tenths 0 to 10.
            // The byte arrays behind the pointers live until the end of this statement, so they
            // are still valid while fprintf reads them.
            std::fprintf(stderr, "qmkmigrate: %s%s\n", step.toLocal8Bit().constData(),
                         total > 0
                             ? QStringLiteral(" %1 of %2 rows")
                                   .arg(QLocale::c().toString(done), QLocale::c().toString(total))
                                   .toLocal8Bit()
                                   .constData()
                             : "");
        }
        m_step = step;
        m_tenth = tenth;
    }
    // Does nothing unless a bar is open, so main can call it early and the destructor can call it
    // again.
    void endLine()
    {
        if (m_open) {
            std::fputc('\n', stderr);
            m_open = false;
        }
    }

private:
    bool m_terminal;
    bool m_open = false;
    QString m_step;
    // The same value as for an unknown total; the first call still prints, because its step
    // differs from the empty m_step.
    int m_tenth = -1;
};

} // namespace

int main(int argc, char** argv)
{
    // SIGTERM and SIGINT cancel the statements under way: the copy rolls back at once and the
    // database holds nothing of it once the program has ended.
    qmk::StatementCancel cancel;
    QCoreApplication app(argc, argv); // the database drivers are plugins
    QStringList args = app.arguments().mid(1);
    const bool append = args.removeAll(QStringLiteral("--append")) > 0;
    if (args.size() != 2 || args.first().startsWith(QStringLiteral("--")) ||
        args.last().startsWith(QStringLiteral("--"))) {
        std::fprintf(stderr,
                     "usage: qmkmigrate [--append] SOURCE TARGET\n"
                     "  SOURCE, TARGET: a print database file, or a PostgreSQL database as\n"
                     "  postgresql://[user@]host[:port]/dbname or host=... dbname=...\n");
        return 2;
    }
    Progress progress;
    try {
        const qmk::MigrationResult r = qmk::migratePrintDatabase(
            args.at(0), args.at(1), append,
            [&](const QString& step, qint64 done, qint64 total) {
                progress.show(step, done, total);
            },
            &cancel);
        progress.endLine();
        const QLocale c = QLocale::c();
        std::printf("Copied %s sections, %s users, %s printers and %s records from %s to %s%s.\n",
                    qPrintable(c.toString(r.sections)), qPrintable(c.toString(r.users)),
                    qPrintable(c.toString(r.printers)), qPrintable(c.toString(r.records)),
                    qPrintable(r.source), qPrintable(r.target),
                    r.schemaMade ? " (its tables made)" : "");
        if (r.recordsLeftOut > 0) {
            std::printf("Left out %s records the same in every column as one copied before them"
                        " or already in the target (resent records).\n",
                        qPrintable(c.toString(r.recordsLeftOut)));
        }
        std::printf("Checked: the row counts and the totals of %d months agree on both sides,"
                    " and the month totals of %s are exact.\n",
                    r.months, qPrintable(r.target));
    } catch (const qmk::DatabaseError& e) {
        progress.endLine();
        if (cancel.stopSignal() != 0) {
            std::fprintf(stderr,
                         "qmkmigrate: stopped by signal %d; its statements were cancelled"
                         " and nothing was written.\n",
                         cancel.stopSignal());
        } else {
            std::fprintf(stderr, "qmkmigrate: %s\n", e.what());
        }
        return 1;
    }
    return 0;
}
