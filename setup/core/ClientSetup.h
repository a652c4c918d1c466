#pragma once
// What qmkClientInit reads from its INI file and writes to the settings store.

#include "shared/TdmRegistryCtl.h"
#include "shared/cupscounter/CupsCounter.h"

#include <QString>
#include <QStringList>

namespace qmk::setup {

// The INI file's values (names in any letter case), with the defaults of a missing file or key.
struct ClientIni {
    QString address = QStringLiteral("LocalHost");
    int port = 1033;
    int retry = 300;
    int monitorTime = 3;
    QStringList problems; // values that are no number, each with the default used instead
};
ClientIni readClientIni(const QString& iniFile);

// The address that puts the form in Local mode (compared case-sensitively).
inline const QString kLocalAddress = QStringLiteral("LocalHost");

// Once after an installation put a folder in wkDir: copies the INI file of the same name from
// there over iniFile, keeps the system's text for the copy's result in ErrorMsg and empties wkDir.
// A failed copy leaves iniFile as it was.
void takeIniFromWkDir(const TdmRegistryCtl& registry, const QString& iniFile);

// Copies source over target through a temporary file in target's folder, so that target is
// either replaced whole or left alone. Returns 0 or the errno of the failure.
int copyFileReplacing(const QString& source, const QString& target);

// The counter source written on this platform: the print system's own job counter.
struct CupsCounterSource {
    static constexpr int version = cupscounter::kSourceVersion;
    static QString keyMain() { return cupscounter::kCounterKey; }
    static QString keyPrint() { return cupscounter::kCounterKey; }
};

// The form's fields as typed.
struct ClientFields {
    QString installFolder; // Edit1
    bool local = true;     // ComboBox1 on its first item "Local"
    QString address;       // Edit2
    QString port;          // Edit3
    QString retry;         // Edit4
    QString monitorTime;   // Edit9
    QString tempDir;       // Edit10
    QString enrolCode;     // EditEnrolCode: a one-time code, or empty
};

QString watcherProgram(const QString& installFolder);
QString agentProgram(const QString& installFolder);

// The logon start list value of the watcher.
inline const QString kLogonStartKey =
    QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run");
inline const QString kLogonStartValue = QStringLiteral("qmkWatcher");

// Writes the logon start list value, the settings the watcher and the agent need, the counter
// source and the present user's counter baseline taken from the source's totals, so that the
// watcher's first poll reports only what is printed afterwards. Failed writes are dropped.
void writeClientSettings(const TdmRegistryCtl& registry, const ClientFields& fields);

// Enrols this computer with a one-time code at the collection server the settings name now.
struct EnrolOutcome {
    bool enrolled = false;
    QString message;       // "enrolled as PC07 with server01", or why not
    bool serverSet = true; // false: the settings name no server to enrol with
};
EnrolOutcome enrolAtServer(const TdmRegistryCtl& registry, const QString& code);

} // namespace qmk::setup
