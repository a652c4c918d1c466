#pragma once
// SIGTERM and SIGINT for a daemon: the handler only writes to a pipe (the self-pipe), and the
// main thread waits on it, so no work is done inside the signal handler.

namespace qmk {

class StopSignal {
public:
    // Installs the handlers; SIGPIPE is ignored from then on. Call once, before any thread starts.
    static bool install();
    // Blocks until SIGTERM or SIGINT arrives; returns the signal number.
    static int wait();
    // The pipe's reading end, readable once a signal came, for a program that waits in an event
    // loop (one byte, the signal number, per signal); -1 before install().
    static int readFd();
};

} // namespace qmk
