#pragma once
// One agent run: send the buffered records and the new one to the collection server over one
// connection, or keep the new one in the buffer file. The whole run happens in the constructor.

#include "agent/AgentRecord.h"
#include "agent/UserBuffers.h"
#include "platform/TcpSocket.h"
#include "shared/TdmRegistryCtl.h"

#include <QStringList>

namespace qmk::agent {

class TDataModule1 {
public:
    // words: the command-line words after the first.
    explicit TDataModule1(const QStringList& words);
    // The new record could be neither delivered nor kept (it was reported on stderr).
    bool lostRecord() const { return m_lost; }

private:
    void DataModuleCreate();
    // Sends the kept lines and then the new record's lines on the open connection, deleting
    // the buffer files once the server has acknowledged them all; throws std::runtime_error
    // when delivery fails.
    void nwtAgentSocketConnect(TcpSocket& nwtAgentSocket, UserBuffers& buffers,
                               const QList<QByteArray>& lines);
    TcpSocket connectToServer() const;
    // The buffer lines of the new record (none without one).
    QList<QByteArray> recordLines() const;

    TdmRegistryCtl m_registry;
    std::optional<AgentRecord> m_record;
    bool m_lost = false;
};

} // namespace qmk::agent
