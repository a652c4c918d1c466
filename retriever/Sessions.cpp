#include "retriever/Sessions.h"

#include <QtGlobal>

namespace qmk {

int sessionTimeoutMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("QMK_SESSION_TIMEOUT_MS", &ok);
    return ok && ms > 0 ? ms : 60000;
}

} // namespace qmk
