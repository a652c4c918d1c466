#pragma once
// How long a session waits for data before it closes the connection (60 seconds; tests shorten
// it through QMK_SESSION_TIMEOUT_MS), and how many sessions are served at once.

namespace qmk::retriever {

int sessionTimeoutMs();

// The deadlines of an agent session, so that no agent holds a session for long without sending
// and no stored-up records hold one while the database cannot take them.
struct AgentDeadlines {
    int idleMs;  // no data for this long: the connection is closed
    int frameMs; // a frame still open this long after its first byte: the connection is closed
    int peerMs;  // waiting for the agent, over the whole connection, at most this long
    int storeMs; // received records that cannot be stored for this long: given up (the agent
                 // gets no acknowledgement and keeps them)
};
// 5 s each for idle and frame, the session wait (sessionTimeoutMs) in all, 20 s to store
// (QMK_STORE_TIMEOUT_MS for tests).
AgentDeadlines agentDeadlines();

// Raises the soft limit of open files to the hard one and shares what the process may open out
// between the sessions: an agent session needs its connection and up to three files of its
// database connection, a console session only its connection.
struct SessionLimits {
    int agents;
    int consoles;
};
SessionLimits sessionLimits();

} // namespace qmk::retriever
