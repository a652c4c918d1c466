#include "collector/RecordStream.h"

#include "shared/RecordDelivery.h"

#include <QDeadlineTimer>
#include <chrono>
#include <csignal>
#include <utility>

namespace qmk::collector {

void killAt(const char* point)
{
    if (qgetenv("QMK_COLLECTOR_KILL") == point) {
        std::raise(SIGKILL);
    }
}

RecordStream::RecordStream(StateFolder& folder, CollectorMetrics* metrics)
    : m_folder(folder), m_metrics(metrics), m_thread([this] { run(); })
{}

RecordStream::~RecordStream()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void RecordStream::hand(std::optional<CollectorState> state, QList<QByteArray> frames)
{
    {
        std::lock_guard lock(m_mutex);
        if (state) {
            m_state = std::move(state);
        }
        m_frames += std::move(frames);
    }
    m_changed.notify_all();
}

void RecordStream::finish()
{
    std::unique_lock lock(m_mutex);
    m_finishing = true;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return !m_finishing; });
}

void RecordStream::waitSent()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_frames.isEmpty() && !m_busy; });
}

RecordStream::Progress RecordStream::take()
{
    std::lock_guard lock(m_mutex);
    Progress p = m_progress;
    m_progress.confirmed = 0;
    return p;
}

void RecordStream::run()
{
    std::unique_lock lock(m_mutex);
    // Runs a step without the lock, the thread marked busy meanwhile.
    const auto unlocked = [&](const auto& step) {
        m_busy = true;
        lock.unlock();
        step();
        lock.lock();
        m_busy = false;
    };
    for (;;) {
        const auto work = [this] { return !m_frames.isEmpty() || m_finishing || m_quit; };
        // An open connection with nothing to send is ended after kLingerMs.
        const bool woken =
            m_socket ? m_changed.wait_for(lock, std::chrono::milliseconds(kLingerMs), work)
                     : (m_changed.wait(lock, work), true);
        const bool stopped = !m_progress.sendError.isEmpty() || !m_progress.saveError.isEmpty();
        if (!m_frames.isEmpty()) {
            std::optional<CollectorState> state = std::exchange(m_state, std::nullopt);
            const QList<QByteArray> frames = std::exchange(m_frames, {});
            if (stopped) {
                m_changed.notify_all(); // they stay buffered, for the next cycle
                continue;
            }
            QString saveError;
            QString sendError;
            unlocked([&] {
                if (state && !m_folder.save(*state)) {
                    saveError = m_folder.error();
                } else {
                    send(frames, &sendError);
                }
            });
            m_progress.saveError = saveError;
            m_progress.sendError = sendError;
            m_changed.notify_all();
            continue;
        }
        if (m_socket && (!woken || m_finishing || m_quit)) {
            // What the connection took was written down before it went out: it ends as usual, even
            // after a failed save.
            QString sendError;
            unlocked([&] { end(&sendError); });
            if (m_progress.sendError.isEmpty()) {
                m_progress.sendError = sendError;
            }
            m_changed.notify_all();
        }
        if (m_finishing) {
            m_finishing = false;
            m_changed.notify_all();
        }
        if (m_quit) {
            return;
        }
    }
}

bool RecordStream::send(const QList<QByteArray>& frames, QString* error)
{
    for (const QByteArray& frame : frames) {
        if (m_socket && (m_onConnection >= kBatch || m_opened.hasExpired(kMostOpenMs))) {
            if (!end(error)) {
                return false;
            }
        }
        if (!m_socket) {
            m_socket = connectToCollectionServer(error);
            if (!m_socket) {
                return false;
            }
            // A server that stops reading must not hold the stream past the usual deadline.
            m_socket->setSendTimeout(delivery::kAckTimeoutMs);
            m_onConnection = 0;
            m_opened.start();
        }
        if (!m_socket->sendAll(frame)) {
            m_socket.reset();
            if (m_metrics) {
                m_metrics->refused(m_onConnection);
            }
            *error = QStringLiteral("sending a record failed");
            return false;
        }
        ++m_onConnection;
        if (m_metrics) {
            m_metrics->sent(1);
        }
    }
    return true;
}

bool RecordStream::end(QString* error)
{
    TcpSocket socket = std::move(*m_socket);
    m_socket.reset();
    const qsizetype sent = std::exchange(m_onConnection, 0);
    if (!endAndAwaitAck(socket, sent, QDeadlineTimer(delivery::ackTimeoutMs(sent)), error)) {
        if (m_metrics) {
            m_metrics->refused(sent);
        }
        return false;
    }
    if (m_metrics) {
        m_metrics->acknowledged(sent);
    }
    killAt("after-ack"); // between the confirmation and the memory of it
    std::lock_guard lock(m_mutex);
    m_progress.confirmed += sent;
    return true;
}

} // namespace qmk::collector
