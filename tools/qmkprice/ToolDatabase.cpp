#include "tools/qmkprice/ToolDatabase.h"

#include "shared/ConsoleLockClient.h"
#include "shared/Settings.h"
#include "shared/TdmRegistryCtl.h"
#include "shared/UserNames.h"
#include "shared/db/PrintDatabase.h"
#include "shared/db/Sql.h"
#include "shared/db/Transaction.h"
#include "shared/usage/Csv.h"
#include "shared/usage/FiscalTable.h"
#include "shared/usage/ViewStream.h"

#include <QCoreApplication>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace qmk::qmkprice {

ToolDatabase::ToolDatabase(const QString& connectionName) : m_name(connectionName) {}

ToolDatabase::~ToolDatabase() = default;

std::optional<QString> ToolDatabase::run(const std::function<void(const QSqlDatabase&)>& work)
{
    const TdmRegistryCtl registry;
    const qint32 setting = registry.read(settings::PortNumberConsole);
    const auto port = quint16(setting > 0 && setting <= 65535 ? setting : 0);
    ConsoleLockClient client(port);
    const ConsoleLock lock(client);
    if (!lock.granted()) {
        return lockFailureText(client, lock.result(), port);
    }
    try {
        if (!m_db) {
            m_db = std::make_unique<PrintDatabase>(m_name, registry.read(settings::DatabasePath));
        }
        work(m_db->database());
    } catch (const NameError& e) {
        return e.message;
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return std::nullopt;
}

namespace {

// The one ID a statement finds for name, or a NameError saying what is wrong.
int oneId(QSqlQuery q, const QString& what, const QString& name)
{
    QList<int> ids;
    while (q.next()) {
        ids.append(q.value(0).toInt());
    }
    checkQuery(q);
    if (ids.isEmpty()) {
        throw NameError{u"no %1 \"%2\""_s.arg(what, name)};
    }
    if (ids.size() > 1) {
        throw NameError{u"several %1s are named \"%2\""_s.arg(what, name)};
    }
    return ids.first();
}

} // namespace

int userByName(const QSqlDatabase& db, const QString& name)
{
    return oneId(runQuery(db, u"SELECT UserID FROM tblUserInfo WHERE UserName = :name"_s,
                          {{u":name"_s, name}}),
                 u"user"_s, name);
}

int sectionByName(const QSqlDatabase& db, const QString& fullName)
{
    const auto sections = sectionChoices(db);
    if (!sections) {
        throw NameError{u"the section list cannot be read"_s};
    }
    QList<int> ids;
    for (const auto& [id, name] : *sections) {
        if (sameName(name, fullName)) {
            ids.append(id);
        }
    }
    if (ids.size() != 1) {
        throw NameError{
            ids.isEmpty()
                ? u"no section \"%1\" (give its full name, as the console lists it)"_s.arg(fullName)
                : u"several sections are named \"%1\""_s.arg(fullName)};
    }
    return ids.first();
}

int printerByName(const QSqlDatabase& db, const QString& name)
{
    return oneId(
        runQuery(db, u"SELECT PrinterID FROM tblPrintingMachineInfo WHERE PrinterName = :name"_s,
                 {{u":name"_s, name}}),
        u"printer"_s, name);
}

int groupByName(const QSqlDatabase& db, const QString& name)
{
    return oneId(runQuery(db,
                          u"SELECT PrinterID FROM tblPrintingMachineInfo"
                          " WHERE CommonPrinterName = :name AND ParentPrinterID = 0"
                          " AND GroupPrinterID = PrinterID"_s,
                          {{u":name"_s, name}}),
                 u"printer group"_s, name);
}

QString printerLabel(const QSqlDatabase& db, int printerId)
{
    if (printerId == 0) {
        return u"*"_s;
    }
    QSqlQuery q = runQuery(db,
                           u"SELECT h.PrinterName, h.CommonPrinterName, (SELECT COUNT(*) FROM"
                           " tblPrintingMachineInfo AS m WHERE m.ParentPrinterID = h.PrinterID)"
                           " FROM tblPrintingMachineInfo AS h WHERE h.PrinterID = :id"_s,
                           {{u":id"_s, printerId}});
    if (!q.next()) {
        return u"#%1"_s.arg(printerId); // a printer row removed by hand
    }
    const QString name = q.value(0).toString();
    return q.value(2).toInt() > 0 ? u"%1 (group %2)"_s.arg(name, q.value(1).toString()) : name;
}

bool writeTable(const QStringList& header, const QList<QStringList>& rows, bool text)
{
    QByteArray out;
    if (text) {
        out = alignedText(header, rows);
    } else {
        for (const QStringList& r : QList<QStringList>{header} + rows) {
            out += csvLine(r, u"\n").toUtf8();
        }
    }
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

int fail(const QString& message, int code)
{
    std::fprintf(stderr, "%s: %s\n", qUtf8Printable(QCoreApplication::applicationName()),
                 qUtf8Printable(message));
    return code;
}

int editRow(ToolDatabase& tool, bool set, const RowEdit& edit)
{
    QString done;
    const auto failure = tool.run([&](const QSqlDatabase& db) {
        Transaction t(db);
        const QString what = edit.what(db);
        if (set) {
            edit.write(db);
            done = u"set the %1 of %2"_s.arg(edit.noun, what);
        } else if (edit.remove(db)) {
            done = u"deleted the %1 of %2"_s.arg(edit.noun, what);
        } else {
            throw NameError{u"no %1 of %2"_s.arg(edit.noun, what)};
        }
        t.commit();
    });
    if (failure) {
        return fail(*failure);
    }
    std::printf("%s\n", qUtf8Printable(done));
    return 0;
}

std::variant<QString, int> commandWord(QCommandLineParser& p, const QStringList& arguments)
{
    if (!p.parse(arguments)) {
        return fail(p.errorText(), 2);
    }
    if (p.isSet(u"help"_s)) {
        p.showHelp(0);
    }
    const QStringList args = p.positionalArguments();
    return args.size() == 1 ? args.first() : QString();
}

} // namespace qmk::qmkprice
