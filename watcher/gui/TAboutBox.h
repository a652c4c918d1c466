#pragma once
// The about box: the product's name, its version as the build sets it, a notice and the icon.

#include "shared/gui/RefreshDialog.h"

#include <QLabel>
#include <QPushButton>

namespace qmk::watcher {

class TAboutBox : public RefreshDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);

    void FormShow() override;
    void OKButtonClick();

private:
    QLabel* ProgramIcon;
    QLabel* ProductName;
    QLabel* Label1;
    QLabel* Version;
    QLabel* Copyright;
    QPushButton* OKButton;
};

} // namespace qmk::watcher
