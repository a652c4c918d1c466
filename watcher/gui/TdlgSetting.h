#pragma once
// The watcher's settings dialog: connection mode, server address and port, poll interval; and,
// hidden, the counter source with its totals and a reset.

#include "shared/TdmRegistryCtl.h"
#include "shared/gui/RefreshDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <functional>

namespace qmk::watcher {

class TdlgSetting : public RefreshDialog {
    Q_OBJECT
public:
    // timer1: the main form's poll timer. pollRunning: whether a poll is under way.
    // startAgent: starts the agent once without a command line.
    TdlgSetting(QTimer& timer1, std::function<bool()> pollRunning, std::function<void()> startAgent,
                QWidget* parent = nullptr);

    void FormShow() override;
    void OKBtnClick();
    void CancelBtnClick();

private:
    QLabel* StaticText1;
    QComboBox* ComboBox1;
    QLabel* StaticText2;
    QLineEdit* Edit2;
    QLabel* StaticText3;
    QLineEdit* Edit3;
    QLabel* Label3;
    QLineEdit* Edit1;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    // Hidden: the counter source.
    QLabel* Label1;
    QRadioButton* RadioButton1;
    QRadioButton* RadioButton2;
    QRadioButton* RadioButton3;
    QLabel* Label2;
    QLabel* lblPage;
    QLabel* Label4;
    QLabel* lblSheet;
    QLabel* Label6;
    QLabel* lblRate;
    QCheckBox* CheckBox1;

    int checkedSource() const;
    void switchSource(int version);

    TdmRegistryCtl m_registry;
    QTimer& m_timer1;
    std::function<bool()> m_pollRunning;
    std::function<void()> m_startAgent;
    int m_keptMode = 0;
};

} // namespace qmk::watcher
