#pragma once
// The section members dialog: beside the section tree (read only), the users in no section and
// the members of the section shown. The operator moves names between the two lists and registers
// them, which rewrites the section of every listed user.

#include "console/core/ConsoleSession.h"
#include "console/core/SectionTreeModel.h"
#include "console/gui/SectionTreeView.h"
#include "shared/gui/RefreshDialog.h"

#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPersistentModelIndex>
#include <QPushButton>
#include <optional>

namespace qmk::console {

class TdlgSectionMember : public RefreshDialog {
    Q_OBJECT
public:
    explicit TdlgSectionMember(ConsoleSession& session, QWidget* parent = nullptr);

    // Loads the tree and shows its first section when the dialog is shown.
    void FormShow() override;
    // Shows the section selected, asking first when moves are unsaved.
    void tvwSectionChange();
    // Fills the two lists for a section under the console lock.
    void LoadMemberLists(int sectionId);
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();

    // The section tree shown.
    const SectionTreeModel& sections() const { return *model; }
    // The lists hold moves that are not registered.
    bool modified() const { return FModified; }

private:
    QLabel* Label1;
    SectionTreeView* tvwSection;
    QGroupBox* gpbMember;
    QLabel* Label2;
    QLabel* Label3;
    QListWidget* lbMemberFrom;
    QListWidget* lbMemberTo;
    QPushButton* Button1;
    QPushButton* Button2;
    QPushButton* Button3;
    QLabel* Label4;
    QPushButton* Button4;
    SectionTreeModel* model;

    // The tree is being filled.
    bool FLoading = false;
    // The section whose members the lists show.
    QPersistentModelIndex FShownNode;
    // The lists hold moves that are not registered.
    bool FModified = false;

    void setModified(bool modified);
    void moveSelected(QListWidget* from, QListWidget* to);
    void clearLists();

    ConsoleSession& m_session;
    // The section the lists were read for; none when they could not be read.
    std::optional<int> m_listsSection;
    // The selection goes back to the section shown: nothing to show.
    bool m_goingBack = false;
};

} // namespace qmk::console
