#pragma once
// What the server tells of its senders: the records it refused (the first of a sender and rule
// in a minute with its fields, the others counted into the next report), and a sender whose
// records come far faster than they usually do (once a minute, with the figures). A sender is
// the computer of its certificate, or the address of a plain connection.

#include "platform/Journal.h"
#include "retriever/AgentGate.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>

namespace qmk::retriever {

class SenderWatch {
public:
    using Clock = std::chrono::steady_clock;
    // A report: its message and the fields the journal can filter on.
    using Sink = std::function<void(const QString& message, const journal::Fields& fields)>;

    // A minute with more records than this, and than kBurstFactor times the sender's usual
    // rate, is a burst.
    static constexpr qint64 kBurstFloor = 1000;
    static constexpr qint64 kBurstFactor = 10;

    // sink: where the reports go (the journal with its fields, or stderr, when not given).
    explicit SenderWatch(Sink sink = {});

    // The sender as a report names it: its address, its certificate's computer and serial, or
    // that it is not enrolled and what computer the record names.
    static QString describe(const AgentPeer& peer, const QString& recordComputer);

    void refused(const AgentPeer& peer, const QByteArray& record, const QString& kind,
                 const QString& reason, Clock::time_point now = Clock::now());
    // count records came from peer (refused ones too).
    void received(const AgentPeer& peer, qint64 count, Clock::time_point now = Clock::now());

private:
    struct Rate {
        Clock::time_point minuteStart;
        qint64 inMinute = 0;
        double usual = 0; // records a minute, averaged over about an hour
        Clock::time_point reportedAt;
        bool reported = false;
        Clock::time_point lastSeen;
    };
    struct Refusals {
        Clock::time_point reportedAt;
        qint64 since = 0; // refused and not reported since reportedAt
    };
    // Moves the sender's minute on to the one of now, folding the minutes past into its usual
    // rate (a burst's minute counts only up to the burst threshold, so that a rate that stays
    // high becomes usual over an hour or so rather than at once).
    static void roll(Rate& rate, Clock::time_point now);
    static double threshold(const Rate& rate);
    template <class Map> static void prune(Map& map, Clock::time_point now);

    Sink m_sink;
    std::mutex m_mutex;
    std::map<QString, Rate> m_rates;        // by sender
    std::map<QString, Refusals> m_refusals; // by sender and kind
};

} // namespace qmk::retriever
