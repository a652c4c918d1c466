#pragma once
// The web view's section heads dialog: beside the section tree (read only), the users heading the
// section chosen, and the users that may be added (its members, or every user). "登録" writes the
// whole setting WebSectionHeads to the machine store; qmkWeb reads it when it starts. The logic
// is in console/core/WebSectionHeads.

#include "console/core/ConsoleSession.h"
#include "console/core/SectionTreeModel.h"
#include "console/core/WebSectionHeads.h"
#include "console/gui/SectionTreeView.h"
#include "shared/gui/RefreshDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

namespace qmk::console {

class TdlgWebSectionHeads : public RefreshDialog {
    Q_OBJECT
public:
    explicit TdlgWebSectionHeads(ConsoleSession& session, QWidget* parent = nullptr);

    // Reads the setting, and the tree and the users under the console lock; shows the first
    // section.
    void FormShow() override;
    // Shows the heads of the section selected and the users that may be added to it.
    void tvwSectionChange();
    void chkAllUsersClick();
    void btnAddClick();
    void btnRemoveClick();
    // Writes the setting, asking first about unreadable parts and a value changed meanwhile.
    void btnSaveClick();
    void btnCloseClick();

    // The section tree shown.
    const SectionTreeModel& sections() const { return *model; }

private:
    QLabel* Label1;
    SectionTreeView* tvwSection;
    QGroupBox* gpbHeads;
    QLabel* Label2;
    QListWidget* lbHeads;
    QPushButton* btnRemove;
    QLabel* Label3;
    QComboBox* cmbUser;
    QPushButton* btnAdd;
    QCheckBox* chkAllUsers;
    QLabel* lblWarning;
    QLabel* lblNote;
    QLabel* Label4;
    QPushButton* btnSave;
    QPushButton* btnClose;
    SectionTreeModel* model;
    WebSectionHeads heads;

    int shownSection() const;
    void showSection();
    void showWarnings(const QList<int>& missing);
    void setModified(bool modified, const QString& status = {});

    ConsoleSession& m_session;
    TdmRegistryCtl m_registry;
    QList<SectionRow> m_rows;
    QList<UserSection> m_users;
    // The group box's caption of each section in the tree.
    QHash<int, QString> m_titles;
    // The tree, the users and the setting were all read: the heads can be edited.
    bool m_editable = false;
};

} // namespace qmk::console
