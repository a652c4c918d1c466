// The main window's section maintenance: the section tree, the section members, the web view's
// section heads, the directory sync and the price list dialogs.

#include "console/core/SectionRollup.h"
#include "console/gui/TMainForm.h"
#include "console/gui/TdlgDirSync.h"
#include "console/gui/TdlgPriceList.h"
#include "console/gui/TdlgSection.h"
#include "console/gui/TdlgSectionMember.h"
#include "console/gui/TdlgWebSectionHeads.h"

namespace qmk::console {

void TMainForm::MainteSection()
{
    if (!dlgSection) {
        dlgSection = new TdlgSection(m_session, this);
    }
    dlgSection->exec();
    // Whichever button closed the dialog, the users are rolled up to the top level again.
    m_session.run(this, [](const QSqlDatabase& db) { AssignTargetLevel(db, 1); });
}

void TMainForm::MenteSectionMember()
{
    if (!dlgSectionMember) {
        dlgSectionMember = new TdlgSectionMember(m_session, this);
    }
    dlgSectionMember->exec();
}

void TMainForm::MainteWebSectionHeads()
{
    if (!dlgWebSectionHeads) {
        dlgWebSectionHeads = new TdlgWebSectionHeads(m_session, this);
    }
    dlgWebSectionHeads->exec();
}

void TMainForm::MaintePrice()
{
    if (!dlgPriceList) {
        dlgPriceList = new TdlgPriceList(m_session, this);
    }
    dlgPriceList->exec();
}

void TMainForm::MainteDirSync()
{
    if (!dlgDirSync) {
        dlgDirSync = new TdlgDirSync(m_session, this);
    }
    dlgDirSync->exec();
}

} // namespace qmk::console
