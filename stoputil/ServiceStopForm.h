#pragma once
// qmkServiceStop's window: asks the collection service to stop, shows in one line what is
// happening, polls once a second until the service has stopped or the wait has run out (a
// service that ignores the request), and ends a second after the outcome is known.

#include "platform/ServiceControl.h"

#include <QLabel>
#include <QTimer>
#include <QWidget>

namespace qmk::servicestop {

class TForm1 : public QWidget {
    Q_OBJECT
public:
    // How long the window waits for the service to stop once asked.
    static constexpr int kStopWaitSeconds = 60;

    explicit TForm1(ServiceControl service = ServiceControl(),
                    int stopWaitSeconds = kStopWaitSeconds);

    void FormCreate();
    void FormShow();
    void Timer1Timer();
    void Timer2Timer();

private:
    QLabel* Label1;
    QTimer Timer1{this}; // polls the service's state
    QTimer Timer2{this}; // ends the program
    ServiceControl m_service;
    const int m_stopWaitSeconds;
    int m_waited = 0; // seconds polled so far
};

// The state that ends the wait: stopped, or gone altogether.
bool hasStopped(const ServiceControl::Status& status);

} // namespace qmk::servicestop
