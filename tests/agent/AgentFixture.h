#pragma once
// A private store, TempDir and collection server for runs of the real qmkAgent, and a listener
// that takes part of a run's bytes and then resets the connection.

#include "RetrieverHarness.h"
#include "agent/AgentRecord.h"
#include "shared/TdmRegistryCtl.h"

#include <QStringList>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace qmk::test {

class AgentRun : public ::testing::Test {
public:
    TempEnv env;
    RetrieverProcess server{env};
    TdmRegistryCtl reg;
    // The effective user's buffer under the shared TempDir, and the fallback in the cache.
    QString buffer;
    QString cacheBuffer = env.path(QStringLiteral("cache/quillmark/ErData.dat"));

    AgentRun();

    static ProcessResult agent(const QStringList& words);
    static QList<QByteArray> linesOf(const QString& path);
    QList<QByteArray> bufferLines() const { return linesOf(buffer); }
    static void writeFile(const QString& path, const QByteArray& bytes);
    static QByteArray readFile(const QString& path);
    // A buffer line of the effective user, as the agent writes it.
    static QByteArray line(const QByteArray& stamp, int pages);
    // user|printer|computer|pages|sides|sheets|time, one line per stored record, in time order.
    QString rowsText() const;
    static QString expectedRow(const QString& printer, int pages, int sides, int sheets,
                               const QString& stamp);
};

// Accepts one connection on the loopback, reads `take` bytes of it (or until the peer closes),
// then resets it. The agent's PortNumber is pointed at it.
class ResettingListener {
public:
    ResettingListener(const TdmRegistryCtl& reg, qint64 take);
    ~ResettingListener();
    qint64 received() const { return m_received; }
    int accepted() const { return m_accepted; }

private:
    int m_fd = -1;
    std::atomic<qint64> m_received{0};
    std::atomic<int> m_accepted{0};
    std::thread m_thread;
};

} // namespace qmk::test
