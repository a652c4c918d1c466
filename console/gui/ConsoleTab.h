#pragma once
// A tab page of the main window: owns its controls and their handlers, and is told when it is
// shown, hidden, or asked to read its view again (the reload button, under the console lock).

#include "console/gui/TabHost.h"

#include <QSqlDatabase>
#include <QWidget>
#include <initializer_list>

namespace qmk::console {

class GridPanel;

class ConsoleTab : public QWidget {
    Q_OBJECT
public:
    ConsoleTab(TabHost& host, const char* name);

    virtual void tabShow() = 0;
    virtual void tabHide() {}
    virtual void reload(const QSqlDatabase& db) { (void)db; }
    // The tab's usage grid with its filter box and totals, whose savings columns, kept widths,
    // row count and export the window looks after; none on the aggregation tabs.
    virtual GridPanel* gridPanel() const { return nullptr; }

protected:
    // Stacks the page's widgets from the top, the last one taking the rest when it expands.
    void stack(std::initializer_list<QWidget*> widgets);
    // Runs database work of a handler in the session, its messages on the main window.
    void run(const std::function<void(const QSqlDatabase&)>& work);

    TabHost& m_host;
};

} // namespace qmk::console
