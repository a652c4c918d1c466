/*
 * Stacks a tab's widgets in one column without margins and hands its database work to the host's
 * session.
 */
#include "console/gui/ConsoleTab.h"

#include "console/core/ConsoleSession.h"

#include <QVBoxLayout>

namespace qmk::console {

ConsoleTab::ConsoleTab(TabHost& host, const char* name) : m_host(host)
{
    setObjectName(QLatin1String(name));
}

void ConsoleTab::stack(std::initializer_list<QWidget*> widgets)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QWidget* w : widgets) {
        layout->addWidget(w);
    }
    const bool lastExpands =
        widgets.size() > 0 &&
        ((*(widgets.end() - 1))->sizePolicy().verticalPolicy() & QSizePolicy::ExpandFlag);
    // Without an expanding last widget, the stretch takes the spare height and keeps the widgets
    // at the top.
    if (!lastExpands) {
        layout->addStretch();
    }
}

void ConsoleTab::run(const std::function<void(const QSqlDatabase&)>& work)
{
    m_host.session().run(window(), work);
}

} // namespace qmk::console
