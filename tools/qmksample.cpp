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

// Printers: about a fifth of them in groups of two or three under a head. Returns the first
// printer's key.
int makePrinters(const QSqlDatabase& db, Rng& rng, int printers)
{
    qmk::BulkInsert addPrinter(db, QStringLiteral("tblPrintingMachineInfo"),
                               {QStringLiteral("PrinterID"), QStringLiteral("PrinterName"),
                                QStringLiteral("ParentPrinterID"), QStringLiteral("GroupPrinterID"),
                                QStringLiteral("CommonPrinterName")});
    const int firstPrinter =
        largestKey(db, QStringLiteral("PrinterID"), QStringLiteral("tblPrintingMachineInfo")) + 1;
    for (int i = 0; i < printers;) {
        const int head = firstPrinter + i;
        const int size =
            (i % 5 == 4 && i + 1 < printers) ? std::min(uniform(rng, 2, 3), printers - i) : 1;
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
    return firstPrinter;
}

// Users: one in twenty in no section, the rest mostly in teams; each with a computer, the
// printers they usually use and how much they print.
QList<User> makeUsers(const QSqlDatabase& db, Rng& rng, const Options& o,
                      const QList<int>& sections, int firstPrinter)
{
    qmk::BulkInsert addUser(db, QStringLiteral("tblUserInfo"),
                            {QStringLiteral("UserID"), QStringLiteral("UserName"),
                             QStringLiteral("SectionID"), QStringLiteral("UserRealName")});
    const int firstUser =
        largestKey(db, QStringLiteral("UserID"), QStringLiteral("tblUserInfo")) + 1;
    QList<User> users(o.users);
    std::exponential_distribution<double> heavy(1.0);
    for (int i = 0; i < o.users; ++i) {
        User& u = users[i];
        u.id = firstUser + i;
        u.computer = uniform(rng, 0, o.computers - 1);
        for (int k = uniform(rng, 1, 3); k > 0; --k) {
            u.printers.push_back(firstPrinter + uniform(rng, 0, o.printers - 1));
        }
        u.weight = 0.2 + heavy(rng);
        const QByteArray name = "user" + QByteArray::number(u.id).rightJustified(5, '0');
        const QString text = QString::fromLatin1(name);
        addUser.add(
            {u.id, text,
             uniform(rng, 0, 19) == 0 ? 0 : sections[uniform(rng, 0, int(sections.size()) - 1)],
             text});
    }
    addUser.flush();
    return users;
}

// Office hours of the working days from the first of the first month up to now.
struct OfficeHours {
    static constexpr qint64 kDayStartMs = (8 * 60 + 30) * 60000LL;
    static constexpr qint64 kDayLenMs = 9 * 3600000LL + 1800000LL;
    std::vector<QDate> days;
    double workMs = 0;

    explicit OfficeHours(int months)
    {
        const QDateTime now = QDateTime::currentDateTime();
        const QDate first = QDate(now.date().year(), now.date().month(), 1).addMonths(1 - months);
        for (QDate d = first; d <= now.date(); d = d.addDays(1)) {
            if (d.dayOfWeek() <= 5) {
                days.push_back(d);
            }
        }
        const qint64 todayMs =
            std::clamp<qint64>(now.time().msecsSinceStartOfDay() - kDayStartMs, 0, kDayLenMs);
        workMs = double(days.size()) * double(kDayLenMs) -
                 (days.empty() || days.back() != now.date() ? 0 : double(kDayLenMs - todayMs));
    }
    // The time stamp text of a position in the office hours.
    QString stamp(qint64 pos) const
    {
        const QDate day = days[size_t(pos / kDayLenMs)];
        const int ms = int(kDayStartMs + pos % kDayLenMs);
        char text[32];
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", day.year(),
                      day.month(), day.day(), ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                      ms % 1000);
        return QString::fromLatin1(text);
    }
};

// What a record of the second version tells, drawn from a generator of its own (so that the
// first version's fields are those of a sample made before): most on A4, some on A3; a third in
// colour; nearly all exact. A record in ten tells nothing, as from a client of the first version.
QVariantList extensionOf(Rng& rng, int pages)
{
    if (uniform(rng, 0, 9) == 0) {
        return {QVariant(), QVariant(), QVariant()};
    }
    const int paper = uniform(rng, 0, 99);
    const QString media = paper < 85   ? QStringLiteral("A4")
                          : paper < 97 ? QStringLiteral("A3")
                                       : QStringLiteral("Letter");
    const int color = uniform(rng, 0, 2) == 0 ? uniform(rng, 1, pages) : 0;
    return {color, media, uniform(rng, 0, 49) == 0 ? 0 : 1};
}

void addRecords(const QSqlDatabase& db, Rng& rng, const Options& o, const QList<User>& users,
                int firstPrinter)
{
    const OfficeHours hours(o.months);
    // Every record gets a millisecond of its own: two records alike in every column would be
    // one record sent twice.
    if (double(o.records) > hours.workMs) {
        throw qmk::DatabaseError(
            QStringLiteral("qmksample: the months hold too few office hours for the records"));
    }
    // Who prints next, drawn by weight.
    std::discrete_distribution<int> whoPrints(std::size_t(o.users), 0.0, double(o.users),
                                              [&](double x) { return users[int(x)].weight; });
    std::exponential_distribution<double> gap(double(o.records) / std::max(1.0, hours.workMs));
    qmk::BulkInsert addRecord(db, QStringLiteral("tblPrintingData"),
                              {QStringLiteral("UserID"), QStringLiteral("PrinterID"),
                               QStringLiteral("ComputerName"), QStringLiteral("DocumentPages"),
                               QStringLiteral("SidesOfPaper"), QStringLiteral("SheetsOfPaper"),
                               QStringLiteral("dbDateTime"), QStringLiteral("ColorPages"),
                               QStringLiteral("MediaSize"), QStringLiteral("PagesExact")});
    QList<QString> computerNames(o.computers);
    for (int c = 0; c < o.computers; ++c) {
        computerNames[c] = QStringLiteral("PC") + QString::number(c + 1).rightJustified(4, u'0');
    }
    std::lognormal_distribution<double> docPages(1.0, 1.0);
    Rng extensionRng(o.seed + 1);
    double t = 0;
    qint64 last = -1;
    const auto work = qint64(hours.workMs);
    for (qint64 n = 0; n < o.records; ++n) {
        // After the one before, and room left for the rest.
        t += gap(rng);
        const qint64 pos = std::clamp<qint64>(qint64(t), last + 1, work - (o.records - n));
        last = pos;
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
        addRecord.add(QVariantList{u.id, printer, computerNames[size_t(computer)], pages, sides,
                                   sheets, hours.stamp(pos)} +
                      extensionOf(extensionRng, pages));
    }
    addRecord.flush();
}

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
    const int firstPrinter = makePrinters(db, rng, o.printers);
    const QList<User> users = makeUsers(db, rng, o, sections, firstPrinter);
    addRecords(db, rng, o, users, firstPrinter);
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
