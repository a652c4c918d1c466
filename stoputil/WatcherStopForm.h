#pragma once
// qmkWatcherStop's window: sets the stop flag and waits, showing the state, until the watcher
// answers; then closes itself a second later.

#include "shared/TdmRegistryCtl.h"

#include <QLabel>
#include <QTimer>
#include <QWidget>

namespace qmk::watcherstop {

class TForm1 : public QWidget {
    Q_OBJECT
public:
    TForm1();

    void FormCreate();
    void Timer1Timer();
    void Timer2Timer();

private:
    QLabel* Label1;
    QTimer Timer1{this}; // the poll, once a second while waiting
    QTimer Timer2{this}; // the closing delay
    TdmRegistryCtl m_registry;
};

} // namespace qmk::watcherstop
