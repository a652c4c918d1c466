// The console's usage views and fiscal-year tables on the command line, for scripted reports.
// Usage: qmkreport VIEW [--from YYYY-MM] [--to YYYY-MM | --all | --this-month | --last-month |
// --this-fiscal-year [--start M]] [--level N] [--printer NAME] [--text] [--bom] [--totals]
//   VIEW: jobs, user, printer, computer, section, printer-section
//        qmkreport fiscal-section --section "FULL NAME" --year YYYY [--start M] [--text]
//        qmkreport fiscal-printer --printer NAME --year YYYY [--start M] [--text]
//        (either with --pdf FILE: the table's printed report, as the console prints it, as PDF)
//        qmkreport dirsync-status [--text]: the directory sync's last run and its counts
//        qmkreport unsectioned [period] [--text]: the users who printed with no live section
// The period runs from the first day of --from to the end of --to (both default to the current
// month); --all is every record up to one year from now. A fiscal table is the console's grid of
// "部署別集計" or "プリンタ別集計": fiscal year YYYY from month M (default 4), its 14 rows
// (titles, twelve months, totals) with the pages of each month and of the same month a year
// earlier. Takes the console lock of the collection server (PortNumberConsole) around its reading
// of the database (DatabasePath). Prints CSV (UTF-8, a header line, every column of the console's
// grid including the hidden ones) or, with --text, columns aligned by display width (see
// ViewStream.h); --bom puts a UTF-8 byte-order mark first, --totals a totals row last ("合計").
// Rows are written as they are read. Exit status 1 when the lock is
// refused or not answered in time, the database cannot be read or the section or printer is
// unknown; 2 on a wrong command line (an unknown option, a missing value, a month or year outside
// the console's years, a level below 1).

#include "console/core/SectionRollup.h"
#include "qmkreportDirectory.h"
#include "shared/Clock.h"
#include "shared/ConsoleLockClient.h"
#include "shared/Settings.h"
#include "shared/TdmRegistryCtl.h"
#include "shared/db/PrintDatabase.h"
#include "shared/report/ReportExport.h"
#include "shared/usage/Csv.h"
#include "shared/usage/FiscalTable.h"
#include "shared/usage/PeriodRules.h"
#include "shared/usage/UsageViews.h"
#include "shared/usage/ViewStream.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <variant>

using namespace qmk;
using namespace qmk::console;
using namespace Qt::StringLiterals;

namespace {

struct ViewInfo {
    QString name;
    UsageView view;
    QStringList header;
};

const QList<ViewInfo>& views()
{
    static const QList<ViewInfo> list{
        {u"jobs"_s,
         UsageView::Jobs,
         {u"user"_s, u"printer"_s, u"computer"_s, u"pages"_s, u"sides"_s, u"sheets"_s, u"rate"_s,
          u"printed"_s}},
        {u"user"_s, UsageView::Users, {u"user"_s, u"pages"_s, u"sides"_s, u"sheets"_s, u"rate"_s}},
        {u"printer"_s,
         UsageView::Printers,
         {u"printer"_s, u"pages"_s, u"sides"_s, u"sheets"_s, u"rate"_s}},
        {u"computer"_s,
         UsageView::Computers,
         {u"computer"_s, u"pages"_s, u"sides"_s, u"sheets"_s, u"rate"_s}},
        {u"section"_s, UsageView::Sections, {u"section"_s, u"pages"_s, u"sheets"_s, u"rate"_s}},
        {u"printer-section"_s,
         UsageView::PrinterSections,
         {u"section"_s, u"pages"_s, u"sheets"_s, u"rate"_s}},
    };
    return list;
}

int fail(const QString& message, int code = 1)
{
    std::fprintf(stderr, "qmkreport: %s\n", qUtf8Printable(message));
    return code;
}

// A month of the years the console offers.
std::optional<QDate> month(const QString& text)
{
    const QDate d = QDate::fromString(text + u"-01"_s, u"yyyy-MM-dd"_s);
    return d.isValid() && d.year() >= kMinYear && d.year() <= kMaxYear ? std::optional<QDate>(d)
                                                                       : std::nullopt;
}

// What a fiscal table asks for.
struct FiscalRequest {
    bool bySection = true;
    QString name;
    int year = 0;
    int startMonth = kDefaultStartMonth;
};

// The ID of the one choice of that name (ASCII letter case ignored), or a message.
std::variant<int, QString> chooseByName(const QList<std::pair<int, QString>>& choices,
                                        const QString& name, const QString& what)
{
    std::optional<int> found;
    for (const auto& [id, choice] : choices) {
        if (choice.compare(name, Qt::CaseInsensitive) != 0) {
            continue;
        }
        if (found) {
            return u"several %1s are named \"%2\""_s.arg(what, name);
        }
        found = id;
    }
    if (!found) {
        return what == u"section"_s
                   ? u"no section \"%1\" (give its full name, as the console lists it)"_s.arg(name)
                   : u"no printer \"%1\" heads a group or stands alone"_s.arg(name);
    }
    return *found;
}

// The grid of a fiscal table, or a message; the chosen section's or printer's name as the
// database holds it into *chosenName. Throws DatabaseError.
std::variant<FiscalCells, QString> fiscalTable(const QSqlDatabase& db, const FiscalRequest& r,
                                               QString* chosenName)
{
    QList<std::pair<int, QString>> choices;
    if (r.bySection) {
        const auto sections = sectionChoices(db);
        if (!sections) {
            return u"the section list cannot be read"_s;
        }
        choices = *sections;
    } else {
        choices = printerChoices(db);
    }
    const auto id = chooseByName(choices, r.name, r.bySection ? u"section"_s : u"printer"_s);
    if (const QString* message = std::get_if<QString>(&id)) {
        return *message;
    }
    const int chosen = std::get<int>(id);
    for (const auto& [choiceId, choice] : choices) {
        if (choiceId == chosen) {
            *chosenName = choice;
        }
    }
    return fiscalCells(r.bySection ? sectionFiscalTable(db, chosen, r.year, r.startMonth)
                                   : printerFiscalTable(db, chosen, r.year, r.startMonth));
}

void write(const QStringList& header, const QList<QStringList>& rows, bool text, bool bom)
{
    QByteArray out = bom ? QByteArray(kUtf8Bom) : QByteArray();
    if (text) {
        out += alignedText(header, rows);
    } else {
        for (const QStringList& r : QList<QStringList>{header} + rows) {
            out += csvLine(r, u"\n").toUtf8();
        }
    }
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
}

// The fiscal table's options, or a message.
std::variant<FiscalRequest, QString> fiscalRequest(const QCommandLineParser& p, bool bySection)
{
    FiscalRequest r;
    r.bySection = bySection;
    const QString nameOption = bySection ? u"section"_s : u"printer"_s;
    r.name = p.value(nameOption);
    if (r.name.isEmpty()) {
        return u"fiscal-%1 needs --%1 NAME"_s.arg(nameOption);
    }
    bool ok = false;
    r.year = p.value(u"year"_s).toInt(&ok);
    if (!ok || r.year < kMinYear || r.year > kMaxYear) {
        return u"--year needs the fiscal year, %1 to %2"_s.arg(kMinYear).arg(kMaxYear);
    }
    if (p.isSet(u"start"_s)) {
        r.startMonth = p.value(u"start"_s).toInt(&ok);
        if (!ok || r.startMonth < 1 || r.startMonth > 12) {
            return u"--start needs the first month of the fiscal year, 1 to 12"_s;
        }
    }
    return r;
}

// The rows of a grid as the report prints them: the titles as the header, then the months and
// the totals, without the cells' padding blanks.
void writeCells(const FiscalCells& cells, bool text, bool bom)
{
    QList<QStringList> rows;
    for (int row = 0; row < kFiscalRows; ++row) {
        QStringList r;
        for (int col = 0; col < kFiscalColumns; ++col) {
            r << cells[col][row].trimmed();
        }
        rows << r;
    }
    write(rows.takeFirst(), rows, text, bom);
}

// The report "印刷" prints from the console's tab after this calculation.
int writePdf(const QString& file, const FiscalRequest& r, const QString& chosenName,
             const FiscalCells& cells)
{
    ReportContent content;
    content.year = QString::number(r.year);
    content.bySection = r.bySection;
    content.choice = chosenName;
    for (int col = 0; col < kFiscalColumns; ++col) {
        for (int row = 0; row < kFiscalRows; ++row) {
            content.cells[col][row] = cells[col][row];
        }
    }
    QString error;
    return writeReport(content, ReportFormat::Pdf, file, &error) ? 0 : fail(error);
}

// The period of a usage view: --all, a shortcut, or --from/--to (both default to the current
// month); or a message when the options contradict or a month is wrong.
std::variant<Period, QString> periodOf(const QCommandLineParser& p, const QDate& today)
{
    const QStringList exclusive{u"all"_s, u"this-month"_s, u"last-month"_s, u"this-fiscal-year"_s};
    const auto given = std::count_if(exclusive.cbegin(), exclusive.cend(),
                                     [&](const QString& o) { return p.isSet(o); });
    if (given > 1 || (given == 1 && (p.isSet(u"from"_s) || p.isSet(u"to"_s)))) {
        return u"give one of --all, --this-month, --last-month, --this-fiscal-year or"
               " --from/--to"_s;
    }
    const QDate current(today.year(), today.month(), 1);
    if (p.isSet(u"all"_s)) {
        return Period{QDateTime(QDate(2001, 1, 1), QTime(0, 0)), Clock::now().addYears(1)};
    }
    std::optional<QDate> first, last;
    if (p.isSet(u"this-month"_s)) {
        first = last = current;
    } else if (p.isSet(u"last-month"_s)) {
        first = last = current.addMonths(-1);
    } else if (p.isSet(u"this-fiscal-year"_s)) {
        bool ok = true;
        const int startMonth =
            p.isSet(u"start"_s) ? p.value(u"start"_s).toInt(&ok) : kDefaultStartMonth;
        if (!ok || startMonth < 1 || startMonth > 12) {
            return u"--start needs the first month of the fiscal year, 1 to 12"_s;
        }
        first = QDate(fiscalYearOf(today, startMonth), startMonth, 1);
        last = first->addMonths(11);
    } else {
        last = p.isSet(u"to"_s) ? month(p.value(u"to"_s)) : std::optional<QDate>(current);
        first = p.isSet(u"from"_s) ? month(p.value(u"from"_s)) : last;
    }
    if (!first || !last || *first > *last) {
        return u"--from and --to take months as YYYY-MM (years %1 to %2), --from not after --to"_s
            .arg(kMinYear)
            .arg(kMaxYear);
    }
    return Period{QDateTime(*first, QTime(0, 0)), QDateTime(last->addMonths(1), QTime(0, 0))};
}

} // namespace

int main(int argc, char** argv)
{
    // The PDF report draws text, which needs Qt's GUI side (offscreen: nothing is shown); the
    // tables as text do without it.
    const bool drawsPdf = std::any_of(argv + 1, argv + argc, [](const char* arg) {
        return std::strncmp(arg, "--pdf", 5) == 0 || std::strncmp(arg, "-pdf", 4) == 0;
    });
    if (drawsPdf && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Run from cron there is no session and so no XDG runtime folder, which Qt's GUI side asks
    // for (and warns about): a private one of this run's own, removed at the end.
    std::optional<QTemporaryDir> runtime;
    if (drawsPdf && qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        runtime.emplace(QDir::tempPath() + u"/qmkreport-runtime-XXXXXX"_s);
        if (runtime->isValid()) {
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime->path()));
        }
    }
    const std::unique_ptr<QCoreApplication> application =
        drawsPdf ? std::make_unique<QGuiApplication>(argc, argv)
                 : std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication& app = *application;
    if (!Clock::fixFromEnvironment()) {
        return fail(u"QMK_NOW is no date and time (yyyy-MM-ddTHH:mm:ss)"_s, 2);
    }
    QCommandLineParser p;
    p.setApplicationDescription(
        u"Prints a usage view or a fiscal-year table of the print database."_s);
    p.addHelpOption();
    p.addPositionalArgument(u"VIEW"_s, u"jobs, user, printer, computer, section, printer-section,"
                                       u" fiscal-section, fiscal-printer, dirsync-status or"
                                       u" unsectioned"_s);
    const QCommandLineOption from(u"from"_s, u"first month (YYYY-MM)"_s, u"month"_s);
    const QCommandLineOption to(u"to"_s, u"last month (YYYY-MM), default this month"_s, u"month"_s);
    const QCommandLineOption all(u"all"_s, u"every record"_s);
    const QCommandLineOption level(u"level"_s, u"section level (default 1)"_s, u"n"_s, u"1"_s);
    const QCommandLineOption printer(u"printer"_s,
                                     u"printer of printer-section or fiscal-printer"_s, u"name"_s);
    const QCommandLineOption section(u"section"_s, u"full name of the section of fiscal-section"_s,
                                     u"name"_s);
    const QCommandLineOption year(u"year"_s, u"fiscal year"_s, u"yyyy"_s);
    const QCommandLineOption start(u"start"_s, u"first month of the fiscal year (default 4)"_s,
                                   u"m"_s);
    const QCommandLineOption text(u"text"_s, u"aligned text instead of CSV"_s);
    const QCommandLineOption pdf(u"pdf"_s,
                                 u"fiscal-section or fiscal-printer: the printed report as PDF"
                                 u" instead"_s,
                                 u"file"_s);
    const QCommandLineOption thisMonth(u"this-month"_s, u"the current month"_s);
    const QCommandLineOption lastMonth(u"last-month"_s, u"the month before the current one"_s);
    const QCommandLineOption thisFiscalYear(
        u"this-fiscal-year"_s, u"the fiscal year holding today, from month --start (default 4)"_s);
    const QCommandLineOption bom(u"bom"_s, u"a UTF-8 byte-order mark first"_s);
    const QCommandLineOption totals(u"totals"_s, u"a totals row last"_s);
    p.addOptions({from, to, all, level, printer, section, year, start, text, pdf, thisMonth,
                  lastMonth, thisFiscalYear, bom, totals});
    // A wrong command line exits 2; 1 stays for a refused lock or an unreadable database.
    if (!p.parse(app.arguments())) {
        return fail(p.errorText(), 2);
    }
    if (p.isSet(u"help"_s)) {
        p.showHelp(0);
    }
    const QStringList args = p.positionalArguments();
    const QString command = args.size() == 1 ? args.first() : QString();
    std::optional<FiscalRequest> fiscal;
    if (command == u"fiscal-section"_s || command == u"fiscal-printer"_s) {
        auto request = fiscalRequest(p, command == u"fiscal-section"_s);
        if (const QString* message = std::get_if<QString>(&request)) {
            return fail(*message, 2);
        }
        fiscal = std::get<FiscalRequest>(request);
    }
    if (!fiscal && p.isSet(pdf)) {
        return fail(u"--pdf goes with fiscal-section or fiscal-printer"_s, 2);
    }
    const auto info = std::find_if(views().cbegin(), views().cend(),
                                   [&](const ViewInfo& v) { return v.name == command; });
    const bool directory = isDirectoryCommand(command);
    if (!fiscal && !directory && info == views().cend()) {
        return fail(u"name one view: jobs, user, printer, computer, section, printer-section,"
                    " fiscal-section, fiscal-printer, dirsync-status, unsectioned"_s,
                    2);
    }
    bool levelOk = false;
    const int sectionLevel = p.value(level).toInt(&levelOk);
    if (!levelOk || sectionLevel < 1) {
        return fail(u"--level needs a number from 1"_s, 2);
    }
    if (!fiscal && !directory && info->view == UsageView::PrinterSections && !p.isSet(printer)) {
        return fail(u"printer-section needs --printer NAME"_s, 2);
    }
    const QDateTime now = Clock::now();
    Period period{QDateTime(QDate(2001, 1, 1), QTime(0, 0)), now.addYears(1)};
    if (!fiscal) {
        auto chosen = periodOf(p, now.date());
        if (const QString* message = std::get_if<QString>(&chosen)) {
            return fail(*message, 2);
        }
        period = std::get<Period>(chosen);
    }

    const TdmRegistryCtl reg;
    const qint32 port = reg.read(settings::PortNumberConsole);
    ConsoleLockClient client{static_cast<quint16>(port)};
    const ConsoleLock lock(client);
    switch (lock.result()) {
    case ConsoleLockClient::Result::Granted:
        break;
    case ConsoleLockClient::Result::Refused:
        return fail(
            u"the collection server refused the console lock (port %1%2); try again"_s.arg(port)
                .arg(client.errorNumber() != 0 ? u": "_s + client.errorText() : QString()));
    default:
        return fail(u"the console lock cannot be taken: no collection server answers on port"
                    " %1 (%2)"_s.arg(port)
                        .arg(client.errorText()));
    }
    try {
        PrintDatabase pdb(u"qmkreport"_s, reg.read(settings::DatabasePath));
        if (fiscal) {
            QString chosenName;
            const auto table = fiscalTable(pdb.database(), *fiscal, &chosenName);
            if (const QString* message = std::get_if<QString>(&table)) {
                return fail(*message);
            }
            if (p.isSet(pdf)) {
                return writePdf(p.value(pdf), *fiscal, chosenName, std::get<FiscalCells>(table));
            }
            writeCells(std::get<FiscalCells>(table), p.isSet(text), p.isSet(bom));
            return 0;
        }
        if (directory) {
            const ReportTable t = directoryTable(pdb.database(), command, period);
            write(t.header, t.rows, p.isSet(text), p.isSet(bom));
            std::fflush(stdout);
            return std::ferror(stdout) ? fail(u"the output cannot be written"_s) : 0;
        }
        int printerId = 0;
        if (info->view == UsageView::PrinterSections) {
            const auto id =
                chooseByName(printerChoices(pdb.database()), p.value(printer), u"printer"_s);
            if (const QString* message = std::get_if<QString>(&id)) {
                return fail(*message);
            }
            printerId = std::get<int>(id);
        }
        if (info->view == UsageView::Sections || info->view == UsageView::PrinterSections) {
            AssignTargetLevel(pdb.database(), sectionLevel);
        }
        QSqlQuery q = openUsageView(pdb.database(), info->view, period, printerId);
        streamView(q, info->view, info->header, {p.isSet(text), p.isSet(bom), p.isSet(totals)},
                   stdout);
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }
    std::fflush(stdout);
    return std::ferror(stdout) ? fail(u"the output cannot be written"_s) : 0;
}
