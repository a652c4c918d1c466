#pragma once
// The directory sync from the console ("ディレクトリ同期"): the last run (the timer's or the
// console's) and the users who print with no section; "変更を確認" reads the directory and lists
// what a sync would change (a dry run), "同期" then writes those changes under the console lock,
// asking first when more users would move than the share allows.

#include "console/core/ConsoleSession.h"
#include "console/core/DirectoryConfig.h"
#include "console/core/DirectoryEntries.h"

#include <QDialog>
#include <optional>

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace qmk::console {

class TdlgDirSync : public QDialog {
    Q_OBJECT
public:
    TdlgDirSync(ConsoleSession& session, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void loadStatus();
    void btnPreviewClick();
    void btnSyncClick();

    ConsoleSession& m_session;
    QLabel* lblLastRun;
    QListWidget* lbUnsectioned;
    QPlainTextEdit* memChanges;
    QPushButton* btnPreview;
    QPushButton* btnSync;
    QPushButton* btnClose;
    // What the preview read and showed, written by "同期".
    std::optional<DirectoryConfig> m_config;
    std::optional<DirectorySnapshot> m_directory;
    bool m_pastShare = false;
};

} // namespace qmk::console
