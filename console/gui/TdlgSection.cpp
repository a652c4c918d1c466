/*
 * Edits the section tree in memory and writes it as a whole on OK. FormShow fills the model from
 * the table and decides whether it may be edited; the add, delete and rename handlers then change
 * just the model and set FModified. OKBtnClick writes the model's rows if that flag is set. The
 * buttons and the context menu share the same helpers and differ in where a new section's name
 * comes from.
 */
#include "console/gui/TdlgSection.h"

#include "shared/db/DatabaseError.h"
#include "shared/gui/MessageBox.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QVBoxLayout>

namespace qmk::console {

namespace {

// Given to sections added from the context menu, and to those added by button while the name field
// is empty.
const QString kDefaultName = QStringLiteral("SectionName");

void showMessage(QWidget* parent, const QString& text)
{
    MessageBox::show(parent, QMessageBox::NoIcon, QCoreApplication::applicationName(), text);
}

} // namespace

// Builds the widgets and their connections but reads nothing; the sections come with FormShow.
TdlgSection::TdlgSection(ConsoleSession& session, QWidget* parent)
    : RefreshDialog(QStringLiteral("部署設定"), parent),
      Label1(named(new QLabel(QStringLiteral("選択されている部署")), "Label1")),
      edtSelectSection(named(new QLineEdit, "edtSelectSection")),
      tvwSection(named(new SectionTreeView, "tvwSection")),
      edtSectionName(named(new QLineEdit, "edtSectionName")),
      btnAddSection1(named(new QPushButton(QStringLiteral("最上位部署追加")), "btnAddSection1")),
      btnAddSection2(named(new QPushButton(QStringLiteral("追加")), "btnAddSection2")),
      btnDeleteSection(named(new QPushButton(QStringLiteral("削除")), "btnDeleteSection")),
      OKBtn(named(new QPushButton(QStringLiteral("OK")), "OKBtn")),
      CancelBtn(named(new QPushButton(QStringLiteral("キャンセル")), "CancelBtn")),
      PopupMenu1(named(new QMenu(this), "PopupMenu1")),
      AddSection1(named(PopupMenu1->addAction(QStringLiteral("最上位部署追加")), "AddSection1")),
      AddSection2(named(PopupMenu1->addAction(QStringLiteral("部署追加")), "AddSection2")),
      DeleteSection(named(PopupMenu1->addAction(QStringLiteral("部署削除")), "DeleteSection")),
      model(new SectionTreeModel(this)), m_session(session)
{
    edtSelectSection->setReadOnly(true);
    // Must come before the connection to selectionModel below: setModel gives the view a new
    // selection model, and a connection made earlier would stay on the old one.
    tvwSection->setModel(model);
    tvwSection->setContextMenuPolicy(Qt::CustomContextMenu);
    tvwSection->setMinimumSize(260, 300);

    auto* side = new QVBoxLayout;
    side->addWidget(edtSectionName);
    side->addWidget(btnAddSection1);
    side->addWidget(btnAddSection2);
    side->addSpacing(12);
    side->addWidget(btnDeleteSection);
    side->addStretch();
    auto* grid = new QGridLayout;
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(edtSelectSection, 1, 0, 1, 2);
    grid->addWidget(tvwSection, 2, 0);
    grid->addLayout(side, 2, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttonRow({OKBtn, CancelBtn}, false));
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Locked until FormShow has read the whole tree.
    setEditable(false);

    connect(btnAddSection1, &QPushButton::clicked, this, &TdlgSection::btnAddSection1Click);
    connect(btnAddSection2, &QPushButton::clicked, this, &TdlgSection::btnAddSection2Click);
    connect(btnDeleteSection, &QPushButton::clicked, this, &TdlgSection::btnDeleteSectionClick);
    connect(AddSection1, &QAction::triggered, this, &TdlgSection::AddSection1Click);
    connect(AddSection2, &QAction::triggered, this, &TdlgSection::AddSection2Click);
    connect(DeleteSection, &QAction::triggered, this, &TdlgSection::DeleteSectionClick);
    connect(OKBtn, &QPushButton::clicked, this, &TdlgSection::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(tvwSection->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TdlgSection::tvwSectionChange);
    // This signal reports changed items and not added or removed rows, so the add and delete
    // handlers set FModified themselves.
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& index) { tvwSectionEdited(index); });
    connect(tvwSection, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The requested point is in viewport coordinates, hence the mapping through the viewport
        // and not through the view.
        PopupMenu1->popup(tvwSection->viewport()->mapToGlobal(at));
    });
}

// Starts over on each showing, so edits left by a cancelled opening are dropped.
void TdlgSection::FormShow()
{
    FModified = false;
    QList<SectionRow> rows;
    // Turns true only after readSections has returned. It stays false on a database error and also
    // when the session does not run the function, and the tree is then locked: writing a partly
    // read tree back would lose the sections that were not read.
    bool whole = false;
    m_session.run(this, [&](const QSqlDatabase& db) {
        try {
            readSections(db, rows);
            whole = true;
        } catch (const DatabaseError&) {
            // shown as far as it was read, but not editable
        }
    });
    // A tree that could not be read leaves nothing of an earlier opening to be written.
    FMaxSectionID = model->load(rows);
    setEditable(whole);
    if (model->rowCount() > 0) {
        tvwSection->select(model->index(0, 0));
    }
    // Called directly because an empty tree brings no new selection, and the path box would keep
    // the text of an earlier opening.
    tvwSectionChange();
}

// Closes every way to edit at once: in-place renaming, the three buttons and the three menu
// actions. OK stays enabled, since without edits it just closes the dialog.
void TdlgSection::setEditable(bool editable)
{
    model->setEditable(editable);
    tvwSection->setEditTriggers(editable ? QAbstractItemView::DoubleClicked |
                                               QAbstractItemView::SelectedClicked |
                                               QAbstractItemView::EditKeyPressed
                                         : QAbstractItemView::NoEditTriggers);
    for (QPushButton* b : {btnAddSection1, btnAddSection2, btnDeleteSection}) {
        b->setEnabled(editable);
    }
    for (QAction* a : {AddSection1, AddSection2, DeleteSection}) {
        a->setEnabled(editable);
    }
}

void TdlgSection::tvwSectionChange()
{
    edtSelectSection->setText(model->path(tvwSection->selected(), QStringLiteral("->")));
}

void TdlgSection::tvwSectionEdited(const QModelIndex& index)
{
    // Uses the edited item's index, not the selection. A section "B" below "A", renamed to "C",
    // shows as "A->C".
    edtSelectSection->setText(model->path(index, QStringLiteral("->")));
    FModified = true;
}

QString TdlgSection::typedName() const
{
    const QString name = edtSectionName->text();
    return name.isEmpty() ? kDefaultName : name;
}

void TdlgSection::addTopLevel(const QString& name)
{
    // A top-level section has no parent, which the empty index given to append stands for.
    tvwSection->select({});
    // Raised before use: with 12 as the largest number loaded, the next sections get 13 and 14.
    // Deleting one does not lower the counter, so its number is not given out again while the
    // dialog stays open.
    model->append({}, name, ++FMaxSectionID);
    tvwSection->setFocus();
    FModified = true;
}

void TdlgSection::addSubSection(const QString& name)
{
    // The selected section becomes the parent. Without one the operator is told so, and neither
    // the model nor the counter changes.
    const QModelIndex parent = tvwSection->selected();
    if (!parent.isValid()) {
        showMessage(this, QStringLiteral("上位部署が選択されていません。"));
        tvwSection->setFocus();
        return;
    }
    model->append(parent, name, ++FMaxSectionID);
    // Opens the parent so that the new section can be seen.
    tvwSection->expand(parent);
    FModified = true;
    tvwSection->setFocus();
}

void TdlgSection::btnAddSection1Click()
{
    addTopLevel(typedName());
}

void TdlgSection::AddSection1Click()
{
    addTopLevel(kDefaultName);
}

void TdlgSection::btnAddSection2Click()
{
    addSubSection(typedName());
}

void TdlgSection::AddSection2Click()
{
    addSubSection(kDefaultName);
}

void TdlgSection::btnDeleteSectionClick()
{
    const QModelIndex section = tvwSection->selected();
    if (!section.isValid()) {
        showMessage(this, QStringLiteral("部署が選択されていません。"));
        return;
    }
    model->remove(section);
    FModified = true;
    // Brings the path box in line with whatever is selected after the removal.
    tvwSectionChange();
}

void TdlgSection::DeleteSectionClick()
{
    btnDeleteSectionClick();
}

void TdlgSection::OKBtnClick()
{
    // Without edits no session is run, so closing with OK touches neither the lock nor the table.
    if (!FModified) {
        accept();
        return;
    }
    // A refused lock writes nothing and drops the edits; a failed write is shown, leaves the
    // table as it was and keeps the dialog open with the edits.
    const bool done = ended(
        m_session.run(this, [&](const QSqlDatabase& db) { writeSectionTree(db, model->rows()); }));
    if (done) {
        FModified = false;
        accept();
    }
}

} // namespace qmk::console
