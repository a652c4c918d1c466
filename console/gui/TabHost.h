#pragma once
// What a tab of the main window asks of the window around it: the session its handlers run in,
// the period bar, the tool bar's arrangement and the print items, and the frame of a handler
// that loads (no change of tab until it ends).

#include "shared/gui/Named.h"

namespace qmk::console {

class ConsoleSession;
class PeriodBar;

class TabHost {
public:
    // The tool bar's arrangements: the plain views, the two section views, the aggregations.
    enum class Toolbar { Plain, Section, PrinterSection, Calc };

    virtual ConsoleSession& session() = 0;
    virtual PeriodBar& periodBar() = 0;
    virtual void arrangeToolbar(Toolbar arrangement) = 0;
    virtual void setPrintItems(bool enabled) = 0;
    // A handler that loads starts and ends (HandlerFrame).
    virtual void handlerStarts() = 0;
    virtual void handlerEnds() = 0;

protected:
    ~TabHost() = default;
};

class HandlerFrame {
public:
    explicit HandlerFrame(TabHost& host) : m_host(host) { m_host.handlerStarts(); }
    ~HandlerFrame() { m_host.handlerEnds(); }
    HandlerFrame(const HandlerFrame&) = delete;
    HandlerFrame& operator=(const HandlerFrame&) = delete;

private:
    TabHost& m_host;
};

} // namespace qmk::console
