#include "tools/qmkreport/ReportCommand.h"

#include "shared/Clock.h"
#include "shared/usage/PeriodRules.h"
#include "tools/qmkreport/ReportDirectory.h"

#include <QCommandLineParser>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace qmk::qmkreport {

namespace {

// The columns each view writes: those it has had from the start, then those added since (at the
// end, so that a script reading columns by place keeps working; reportRow's order).
QStringList header(const QStringList& first, const QStringList& later)
{
    return first + later + QStringList{u"saved"_s, u"saved_n_up"_s, u"saved_two_sided"_s};
}

const QList<ViewInfo>& views()
{
    const QStringList sums{u"pages"_s, u"sides"_s, u"sheets"_s, u"rate"_s};
    const QStringList color{u"color_pages"_s, u"color_told_pages"_s};
    const QStringList sections{u"section"_s, u"pages"_s, u"sheets"_s, u"rate"_s};
    const QStringList sectionLater{u"sides"_s, u"color_pages"_s, u"color_told_pages"_s};
    static const QList<ViewInfo> list{
        {u"jobs"_s, UsageView::Jobs,
         header({u"user"_s, u"printer"_s, u"computer"_s, u"pages"_s, u"sides"_s, u"sheets"_s,
                 u"rate"_s, u"printed"_s},
                {u"color_pages"_s, u"paper"_s})},
        {u"user"_s, UsageView::Users, header(QStringList{u"user"_s} + sums, color)},
        {u"printer"_s, UsageView::Printers, header(QStringList{u"printer"_s} + sums, color)},
        {u"computer"_s, UsageView::Computers, header(QStringList{u"computer"_s} + sums, color)},
        {u"section"_s, UsageView::Sections, header(sections, sectionLater)},
        {u"printer-section"_s, UsageView::PrinterSections, header(sections, sectionLater)},
    };
    return list;
}

// A month of the years the console offers.
std::optional<QDate> month(const QString& text)
{
    const QDate d = QDate::fromString(text + u"-01"_s, u"yyyy-MM-dd"_s);
    return d.isValid() && d.year() >= kMinYear && d.year() <= kMaxYear ? std::optional<QDate>(d)
                                                                       : std::nullopt;
}

// The first month of the fiscal year given by --start (default 4), or none when it is wrong.
std::optional<int> startMonth(const QCommandLineParser& p)
{
    if (!p.isSet(u"start"_s)) {
        return kDefaultStartMonth;
    }
    bool ok = false;
    const int m = p.value(u"start"_s).toInt(&ok);
    return ok && m >= 1 && m <= 12 ? std::optional<int>(m) : std::nullopt;
}

const QString kStartMessage = u"--start needs the first month of the fiscal year, 1 to 12"_s;

// The fiscal year --this-fiscal-year or --last-fiscal-year names (from month start), none when
// neither is given.
std::optional<int> namedFiscalYear(const QCommandLineParser& p, const QDate& today, int start)
{
    if (p.isSet(u"this-fiscal-year"_s)) {
        return fiscalYearOf(today, start);
    }
    if (p.isSet(u"last-fiscal-year"_s)) {
        return fiscalYearOf(today, start) - 1;
    }
    return std::nullopt;
}

// The fiscal table's options, or a message.
std::variant<FiscalRequest, QString> fiscalRequest(const QCommandLineParser& p, bool bySection,
                                                   const QDate& today)
{
    FiscalRequest r;
    r.bySection = bySection;
    const QString nameOption = bySection ? u"section"_s : u"printer"_s;
    r.name = p.value(nameOption);
    if (r.name.isEmpty()) {
        return u"fiscal-%1 needs --%1 NAME"_s.arg(nameOption);
    }
    const std::optional<int> start = startMonth(p);
    if (!start) {
        return kStartMessage;
    }
    r.startMonth = *start;
    const int given = int(p.isSet(u"year"_s)) + int(p.isSet(u"this-fiscal-year"_s)) +
                      int(p.isSet(u"last-fiscal-year"_s));
    if (given > 1) {
        return u"give one of --year, --this-fiscal-year or --last-fiscal-year"_s;
    }
    if (const std::optional<int> named = namedFiscalYear(p, today, r.startMonth)) {
        r.year = *named;
        return r;
    }
    bool ok = false;
    r.year = p.value(u"year"_s).toInt(&ok);
    if (!ok || r.year < kMinYear || r.year > kMaxYear) {
        return u"--year needs the fiscal year, %1 to %2 (or give --this-fiscal-year or"
               " --last-fiscal-year)"_s.arg(kMinYear)
                   .arg(kMaxYear);
    }
    return r;
}

// The period of a usage view: --all, a shortcut, or --from/--to (both default to the current
// month); or a message when the options contradict or a month is wrong.
std::variant<Period, QString> periodOf(const QCommandLineParser& p, const QDateTime& now)
{
    const QStringList exclusive{u"all"_s, u"this-month"_s, u"last-month"_s, u"this-fiscal-year"_s,
                                u"last-fiscal-year"_s};
    const auto given = std::count_if(exclusive.cbegin(), exclusive.cend(),
                                     [&](const QString& o) { return p.isSet(o); });
    if (given > 1 || (given == 1 && (p.isSet(u"from"_s) || p.isSet(u"to"_s)))) {
        return u"give one of --all, --this-month, --last-month, --this-fiscal-year,"
               " --last-fiscal-year or --from/--to"_s;
    }
    const QDate today = now.date();
    const QDate current(today.year(), today.month(), 1);
    if (p.isSet(u"all"_s)) {
        return Period{QDateTime(QDate(2001, 1, 1), QTime(0, 0)), now.addYears(1)};
    }
    std::optional<QDate> first, last;
    if (p.isSet(u"this-month"_s)) {
        first = last = current;
    } else if (p.isSet(u"last-month"_s)) {
        first = last = current.addMonths(-1);
    } else if (p.isSet(u"this-fiscal-year"_s) || p.isSet(u"last-fiscal-year"_s)) {
        const std::optional<int> start = startMonth(p);
        if (!start) {
            return kStartMessage;
        }
        first = QDate(*namedFiscalYear(p, today, *start), *start, 1);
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

void addOptions(QCommandLineParser& p)
{
    p.setApplicationDescription(
        u"Prints a usage view or a fiscal-year table of the print database."_s);
    p.addHelpOption();
    p.addPositionalArgument(u"VIEW"_s, u"jobs, user, printer, computer, section, printer-section,"
                                       u" paper, fiscal-section, fiscal-printer, chargeback,"
                                       u" dirsync-status or unsectioned"_s);
    p.addOptions({
        {u"from"_s, u"first month (YYYY-MM)"_s, u"month"_s},
        {u"to"_s, u"last month (YYYY-MM), default this month"_s, u"month"_s},
        {u"all"_s, u"every record"_s},
        {u"level"_s, u"section level (default 1)"_s, u"n"_s, u"1"_s},
        {u"printer"_s, u"printer of printer-section or fiscal-printer"_s, u"name"_s},
        {u"section"_s, u"full name of the section of fiscal-section"_s, u"name"_s},
        {u"year"_s, u"fiscal year"_s, u"yyyy"_s},
        {u"start"_s, u"first month of the fiscal year (default 4)"_s, u"m"_s},
        {u"text"_s, u"aligned text instead of CSV"_s},
        {u"pdf"_s,
         u"fiscal-section, fiscal-printer or chargeback: the printed report as PDF instead"_s,
         u"file"_s},
        {u"costs"_s, u"a summing view or fiscal table with its costs (see qmkprice)"_s},
        {u"this-month"_s, u"the current month"_s},
        {u"last-month"_s, u"the month before the current one"_s},
        {u"this-fiscal-year"_s, u"the fiscal year holding today, from month --start (default 4)"_s},
        {u"last-fiscal-year"_s, u"the fiscal year before it"_s},
        {u"bom"_s, u"a UTF-8 byte-order mark first"_s},
        {u"totals"_s, u"a totals row last"_s},
    });
}

// What the command names: a view or a fiscal table, with the period and options of either.
std::variant<ReportCommand, QString> commandOf(const QCommandLineParser& p, const QString& name,
                                               const QDateTime& now)
{
    ReportCommand c;
    c.output = {p.isSet(u"text"_s), p.isSet(u"bom"_s), p.isSet(u"totals"_s)};
    c.printer = p.value(u"printer"_s);
    c.pdf = p.value(u"pdf"_s);
    c.costs = p.isSet(u"costs"_s);
    if (name == u"fiscal-section"_s || name == u"fiscal-printer"_s) {
        auto request = fiscalRequest(p, name == u"fiscal-section"_s, now.date());
        if (const QString* message = std::get_if<QString>(&request)) {
            return *message;
        }
        if (c.costs && !c.pdf.isEmpty()) {
            return u"--costs and --pdf: the printed report is the console's, without costs"_s;
        }
        c.fiscal = std::get<FiscalRequest>(request);
        return c;
    }
    c.chargeBack = name == u"chargeback"_s;
    if (p.isSet(u"pdf"_s) && !c.chargeBack) {
        return u"--pdf goes with fiscal-section, fiscal-printer or chargeback"_s;
    }
    const auto info = std::find_if(views().cbegin(), views().cend(),
                                   [&](const ViewInfo& v) { return v.name == name; });
    if (isDirectoryCommand(name)) {
        c.directory = name;
    } else if (name == u"paper"_s) {
        c.paper = true;
    } else if (c.chargeBack) {
        // The period and level below.
    } else if (info == views().cend()) {
        return u"name one view: jobs, user, printer, computer, section, printer-section, paper,"
               " fiscal-section, fiscal-printer, chargeback, dirsync-status, unsectioned"_s;
    } else {
        c.view = *info;
    }
    if (c.costs && (!c.view || c.view->view == UsageView::Jobs)) {
        return u"--costs goes with a summing view (user, printer, computer, section,"
               " printer-section) or a fiscal table"_s;
    }
    if (c.view && c.view->view == UsageView::PrinterSections && !p.isSet(u"printer"_s)) {
        return u"printer-section needs --printer NAME"_s;
    }
    auto period = periodOf(p, now);
    if (const QString* message = std::get_if<QString>(&period)) {
        return *message;
    }
    c.period = std::get<Period>(period);
    return c;
}

} // namespace

std::variant<ReportCommand, QString> parseCommand(const QStringList& arguments,
                                                  const QDateTime& now)
{
    QCommandLineParser p;
    addOptions(p);
    if (!p.parse(arguments)) {
        return p.errorText();
    }
    if (p.isSet(u"help"_s)) {
        p.showHelp(0);
    }
    const QStringList args = p.positionalArguments();
    auto command = commandOf(p, args.size() == 1 ? args.first() : QString(), now);
    ReportCommand* c = std::get_if<ReportCommand>(&command);
    if (!c) {
        return command;
    }
    bool levelOk = false;
    c->level = p.value(u"level"_s).toInt(&levelOk);
    if (!levelOk || c->level < 1) {
        return u"--level needs a number from 1"_s;
    }
    return command;
}

} // namespace qmk::qmkreport
