// The console's usage views on the command line, for scripted monthly reports.
// Usage: qmkreport VIEW [--from YYYY-MM] [--to YYYY-MM | --all] [--level N] [--printer NAME]
// [--text]
//   VIEW: jobs, user, printer, computer, section, printer-section
// The period runs from the first day of --from to the end of --to (both default to the current
// month); --all is every record up to one year from now. Takes the console lock of the collection
// server (PortNumberConsole) around its reading of the database (DatabasePath). Prints CSV (UTF-8,
// a header line, every column of the console's grid including the hidden ones) or, with --text,
// aligned columns. Exit status 1 when the lock is refused or the database cannot be read.

#include "console/ReportExport.h"
#include "console/SectionRollup.h"
#include "console/UsageViews.h"
#include "shared/Clock.h"
#include "shared/ConsoleLockClient.h"
#include "shared/Settings.h"
#include "shared/TdmRegistryCtl.h"
#include "shared/db/PrintDatabase.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QSqlRecord>
#include <cstdio>
#include <optional>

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

std::optional<QDate> month(const QString& text)
{
    const QDate d = QDate::fromString(text + u"-01"_s, u"yyyy-MM-dd"_s);
    return d.isValid() ? std::optional<QDate>(d) : std::nullopt;
}

QString csvField(const QString& v)
{
    if (!v.contains(u',') && !v.contains(u'"') && !v.contains(u'\n') && !v.contains(u'\r')) {
        return v;
    }
    return u'"' + QString(v).replace(u"\""_s, u"\"\""_s) + u'"';
}

void write(const QStringList& header, const QList<QStringList>& rows, bool text)
{
    QList<qsizetype> widths;
    for (const QString& h : header) {
        widths << h.size();
    }
    if (text) {
        for (const QStringList& r : rows) {
            for (qsizetype i = 0; i < r.size(); ++i) {
                widths[i] = std::max(widths[i], r[i].size());
            }
        }
    }
    const auto line = [&](const QStringList& r, bool isHeader) {
        QStringList out;
        for (qsizetype i = 0; i < r.size(); ++i) {
            if (!text) {
                out << csvField(r[i]);
            } else if (i == 0 || isHeader) {
                out << r[i].leftJustified(widths[i]);
            } else {
                out << r[i].rightJustified(widths[i]);
            }
        }
        const QString joined = text ? out.join(u"  "_s).trimmed() : out.join(u',');
        std::fputs(qUtf8Printable(joined + u'\n'), stdout);
    };
    line(header, true);
    for (const QStringList& r : rows) {
        line(r, false);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // The PDF report draws text, which needs Qt's GUI side; nothing is ever shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription(u"Prints a usage view of the print database."_s);
    p.addHelpOption();
    p.addPositionalArgument(u"VIEW"_s,
                            u"jobs, user, printer, computer, section or printer-section"_s);
    const QCommandLineOption from(u"from"_s, u"first month (YYYY-MM)"_s, u"month"_s);
    const QCommandLineOption to(u"to"_s, u"last month (YYYY-MM), default this month"_s, u"month"_s);
    const QCommandLineOption all(u"all"_s, u"every record"_s);
    const QCommandLineOption level(u"level"_s, u"section level (default 1)"_s, u"n"_s, u"1"_s);
    const QCommandLineOption printer(u"printer"_s, u"printer of printer-section"_s, u"name"_s);
    const QCommandLineOption text(u"text"_s, u"aligned text instead of CSV"_s);
    const QCommandLineOption pdf(u"pdf"_s, u"a fiscal table's printed report, as PDF"_s, u"file"_s);
    p.addOptions({from, to, all, level, printer, text});
    p.addOption(pdf);
    p.process(app);
    if (p.isSet(pdf)) {
        return fail(u"--pdf goes with fiscal-section or fiscal-printer"_s, 2);
    }

    const QStringList args = p.positionalArguments();
    const auto info = std::find_if(views().cbegin(), views().cend(), [&](const ViewInfo& v) {
        return args.size() == 1 && v.name == args.first();
    });
    if (info == views().cend()) {
        return fail(u"name one view: jobs, user, printer, computer, section, printer-section"_s, 2);
    }
    bool levelOk = false;
    const int sectionLevel = p.value(level).toInt(&levelOk);
    if (!levelOk) {
        return fail(u"--level needs a number"_s, 2);
    }
    if (info->view == UsageView::PrinterSections && !p.isSet(printer)) {
        return fail(u"printer-section needs --printer NAME"_s, 2);
    }
    const QDateTime now = Clock::now();
    Period period{QDateTime(QDate(2001, 1, 1), QTime(0, 0)), now.addYears(1)};
    if (!p.isSet(all)) {
        const auto last =
            p.isSet(to) ? month(p.value(to))
                        : std::optional<QDate>(QDate(now.date().year(), now.date().month(), 1));
        const auto first = p.isSet(from) ? month(p.value(from)) : last;
        if (!first || !last || *first > *last) {
            return fail(u"--from and --to take months as YYYY-MM, --from not after --to"_s, 2);
        }
        period = {QDateTime(*first, QTime(0, 0)), QDateTime(last->addMonths(1), QTime(0, 0))};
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
            u"the collection server refused the console lock (port %1); try again"_s.arg(port));
    default:
        return fail(u"the console lock cannot be taken: no collection server answers on port"
                    " %1 (%2)"_s.arg(port)
                        .arg(client.errorText()));
    }
    QList<QStringList> rows;
    try {
        PrintDatabase pdb(u"qmkreport"_s, reg.read(settings::DatabasePath));
        int printerId = 0;
        if (info->view == UsageView::PrinterSections) {
            const auto choices = printerChoices(pdb.database());
            const auto it = std::find_if(choices.cbegin(), choices.cend(), [&](const auto& c) {
                return c.second.compare(p.value(printer), Qt::CaseInsensitive) == 0;
            });
            if (it == choices.cend()) {
                return fail(
                    u"no printer \"%1\" heads a group or stands alone"_s.arg(p.value(printer)));
            }
            printerId = it->first;
        }
        if (info->view == UsageView::Sections || info->view == UsageView::PrinterSections) {
            AssignTargetLevel(pdb.database(), sectionLevel);
        }
        QSqlQuery q = openUsageView(pdb.database(), info->view, period, printerId);
        const int rateColumn = int(info->header.indexOf(u"rate"_s));
        while (q.next()) {
            QStringList r;
            for (int i = 0; i < q.record().count(); ++i) {
                const QVariant v = q.value(i);
                r << (i == rateColumn && !v.isNull() ? QString::number(v.toDouble(), 'f', 1)
                                                     : v.toString());
            }
            rows << r;
        }
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }
    write(info->header, rows, p.isSet(text));
    return 0;
}
