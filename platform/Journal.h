#pragma once
// Log lines with fields the journal can filter on (journalctl QMK_REASON=negative_count,
// journalctl -o json): written in the journal's native protocol when stderr is the journal
// (systemd says so in JOURNAL_STREAM), else as a line on stderr.

#include <QByteArray>
#include <QString>
#include <utility>
#include <vector>

namespace qmk::journal {

enum class Priority { Error = 3, Warning = 4, Notice = 5, Info = 6 };

// A field's name (capitals, digits and underscores, not beginning with one) and its value.
using Fields = std::vector<std::pair<QByteArray, QString>>;

// Logs message as identifier with the fields. The line on stderr is "identifier: message".
void send(Priority priority, const char* identifier, const QString& message, const Fields& fields);

// The datagram of the native protocol (a field with a line break in its value in the binary
// form); for tests.
QByteArray entry(Priority priority, const char* identifier, const QString& message,
                 const Fields& fields);

} // namespace qmk::journal
