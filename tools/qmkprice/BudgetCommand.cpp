#include "tools/qmkprice/BudgetCommand.h"

#include "shared/TdmRegistryCtl.h"
#include "shared/cost/Budgets.h"
#include "shared/cost/Money.h"
#include "shared/cost/Months.h"
#include "tools/qmkprice/ToolDatabase.h"

#include <QCommandLineParser>

using namespace Qt::StringLiterals;

namespace qmk::qmkprice {

namespace {

void addOptions(QCommandLineParser& p)
{
    p.setApplicationDescription(u"Lists and edits the monthly budgets of users and sections."_s);
    p.addHelpOption();
    p.addPositionalArgument(u"COMMAND"_s, u"list, set or delete"_s);
    p.addOptions({
        {u"user"_s, u"a user's budget, by the user's name"_s, u"name"_s},
        {u"section"_s, u"a section's budget (its users and those below it), by its full name"_s,
         u"name"_s},
        {u"pages"_s, u"the monthly limit in pages"_s, u"n"_s},
        {u"money"_s, u"the monthly limit in the currency"_s, u"amount"_s},
        {u"warn"_s, u"the warning share in per cent (default BudgetWarnPercent, 80)"_s,
         u"percent"_s},
        {u"month"_s, u"list: the month (YYYY-MM, default this month)"_s, u"month"_s},
        {u"text"_s, u"aligned text instead of CSV"_s},
    });
}

// The budget's user or section as given; a message when not exactly one is.
std::variant<std::pair<BudgetKind, QString>, QString> keyOf(const QCommandLineParser& p)
{
    if (p.isSet(u"user"_s) == p.isSet(u"section"_s)) {
        return u"give one of --user NAME or --section \"FULL NAME\""_s;
    }
    return p.isSet(u"user"_s) ? std::pair(BudgetKind::User, p.value(u"user"_s))
                              : std::pair(BudgetKind::Section, p.value(u"section"_s));
}

int keyId(const QSqlDatabase& db, const std::pair<BudgetKind, QString>& key)
{
    return key.first == BudgetKind::User ? userByName(db, key.second)
                                         : sectionByName(db, key.second);
}

// The limit and unit of --pages or --money, the warning share; or a message.
std::variant<Budget, QString> limitOf(const QCommandLineParser& p)
{
    Budget b;
    if (p.isSet(u"pages"_s) == p.isSet(u"money"_s)) {
        return u"give one of --pages N or --money AMOUNT"_s;
    }
    if (p.isSet(u"pages"_s)) {
        bool ok = false;
        b.limit = p.value(u"pages"_s).toLongLong(&ok);
        if (!ok || b.limit < 0) {
            return u"--pages needs a number of pages from 0"_s;
        }
    } else {
        b.unit = BudgetUnit::Money;
        const auto amount = parseMoney(p.value(u"money"_s));
        if (!amount || *amount < 0) {
            return u"--money needs an amount from 0, such as 5000 or 49.90"_s;
        }
        b.limit = *amount;
    }
    b.warnPercent = TdmRegistryCtl().read(settings::BudgetWarnPercent);
    if (p.isSet(u"warn"_s)) {
        bool ok = false;
        b.warnPercent = p.value(u"warn"_s).toInt(&ok);
        if (!ok) {
            b.warnPercent = -1;
        }
    }
    if (b.warnPercent < 0 || b.warnPercent > 100) {
        return u"the warning share is a per cent from 0 to 100"_s;
    }
    return b;
}

QString amountText(BudgetUnit unit, qint64 value, int decimals)
{
    return unit == BudgetUnit::Pages ? QString::number(value) : formatMoney(value, decimals);
}

int list(const QCommandLineParser& p, ToolDatabase& tool, const QDateTime& now)
{
    const QString month = p.isSet(u"month"_s) ? p.value(u"month"_s) : monthOf(now.date());
    if (!isMonth(month)) {
        return fail(u"--month needs a month as YYYY-MM"_s, 2);
    }
    const int decimals = readCurrency(TdmRegistryCtl()).decimals;
    QList<QStringList> rows;
    const auto failure = tool.run([&](const QSqlDatabase& db) {
        for (const BudgetStanding& s : readBudgetStandings(db, month)) {
            const BudgetUnit unit = s.budget.unit;
            const auto percent = s.percent();
            rows << QStringList{budgetKindName(s.budget.kind),
                                s.budget.name,
                                budgetUnitName(unit),
                                amountText(unit, s.budget.limit, decimals),
                                QString::number(s.budget.warnPercent),
                                s.month,
                                amountText(unit, s.used, decimals),
                                percent ? QString::number(*percent) : QString(),
                                budgetLevelName(s.level)};
        }
    });
    if (failure) {
        return fail(*failure);
    }
    return writeTable({u"kind"_s, u"name"_s, u"unit"_s, u"limit"_s, u"warn"_s, u"month"_s,
                       u"used"_s, u"percent"_s, u"level"_s},
                      rows, p.isSet(u"text"_s))
               ? 0
               : fail(u"the output cannot be written"_s);
}

int edit(const QCommandLineParser& p, ToolDatabase& tool, bool set)
{
    const auto key = keyOf(p);
    if (const QString* message = std::get_if<QString>(&key)) {
        return fail(*message, 2);
    }
    Budget budget;
    if (set) {
        auto limit = limitOf(p);
        if (const QString* message = std::get_if<QString>(&limit)) {
            return fail(*message, 2);
        }
        budget = std::get<Budget>(limit);
    }
    const auto& [kind, name] = std::get<std::pair<BudgetKind, QString>>(key);
    budget.kind = kind;
    return editRow(tool, set,
                   {u"budget"_s,
                    [&](const QSqlDatabase& db) {
                        budget.keyId = keyId(db, {kind, name});
                        return u"%1 %2"_s.arg(budgetKindName(kind), name);
                    },
                    [&](const QSqlDatabase& db) { writeBudget(db, budget); },
                    [&](const QSqlDatabase& db) { return deleteBudget(db, kind, budget.keyId); }});
}

} // namespace

int runBudgetCommand(const QStringList& arguments, const QDateTime& now)
{
    QCommandLineParser p;
    addOptions(p);
    const auto word = commandWord(p, arguments);
    if (const int* exitCode = std::get_if<int>(&word)) {
        return *exitCode;
    }
    const QString command = std::get<QString>(word);
    ToolDatabase tool(u"qmkbudget"_s);
    if (command == u"list"_s) {
        return list(p, tool, now);
    }
    if (command == u"set"_s || command == u"delete"_s) {
        return edit(p, tool, command == u"set"_s);
    }
    return fail(u"name one command: list, set or delete"_s, 2);
}

} // namespace qmk::qmkprice
