#pragma once
// The section tree dialog: the operator adds top-level sections and sub-sections, deletes a
// section with everything below it and renames sections in place. The tree is read when the
// dialog opens and written back on OK, each under the console lock.

#include "console/core/ConsoleSession.h"
#include "console/core/SectionTreeModel.h"
#include "console/gui/SectionTreeView.h"
#include "shared/gui/RefreshDialog.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

namespace qmk::console {

class TdlgSection : public RefreshDialog {
    Q_OBJECT
public:
    explicit TdlgSection(ConsoleSession& session, QWidget* parent = nullptr);

    // Loads the tree when the dialog is shown.
    void FormShow() override;
    void btnAddSection1Click();
    void btnAddSection2Click();
    void btnDeleteSectionClick();
    void AddSection1Click();
    void AddSection2Click();
    void DeleteSectionClick();
    void OKBtnClick();
    // The path box follows the selection.
    void tvwSectionChange();
    // A name edited in place.
    void tvwSectionEdited(const QModelIndex& index);

    // The section tree shown, with its edits.
    const SectionTreeModel& sections() const { return *model; }
    // Unsaved edits exist.
    bool modified() const { return FModified; }
    // The largest SectionID loaded; new sections are numbered on from it.
    int maxSectionId() const { return FMaxSectionID; }

private:
    QLabel* Label1;
    QLineEdit* edtSelectSection;
    SectionTreeView* tvwSection;
    QLineEdit* edtSectionName;
    QPushButton* btnAddSection1;
    QPushButton* btnAddSection2;
    QPushButton* btnDeleteSection;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    QMenu* PopupMenu1;
    QAction* AddSection1;
    QAction* AddSection2;
    QAction* DeleteSection;
    SectionTreeModel* model;

    // Unsaved edits exist.
    bool FModified = false;
    // The largest SectionID loaded; new sections are numbered on from it.
    int FMaxSectionID = 0;

    QString typedName() const;
    void addTopLevel(const QString& name);
    void addSubSection(const QString& name);
    // Edits are allowed only on a tree read whole from the table.
    void setEditable(bool editable);

    ConsoleSession& m_session;
};

} // namespace qmk::console
