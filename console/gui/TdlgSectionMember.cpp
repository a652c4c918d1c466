/*
 * Moves users between the list of those without a section and the member list of the section
 * selected in the tree. Selecting a section loads both lists; the arrow buttons move entries on
 * screen and mark the lists as modified, and Button3Click registers them. FShownNode remembers the
 * section on display, so a refused change of section can be undone, and m_listsSection tells which
 * section the lists were read for. Unregistered moves are dropped only after a question, or when
 * the dialog is shown anew.
 */
#include "console/gui/TdlgSectionMember.h"

#include "console/core/SectionMembers.h"
#include "shared/db/DatabaseError.h"
#include "shared/gui/MessageBox.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace qmk::console {

namespace {

// True for OK alone; Cancel or closing the box counts as a refusal.
bool confirmed(QWidget* parent, const QString& question)
{
    return MessageBox::show(parent, QMessageBox::NoIcon, QString(), question,
                            QMessageBox::Ok | QMessageBox::Cancel,
                            QMessageBox::Ok) == QMessageBox::Ok;
}

} // namespace

TdlgSectionMember::TdlgSectionMember(ConsoleSession& session, QWidget* parent)
    : RefreshDialog(QStringLiteral("部員登録"), parent),
      Label1(named(new QLabel(QStringLiteral("部署一覧")), "Label1")),
      tvwSection(named(new SectionTreeView, "tvwSection")),
      gpbMember(named(new QGroupBox, "gpbMember")),
      Label2(named(new QLabel(QStringLiteral("無所属")), "Label2")),
      Label3(named(new QLabel(QStringLiteral("所属メンバー")), "Label3")),
      lbMemberFrom(named(new QListWidget, "lbMemberFrom")),
      lbMemberTo(named(new QListWidget, "lbMemberTo")),
      Button1(named(new QPushButton(QStringLiteral("≫")), "Button1")),
      Button2(named(new QPushButton(QStringLiteral("≪")), "Button2")),
      Button3(named(new QPushButton(QStringLiteral("登録")), "Button3")),
      Label4(named(new QLabel, "Label4")),
      Button4(named(new QPushButton(QStringLiteral("閉じる")), "Button4")),
      model(new SectionTreeModel(this)), m_session(session)
{
    tvwSection->setModel(model);
    tvwSection->setMinimumSize(220, 320);
    for (QListWidget* list : {lbMemberFrom, lbMemberTo}) {
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setMinimumSize(160, 260);
    }
    // Nothing can be registered before a move; setModified switches the button from here on.
    Button3->setEnabled(false);

    auto* arrows = new QVBoxLayout;
    arrows->addStretch();
    arrows->addWidget(Button1);
    arrows->addWidget(Button2);
    arrows->addStretch();
    auto* lists = new QGridLayout(gpbMember);
    lists->addWidget(Label2, 0, 0);
    lists->addWidget(Label3, 0, 2);
    lists->addWidget(lbMemberFrom, 1, 0);
    lists->addLayout(arrows, 1, 1);
    lists->addWidget(lbMemberTo, 1, 2);
    auto* status = new QHBoxLayout;
    status->addWidget(Label4);
    status->addStretch();
    status->addWidget(Button3);
    lists->addLayout(status, 2, 0, 1, 3);

    auto* tree = new QVBoxLayout;
    tree->addWidget(Label1);
    tree->addWidget(tvwSection);
    auto* body = new QHBoxLayout;
    body->addLayout(tree);
    body->addWidget(gpbMember);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(Button4);
    layout->addLayout(bottom);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(Button1, &QPushButton::clicked, this, &TdlgSectionMember::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TdlgSectionMember::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TdlgSectionMember::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TdlgSectionMember::Button4Click);
    // Connected after setModel, which gives the view the selection model used here.
    connect(tvwSection->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TdlgSectionMember::tvwSectionChange);
}

void TdlgSectionMember::FormShow()
{
    // Nothing of an earlier opening stays: neither another section's lists nor discarded moves.
    FShownNode = QPersistentModelIndex();
    // Must come before the first section is selected below, or that selection would ask about
    // moves of an earlier opening.
    setModified(false);
    clearLists();
    gpbMember->setTitle(QString());
    QList<SectionRow> rows;
    m_session.run(this, [&](const QSqlDatabase& db) {
        try {
            readSections(db, rows);
        } catch (const DatabaseError&) {
            // the tree shows what was read
        }
    });
    // Selection changes while the model is being refilled are ignored, as they would load lists
    // for sections that are on their way out.
    FLoading = true;
    model->load(rows);
    FLoading = false;
    if (model->rowCount() > 0) {
        // Selecting the first section sets off tvwSectionChange, which loads its lists. With an
        // empty tree the lists stay empty.
        tvwSection->select(model->index(0, 0));
    }
}

// Runs on each change of selection and settles unregistered moves before other lists are loaded.
// With section A shown and modified, a click on B asks first: OK loads B, while Cancel selects A
// again and keeps the moves.
void TdlgSectionMember::tvwSectionChange()
{
    if (FLoading || m_goingBack) {
        return;
    }
    const QModelIndex node = tvwSection->selected();
    if (FModified && node != QModelIndex(FShownNode)) {
        if (!confirmed(this, QStringLiteral("変更を破棄しますか？"))) {
            // Selecting the old section fires this handler again; the flag makes that inner call
            // return at once, so the lists are not reloaded over the moves.
            m_goingBack = true;
            tvwSection->select(FShownNode);
            m_goingBack = false;
            return;
        }
    }
    if (node.isValid()) {
        gpbMember->setTitle(model->path(node, QStringLiteral("-")));
        LoadMemberLists(model->sectionId(node));
    } else {
        gpbMember->setTitle(QString());
    }
    // Kept as a persistent index, which follows its row if the model changes.
    FShownNode = node;
    setModified(false);
}

void TdlgSectionMember::LoadMemberLists(int sectionId)
{
    // Lists that cannot be read stay empty, so that nothing is registered under this section
    // that was read for another one.
    clearLists();
    m_session.run(this, [&](const QSqlDatabase& db) {
        // Both queries run before either list is filled, so a failure in the second one does not
        // leave half of the picture on screen.
        const QStringList from = usersWithoutSection(db);
        const QStringList to = sectionMembers(db, sectionId);
        lbMemberFrom->addItems(from);
        lbMemberTo->addItems(to);
        // Set last, once both lists are complete; Button3Click relies on it.
        m_listsSection = sectionId;
    });
}

void TdlgSectionMember::clearLists()
{
    lbMemberFrom->clear();
    lbMemberTo->clear();
    // An empty value is unequal to every section number, so cleared lists cannot be registered.
    m_listsSection.reset();
}

// The one place that changes FModified, so the flag, the register button and the status text
// agree.
void TdlgSectionMember::setModified(bool modified)
{
    FModified = modified;
    Button3->setEnabled(modified);
    Label4->setText(modified ? QStringLiteral("編集中") : QString());
}

void TdlgSectionMember::moveSelected(QListWidget* from, QListWidget* to)
{
    // Without a move, for example with nothing selected, the lists do not count as modified.
    if (moveSelectedItems(from, to)) {
        setModified(true);
    }
}

void TdlgSectionMember::Button1Click()
{
    moveSelected(lbMemberFrom, lbMemberTo);
}

void TdlgSectionMember::Button2Click()
{
    moveSelected(lbMemberTo, lbMemberFrom);
}

void TdlgSectionMember::Button3Click()
{
    const QModelIndex node = tvwSection->selected();
    if (!node.isValid() || !FModified) {
        return;
    }
    const int sectionId = model->sectionId(node);
    // If the lists were read for section 3 and section 5 is selected, or if reading failed,
    // registering would put the wrong users into the section.
    if (m_listsSection != sectionId) {
        return; // the lists are not this section's
    }
    m_session.run(this, [&](const QSqlDatabase& db) {
        // Both lists are handed over, so users moved out of the section are covered as well as
        // those moved in.
        registerMembers(db, sectionId, listTexts(lbMemberFrom), listTexts(lbMemberTo));
        // Reached only when registerMembers has returned. If it throws or the session does not
        // run, the moves stay marked and can be registered again.
        setModified(false);
    });
}

// Closes without registering. Moves not yet registered need an OK first; on Cancel the dialog
// stays open with them.
void TdlgSectionMember::Button4Click()
{
    if (FModified &&
        !confirmed(this,
                   QStringLiteral("登録していませんが変更を無視してウィンドウを閉じますか。"))) {
        return;
    }
    close();
}

} // namespace qmk::console
