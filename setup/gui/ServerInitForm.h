#pragma once
// qmkServerInit's form: the folder of the print database and the agents' port, written to the
// settings store by "設定", which then ends the program.

#include "setup/gui/TOKBottomDlg.h"
#include "shared/TdmRegistryCtl.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

namespace qmk::setup::server {

class TForm1 : public QWidget {
    Q_OBJECT
public:
    // installFolder: the folder offered at start; iniFile: the INI file to read the port from.
    TForm1(QString installFolder, QString iniFile, TOKBottomDlg& chooser);

    void FormCreate();
    void Button3Click();
    void Button1Click();

private:
    QLabel* StaticText1;
    QLineEdit* Edit1;
    QPushButton* Button3;
    QLabel* StaticText4;
    QLineEdit* Edit3;
    QLabel* Label1;
    QPushButton* Button1;

    QString m_installFolder;
    QString m_iniFile;
    TOKBottomDlg& m_chooser;
    TdmRegistryCtl m_registry;
};

} // namespace qmk::setup::server
