#pragma once
// A viewing period of the console: local date-times, start inclusive, end exclusive.

#include <QDateTime>

namespace qmk {

struct Period {
    QDateTime start;
    QDateTime end;
};

} // namespace qmk
