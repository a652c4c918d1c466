#pragma once
// What the console's window tests share.

#include "FixedClock.h"
#include "TestSupport.h"
#include "console/gui/FiscalTab.h"
#include "console/gui/PeriodBar.h"
#include "console/gui/SectionTab.h"
#include "console/gui/TMainForm.h"
#include "console/gui/UsageTab.h"
#include "shared/Clock.h"
#include "shared/gui/MessageBox.h"

#include <QObject>
#include <QUrl>

namespace qmk::console {

using test::FixedClock;

// Catches the files the desktop would open, for the life of the object.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    UrlCatcher();
    ~UrlCatcher() override;
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened << url; }
};

// Every row of a grid's model, fetched to the end.
int rowsOf(UsageGrid* grid);

// The usage grid of a tab of the window (TabRecive to TabPrintSection), found by its name.
UsageGrid* usageGrid(const TMainForm& form, TMainForm::Tab tab);

// Clicks a tab of the page control as a user would.
void clickTab(TMainForm& form, int index);

} // namespace qmk::console
