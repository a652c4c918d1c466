#include "console/gui/TdlgWebSectionHeads.h"

#include "platform/SettingsStore.h"
#include "shared/gui/MessageBox.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace qmk::console {

namespace {

const QString kCaption = QStringLiteral("Web閲覧の部署責任者");
// The unreadable parts shown in the dialog at most, so that it keeps its width.
constexpr qsizetype kShownPartsLength = 40;

QString missingTitle(int id)
{
    return QStringLiteral("（存在しない部署 ID %1）").arg(id);
}

QString idList(const QList<int>& ids)
{
    QStringList out;
    for (int id : ids) {
        out << QString::number(id);
    }
    return out.join(QStringLiteral(", "));
}

} // namespace

TdlgWebSectionHeads::TdlgWebSectionHeads(ConsoleSession& session, QWidget* parent)
    : RefreshDialog(kCaption, parent), Label1(label("Label1", QStringLiteral("部署一覧"))),
      tvwSection(named(new SectionTreeView, "tvwSection")),
      gpbHeads(named(new QGroupBox, "gpbHeads")),
      Label2(label("Label2", QStringLiteral("部署責任者"))),
      lbHeads(named(new QListWidget, "lbHeads")),
      btnRemove(named(new QPushButton(QStringLiteral("削除")), "btnRemove")),
      Label3(label("Label3", QStringLiteral("追加するユーザー"))),
      cmbUser(named(new QComboBox, "cmbUser")),
      btnAdd(named(new QPushButton(QStringLiteral("追加")), "btnAdd")),
      chkAllUsers(named(new QCheckBox(QStringLiteral("所属メンバー以外のユーザーからも選ぶ")),
                        "chkAllUsers")),
      lblWarning(label("lblWarning")),
      lblNote(label("lblNote", QStringLiteral("登録した内容は、数秒のうちに qmkWeb の"
                                              "表示に反映されます。"))),
      Label4(label("Label4")), btnSave(named(new QPushButton(QStringLiteral("登録")), "btnSave")),
      btnClose(named(new QPushButton(QStringLiteral("閉じる")), "btnClose")),
      model(new SectionTreeModel(this)), m_session(session)
{
    tvwSection->setModel(model);
    tvwSection->setMinimumSize(220, 320);
    lbHeads->setSelectionMode(QAbstractItemView::SingleSelection);
    lbHeads->setMinimumSize(200, 180);
    cmbUser->setMinimumWidth(200);
    lblWarning->setStyleSheet(QStringLiteral("color: #b00000;"));
    lblWarning->hide();
    btnSave->setEnabled(false);

    auto* lists = new QGridLayout(gpbHeads);
    lists->addWidget(Label2, 0, 0);
    lists->addWidget(lbHeads, 1, 0);
    auto* removeColumn = new QVBoxLayout;
    removeColumn->addWidget(btnRemove);
    removeColumn->addStretch();
    lists->addLayout(removeColumn, 1, 1);
    lists->addWidget(Label3, 2, 0);
    lists->addWidget(cmbUser, 3, 0);
    lists->addWidget(btnAdd, 3, 1);
    lists->addWidget(chkAllUsers, 4, 0, 1, 2);
    lists->setRowStretch(1, 1);

    auto* tree = new QVBoxLayout;
    tree->addWidget(Label1);
    tree->addWidget(tvwSection);
    auto* body = new QHBoxLayout;
    body->addLayout(tree);
    body->addWidget(gpbHeads);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body);
    layout->addWidget(lblWarning);
    layout->addWidget(lblNote);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(Label4);
    bottom->addStretch();
    bottom->addWidget(btnSave);
    bottom->addWidget(btnClose);
    layout->addLayout(bottom);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(btnAdd, &QPushButton::clicked, this, &TdlgWebSectionHeads::btnAddClick);
    connect(btnRemove, &QPushButton::clicked, this, &TdlgWebSectionHeads::btnRemoveClick);
    connect(btnSave, &QPushButton::clicked, this, &TdlgWebSectionHeads::btnSaveClick);
    connect(btnClose, &QPushButton::clicked, this, &TdlgWebSectionHeads::btnCloseClick);
    connect(chkAllUsers, &QCheckBox::toggled, this, &TdlgWebSectionHeads::chkAllUsersClick);
    connect(tvwSection->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TdlgWebSectionHeads::tvwSectionChange);
}

void TdlgWebSectionHeads::FormShow()
{
    m_editable = false;
    m_users.clear();
    m_rows.clear();
    m_titles.clear();
    model->load({});
    setModified(false);
    if (!heads.load(m_registry)) {
        lblWarning->setText(
            QStringLiteral("設定ストア %1 を読めません（%2）。\n"
                           "この画面では編集できません。")
                .arg(SettingsStore::forRoot(HKEY_LOCAL_MACHINE).file(), heads.readError()));
        lblWarning->show();
        showSection();
        return;
    }
    // The tree and the users are read together, so that nothing can be edited on half of them.
    QList<SectionRow> rows;
    QList<UserSection> users;
    bool read = false;
    m_session.run(this, [&](const QSqlDatabase& db) {
        readSections(db, rows);
        users = allUsers(db);
        read = true;
    });
    if (read) {
        m_editable = true;
        m_users = users;
        m_rows = rows;
        model->load(rows);
        for (const SectionRow& r : rows) {
            m_titles.insert(r.id, r.fullName);
        }
        // Heads of sections that are gone stay visible, and removable, at the tree's end.
        const QList<int> missing = heads.missingSections(rows);
        for (int id : missing) {
            model->append({}, missingTitle(id), id);
            m_titles.insert(id, missingTitle(id));
        }
        showWarnings(missing);
    } else {
        lblWarning->hide();
    }
    if (model->rowCount() > 0) {
        tvwSection->select(model->index(0, 0));
    } else {
        showSection();
    }
}

void TdlgWebSectionHeads::showWarnings(const QList<int>& missing)
{
    QStringList lines;
    if (!heads.unreadable().isEmpty()) {
        // Cut short here; the question on registering lists them all.
        QString parts = heads.unreadable().join(QStringLiteral("; "));
        if (parts.size() > kShownPartsLength) {
            parts = parts.left(kShownPartsLength) + u'…';
        }
        lines
            << QStringLiteral("設定に「ユーザー名=部署ID」と読めない部分があります: %1").arg(parts)
            << QStringLiteral("（登録の時に、残すかどうかを尋ねます）");
    }
    if (!missing.isEmpty()) {
        lines << QStringLiteral("存在しない部署の責任者があります（部署ID %1、部署一覧の最後）。")
                     .arg(idList(missing))
              << QStringLiteral("削除するまで設定に残ります。");
    }
    lblWarning->setText(lines.join(u'\n'));
    lblWarning->setVisible(!lines.isEmpty());
}

int TdlgWebSectionHeads::shownSection() const
{
    const QModelIndex node = tvwSection->selected();
    return node.isValid() ? model->sectionId(node) : 0;
}

void TdlgWebSectionHeads::tvwSectionChange()
{
    showSection();
}

void TdlgWebSectionHeads::chkAllUsersClick()
{
    showSection();
}

void TdlgWebSectionHeads::showSection()
{
    const int id = shownSection();
    gpbHeads->setTitle(m_titles.value(id));
    lbHeads->clear();
    cmbUser->clear();
    if (id > 0) {
        lbHeads->addItems(heads.heads(id));
        cmbUser->addItems(heads.candidates(id, m_users, chkAllUsers->isChecked()));
    }
    const bool editable = m_editable && id > 0;
    btnAdd->setEnabled(editable && cmbUser->count() > 0);
    btnRemove->setEnabled(editable && lbHeads->count() > 0);
    cmbUser->setEnabled(editable);
    chkAllUsers->setEnabled(editable);
}

void TdlgWebSectionHeads::setModified(bool modified, const QString& status)
{
    btnSave->setEnabled(modified);
    Label4->setText(modified ? QStringLiteral("編集中") : status);
}

void TdlgWebSectionHeads::btnAddClick()
{
    const int id = shownSection();
    const QString user = cmbUser->currentText();
    if (!m_editable || id <= 0 || user.isEmpty()) {
        return;
    }
    if (heads.add(id, user) == WebSectionHeads::Added::BadName) {
        MessageBox::warning(this, kCaption,
                            QStringLiteral("ユーザー名「%1」は設定に書けません"
                                           "（; , = や前後の空白を含む名前）。")
                                .arg(user));
        return;
    }
    showSection();
    lbHeads->setCurrentRow(lbHeads->count() - 1);
    setModified(heads.modified());
}

void TdlgWebSectionHeads::btnRemoveClick()
{
    const QListWidgetItem* item = lbHeads->currentItem();
    if (!m_editable || !item) {
        return;
    }
    const int row = lbHeads->currentRow();
    heads.remove(shownSection(), item->text());
    showSection();
    lbHeads->setCurrentRow(std::min(row, lbHeads->count() - 1));
    setModified(heads.modified());
}

void TdlgWebSectionHeads::btnSaveClick()
{
    if (!m_editable || !heads.modified()) {
        return;
    }
    bool keep = true;
    if (!heads.unreadable().isEmpty()) {
        const auto answer = MessageBox::show(
            this, QMessageBox::Question, kCaption,
            QStringLiteral("設定に読めない部分があります:\n%1\n\nこの部分を残して登録しますか？"
                           "「いいえ」で削除して登録します。")
                .arg(heads.unreadable().join(u'\n')),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
        if (answer == QMessageBox::Cancel) {
            return;
        }
        keep = answer == QMessageBox::Yes;
    }
    auto saved = heads.save(m_registry, keep);
    if (saved == WebSectionHeads::Saved::ChangedElsewhere) {
        if (MessageBox::show(
                this, QMessageBox::Question, kCaption,
                QStringLiteral("この画面を開いた後に、設定が別の場所で変更されています。"
                               "\n上書きしますか？"),
                QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel) != QMessageBox::Ok) {
            return;
        }
        saved = heads.save(m_registry, keep, true);
    }
    if (saved == WebSectionHeads::Saved::Failed) {
        MessageBox::critical(
            this, kCaption,
            QStringLiteral("設定ストア %1 に書き込めませんでした。管理者として実行してください。"
                           "\n変更は登録されていません。")
                .arg(SettingsStore::forRoot(HKEY_LOCAL_MACHINE).file()));
        return;
    }
    showWarnings(heads.missingSections(m_rows));
    setModified(false, QStringLiteral("登録しました"));
}

void TdlgWebSectionHeads::btnCloseClick()
{
    if (heads.modified() &&
        MessageBox::show(this, QMessageBox::NoIcon, QString(),
                         QStringLiteral("登録していませんが変更を無視してウィンドウを閉じますか。"),
                         QMessageBox::Ok | QMessageBox::Cancel,
                         QMessageBox::Ok) != QMessageBox::Ok) {
        return;
    }
    close();
}

} // namespace qmk::console
