#pragma once
// The about box: the product's name, its version as the build sets it, a notice and the icon.

#include <QDialog>
#include <QLabel>
#include <QPushButton>

namespace qmk::watcher
{

class TAboutBox : public QDialog
{
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);

    void FormShow();
    void OKButtonClick();

    QLabel* ProgramIcon;
    QLabel* ProductName;
    QLabel* Label1;
    QLabel* Version;
    QLabel* Copyright;
    QPushButton* OKButton;

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace qmk::watcher
