#pragma once
// "Now" fixed for a test, for the life of the object (shared/Clock).

#include "shared/Clock.h"

namespace qmk::test {

struct FixedClock {
    explicit FixedClock(const QDateTime& now) { Clock::setFixed(now); }
    ~FixedClock() { Clock::reset(); }
    FixedClock(const FixedClock&) = delete;
    FixedClock& operator=(const FixedClock&) = delete;
};

} // namespace qmk::test
