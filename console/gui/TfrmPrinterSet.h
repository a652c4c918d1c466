#pragma once
// The printer group form: gathers printer names into groups that are counted under one common
// name. The operator chooses a group, moves printers between the group's list and the list of
// printers in no group, and registers; renames, makes and deletes groups. Every read and write
// runs under the console lock; the lock is not held while the operator moves printers.

#include "console/core/ConsoleSession.h"
#include "console/gui/DialogSupport.h"
#include "console/gui/TOKBottomDlg.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <optional>

namespace qmk::console {

class TfrmPrinterSet : public QDialog {
    Q_OBJECT
public:
    TfrmPrinterSet(ConsoleSession& session, QWidget* parent = nullptr);

    // Handlers.
    void FormShow();
    void ComboBox1Change(); // a group chosen
    void Button3Click();    // "<<"
    void Button1Click();    // ">>"
    void Button5Click();    // "登録"
    void Button4Click();    // "プリンタグループ名編集"
    void Button6Click();    // "新規グループ"
    void Button7Click();    // "グループ削除"
    void Button2Click();    // "戻る"

    // The lists hold moves that are not registered.
    bool modified() const { return FModified; }
    // The entry of the group list whose printers the lists show.
    int shownGroupIndex() const { return FShownGroupIndex; }

protected:
    void showEvent(QShowEvent* event) override;
    // Escape goes the way of "戻る".
    void reject() override;

private:
    QLabel* Label1;
    QComboBox* ComboBox1;
    QLabel* Label2;
    QLabel* Label4;
    QListWidget* ListBox1;
    QLabel* Label3;
    QListWidget* ListBox2;
    QPushButton* Button3;
    QPushButton* Button1;
    QPushButton* Button4;
    QPushButton* Button5;
    QPushButton* Button6;
    QPushButton* Button7;
    QPushButton* Button2;
    TOKBottomDlg* OKBottomDlg;

    bool FModified = false;
    int FShownGroupIndex = 0;

    void setModified(bool modified);
    void setGroupButtons(bool enabled);
    // Asks whether to drop the unsaved moves; No puts the group list back to the shown group.
    bool dropMoves(const QString& question);
    // Loads both lists for the chosen group under the lock; false when the lock is refused.
    bool reloadLists();
    // Whether the lists hold the group named in the given entry of the group list.
    bool listsShow(int groupIndex) const;
    // Moves the selected entries and marks the lists changed when any moved.
    void moveSelected(QListWidget* from, QListWidget* to);

    ConsoleSession& m_session;
    // The group whose stored members the lists were loaded from, moves aside; none when the lists
    // hold no group's printers. Registering and deleting write only for this group.
    std::optional<QString> m_listsGroup;
};

} // namespace qmk::console
