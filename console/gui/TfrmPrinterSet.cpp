/*
 * Edits printer groups through two lists, the members of the chosen group and the printers in
 * none, loaded together under the console lock. Moves change only the lists and set FModified;
 * registering writes both lists back. Because a load can be refused after another group was
 * chosen, m_listsGroup remembers whose printers the lists really hold, and registering and
 * deleting compare it with the group list before they write. FShownGroupIndex is the entry to
 * return to when the operator keeps unsaved moves. Actions that would lose moves go through
 * dropMoves or a question first.
 */
#include "console/gui/TfrmPrinterSet.h"

#include "console/core/PrinterGroups.h"
#include "shared/gui/GuiSupport.h"
#include "shared/gui/MessageBox.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>

namespace qmk::console {

namespace {

const QString kConfirm = QStringLiteral("確認");
const QString kEditing = QStringLiteral("編集中");
const QString kDropToSelect = QStringLiteral(
    "変更内容が登録されていません。変更を無効にてプリンタグループ名を選択しますか。");
const QString kDropToCreate =
    QStringLiteral("変更内容が登録されていません。変更を無効にて新規クループを作成しますか。");
const QString kDropToDelete =
    QStringLiteral("変更内容が登録されていません。変更を無効にてクループを削除しますか。");
const QString kDropToClose =
    QStringLiteral("変更内容が登録されていません。変更を無効にして終了しますか。");
const QString kNameTaken = QStringLiteral("同一名のプリンタが既に存在するため変更できません。");
const QString kSelectFirst =
    QStringLiteral("グループに所属していないプリンタを選択してからボタンを押してください。");

} // namespace

TfrmPrinterSet::TfrmPrinterSet(ConsoleSession& session, QWidget* parent)
    : QDialog(parent), Label1(named(new QLabel(QStringLiteral("プリンタグループ名")), "Label1")),
      ComboBox1(named(new QComboBox, "ComboBox1")),
      Label2(named(new QLabel(QStringLiteral("プリンタ名")), "Label2")),
      Label4(named(new QLabel, "Label4")), ListBox1(named(new QListWidget, "ListBox1")),
      Label3(named(new QLabel(QStringLiteral("グループに所属していないプリンタ名")), "Label3")),
      ListBox2(named(new QListWidget, "ListBox2")),
      Button3(named(new QPushButton(QStringLiteral("<<")), "Button3")),
      Button1(named(new QPushButton(QStringLiteral(">>")), "Button1")),
      Button4(named(new QPushButton(QStringLiteral("プリンタグループ名編集")), "Button4")),
      Button5(named(new QPushButton(QStringLiteral("登録")), "Button5")),
      Button6(named(new QPushButton(QStringLiteral("新規グループ")), "Button6")),
      Button7(named(new QPushButton(QStringLiteral("グループ削除")), "Button7")),
      Button2(named(new QPushButton(QStringLiteral("戻る")), "Button2")),
      OKBottomDlg(new TOKBottomDlg(*ComboBox1, this)), m_session(session)
{
    setObjectName(QStringLiteral("frmPrinterSet"));
    setWindowTitle(QStringLiteral("プリンタの設定"));
    // No title-bar buttons: "戻る" is the way out.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFont(dialogFont());
    ComboBox1->setEditable(false);
    ComboBox1->setMinimumWidth(240);
    Label4->setStyleSheet(QStringLiteral("color: red"));
    for (QListWidget* list : {ListBox1, ListBox2}) {
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setMinimumSize(200, 220);
    }

    auto* top = new QHBoxLayout;
    top->addWidget(Label1);
    top->addWidget(ComboBox1, 1);
    auto* arrows = new QVBoxLayout;
    arrows->addStretch();
    arrows->addWidget(Button3);
    arrows->addWidget(Button1);
    arrows->addStretch();
    auto* lists = new QGridLayout;
    auto* leftTitle = new QHBoxLayout;
    leftTitle->addWidget(Label2);
    leftTitle->addStretch();
    leftTitle->addWidget(Label4);
    lists->addLayout(leftTitle, 0, 0);
    lists->addWidget(Label3, 0, 2);
    lists->addWidget(ListBox1, 1, 0);
    lists->addLayout(arrows, 1, 1);
    lists->addWidget(ListBox2, 1, 2);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {Button4, Button5, Button6, Button7}) {
        buttons->addWidget(b);
    }
    buttons->addStretch();
    buttons->addWidget(Button2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(lists, 1);
    layout->addLayout(buttons);

    // Only the operator's choice selects a group, not the form's own changes of the list.
    connect(ComboBox1, &QComboBox::activated, this, &TfrmPrinterSet::ComboBox1Change);
    const std::pair<QPushButton*, void (TfrmPrinterSet::*)()> handlers[] = {
        {Button3, &TfrmPrinterSet::Button3Click}, {Button1, &TfrmPrinterSet::Button1Click},
        {Button5, &TfrmPrinterSet::Button5Click}, {Button4, &TfrmPrinterSet::Button4Click},
        {Button6, &TfrmPrinterSet::Button6Click}, {Button7, &TfrmPrinterSet::Button7Click},
        {Button2, &TfrmPrinterSet::Button2Click},
    };
    for (auto [button, handler] : handlers) {
        // Otherwise Enter in the dialog could press one of these buttons, deleting a group for
        // example.
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, handler);
    }
}

void TfrmPrinterSet::showEvent(QShowEvent* event)
{
    // Runs at every showing, so a reopened form starts from the stored groups and not from what
    // was left in it.
    FormShow();
    QDialog::showEvent(event);
    centreOver(this, parentWidget());
}

void TfrmPrinterSet::reject()
{
    Button2Click();
}

// The flag, the red mark and the register button change together here; setting FModified alone
// would leave the other two behind.
void TfrmPrinterSet::setModified(bool modified)
{
    FModified = modified;
    Label4->setText(modified ? kEditing : QString());
    Button5->setEnabled(modified);
}

void TfrmPrinterSet::setGroupButtons(bool enabled)
{
    // These four need a group to work on. The button for a new group is left out, since it must
    // work when there is none yet.
    for (QPushButton* b : {Button1, Button3, Button4, Button7}) {
        b->setEnabled(enabled);
    }
}

void TfrmPrinterSet::FormShow()
{
    FModified = false;
    ComboBox1->clear();
    // Lists of an earlier showing are not shown as this one's.
    ListBox1->clear();
    ListBox2->clear();
    m_listsGroup.reset();
    m_session.run(this, [&](const QSqlDatabase& db) {
        ComboBox1->addItems(printerGroupNames(db));
        // With no groups the combo box ignores index 0 and stays at -1; reloadLists then stores
        // that -1 as the shown index.
        ComboBox1->setCurrentIndex(0);
        FShownGroupIndex = 0;
    });
    reloadLists();
    setGroupButtons(ComboBox1->count() > 0);
    setModified(false);
}

bool TfrmPrinterSet::reloadLists()
{
    bool loaded = false;
    m_session.run(this, [&](const QSqlDatabase& db) {
        // Everything from here on happens only with the lock. When it is refused, the old lists
        // and m_listsGroup stay as a matching pair, and listsShow tells that they do not belong to
        // a newly chosen group.
        ListBox1->clear();
        ListBox2->clear();
        m_listsGroup.reset();
        const bool chosen = ComboBox1->currentIndex() >= 0;
        const QString group = ComboBox1->currentText();
        PrinterGroupLists lists = printerGroupLists(db, group);
        // Without a chosen group the members are dropped, but the ungrouped printers are still
        // listed, so a first group can be made from them.
        if (!chosen) {
            lists.members.clear();
        }
        ListBox1->addItems(lists.members);
        ListBox2->addItems(lists.ungrouped);
        if (chosen) {
            m_listsGroup = group;
        }
        FShownGroupIndex = ComboBox1->currentIndex();
        loaded = true;
    });
    return loaded;
}

bool TfrmPrinterSet::listsShow(int groupIndex) const
{
    // Compares by name and not by index, because removing an entry shifts the indexes after it. An
    // index of -1, as when no group is chosen, never matches.
    return m_listsGroup && groupIndex >= 0 && groupIndex < ComboBox1->count() &&
           ComboBox1->itemText(groupIndex) == *m_listsGroup;
}

bool TfrmPrinterSet::dropMoves(const QString& question)
{
    if (MessageBox::question(this, kConfirm, question) != QMessageBox::Yes) {
        // Setting the index from code does not emit activated, so going back does not run
        // ComboBox1Change again.
        ComboBox1->setCurrentIndex(FShownGroupIndex);
        return false;
    }
    // The reload below reads the group now chosen in the combo box: the new one after a selection,
    // the same one before making or deleting a group.
    setModified(false);
    if (!reloadLists()) {
        // The dropped moves must not stay in the lists, where a later registering would write
        // them.
        ListBox1->clear();
        ListBox2->clear();
        m_listsGroup.reset();
    }
    return true;
}

void TfrmPrinterSet::ComboBox1Change()
{
    // With unsaved moves dropMoves does all that is needed: Yes reloads the lists for the new
    // choice, No puts the old one back.
    if (FModified) {
        dropMoves(kDropToSelect);
        return;
    }
    reloadLists();
}

void TfrmPrinterSet::moveSelected(QListWidget* from, QListWidget* to)
{
    if (moveSelectedItems(from, to)) {
        setModified(true);
    }
}

void TfrmPrinterSet::Button3Click()
{
    moveSelected(ListBox2, ListBox1);
}

void TfrmPrinterSet::Button1Click()
{
    // The head, listed first, never leaves its group.
    const auto selected = ListBox1->selectedItems();
    // Row 0 is the head, so with three members only rows 1 and 2 can be moved out. The list allows
    // a single selection, so the first item is the whole selection.
    if (!selected.isEmpty() && ListBox1->row(selected.first()) == 0) {
        return;
    }
    moveSelected(ListBox1, ListBox2);
}

void TfrmPrinterSet::Button5Click()
{
    m_session.run(this, [&](const QSqlDatabase& db) {
        // Lists left from another group (their reload was refused) are never written under the
        // group chosen now: the moves stay unsaved, as when the lock is refused.
        if (!listsShow(ComboBox1->currentIndex())) {
            return;
        }
        registerPrinterGroup(db, ComboBox1->currentText(), listTexts(ListBox1),
                             listTexts(ListBox2));
        // Cleared only after the write, inside the lock; a refused lock or a mismatch keeps the
        // editing mark and the button enabled.
        setModified(false);
    });
}

void TfrmPrinterSet::Button4Click()
{
    const QString oldName = ComboBox1->currentText();
    const int index = ComboBox1->currentIndex();
    // The dialog was given this combo box, and its result is read from there: a changed current
    // text is the new name, an equal one means there is nothing to store.
    OKBottomDlg->exec();
    if (ComboBox1->currentText() == oldName) {
        return;
    }
    const QString newName = ComboBox1->currentText();
    bool taken = false;
    const bool ok = ended(m_session.run(this, [&](const QSqlDatabase& db) {
        if (renamePrinterGroup(db, oldName, newName)) {
            // The lists still hold the same printers, so their group follows the rename; otherwise
            // listsShow would no longer match them to this entry.
            if (m_listsGroup == oldName) {
                m_listsGroup = newName;
            }
        } else {
            taken = true;
            // The combo box already shows the new name, so a refused rename has to put the old
            // text back.
            ComboBox1->setItemText(index, oldName);
            ComboBox1->setCurrentIndex(index);
        }
        FShownGroupIndex = ComboBox1->currentIndex();
    }));
    if (!ok) {
        return;
    }
    // Shown after the lock is released, so that an open message box does not hold it.
    if (taken) {
        MessageBox::show(this, QMessageBox::Critical, QStringLiteral("エラー"), kNameTaken);
    }
    ComboBox1Change();
}

void TfrmPrinterSet::Button6Click()
{
    if (FModified && !dropMoves(kDropToCreate)) {
        return;
    }
    // Read after a possible drop, because the reload there clears the lists and deletes the items
    // selected before.
    const auto selected = ListBox2->selectedItems();
    if (selected.isEmpty()) {
        MessageBox::show(this, QMessageBox::Warning, QStringLiteral("注意"), kSelectFirst);
        return;
    }
    // The selected printer gives the group its name and becomes its first member. With three
    // groups present, the new entry gets index 3.
    const QString name = selected.first()->text();
    ComboBox1->addItem(name);
    ComboBox1->setCurrentIndex(ComboBox1->count() - 1);
    FShownGroupIndex = ComboBox1->currentIndex();
    ListBox1->clear();
    moveSelected(ListBox2, ListBox1);
    // Set before Button5Click, which writes only when the lists belong to the current entry.
    m_listsGroup = name;
    const bool ok = ended(
        m_session.run(this, [&](const QSqlDatabase& db) { makePrinterGroupHeads(db, name); }));
    if (!ok) {
        return;
    }
    Button5Click();
    setGroupButtons(true);
}

void TfrmPrinterSet::Button7Click()
{
    if (FModified && !dropMoves(kDropToDelete)) {
        return;
    }
    const bool ok = ended(m_session.run(this, [&](const QSqlDatabase& db) {
        // Only the group whose printers the left list holds is deleted.
        if (!listsShow(FShownGroupIndex)) {
            return;
        }
        // Unsaved moves were dropped above, so the left list holds the group's members as they
        // were loaded.
        ungroupPrinters(db, listTexts(ListBox1));
        // The group is gone: should the reload that follows be refused, nothing can be written
        // under its name.
        m_listsGroup.reset();
        ComboBox1->removeItem(FShownGroupIndex);
        if (ComboBox1->count() > 0) {
            // The next group moves up into the freed index; after the last one is deleted the one
            // before it is taken. Deleting index 2 of three leaves two, and min(2, 1) gives 1.
            ComboBox1->setCurrentIndex(std::min(FShownGroupIndex, ComboBox1->count() - 1));
        } else {
            ComboBox1->setCurrentIndex(-1);
            setGroupButtons(false);
        }
        FShownGroupIndex = ComboBox1->currentIndex();
    }));
    if (ok) {
        // Also runs when the lists did not match and nothing was deleted, which loads them for the
        // chosen group.
        ComboBox1Change();
    }
}

void TfrmPrinterSet::Button2Click()
{
    if (FModified && MessageBox::question(this, kConfirm, kDropToClose) != QMessageBox::Yes) {
        return;
    }
    setModified(false);
    // Calling reject() here would come straight back to this method, as the override leads to it;
    // every way out therefore ends in accept().
    accept();
}

} // namespace qmk::console
