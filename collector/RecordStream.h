#pragma once
// The collector's delivery, on a thread of its own: it writes the state handed to it to the state
// folder, then sends the records handed with it to the collection server on a connection kept
// open while more come. The records of a poll's parts so reach the server as one stream, stored
// as they arrive, while the poll asks CUPS about the next jobs. A connection ends (its sending
// side shut, its acknowledgement awaited) when the caller finishes, when nothing came for
// kLingerMs, after kBatch records or once open for kMostOpenMs, all well inside the server's own
// waits. A record goes out only once the state file holds it; what a connection had acknowledged
// is counted for the caller, who alone changes the state.

#include "collector/CollectorMetrics.h"
#include "collector/CollectorState.h"
#include "collector/StateFolder.h"
#include "platform/TcpSocket.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace qmk::collector {

// Test seam: QMK_COLLECTOR_KILL names a point at which the process ends as by kill -9.
void killAt(const char* point);

class RecordStream {
public:
    // The most records sent on one connection.
    static constexpr int kBatch = 1000;
    static constexpr int kLingerMs = 1000;
    static constexpr int kMostOpenMs = 10000;

    // metrics: counts what is sent, acknowledged and not (none: nothing counted).
    explicit RecordStream(StateFolder& folder, CollectorMetrics* metrics = nullptr);
    // Finishes first.
    ~RecordStream();
    RecordStream(const RecordStream&) = delete;
    RecordStream& operator=(const RecordStream&) = delete;

    // state: what the state file is to hold before frames go out (nullopt: it holds them already);
    // frames (each STX, record, ETX): the records of the buffer that follow those handed before,
    // in the buffer's order. A state handed while the thread was busy replaces the one handed
    // before it, whose records it holds too.
    void hand(std::optional<CollectorState> state, QList<QByteArray> frames);
    // Ends the connection under way, once everything handed is sent, and waits for its
    // acknowledgement (or its failure).
    void finish();
    // Waits until everything handed is written to a connection, or has failed (for tests' kills).
    void waitSent();

    struct Progress {
        qsizetype confirmed = 0; // records acknowledged since the last take: the first ones handed
        QString sendError;       // a delivery failed: the records not acknowledged stay buffered
        QString saveError;       // the state could not be written: nothing more went out
    };
    Progress take();

private:
    void run();
    // Sends the frames on the connection under way, opening one as needed; false with *error on
    // a failure.
    bool send(const QList<QByteArray>& frames, QString* error);
    // Ends the connection under way and counts what it acknowledged; false with *error on a
    // failure.
    bool end(QString* error);

    StateFolder& m_folder;
    CollectorMetrics* const m_metrics;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<CollectorState> m_state; // handed, not yet written
    QList<QByteArray> m_frames;            // handed, not yet sent
    bool m_finishing = false;
    bool m_quit = false;
    bool m_busy = false; // the thread is writing or sending what it took
    Progress m_progress;
    // The thread's own.
    std::optional<TcpSocket> m_socket;
    qsizetype m_onConnection = 0;
    QElapsedTimer m_opened;
    std::thread m_thread;
};

} // namespace qmk::collector
