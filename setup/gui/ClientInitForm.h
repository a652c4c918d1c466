#pragma once
// qmkClientInit's form: the installation and buffer folders, the connection to the collection
// server; "設定" writes what the watcher and the agent need, enrols the computer where a code is
// given, enters the watcher in the logon start and starts it, and ends the program once it runs.

#include "setup/gui/TOKBottomDlg.h"
#include "shared/TdmRegistryCtl.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

namespace qmk::setup::client {

class TForm1 : public QWidget {
    Q_OBJECT
public:
    // programFolder: the folder of the programs; iniFile: the INI file read (and replaced from
    // wkDir).
    TForm1(QString programFolder, QString iniFile, TOKBottomDlg& chooser);

    void FormCreate();
    void ComboBox1Change();
    void Button3Click();
    void Button2Click();
    void Button1Click();

    // Whether "設定" started the watcher (the program then ends).
    bool watcherStarted() const { return m_watcherStarted; }

private:
    QLabel* StaticText1;
    QLineEdit* Edit1;
    QPushButton* Button3;
    QLabel* StaticText2;
    QComboBox* ComboBox1;
    QLabel* StaticText3;
    QLineEdit* Edit2;
    QLabel* StaticText4;
    QLineEdit* Edit3;
    QLabel* StaticText5;
    QLineEdit* Edit4;
    QLabel* StaticText11;
    QLineEdit* Edit10;
    QPushButton* Button2;
    // The one-time enrolment code an administrator issued (qmkenrol issue); empty: none.
    QLabel* StaticTextEnrol;
    QLineEdit* EditEnrolCode;
    QPushButton* Button1;
    // Hidden.
    QLabel* StaticText10;
    QLineEdit* Edit9;
    QRadioButton* RadioButton1;
    QRadioButton* RadioButton2;
    QRadioButton* RadioButton3;

    void enableServerFields(bool enabled);

    QString m_programFolder;
    QString m_iniFile;
    TOKBottomDlg& m_chooser;
    TdmRegistryCtl m_registry;
    bool m_watcherStarted = false;
};

} // namespace qmk::setup::client
