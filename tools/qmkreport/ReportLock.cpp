#include "tools/qmkreport/ReportLock.h"

using namespace Qt::StringLiterals;

namespace qmk::qmkreport {

ReportLock::ReportLock(quint16 port) : m_port(port), m_client(port) {}

std::optional<QString> ReportLock::run(const std::function<void()>& read)
{
    const ConsoleLock lock(m_client);
    if (!lock.granted()) {
        return lockFailureText(m_client, lock.result(), m_port);
    }
    ++m_taken;
    read();
    if (!m_client.stillGranted()) {
        return u"the collection server ended the console lock while the print data was read;"
               " what was read then is not written"_s;
    }
    return std::nullopt;
}

} // namespace qmk::qmkreport
