#pragma once
// Controls made with their object names, the system's names that the forms' code uses for them
// and the tests find them by.

#include <QLabel>
#include <QLatin1String>

namespace qmk {

template <typename W> W* named(W* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

inline QLabel* label(const char* name, const QString& text = {})
{
    return named(new QLabel(text), name);
}

} // namespace qmk
