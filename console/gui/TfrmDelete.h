#pragma once
// The print data deletion form: all records, or those up to and including a chosen month. The
// choice made is kept from one opening to the next. After a deletion it tells how many records
// went.

#include "console/core/ConsoleSession.h"
#include "console/gui/DialogSupport.h"
#include "console/gui/UpDown.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

namespace qmk::console {

class TfrmDelete : public QDialog {
    Q_OBJECT
public:
    // Sets the choice to the data up to the month a year before today (FormCreate).
    TfrmDelete(ConsoleSession& session, QWidget* parent = nullptr);

    void RadioButtonClick();
    void UpDown1Click();
    void UpDown2Click();
    void Button1Click(); // "OK": asks, then deletes under the console lock
    void Button2Click(); // "CANCEL"

protected:
    void showEvent(QShowEvent* event) override;

private:
    QRadioButton* RadioButton1;
    QRadioButton* RadioButton2;
    QLabel* Label1;
    UpDown* UpDown1;
    QLabel* Label2;
    UpDown* UpDown2;
    QPushButton* Button1;
    QPushButton* Button2;

    void FormCreate();

    ConsoleSession& m_session;
};

} // namespace qmk::console
