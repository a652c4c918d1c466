// Fills an existing print database with the print data of an invented office, for trying the
// console and for the benchmarks.
// Usage: qmksample DATABASE --records N --users U --printers P --computers C --months M [--seed S]
//
// The office: a section tree three levels deep, users placed in it (some in no section), printers
// of which some form groups, computers shared by users. Each user prints mostly from one computer
// to one to three usual printers, some users far more than others. The records cover the last M
// months up to now, on working days in office hours, in the order they would have arrived.

#include "shared/db/PrintDatabase.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <cmath>
#include <cstdio>
#include <random>
#include <sqlite3.h>
#include <vector>

namespace {

struct Options {
    QString database;
    qint64 records = 0;
    int users = 0, printers = 0, computers = 0, months = 0;
    quint64 seed = 1;
};

class Sqlite {
public:
    explicit Sqlite(const QString& path)
    {
        if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) !=
            SQLITE_OK) {
            fail();
        }
        sqlite3_busy_timeout(m_db, 30000);
        exec("PRAGMA cache_size = -524288");
        // Statement journals of the one long transaction stay in memory.
        exec("PRAGMA temp_store = MEMORY");
    }
    ~Sqlite()
    {
        for (sqlite3_stmt* st : m_statements) {
            sqlite3_finalize(st);
        }
        sqlite3_close(m_db);
    }
    void exec(const char* sql)
    {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
            fail();
        }
    }
    sqlite3_stmt* prepare(const char* sql)
    {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &st, nullptr) != SQLITE_OK) {
            fail();
        }
        m_statements.push_back(st);
        return st;
    }
    qint64 scalar(const char* sql)
    {
        sqlite3_stmt* st = prepare(sql);
        const qint64 v = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
        sqlite3_reset(st);
        return v;
    }
    // Binds name (":Name") to an integer or a text.
    static void bind(sqlite3_stmt* st, const char* name, qint64 v)
    {
        sqlite3_bind_int64(st, sqlite3_bind_parameter_index(st, name), v);
    }
    static void bind(sqlite3_stmt* st, const char* name, const QByteArray& v)
    {
        sqlite3_bind_text(st, sqlite3_bind_parameter_index(st, name), v.constData(), int(v.size()),
                          SQLITE_TRANSIENT);
    }
    void run(sqlite3_stmt* st)
    {
        if (sqlite3_step(st) != SQLITE_DONE) {
            fail();
        }
        sqlite3_reset(st);
    }

private:
    [[noreturn]] void fail()
    {
        throw qmk::DatabaseError(
            QStringLiteral("qmksample: %1").arg(QString::fromUtf8(sqlite3_errmsg(m_db))));
    }
    sqlite3* m_db = nullptr;
    std::vector<sqlite3_stmt*> m_statements;
};

using Rng = std::mt19937_64;

int uniform(Rng& rng, int lo, int hi) // lo..hi inclusive
{
    return std::uniform_int_distribution<int>(lo, hi)(rng);
}

// Three levels: divisions, departments, teams. Returns the IDs of every section made.
std::vector<int> makeSections(Sqlite& db, Rng& rng, int users)
{
    sqlite3_stmt* add = db.prepare(
        "INSERT INTO tblSectionInfo (SectionID, SectionName, ParentSectionID, SectionLevel,"
        " SectionFullName) VALUES (:SectionID, :SectionName, :ParentSectionID, :SectionLevel,"
        " :SectionFullName)");
    int next = int(db.scalar("SELECT COALESCE(MAX(SectionID), 0) FROM tblSectionInfo")) + 1;
    std::vector<int> ids;
    const auto addSection = [&](const QString& name, int parent, int level, const QString& full) {
        Sqlite::bind(add, ":SectionID", next);
        Sqlite::bind(add, ":SectionName", name.toUtf8());
        Sqlite::bind(add, ":ParentSectionID", parent);
        Sqlite::bind(add, ":SectionLevel", level);
        Sqlite::bind(add, ":SectionFullName", full.toUtf8());
        db.run(add);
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
    {
        qmk::PrintDatabase pdb(QStringLiteral("qmksample"), o.database);
    }
    Sqlite db(o.database);
    Rng rng(o.seed);
    db.exec("BEGIN IMMEDIATE TRANSACTION");

    const std::vector<int> sections = makeSections(db, rng, o.users);

    // Printers: about a fifth of them in groups of two or three under a head.
    sqlite3_stmt* addPrinter = db.prepare(
        "INSERT INTO tblPrintingMachineInfo (PrinterID, PrinterName, ParentPrinterID,"
        " GroupPrinterID, CommonPrinterName) VALUES (:PrinterID, :PrinterName, :ParentPrinterID,"
        " :GroupPrinterID, :CommonPrinterName)");
    const int firstPrinter =
        int(db.scalar("SELECT COALESCE(MAX(PrinterID), 0) FROM tblPrintingMachineInfo")) + 1;
    for (int i = 0; i < o.printers;) {
        const int head = firstPrinter + i;
        const int size =
            (i % 5 == 4 && i + 1 < o.printers) ? std::min(uniform(rng, 2, 3), o.printers - i) : 1;
        const QByteArray group = "GROUP-" + QByteArray::number(head);
        for (int m = 0; m < size; ++m, ++i) {
            const int id = firstPrinter + i;
            const QByteArray name =
                "PRN-" + QByteArray::number(uniform(rng, 1, 9)) + "F-" + QByteArray::number(id);
            Sqlite::bind(addPrinter, ":PrinterID", id);
            Sqlite::bind(addPrinter, ":PrinterName", name);
            Sqlite::bind(addPrinter, ":ParentPrinterID", m == 0 ? 0 : head);
            Sqlite::bind(addPrinter, ":GroupPrinterID", size > 1 ? head : id);
            Sqlite::bind(addPrinter, ":CommonPrinterName", size > 1 ? group : name);
            db.run(addPrinter);
        }
    }

    // Users: one in twenty in no section, the rest mostly in teams.
    sqlite3_stmt* addUser =
        db.prepare("INSERT INTO tblUserInfo (UserID, UserName, SectionID, UserRealName)"
                   " VALUES (:UserID, :UserName, :SectionID, :UserRealName)");
    const int firstUser = int(db.scalar("SELECT COALESCE(MAX(UserID), 0) FROM tblUserInfo")) + 1;
    std::vector<User> users(o.users);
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
        Sqlite::bind(addUser, ":UserID", u.id);
        Sqlite::bind(addUser, ":UserName", name);
        Sqlite::bind(
            addUser, ":SectionID",
            uniform(rng, 0, 19) == 0 ? 0 : sections[uniform(rng, 0, int(sections.size()) - 1)]);
        Sqlite::bind(addUser, ":UserRealName", name);
        db.run(addUser);
    }
    // Who prints next, drawn by weight.
    std::discrete_distribution<int> whoPrints(o.users, 0.0, double(o.users),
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
    if (o.records > 0 && workMs < 1) {
        throw qmk::DatabaseError(QStringLiteral("qmksample: the months hold no office hours yet"));
    }
    std::exponential_distribution<double> gap(double(o.records) / std::max(1.0, workMs));

    sqlite3_stmt* addRecord = db.prepare(
        "INSERT INTO tblPrintingData (UserID, PrinterID, ComputerName, DocumentPages,"
        " SidesOfPaper, SheetsOfPaper, dbDateTime) VALUES (:UserID, :PrinterID, :ComputerName,"
        " :DocumentPages, :SidesOfPaper, :SheetsOfPaper, :dbDateTime)");
    std::vector<QByteArray> computerNames(o.computers);
    for (int c = 0; c < o.computers; ++c) {
        computerNames[c] = "PC" + QByteArray::number(c + 1).rightJustified(4, '0');
    }
    std::lognormal_distribution<double> docPages(1.0, 1.0);
    double t = 0;
    for (qint64 n = 0; n < o.records; ++n) {
        t = std::min(t + gap(rng), workMs - 1);
        const qint64 pos = qint64(t);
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

        Sqlite::bind(addRecord, ":UserID", u.id);
        Sqlite::bind(addRecord, ":PrinterID", printer);
        Sqlite::bind(addRecord, ":ComputerName", computerNames[size_t(computer)]);
        Sqlite::bind(addRecord, ":DocumentPages", pages);
        Sqlite::bind(addRecord, ":SidesOfPaper", sides);
        Sqlite::bind(addRecord, ":SheetsOfPaper", sheets);
        Sqlite::bind(addRecord, ":dbDateTime", QByteArray(stamp));
        db.run(addRecord);
    }
    db.exec("COMMIT TRANSACTION");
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
        return fill(o);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
