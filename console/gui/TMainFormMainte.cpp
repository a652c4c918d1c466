// The main window's maintenance items: printer groups and print data deletion, and the about box.

#include "console/gui/TAboutBox.h"
#include "console/gui/TMainForm.h"
#include "console/gui/TfrmDelete.h"
#include "console/gui/TfrmPrinterSet.h"

namespace qmk::console {

void TMainForm::createMainteDialogs()
{
    frmDelete = new TfrmDelete(m_session, this);
    frmPrinterSet = new TfrmPrinterSet(m_session, this);
    AboutBox = new TAboutBox(this);
}

void TMainForm::MaintePrinterNameClick()
{
    frmPrinterSet->exec();
}

void TMainForm::MainteDeleteClick()
{
    frmDelete->exec();
}

void TMainForm::HelpAbout()
{
    AboutBox->exec();
}

} // namespace qmk::console
