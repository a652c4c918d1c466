#pragma once
// The rename dialog of the printer group form: takes a new name for the group shown in the form's
// group list, asks, and puts the new name in place of the old entry. The form writes it.

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace qmk::console {

class TOKBottomDlg : public QDialog {
    Q_OBJECT
public:
    // groups: the form's group list, whose current entry the dialog reads and replaces; the
    // dialog opens centred over form.
    TOKBottomDlg(QComboBox& groups, QWidget* form);

    void OKBtnClick();
    void CancelBtnClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* Label1;
    QLabel* StaticText1;
    QLabel* Label2;
    QLineEdit* Edit2;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    QComboBox& m_groups;
};

} // namespace qmk::console
