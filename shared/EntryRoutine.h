#pragma once
// The start-up every program shares: the single-instance guard on a named lock, the title, the
// program's own body (forms, event loop) and the way errors of that body are shown.

#include <QString>
#include <functional>

namespace qmk {

enum class SecondCopy {
    NoGuard, // no lock: another copy simply runs
    Message, // show the message with caption "error", end with 1
    Silent,  // end with 1, show nothing
    Queue,   // wait for the running copy to end, then go on
};

struct ProgramTraits {
    QString lockName; // empty: no guard
    SecondCopy secondCopy = SecondCopy::NoGuard;
    QString message; // for SecondCopy::Message
    QString title;   // empty: the program file's name
};

// The eight programs.
namespace programs {
extern const ProgramTraits qmkConsole;
extern const ProgramTraits qmkRetriever;
extern const ProgramTraits qmkClientInit;
extern const ProgramTraits qmkServerInit;
extern const ProgramTraits qmkWatcher;
extern const ProgramTraits qmkAgent;
extern const ProgramTraits qmkWatcherStop;
extern const ProgramTraits qmkServiceStop;
} // namespace programs

// Where messages go: a message box in a program with a display, stderr otherwise.
class MessageOutput {
public:
    virtual ~MessageOutput() = default;
    virtual void showMessage(const QString& text, const QString& caption) = 0;
};

class StderrOutput : public MessageOutput {
public:
    void showMessage(const QString& text, const QString& caption) override;
};

// Runs body under the program's guard. Returns 1 for a refused second copy (or a failed wait),
// otherwise 0, also when body threw: the error is shown through out first.
int runProgram(const ProgramTraits& traits, MessageOutput& out, const std::function<void()>& body);

} // namespace qmk
