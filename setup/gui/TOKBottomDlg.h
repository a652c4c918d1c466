#pragma once
// The folder chooser both setup programs share: the mounted file systems in DriveComboBox1, the
// folders of the chosen one in DirectoryListBox1 and the current folder in Label1.

#include <QComboBox>
#include <QDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>

namespace qmk::setup {

class TOKBottomDlg : public QDialog {
    Q_OBJECT
public:
    explicit TOKBottomDlg(QWidget* parent = nullptr);

    // Sets SelectedDirectory to start, shows the chooser modally and returns SelectedDirectory.
    QString choose(const QString& start);
    // The chooser's answer: the chosen folder after OK, "0" after Cancel; before, the folder to
    // start from when shown.
    const QString& selectedDirectory() const { return SelectedDirectory; }

    // The folder current in DirectoryListBox1.
    QString currentDirectory() const { return m_current; }
    // Makes folder current; a folder that does not exist gives its nearest existing parent.
    void setCurrentDirectory(const QString& folder);

    void OKBtnClick();
    void CancelBtnClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QComboBox* DriveComboBox1;
    QTreeView* DirectoryListBox1;
    QLabel* Label1;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    // The folder to start from when shown, the chosen folder after OK, "0" after Cancel.
    QString SelectedDirectory;

    void fillDrives();
    void DriveComboBox1Change(int index);
    void showFolder(const QString& folder);

    QFileSystemModel m_model;
    QString m_current;
};

// The existing folder nearest to folder: itself, else its closest existing parent, else "/".
QString nearestExistingFolder(const QString& folder);

} // namespace qmk::setup
