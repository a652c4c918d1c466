#include "tools/qmkprice/PriceCommand.h"

#include "shared/TdmRegistryCtl.h"
#include "shared/cost/Money.h"
#include "shared/cost/Months.h"
#include "shared/cost/PriceList.h"
#include "shared/db/Sql.h"
#include "tools/qmkprice/ToolDatabase.h"

#include <QCommandLineParser>
#include <variant>

using namespace Qt::StringLiterals;

namespace qmk::qmkprice {

namespace {

const QStringList kAmounts{u"page-mono"_s, u"page-colour"_s, u"sheet"_s, u"two-sided"_s};

void addOptions(QCommandLineParser& p)
{
    p.setApplicationDescription(u"Lists and edits the price list of the print database."_s);
    p.addHelpOption();
    p.addPositionalArgument(u"COMMAND"_s, u"list, set, delete or sizes"_s);
    p.addOptions({
        {u"printer"_s, u"a printer, by its name"_s, u"name"_s},
        {u"group"_s, u"a printer group, by its name (the price of its head)"_s, u"name"_s},
        {u"default"_s, u"the price of every printer without one of its own"_s},
        {u"size"_s, u"the paper size as the records name it (default: every size)"_s, u"size"_s},
        {u"from"_s, u"the first month the price holds (YYYY-MM)"_s, u"month"_s},
        {u"at"_s, u"list: only the rows that hold in this month (YYYY-MM)"_s, u"month"_s},
        {u"page-mono"_s, u"price of a monochrome page"_s, u"amount"_s},
        {u"page-colour"_s, u"price of a colour page"_s, u"amount"_s},
        {u"sheet"_s, u"price of a sheet"_s, u"amount"_s},
        {u"two-sided"_s, u"what a sheet printed on both sides costs more (below 0: less)"_s,
         u"amount"_s},
        {u"text"_s, u"aligned text instead of CSV"_s},
    });
}

// Which printer's rows: --printer, --group or --default, exactly one.
struct Scope {
    enum class Kind { Printer, Group, Default } kind;
    QString name;
};

std::variant<Scope, QString> scopeOf(const QCommandLineParser& p)
{
    const int given =
        int(p.isSet(u"printer"_s)) + int(p.isSet(u"group"_s)) + int(p.isSet(u"default"_s));
    if (given != 1) {
        return u"give one of --printer NAME, --group NAME or --default"_s;
    }
    if (p.isSet(u"printer"_s)) {
        return Scope{Scope::Kind::Printer, p.value(u"printer"_s)};
    }
    if (p.isSet(u"group"_s)) {
        return Scope{Scope::Kind::Group, p.value(u"group"_s)};
    }
    return Scope{Scope::Kind::Default, {}};
}

int printerOf(const QSqlDatabase& db, const Scope& s)
{
    switch (s.kind) {
    case Scope::Kind::Printer:
        return printerByName(db, s.name);
    case Scope::Kind::Group:
        return groupByName(db, s.name);
    case Scope::Kind::Default:
        break;
    }
    return 0;
}

std::variant<Price, QString> priceOf(const QCommandLineParser& p)
{
    qint64* fields[4];
    Price price;
    fields[0] = &price.pageMono;
    fields[1] = &price.pageColor;
    fields[2] = &price.sheet;
    fields[3] = &price.twoSided;
    for (int i = 0; i < 4; ++i) {
        if (!p.isSet(kAmounts[i])) {
            continue;
        }
        const auto amount = parseMoney(p.value(kAmounts[i]));
        if (!amount) {
            return u"--%1 needs an amount such as 2 or 1.25 (up to six decimals)"_s.arg(
                kAmounts[i]);
        }
        *fields[i] = *amount;
    }
    return price;
}

int list(const QCommandLineParser& p, ToolDatabase& tool)
{
    const QString at = p.value(u"at"_s);
    if (p.isSet(u"at"_s) && !isMonth(at)) {
        return fail(u"--at needs a month as YYYY-MM"_s, 2);
    }
    const int decimals = readCurrency(TdmRegistryCtl()).decimals;
    QList<QStringList> rows;
    const auto failure = tool.run([&](const QSqlDatabase& db) {
        const QList<PriceRow> all = readPriceRows(db);
        for (const PriceRow& r : all) {
            if (!at.isEmpty()) {
                // Only the latest row of its printer and size that has begun by then.
                const bool later = std::any_of(all.cbegin(), all.cend(), [&](const PriceRow& o) {
                    return o.printerId == r.printerId && o.mediaSize == r.mediaSize &&
                           o.validFrom > r.validFrom && o.validFrom <= at;
                });
                if (r.validFrom > at || later) {
                    continue;
                }
            }
            rows << QStringList{printerLabel(db, r.printerId),
                                r.mediaSize,
                                r.validFrom,
                                formatPrice(r.price.pageMono, decimals),
                                formatPrice(r.price.pageColor, decimals),
                                formatPrice(r.price.sheet, decimals),
                                formatPrice(r.price.twoSided, decimals)};
        }
    });
    if (failure) {
        return fail(*failure);
    }
    return writeTable({u"printer"_s, u"size"_s, u"from"_s, u"page mono"_s, u"page colour"_s,
                       u"sheet"_s, u"two-sided"_s},
                      rows, p.isSet(u"text"_s))
               ? 0
               : fail(u"the output cannot be written"_s);
}

int sizes(const QCommandLineParser& p, ToolDatabase& tool)
{
    QList<QStringList> rows;
    const auto failure = tool.run([&](const QSqlDatabase& db) {
        QSqlQuery q = runQuery(db, u"SELECT MediaSize, SUM(DocumentPages) FROM tblMonthPaper"
                                   " GROUP BY MediaSize ORDER BY MediaSize"_s);
        while (q.next()) {
            rows << QStringList{q.value(0).toString(), q.value(1).toString()};
        }
        checkQuery(q);
    });
    if (failure) {
        return fail(*failure);
    }
    return writeTable({u"size"_s, u"pages"_s}, rows, p.isSet(u"text"_s))
               ? 0
               : fail(u"the output cannot be written"_s);
}

int edit(const QCommandLineParser& p, ToolDatabase& tool, bool set)
{
    const auto scope = scopeOf(p);
    if (const QString* message = std::get_if<QString>(&scope)) {
        return fail(*message, 2);
    }
    const QString from = p.value(u"from"_s);
    if (!isMonth(from)) {
        return fail(u"--from needs the first month the price holds, as YYYY-MM"_s, 2);
    }
    const auto price = priceOf(p);
    if (const QString* message = std::get_if<QString>(&price)) {
        return fail(*message, 2);
    }
    if (!set && std::any_of(kAmounts.cbegin(), kAmounts.cend(),
                            [&](const QString& o) { return p.isSet(o); })) {
        return fail(u"delete takes no amounts"_s, 2);
    }
    const QString size = p.value(u"size"_s).trimmed();
    int printer = 0;
    return editRow(tool, set,
                   {u"price"_s,
                    [&](const QSqlDatabase& db) {
                        printer = printerOf(db, std::get<Scope>(scope));
                        return u"%1, size %2, from %3"_s.arg(
                            printerLabel(db, printer), size.isEmpty() ? u"(every size)"_s : size,
                            from);
                    },
                    [&](const QSqlDatabase& db) {
                        writePrice(db, {printer, size, from, std::get<Price>(price)});
                    },
                    [&](const QSqlDatabase& db) { return deletePrice(db, printer, size, from); }});
}

} // namespace

int runPriceCommand(const QStringList& arguments)
{
    QCommandLineParser p;
    addOptions(p);
    const auto word = commandWord(p, arguments);
    if (const int* exitCode = std::get_if<int>(&word)) {
        return *exitCode;
    }
    const QString command = std::get<QString>(word);
    ToolDatabase tool(u"qmkprice"_s);
    if (command == u"list"_s) {
        return list(p, tool);
    }
    if (command == u"sizes"_s) {
        return sizes(p, tool);
    }
    if (command == u"set"_s || command == u"delete"_s) {
        return edit(p, tool, command == u"set"_s);
    }
    return fail(u"name one command: list, set, delete or sizes"_s, 2);
}

} // namespace qmk::qmkprice
