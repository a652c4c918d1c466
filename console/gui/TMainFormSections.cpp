// The main window's section maintenance: the section tree and the section members dialogs.

#include "console/core/ConsoleAccess.h"
#include "console/core/SectionRollup.h"
#include "console/gui/TMainForm.h"
#include "console/gui/TdlgSection.h"
#include "console/gui/TdlgSectionMember.h"
#include "shared/gui/HandlerGuard.h"

namespace qmk::console {

ConsoleAccess TMainForm::consoleAccess()
{
    return {[this] { return SocketMutexOn(); }, [this] { SocketMutexOff(); },
            [this] { return database(); }};
}

void TMainForm::MainteSection()
{
    if (!dlgSection) {
        dlgSection = new TdlgSection(consoleAccess(), this);
    }
    dlgSection->exec();
    // Whichever button closed the dialog, the users are rolled up to the top level again.
    runHandler(this, [this] {
        const ConsoleAccess access = consoleAccess();
        AccessLock lock(access);
        if (lock.granted()) {
            AssignTargetLevel(database(), 1);
        }
    });
}

void TMainForm::MenteSectionMember()
{
    if (!dlgSectionMember) {
        dlgSectionMember = new TdlgSectionMember(consoleAccess(), this);
    }
    dlgSectionMember->exec();
}

} // namespace qmk::console
