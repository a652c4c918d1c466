#pragma once
// The print database as qmkprice and qmkbudget reach it: under the collection server's console
// lock (PortNumberConsole; the socket first), like every console write, opened at the first use;
// the names users give on the command line found in it; and a table written as CSV or text.

#include <QCommandLineParser>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace qmk {
class PrintDatabase;
}

namespace qmk::qmkprice {

class ToolDatabase {
public:
    explicit ToolDatabase(const QString& connectionName);
    ~ToolDatabase();
    ToolDatabase(const ToolDatabase&) = delete;
    ToolDatabase& operator=(const ToolDatabase&) = delete;

    // Takes the lock, runs work on the database and gives the lock back: the message of a lock
    // not granted or of what work threw, or none. A write in work runs in a transaction of its
    // own.
    std::optional<QString> run(const std::function<void(const QSqlDatabase&)>& work);

private:
    QString m_name;
    std::unique_ptr<PrintDatabase> m_db;
};

// One row set or deleted, in a transaction under the lock: what names the row (after the names
// it takes are found; may throw NameError), write sets it, remove deletes it (false: there was
// none). Prints "set the NOUN of WHAT" or "deleted the NOUN of WHAT"; the exit code.
struct RowEdit {
    QString noun; // "price", "budget"
    std::function<QString(const QSqlDatabase&)> what;
    std::function<void(const QSqlDatabase&)> write;
    std::function<bool(const QSqlDatabase&)> remove;
};
int editRow(ToolDatabase& tool, bool set, const RowEdit& edit);

// A name not found, or found more than once, is thrown as a NameError with its message.
struct NameError {
    QString message;
};
// The UserID of a user name (ASCII letters without case). Throws NameError, DatabaseError.
int userByName(const QSqlDatabase& db, const QString& name);
// The SectionID of a live section's full name. Throws NameError, DatabaseError.
int sectionByName(const QSqlDatabase& db, const QString& fullName);
// The PrinterID of a printer name, or of the head of the group of that name. Throws NameError,
// DatabaseError.
int printerByName(const QSqlDatabase& db, const QString& name);
int groupByName(const QSqlDatabase& db, const QString& name);
// The name a PrinterID is shown by: "*" for the default, else the printer's name, with the
// group's name for a group's head ("P1 (group Floor 2)").
QString printerLabel(const QSqlDatabase& db, int printerId);

// The header and rows as CSV (a header line; --text: aligned columns), to stdout; false when it
// cannot be written.
bool writeTable(const QStringList& header, const QList<QStringList>& rows, bool text);

// Parses arguments by p's options: the command word (empty unless exactly one was given), or the
// exit code of a command line that does not parse (2, the message on stderr). --help shows the
// help and ends the program.
std::variant<QString, int> commandWord(QCommandLineParser& p, const QStringList& arguments);

// "qmkprice: message" (the program's name) on stderr; returns code.
int fail(const QString& message, int code = 1);

} // namespace qmk::qmkprice
