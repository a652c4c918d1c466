// qmkreg: the administrator's tool for the settings store.

#include "platform/SettingsStore.h"
#include "tools/CommandOutput.h"

#include <QStringList>
#include <cstdio>

using namespace qmk;

namespace {

// Each form matches a word count that run() tests, with the command itself counted: get 4, set 6,
// list 3, delete 3 or 4. Change both together.
const char* const kUsage =
    "usage: qmkreg get    machine|user KEYPATH NAME\n"
    "       qmkreg set    machine|user KEYPATH NAME --string TEXT | --expand-string TEXT | --int "
    "N\n"
    "       qmkreg list   machine|user KEYPATH\n"
    "       qmkreg delete machine|user KEYPATH [NAME]\n"
    "HKLM and HKCU may stand for machine and user; KEYPATH uses \"\\\" between its parts.\n";

using tools::print;

int usage()
{
    return tools::usage(kUsage);
}

int fail(const QString& message)
{
    return tools::fail("qmkreg", message);
}

// Letter case is ignored here, unlike in the command and option words, which run() compares
// exactly.
std::optional<Root> parseRoot(const QString& word)
{
    const QString w = word.toLower();
    if (w == QLatin1String("machine") || w == QLatin1String("hklm") ||
        w == QLatin1String("hkey_local_machine")) {
        return Root::Machine;
    }
    if (w == QLatin1String("user") || w == QLatin1String("hkcu") ||
        w == QLatin1String("hkey_current_user")) {
        return Root::User;
    }
    return std::nullopt;
}

// Numbers come out in decimal and binary data as lower-case hex, two digits a byte, so bytes 0A FF
// give "0aff".
QString valueText(const StoredValue& v)
{
    switch (v.type) {
    case ValueType::DWord:
        return QString::number(v.number);
    case ValueType::Binary:
        return QString::fromLatin1(v.bytes.toHex());
    default:
        return v.text;
    }
}

// Text on one line of a listing: backslashes, tabs and line breaks escaped, so that a value can
// never make up further lines or columns.
QString escaped(QString text)
{
    // Backslashes go first: done later, this step would double the ones the other replacements
    // add, and a tab would end up as "\\t" instead of "\t".
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char('\t'), QLatin1String("\\t"));
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    text.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    return text;
}

// A 32-bit value, signed or written as its unsigned form (as tick counts are).
std::optional<qint32> parseInt(const QString& text)
{
    bool ok = false;
    const qlonglong n = text.toLongLong(&ok);
    if (!ok || n < -2147483648LL || n > 4294967295LL) {
        return std::nullopt;
    }
    // The upper half of the unsigned range wraps to the negative number with the same bits:
    // 4294967295 is stored as -1 and 2147483648 as -2147483648.
    return qint32(quint32(n));
}

// Picks the command by its name and word count together, and returns the exit status of the
// process.
int run(const QStringList& args)
{
    // Every command needs at least these three words, so args[0] to args[2] can be read below
    // without further checks.
    if (args.size() < 3) {
        return usage();
    }
    const QString& command = args[0];
    const auto root = parseRoot(args[1]);
    if (!root) {
        return usage();
    }
    SettingsStore store = SettingsStore::forRoot(*root);
    const QString& keyPath = args[2];

    if (command == QLatin1String("get") && args.size() == 4) {
        const auto v = store.read(keyPath, args[3]);
        if (!v) {
            return fail(QStringLiteral("no value %1 under %2").arg(args[3], keyPath));
        }
        // The value goes out unescaped, so its own line breaks and tabs reach the reader as they
        // are; only list escapes them.
        print(stdout, valueText(*v) + QLatin1Char('\n'));
        return 0;
    }
    if (command == QLatin1String("set") && args.size() == 6) {
        StoredValue v;
        if (args[4] == QLatin1String("--string")) {
            v = StoredValue::string(args[5]);
        } else if (args[4] == QLatin1String("--expand-string")) {
            v = StoredValue::expandString(args[5]);
        } else if (args[4] == QLatin1String("--int")) {
            const auto n = parseInt(args[5]);
            if (!n) {
                return usage();
            }
            v = StoredValue::dword(*n);
        } else {
            return usage();
        }
        if (!store.write(keyPath, args[3], v)) {
            return fail(QStringLiteral("cannot write to %1").arg(store.file()));
        }
        return 0;
    }
    if (command == QLatin1String("list") && args.size() == 3) {
        // A missing key is an error, while a key without values prints nothing and exits 0.
        const auto values = store.list(keyPath);
        if (!values) {
            return fail(QStringLiteral("no key %1").arg(keyPath));
        }
        for (const NamedValue& nv : *values) {
            print(stdout, QStringLiteral("%1\t%2\t%3\n")
                              .arg(escaped(nv.name), valueTypeName(nv.value.type),
                                   escaped(valueText(nv.value))));
        }
        return 0;
    }
    if (command == QLatin1String("delete") && (args.size() == 3 || args.size() == 4)) {
        // "", "\" or an unset shell variable: never the whole store.
        if (args.size() == 3 && SettingsStore::normalizePath(keyPath).isEmpty()) {
            return fail(QStringLiteral("refusing to delete the root of the store"));
        }
        // With a name only that one value is removed, which is why the root check above covers
        // just the three-word form.
        const bool removed =
            args.size() == 4 ? store.removeValue(keyPath, args[3]) : store.removeKey(keyPath);
        if (!removed) {
            return fail(args.size() == 4
                            ? QStringLiteral("no value %1 under %2").arg(args[3], keyPath)
                            : QStringLiteral("no key %1").arg(keyPath));
        }
        return 0;
    }
    // Reached by an unknown command and by a known one with the wrong number of words, such as get
    // without NAME.
    return usage();
}

} // namespace

int main(int argc, char** argv)
{
    QStringList args;
    // Starts at 1 to leave out the program name, so the command is args[0].
    for (int i = 1; i < argc; ++i) {
        args << QString::fromLocal8Bit(argv[i]);
    }
    return run(args);
}
