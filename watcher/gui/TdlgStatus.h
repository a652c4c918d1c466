#pragma once
// The status dialog: the server's address and port and the connection mode, read at every show;
// with the CUPS counter source, whether it answered and the last jobs it lost.

#include "shared/TdmRegistryCtl.h"
#include "shared/cupscounter/CupsJobs.h"
#include "shared/gui/RefreshDialog.h"

#include <QLabel>
#include <QPushButton>
#include <functional>
#include <optional>

namespace qmk::watcher {

class TdlgStatus : public RefreshDialog {
    Q_OBJECT
public:
    // sourceReachable: whether the CUPS source answered at the watcher's last poll; userNames:
    // whether its server takes jobs under any user name.
    explicit TdlgStatus(std::function<std::optional<bool>()> sourceReachable = {},
                        std::function<cupscounter::UserNames()> userNames = {},
                        QWidget* parent = nullptr);

    void FormShow() override;
    void OKBtnClick();

    // The line telling why the agent cannot be started; empty hides it.
    void setAgentProblem(const QString& text);

    // "Online", "Offline", "Local" or "-----".
    static QString modeText(int mode);

private:
    QLabel* StaticText1;
    QLabel* StaticText4;
    QLabel* StaticText2;
    QLabel* StaticText5;
    QLabel* StaticText3;
    QLabel* StaticText6;
    // Shown with the CUPS source only: its state, and jobs it could not count.
    QLabel* StaticText7;
    QLabel* StaticText8;
    QLabel* StaticText9;
    // Shown with the CUPS source when its server takes jobs under any user name.
    QLabel* NamesWarning;
    QPushButton* OKBtn;
    // Shown only while the watcher cannot start the agent: why.
    QLabel* AgentProblem;

    void showSource();

    TdmRegistryCtl m_registry;
    std::function<std::optional<bool>()> m_sourceReachable;
    std::function<cupscounter::UserNames()> m_userNames;
};

} // namespace qmk::watcher
