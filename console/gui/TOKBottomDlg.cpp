/*
 * Renames the current entry of a combo box that belongs to the calling form. The box is held by
 * reference and must outlive the dialog. Each showing copies the current entry into the label and
 * the edit field; OK asks for confirmation and swaps the entry in the box itself, while Cancel
 * leaves the box alone.
 */
#include "console/gui/TOKBottomDlg.h"

#include "console/gui/DialogSupport.h"
#include "shared/gui/GuiSupport.h"
#include "shared/gui/MessageBox.h"
#include "shared/gui/RefreshDialog.h"

#include <QGridLayout>
#include <QVBoxLayout>

namespace qmk::console {

TOKBottomDlg::TOKBottomDlg(QComboBox& groups, QWidget* form)
    : QDialog(form), Label1(named(new QLabel(QStringLiteral("変更前プリンタ名")), "Label1")),
      StaticText1(named(new QLabel, "StaticText1")),
      Label2(named(new QLabel(QStringLiteral("変更後プリンタ名")), "Label2")),
      Edit2(named(new QLineEdit, "Edit2")),
      OKBtn(named(new QPushButton(QStringLiteral("OK")), "OKBtn")),
      CancelBtn(named(new QPushButton(QStringLiteral("キャンセル")), "CancelBtn")), m_groups(groups)
{
    setObjectName(QStringLiteral("OKBottomDlg"));
    setWindowTitle(QStringLiteral("プリンタ名の変更"));
    setFont(dialogFont());
    StaticText1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    StaticText1->setMinimumWidth(260);

    auto* grid = new QGridLayout;
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(StaticText1, 1, 0);
    grid->addWidget(Label2, 2, 0);
    grid->addWidget(Edit2, 3, 0);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttonRow({OKBtn, CancelBtn}, false));
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(OKBtn, &QPushButton::clicked, this, &TOKBottomDlg::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &TOKBottomDlg::CancelBtnClick);
}

// Filled on each showing and not in the constructor, so a reused dialog picks up the entry that is
// current now. The label keeps the old name for the question while the edit field changes.
void TOKBottomDlg::showEvent(QShowEvent* event)
{
    StaticText1->setText(m_groups.currentText());
    Edit2->setText(m_groups.currentText());
    QDialog::showEvent(event);
    centreOver(this, parentWidget());
}

void TOKBottomDlg::OKBtnClick()
{
    const QString newName = Edit2->text();
    const QString question = QStringLiteral("<%1>を<%2>に変更します。よろしいですか。")
                                 .arg(StaticText1->text(), newName);
    // Taken before the removal, which moves the box's current index. It is -1 when no entry is
    // current, and then nothing is replaced.
    const int index = m_groups.currentIndex();
    if (MessageBox::question(this, QStringLiteral("確認"), question) == QMessageBox::Yes &&
        index >= 0) {
        // The new name goes in at the old place and is selected again: entry 2 of 5 stays entry 2.
        // Handlers tied to the box's index run during these steps too.
        m_groups.removeItem(index);
        m_groups.insertItem(index, newName);
        m_groups.setCurrentIndex(index);
    }
    accept();
}

void TOKBottomDlg::CancelBtnClick()
{
    reject();
}

} // namespace qmk::console
