#pragma once
// qmkreport's reading under the console lock of the collection server: the lock is taken for
// each read (a page of the job list, a summing view, a fiscal table) and given back before what
// was read is written, so that output nobody reads holds nothing meanwhile. After each read the
// lock is proved to be still its own (the server ends a session it has given up on before it
// lets go of the lock); a read the lock did not cover throughout is dropped.

#include "shared/ConsoleLockClient.h"

#include <QString>
#include <functional>
#include <optional>

namespace qmk::qmkreport {

class ReportLock {
public:
    explicit ReportLock(quint16 port);

    // Takes the lock, runs read, checks that the lock held throughout and gives it back. The
    // message of a refused or lost lock, or none when read ran under it. What read throws goes
    // on, the lock given back.
    std::optional<QString> run(const std::function<void()>& read);

    int locksTaken() const { return m_taken; }

private:
    quint16 m_port;
    ConsoleLockClient m_client;
    int m_taken = 0;
};

} // namespace qmk::qmkreport
