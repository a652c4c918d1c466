#pragma once
// The status dialog: the server's address and port and the connection mode, read at every show.

#include "shared/TdmRegistryCtl.h"
#include "shared/gui/RefreshDialog.h"

#include <QLabel>
#include <QPushButton>

namespace qmk::watcher {

class TdlgStatus : public RefreshDialog {
    Q_OBJECT
public:
    explicit TdlgStatus(QWidget* parent = nullptr);

    void FormShow() override;
    void OKBtnClick();

    QLabel* StaticText1;
    QLabel* StaticText4;
    QLabel* StaticText2;
    QLabel* StaticText5;
    QLabel* StaticText3;
    QLabel* StaticText6;
    QPushButton* OKBtn;
    // Shown only while the watcher cannot start the agent: why.
    QLabel* AgentProblem;

    // The line telling why the agent cannot be started; empty hides it.
    void setAgentProblem(const QString& text);

    // "Online", "Offline", "Local" or "-----".
    static QString modeText(int mode);

private:
    TdmRegistryCtl m_registry;
};

} // namespace qmk::watcher
