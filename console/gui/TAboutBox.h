#pragma once
// The console's about box: the product's name, the console's name and the version the build
// carries ("(未定義)" for a build without one).

#include "shared/gui/RefreshDialog.h"

#include <QLabel>
#include <QPushButton>

namespace qmk::console {

class TAboutBox : public RefreshDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);

    void FormShow() override;

private:
    QLabel* ProgramIcon;
    QLabel* Comments;
    QLabel* ProductName;
    QLabel* Version;
    QLabel* lblVersion;
    QLabel* Notice;
    QPushButton* OKButton;
};

} // namespace qmk::console
