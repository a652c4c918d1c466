#pragma once
// One agent run: send the buffered records and the new one to the collection server over one
// connection, or keep the new one in the buffer file. The whole run happens in the constructor.

#include "agent/AgentRecord.h"
#include "platform/TcpSocket.h"
#include "shared/TdmRegistryCtl.h"

#include <QStringList>

namespace qmk {

class TDataModule1 {
public:
    // words: the command-line words after the first.
    explicit TDataModule1(const QStringList& words);

private:
    void DataModuleCreate();
    // Sends everything on the open connection; throws std::runtime_error when a send fails.
    void nwtAgentSocketConnect(TcpSocket& nwtAgentSocket);
    TcpSocket connectToServer() const;

    TdmRegistryCtl m_registry;
    std::optional<AgentRecord> m_record;
};

} // namespace qmk
