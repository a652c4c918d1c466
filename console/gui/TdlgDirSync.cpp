#include "console/gui/TdlgDirSync.h"

#include "console/core/DirectorySync.h"
#include "console/gui/DialogSupport.h"
#include "shared/Clock.h"
#include "shared/TdmRegistryCtl.h"
#include "shared/gui/GuiSupport.h"
#include "shared/gui/MessageBox.h"
#include "shared/gui/RefreshDialog.h"
#include "shared/usage/DirSyncStatus.h"

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qmk::console {

namespace {

using namespace Qt::StringLiterals;

QString lastRunText(const std::optional<SyncRun>& run)
{
    if (!run) {
        return u"前回の同期: まだ同期していません"_s;
    }
    QString text = u"前回の同期: %1 %2 (%3)\n%4"_s.arg(
        run->finished.toString(u"yyyy/MM/dd hh:mm"_s), outcomeTextJa(run->outcome), run->source,
        countsTextJa(run->counts));
    if (!run->message.isEmpty()) {
        text += u'\n' + run->message;
    }
    return text;
}

} // namespace

TdlgDirSync::TdlgDirSync(ConsoleSession& session, QWidget* parent)
    : QDialog(parent), m_session(session), lblLastRun(label("lblLastRun")),
      lbUnsectioned(named(new QListWidget, "lbUnsectioned")),
      memChanges(named(new QPlainTextEdit, "memChanges")),
      btnPreview(named(new QPushButton(u"変更を確認"_s), "btnPreview")),
      btnSync(named(new QPushButton(u"同期"_s), "btnSync")),
      btnClose(named(new QPushButton(u"閉じる"_s), "btnClose"))
{
    setObjectName(u"dlgDirSync"_s);
    setWindowTitle(u"ディレクトリ同期"_s);
    setFont(dialogFont());
    lblLastRun->setWordWrap(true);
    memChanges->setReadOnly(true);
    memChanges->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblLastRun);
    layout->addWidget(label("Label1", u"所属のない印刷ユーザー (全期間、最近の順)"_s));
    layout->addWidget(lbUnsectioned, 1);
    layout->addWidget(label("Label2", u"同期で変わること"_s));
    layout->addWidget(memChanges, 2);
    layout->addLayout(buttonRow({btnPreview, btnSync, btnClose}, true));
    resize(640, 520);
    connect(btnPreview, &QPushButton::clicked, this, &TdlgDirSync::btnPreviewClick);
    connect(btnSync, &QPushButton::clicked, this, &TdlgDirSync::btnSyncClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

void TdlgDirSync::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    centreOver(this, parentWidget());
    memChanges->clear();
    btnSync->setEnabled(false);
    m_directory.reset();
    loadStatus();
}

void TdlgDirSync::loadStatus()
{
    std::optional<SyncRun> run;
    QList<UnsectionedUser> users;
    const Period always{QDateTime(QDate(2001, 1, 1), QTime(0, 0)), Clock::now().addYears(1)};
    if (!ended(m_session.run(this, [&](const QSqlDatabase& db) {
            run = lastSyncRun(db);
            users = unsectionedUsers(db, always);
        }))) {
        return;
    }
    lblLastRun->setText(lastRunText(run));
    lbUnsectioned->clear();
    for (const UnsectionedUser& u : std::as_const(users)) {
        lbUnsectioned->addItem(
            u"%1 (%2): %3 枚、最後は %4"_s.arg(u.name, u.realName).arg(u.pages).arg(u.lastMonth));
    }
}

void TdlgDirSync::btnPreviewClick()
{
    m_directory.reset();
    btnSync->setEnabled(false);
    memChanges->clear();
    const auto config = readDirectoryConfig(TdmRegistryCtl());
    if (const QString* message = std::get_if<QString>(&config)) {
        MessageBox::warning(this, u"ディレクトリ同期"_s, *message);
        return;
    }
    m_config = std::get<DirectoryConfig>(config);
    // The directory first, with no lock held; then the plan under the lock, written nowhere.
    DirectorySnapshot directory;
    if (!m_session.guard(this, [&] { directory = readDirectory(*m_config); })) {
        return;
    }
    std::optional<SyncResult> result;
    m_session.run(this, [&](const QSqlDatabase& db) {
        result = syncDatabase(db, directory, *m_config, {true, false}, Clock::now());
    });
    if (!result) {
        return;
    }
    QStringList lines = result->plan.changes;
    for (const QString& w : std::as_const(result->plan.warnings)) {
        lines << u"warning: "_s + w;
    }
    lines << QString() << countsTextJa(result->plan.counts);
    memChanges->setPlainText(lines.join(u'\n'));
    m_pastShare = result->outcome == RunOutcome::Stopped;
    m_directory = std::move(directory);
    btnSync->setEnabled(!result->plan.empty());
}

void TdlgDirSync::btnSyncClick()
{
    if (!m_directory || !m_config) {
        return;
    }
    if (m_pastShare &&
        MessageBox::show(this, QMessageBox::Question, u"ディレクトリ同期"_s,
                         u"所属部署から外れる利用者が上限 (%1 %) を超えます。同期しますか？"_s.arg(
                             m_config->maxMovePercent),
                         QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok) {
        return;
    }
    std::optional<SyncResult> result;
    m_session.run(this, [&](const QSqlDatabase& db) {
        result = syncDatabase(db, *m_directory, *m_config, {false, m_pastShare}, Clock::now());
    });
    if (!result) {
        return;
    }
    m_directory.reset();
    btnSync->setEnabled(false);
    MessageBox::information(this, u"ディレクトリ同期"_s,
                            u"同期しました。\n"_s + countsTextJa(result->plan.counts));
    loadStatus();
}

} // namespace qmk::console
