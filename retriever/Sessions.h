#pragma once
// How long a session waits for data before it closes the connection (60 seconds; tests shorten
// it through QMK_SESSION_TIMEOUT_MS), and how many sessions are served at once.

namespace qmk::retriever {

int sessionTimeoutMs();

// Raises the soft limit of open files to the hard one and shares what the process may open out
// between the sessions: an agent session needs its connection and up to three files of its
// database connection, a console session only its connection.
struct SessionLimits {
    int agents;
    int consoles;
};
SessionLimits sessionLimits();

} // namespace qmk::retriever
