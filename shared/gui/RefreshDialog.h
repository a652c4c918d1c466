#pragma once
// A modeless dialog that fills its controls afresh (FormShow) every time it is shown, opens centred
// on the screen, and only hides when closed.

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <initializer_list>

namespace qmk {

class RefreshDialog : public QDialog {
    Q_OBJECT
public:
    explicit RefreshDialog(const QString& caption, QWidget* parent = nullptr);
    virtual void FormShow() = 0;

protected:
    void showEvent(QShowEvent* event) override;
};

// The dialog's buttons in a row, centred or to the right; the first is the default button.
QHBoxLayout* buttonRow(std::initializer_list<QPushButton*> buttons, bool centred);

} // namespace qmk
