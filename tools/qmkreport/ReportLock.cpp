#include "tools/qmkreport/ReportLock.h"

using namespace Qt::StringLiterals;

namespace qmk::qmkreport {

ReportLock::ReportLock(quint16 port) : m_port(port), m_client(port) {}

std::optional<QString> ReportLock::run(const std::function<void()>& read)
{
    const ConsoleLock lock(m_client);
    switch (lock.result()) {
    case ConsoleLockClient::Result::Granted:
        break;
    case ConsoleLockClient::Result::Refused:
        return u"the collection server refused the console lock (port %1%2); try again"_s
            .arg(m_port)
            .arg(m_client.errorNumber() != 0 ? u": "_s + m_client.errorText() : QString());
    default:
        return u"the console lock cannot be taken: no collection server answers on port %1 (%2)"_s
            .arg(m_port)
            .arg(m_client.errorText());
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
