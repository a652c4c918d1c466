#pragma once
// "Now" for every program, in one place so that tests can fix it.

#include <QDateTime>

namespace qmk {

class Clock {
public:
    // The local date and time: the fixed one while set, otherwise the system's.
    static QDateTime now();
    // Tests: now() returns this until reset().
    static void setFixed(const QDateTime& time);
    static void reset();
    // For tests of a program run as a process: QMK_NOW ("yyyy-MM-ddTHH:mm:ss", local time), when
    // set, fixes now() for the process. False when it is set to anything else.
    static bool fixFromEnvironment();
};

} // namespace qmk
