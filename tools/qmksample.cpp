// Fills an existing print database with the print data of an invented office, for trying the
// console and for the benchmarks.
// Usage: qmksample DATABASE --records N --users U --printers P --computers C --months M [--seed S]
//
// The office: a section tree three levels deep, users placed in it (some in no section), printers
// of which some form groups, computers shared by users. Each user prints mostly from one computer
// to one to three usual printers, some users far more than others. The records cover the last M
// months up to now, on working days in office hours, in the order they would have arrived.

#include "shared/db/BulkInsert.h"
#include "shared/db/DatabaseTarget.h"
#include "shared/db/PrintDatabase.h"
#include "shared/db/Sql.h"
#include "shared/db/Transaction.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace {

struct Options {
    QString database;
    qint64 records = 0;
    int users = 0, printers = 0, computers = 0, months = 0;
    quint64 seed = 1;
};

// The largest key of a table, 0 when it is empty. Throws DatabaseError.
int largestKey(const QSqlDatabase& db, const QString& key, const QString& table)
{
    QSqlQuery q =
        qmk::runQuery(db, QStringLiteral("SELECT COALESCE(MAX(%1), 0) FROM %2").arg(key, table));
    const int value = q.next() ? q.value(0).toInt() : 0;
    qmk::checkQuery(q);
    return value;
}

using Rng = std::mt19937_64;

int uniform(Rng& rng, int lo, int hi) // lo..hi inclusive
{
    return std::uniform_int_distribution<int>(lo, hi)(rng);
}

// Three levels: divisions, departments, teams. Returns the IDs of every section made.
QList<int> makeSections(const QSqlDatabase& db, Rng& rng, int users)
{
    qmk::BulkInsert add(db, QStringLiteral("tblSectionInfo"),
                        {QStringLiteral("SectionID"), QStringLiteral("SectionName"),
                         QStringLiteral("ParentSectionID"), QStringLiteral("SectionLevel"),
                         QStringLiteral("SectionFullName")});
    int next = largestKey(db, QStringLiteral("SectionID"), QStringLiteral("tblSectionInfo")) + 1;
    QList<int> ids;
    const auto addSection = [&](const QString& name, int parent, int level, const QString& full) {
        add.add({next, name, parent, level, full});
        ids.push_back(next);
        return next++;
    };
    const int divisions = std::max(2, std::min(8, users / 1500 + 1));
    for (int d = 1; d <= divisions; ++d) {
        const QString dn = QStringLiteral("第%1事業部").arg(next);
        const int did = addSection(dn, 0, 1, dn);
        for (int k = uniform(rng, 2, 4); k > 0; --k) {
            const QString pn = QStringLiteral("部%1").arg(next);
            const QString pfull = dn + u' ' + pn;
            const int pid = addSection(pn, did, 2, pfull);
            for (int t = uniform(rng, 2, 4); t > 0; --t) {
                const QString tn = QStringLiteral("課%1").arg(next);
                addSection(tn, pid, 3, pfull + u' ' + tn);
            }
        }
    }
    add.flush();
    return ids;
}

struct User {
    int id = 0;
    int computer = 0;
    std::vector<int> printers; // the usual ones
    double weight = 1;         // how much the user prints, relative
};

} // namespace

static int fill(const Options& o)
{
    // A print database, brought to the current schema by opening it.
    const qmk::PrintDatabase pdb(QStringLiteral("qmksample"), o.database);
    const QSqlDatabase db = pdb.database();
    qmk::BulkInsert::tuneSession(db);
    Rng rng(o.seed);
    qmk::Transaction transaction(db);

    const QList<int> sections = makeSections(db, rng, o.users);

    // Printers: about a fifth of them in groups of two or three under a head.
    qmk::BulkInsert addPrinter(db, QStringLiteral("tblPrintingMachineInfo"),
                               {QStringLiteral("PrinterID"), QStringLiteral("PrinterName"),
                                QStringLiteral("ParentPrinterID"), QStringLiteral("GroupPrinterID"),
                                QStringLiteral("CommonPrinterName")});
    const int firstPrinter =
        largestKey(db, QStringLiteral("PrinterID"), QStringLiteral("tblPrintingMachineInfo")) + 1;
    for (int i = 0; i < o.printers;) {
        const int head = firstPrinter + i;
        const int size =
            (i % 5 == 4 && i + 1 < o.printers) ? std::min(uniform(rng, 2, 3), o.printers - i) : 1;
        const QByteArray group = "GROUP-" + QByteArray::number(head);
        for (int m = 0; m < size; ++m, ++i) {
            const int id = firstPrinter + i;
            const QByteArray name =
                "PRN-" + QByteArray::number(uniform(rng, 1, 9)) + "F-" + QByteArray::number(id);
            addPrinter.add({id, QString::fromLatin1(name), m == 0 ? 0 : head, size > 1 ? head : id,
                            QString::fromLatin1(size > 1 ? group : name)});
        }
    }
    addPrinter.flush();

    // Users: one in twenty in no section, the rest mostly in teams.
    qmk::BulkInsert addUser(db, QStringLiteral("tblUserInfo"),
                            {QStringLiteral("UserID"), QStringLiteral("UserName"),
                             QStringLiteral("SectionID"), QStringLiteral("UserRealName")});
    const int firstUser =
        largestKey(db, QStringLiteral("UserID"), QStringLiteral("tblUserInfo")) + 1;
    QList<User> users(o.users);
    std::exponential_distribution<double> heavy(1.0);
    double totalWeight = 0;
    for (int i = 0; i < o.users; ++i) {
        User& u = users[i];
        u.id = firstUser + i;
        u.computer = uniform(rng, 0, o.computers - 1);
        for (int k = uniform(rng, 1, 3); k > 0; --k) {
            u.printers.push_back(firstPrinter + uniform(rng, 0, o.printers - 1));
        }
        u.weight = 0.2 + heavy(rng);
        totalWeight += u.weight;
        const QByteArray name = "user" + QByteArray::number(u.id).rightJustified(5, '0');
        const QString text = QString::fromLatin1(name);
        addUser.add(
            {u.id, text,
             uniform(rng, 0, 19) == 0 ? 0 : sections[uniform(rng, 0, int(sections.size()) - 1)],
             text});
    }
    addUser.flush();
    // Who prints next, drawn by weight.
    std::discrete_distribution<int> whoPrints(std::size_t(o.users), 0.0, double(o.users),
                                              [&](double x) { return users[int(x)].weight; });

    // Office hours of the working days from the first of the first month up to now.
    const QDateTime now = QDateTime::currentDateTime();
    const QDate first = QDate(now.date().year(), now.date().month(), 1).addMonths(1 - o.months);
    const qint64 dayStartMs = (8 * 60 + 30) * 60000LL, dayLenMs = 9 * 3600000LL + 1800000LL;
    std::vector<QDate> days;
    for (QDate d = first; d <= now.date(); d = d.addDays(1)) {
        if (d.dayOfWeek() <= 5) {
            days.push_back(d);
        }
    }
    const qint64 todayMs =
        std::clamp<qint64>(now.time().msecsSinceStartOfDay() - dayStartMs, 0, dayLenMs);
    const double workMs =
        double(days.size()) * double(dayLenMs) -
        (days.empty() || days.back() != now.date() ? 0 : double(dayLenMs - todayMs));
    // Every record gets a millisecond of its own: two records alike in every column would be
    // one record sent twice.
    if (double(o.records) > workMs) {
        throw qmk::DatabaseError(
            QStringLiteral("qmksample: the months hold too few office hours for the records"));
    }
    std::exponential_distribution<double> gap(double(o.records) / std::max(1.0, workMs));

    qmk::BulkInsert addRecord(db, QStringLiteral("tblPrintingData"),
                              {QStringLiteral("UserID"), QStringLiteral("PrinterID"),
                               QStringLiteral("ComputerName"), QStringLiteral("DocumentPages"),
                               QStringLiteral("SidesOfPaper"), QStringLiteral("SheetsOfPaper"),
                               QStringLiteral("dbDateTime")});
    QList<QString> computerNames(o.computers);
    for (int c = 0; c < o.computers; ++c) {
        computerNames[c] = QStringLiteral("PC") + QString::number(c + 1).rightJustified(4, u'0');
    }
    std::lognormal_distribution<double> docPages(1.0, 1.0);
    double t = 0;
    qint64 last = -1;
    const auto work = qint64(workMs);
    for (qint64 n = 0; n < o.records; ++n) {
        // After the one before, and room left for the rest.
        t += gap(rng);
        const qint64 pos = std::clamp<qint64>(qint64(t), last + 1, work - (o.records - n));
        last = pos;
        const QDate day = days[size_t(pos / dayLenMs)];
        const int ms = int(dayStartMs + pos % dayLenMs);
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", day.year(),
                      day.month(), day.day(), ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                      ms % 1000);

        const User& u = users[size_t(whoPrints(rng))];
        const int printer = uniform(rng, 0, 19) == 0
                                ? firstPrinter + uniform(rng, 0, o.printers - 1)
                                : u.printers[size_t(uniform(rng, 0, int(u.printers.size()) - 1))];
        const int computer =
            uniform(rng, 0, 9) == 0 ? uniform(rng, 0, o.computers - 1) : u.computer;
        // Pages; several pages on a sheet side now and then; both sides of the sheet often.
        const int pages = std::max(1, std::min(500, int(docPages(rng))));
        const int roll = uniform(rng, 0, 99);
        const int perSide = roll < 80 ? 1 : roll < 95 ? 2 : 4;
        const int sides = (pages + perSide - 1) / perSide;
        const int sheets = uniform(rng, 0, 2) == 0 ? (sides + 1) / 2 : sides;

        addRecord.add({u.id, printer, computerNames[size_t(computer)], pages, sides, sheets,
                       QString::fromLatin1(stamp)});
    }
    addRecord.flush();
    transaction.commit();
    return 0;
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Fills a print database with sample data."));
    p.addHelpOption();
    p.addPositionalArgument(QStringLiteral("DATABASE"),
                            QStringLiteral("an existing print database"));
    const QCommandLineOption records(QStringLiteral("records"), QStringLiteral("print records"),
                                     QStringLiteral("N"), QStringLiteral("10000"));
    const QCommandLineOption users(QStringLiteral("users"), QStringLiteral("users"),
                                   QStringLiteral("U"), QStringLiteral("100"));
    const QCommandLineOption printers(QStringLiteral("printers"), QStringLiteral("printers"),
                                      QStringLiteral("P"), QStringLiteral("10"));
    const QCommandLineOption computers(QStringLiteral("computers"), QStringLiteral("computers"),
                                       QStringLiteral("C"), QStringLiteral("50"));
    const QCommandLineOption months(QStringLiteral("months"),
                                    QStringLiteral("months up to the current one"),
                                    QStringLiteral("M"), QStringLiteral("12"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("random seed"),
                                  QStringLiteral("S"), QStringLiteral("1"));
    p.addOptions({records, users, printers, computers, months, seed});
    p.process(app);
    if (p.positionalArguments().size() != 1) {
        std::fprintf(stderr, "usage: qmksample DATABASE --records N --users U --printers P"
                             " --computers C --months M [--seed S]\n");
        return 2;
    }
    Options o;
    o.database = p.positionalArguments().first();
    bool ok[6];
    o.records = p.value(records).toLongLong(&ok[0]);
    o.users = p.value(users).toInt(&ok[1]);
    o.printers = p.value(printers).toInt(&ok[2]);
    o.computers = p.value(computers).toInt(&ok[3]);
    o.months = p.value(months).toInt(&ok[4]);
    o.seed = p.value(seed).toULongLong(&ok[5]);
    if (!std::all_of(std::begin(ok), std::end(ok), [](bool b) { return b; }) || o.records < 0 ||
        o.users < 1 || o.printers < 1 || o.computers < 1 || o.months < 1) {
        std::fprintf(stderr, "qmksample: every count must be a number, at least 1 (records 0)\n");
        return 2;
    }
    try {
        std::fprintf(stderr,
                     "qmksample: adding %lld records of %d users, %d printers and %d computers over"
                     " %d months to %s\n",
                     o.records, o.users, o.printers, o.computers, o.months,
                     qPrintable(qmk::DatabaseTarget::parse(o.database).display()));
        return fill(o);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
