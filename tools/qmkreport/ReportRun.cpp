#include "tools/qmkreport/ReportRun.h"

#include "console/core/SectionRollup.h"
#include "shared/Settings.h"
#include "shared/TdmRegistryCtl.h"
#include "shared/cost/CostTables.h"
#include "shared/cost/Money.h"
#include "shared/db/PrintDatabase.h"
#include "shared/report/ReportExport.h"
#include "shared/report/ViewExport.h"
#include "shared/usage/Csv.h"
#include "shared/usage/JobListStream.h"
#include "shared/usage/PaperUse.h"
#include "tools/qmkreport/ReportDirectory.h"
#include "tools/qmkreport/ReportLock.h"

#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

namespace qmk::qmkreport {

namespace {

// The print database, opened under the first lock (opening may bring its schema up to date).
class Database {
public:
    QSqlDatabase get()
    {
        if (!m_db) {
            m_db = std::make_unique<PrintDatabase>(u"qmkreport"_s,
                                                   TdmRegistryCtl().read(settings::DatabasePath));
        }
        return m_db->database();
    }

private:
    std::unique_ptr<PrintDatabase> m_db;
};

// Writes out and flushes it; false when it cannot be written.
bool put(const QByteArray& out)
{
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

int written(const QByteArray& out)
{
    return put(out) ? 0 : fail(u"the output cannot be written"_s);
}

// The one choice of that name (ASCII letter case ignored): its ID and its name as the database
// holds it, or a message. Several names of one ID (a printer by its own and its group's name)
// are one choice.
std::variant<std::pair<int, QString>, QString>
chooseByName(const QList<std::pair<int, QString>>& choices, const QString& name,
             const QString& what)
{
    std::optional<std::pair<int, QString>> found;
    for (const auto& choice : choices) {
        if (choice.second.compare(name, Qt::CaseInsensitive) != 0 ||
            (found && found->first == choice.first)) {
            continue;
        }
        if (found) {
            return u"several %1s are named \"%2\""_s.arg(what, name);
        }
        found = choice;
    }
    if (!found) {
        return what == u"section"_s
                   ? u"no section \"%1\" (give its full name, as the console lists it)"_s.arg(name)
                   : u"no printer \"%1\" heads a group or stands alone, and no group has that"
                     " name"_s.arg(name);
    }
    return *found;
}

// A printer that heads a group or stands alone, by its own name or, as "プリンタ別データ" lists
// it, by its group's.
std::variant<std::pair<int, QString>, QString> printerByName(const QSqlDatabase& db,
                                                             const QString& name)
{
    return chooseByName(printerChoices(db) + printerGroupNames(db), name, u"printer"_s);
}

// A fiscal table's grid and the chosen section's or printer's name as the database holds it,
// or a message. Throws DatabaseError.
struct FiscalRead {
    FiscalCells cells;
    QString chosenName;
};
std::variant<FiscalRead, QString> fiscalTable(const QSqlDatabase& db, const FiscalRequest& r,
                                              bool costs)
{
    std::variant<std::pair<int, QString>, QString> choice;
    if (r.bySection) {
        const auto sections = sectionChoices(db);
        if (!sections) {
            return u"the section list cannot be read"_s;
        }
        choice = chooseByName(*sections, r.name, u"section"_s);
    } else {
        choice = printerByName(db, r.name);
    }
    if (const QString* message = std::get_if<QString>(&choice)) {
        return *message;
    }
    FiscalRead read;
    const int chosen = std::get<0>(choice).first;
    read.chosenName = std::get<0>(choice).second;
    const FiscalTable table = r.bySection ? sectionFiscalTable(db, chosen, r.year, r.startMonth)
                                          : printerFiscalTable(db, chosen, r.year, r.startMonth);
    read.cells = fiscalCells(table);
    if (costs) {
        read.cells +=
            fiscalCostCells(table,
                            r.bySection ? sectionFiscalCosts(db, chosen, r.year, r.startMonth)
                                        : printerFiscalCosts(db, chosen, r.year, r.startMonth),
                            readCurrency(TdmRegistryCtl()).decimals);
    }
    return read;
}

// A table of text cells as written: the mark (when asked), then CSV lines or aligned text.
QByteArray tableOutput(const QStringList& header, const QList<QStringList>& rows,
                       const StreamOptions& options)
{
    QByteArray out = options.bom ? QByteArray(kUtf8Bom) : QByteArray();
    if (options.text) {
        return out + alignedText(header, rows);
    }
    for (const QStringList& r : QList<QStringList>{header} + rows) {
        out += csvLine(r, u"\n").toUtf8();
    }
    return out;
}

// The rows of a grid as the report prints them: the titles as the header, then the months and
// the totals, without the cells' padding blanks.
QByteArray cellsOutput(const FiscalCells& cells, const StreamOptions& options)
{
    QList<QStringList> rows;
    for (int row = 0; row < kFiscalRows; ++row) {
        QStringList r;
        for (const QStringList& column : cells) {
            r << column[row].trimmed();
        }
        rows << r;
    }
    const QStringList header = rows.takeFirst();
    return tableOutput(header, rows, options);
}

// The report "印刷" prints from the console's tab after this calculation.
int writePdf(const QString& file, const FiscalRequest& r, const FiscalRead& read)
{
    ReportContent content;
    content.year = QString::number(r.year);
    content.bySection = r.bySection;
    content.choice = read.chosenName;
    for (int col = 0; col < kFiscalColumns; ++col) {
        for (int row = 0; row < kFiscalRows; ++row) {
            content.cells[col][row] = read.cells[col][row];
        }
    }
    QString error;
    return writeReport(content, ReportFormat::Pdf, file, &error) ? 0 : fail(error);
}

int fiscalReport(const ReportCommand& c, ReportLock& lock, Database& db)
{
    std::variant<FiscalRead, QString> table;
    if (const auto refused = lock.run([&] { table = fiscalTable(db.get(), *c.fiscal, c.costs); })) {
        return fail(*refused);
    }
    if (const QString* message = std::get_if<QString>(&table)) {
        return fail(*message);
    }
    const FiscalRead& read = std::get<FiscalRead>(table);
    if (!c.pdf.isEmpty()) {
        return writePdf(c.pdf, *c.fiscal, read);
    }
    return written(cellsOutput(read.cells, c.output));
}

int directoryReport(const ReportCommand& c, ReportLock& lock, Database& db)
{
    ReportTable table;
    if (const auto refused =
            lock.run([&] { table = directoryTable(db.get(), c.directory, c.period); })) {
        return fail(*refused);
    }
    return written(tableOutput(table.header, table.rows, c.output));
}

// The pages by paper size: a row per size the records tell ("" where they tell their colour but
// no size), "記録なし" for the records that tell nothing, the totals (when asked) last. The colour
// is empty where no record of the row tells it.
int paperReport(const ReportCommand& c, ReportLock& lock, Database& db)
{
    PaperTable table;
    if (const auto refused = lock.run([&] { table = readPaperTable(db.get(), c.period); })) {
        return fail(*refused);
    }
    PaperUse total{totalsLabel()};
    const auto cells = [](const PaperUse& u) {
        return QStringList{u.mediaSize,
                           QString::number(u.jobs),
                           QString::number(u.pages),
                           u.colorTold() ? QString::number(u.colorPages) : QString(),
                           QString::number(u.colorToldPages),
                           QString::number(u.sides),
                           QString::number(u.sheets)};
    };
    QList<QStringList> rows;
    QList<PaperUse> all = table.sizes;
    if (table.notTold.jobs != 0) {
        table.notTold.mediaSize = u"記録なし"_s;
        all << table.notTold;
    }
    for (const PaperUse& u : std::as_const(all)) {
        rows << cells(u);
        total += u;
    }
    if (c.output.totals) {
        rows << cells(total);
    }
    return written(tableOutput({u"paper"_s, u"jobs"_s, u"pages"_s, u"color_pages"_s,
                                u"color_told_pages"_s, u"sides"_s, u"sheets"_s},
                               rows, c.output));
}

// The charge-back per section and month: CSV or text (the totals row with --totals), or its
// report as PDF.
int chargeBack(const ReportCommand& c, ReportLock& lock, Database& db)
{
    QList<ChargeBackRow> rows;
    if (const auto refused =
            lock.run([&] { rows = readChargeBack(db.get(), c.period, c.level); })) {
        return fail(*refused);
    }
    TextTable table = chargeBackTable(rows, readCurrency(TdmRegistryCtl()).decimals);
    if (c.pdf.isEmpty()) {
        if (c.output.totals) {
            table.rows << table.totals;
        }
        return written(tableOutput(table.header, table.rows, c.output));
    }
    ViewExportHeading heading;
    heading.title = u"部署別課金 (レベル %1)"_s.arg(c.level);
    heading.period = periodText(c.period.start, c.period.end);
    heading.columns = table.header;
    heading.numeric = table.numeric;
    heading.widths = {40, 100, 40, 40, 40, 50, 60, 50};
    ViewExport pdf(ReportFormat::Pdf, heading);
    QString error;
    if (!pdf.open(c.pdf, &error)) {
        return fail(error);
    }
    for (const QStringList& row : std::as_const(table.rows)) {
        pdf.addRow(row);
    }
    return pdf.finish(table.totals, &error) ? 0 : fail(error);
}

int summingView(const ReportCommand& c, ReportLock& lock, Database& db)
{
    const UsageView view = c.view->view;
    std::optional<QString> unknown;
    ViewRows rows;
    ViewCosts costs;
    const auto refused = lock.run([&] {
        int printerId = 0;
        if (view == UsageView::PrinterSections) {
            const auto printer = printerByName(db.get(), c.printer);
            if (const QString* message = std::get_if<QString>(&printer)) {
                unknown = *message;
                return;
            }
            printerId = std::get<0>(printer).first;
        }
        if (view == UsageView::Sections || view == UsageView::PrinterSections) {
            console::AssignTargetLevel(db.get(), c.level);
        }
        rows = readUsageView(db.get(), view, c.period, printerId);
        if (c.costs) {
            costs = readViewCosts(db.get(), view, c.period, printerId, c.level);
        }
    });
    if (const auto message = refused ? refused : unknown) {
        return fail(*message);
    }
    if (!c.costs) {
        return written(viewOutput(rows, view, c.view->header, c.output));
    }
    // The cost of each row last, rounded where it is shown, as the total is.
    const int decimals = readCurrency(TdmRegistryCtl()).decimals;
    const int name = viewColumns(view).name;
    for (QVariantList& row : rows) {
        row << formatMoney(costs.of(row[name]).cost, decimals);
    }
    return written(viewOutput(rows, view, c.view->header + QStringList{u"cost"_s}, c.output,
                              {formatMoney(costs.total.cost, decimals)}));
}

// The job list a page at a time: each page read under a lock of its own, written and flushed
// once the lock is given back.
int jobList(const ReportCommand& c, ReportLock& lock, Database& db)
{
    JobListStream stream(JobListQuery(c.period), c.view->header, c.output);
    while (!stream.atEnd()) {
        QByteArray page;
        if (const auto refused = lock.run([&] { page = stream.next(db.get()); })) {
            return fail(*refused);
        }
        if (!put(page)) {
            return fail(u"the output cannot be written"_s);
        }
    }
    return 0;
}

} // namespace

int fail(const QString& message, int code)
{
    std::fprintf(stderr, "qmkreport: %s\n", qUtf8Printable(message));
    return code;
}

int runReport(const ReportCommand& command)
{
    const qint32 port = TdmRegistryCtl().read(settings::PortNumberConsole);
    ReportLock lock(quint16(port > 0 && port <= 65535 ? port : 0));
    Database db;
    try {
        if (command.fiscal) {
            return fiscalReport(command, lock, db);
        }
        if (!command.directory.isEmpty()) {
            return directoryReport(command, lock, db);
        }
        if (command.paper) {
            return paperReport(command, lock, db);
        }
        if (command.chargeBack) {
            return chargeBack(command, lock, db);
        }
        if (command.view->view == UsageView::Jobs) {
            return jobList(command, lock, db);
        }
        return summingView(command, lock, db);
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }
}

} // namespace qmk::qmkreport
