/*
 * Lets the user pick a folder in a modal dialog. choose() puts the start folder in
 * SelectedDirectory, showEvent makes it current, and the buttons write the answer back for
 * choose() to return. setCurrentDirectory moves the tree, while showFolder keeps m_current, the
 * label and the drive box in step, also when the user moves in the tree.
 */
#include "setup/gui/TOKBottomDlg.h"

#include "shared/gui/GuiSupport.h"
#include "shared/gui/RefreshDialog.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QStorageInfo>
#include <QVBoxLayout>

namespace qmk::setup {

QString nearestExistingFolder(const QString& folder)
{
    // Makes the path absolute and removes ".." and doubled separators, so each step up drops one
    // whole name. If only /data exists, /data/a/b goes to /data/a and then to /data.
    QString path = QDir::cleanPath(QDir(folder).absolutePath());
    while (!QFileInfo(path).isDir()) {
        const QString parent = QFileInfo(path).path();
        // The root is its own parent, so this test ends the loop when no folder on the way up
        // exists.
        if (parent == path) {
            return QStringLiteral("/");
        }
        path = parent;
    }
    return path;
}

TOKBottomDlg::TOKBottomDlg(QWidget* parent)
    : QDialog(parent), DriveComboBox1(new QComboBox), DirectoryListBox1(new QTreeView),
      Label1(new QLabel), OKBtn(new QPushButton(QStringLiteral("OK"))),
      CancelBtn(new QPushButton(QStringLiteral("キャンセル")))
{
    setWindowTitle(QStringLiteral("ダイアログ"));
    setFont(dialogFont());
    DriveComboBox1->setObjectName(QStringLiteral("DriveComboBox1"));
    DirectoryListBox1->setObjectName(QStringLiteral("DirectoryListBox1"));
    Label1->setObjectName(QStringLiteral("Label1"));
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));

    m_model.setFilter(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Drives);
    m_model.setReadOnly(true);
    // QFileSystemModel loads nothing until a root path is set.
    m_model.setRootPath(QStringLiteral("/"));
    DirectoryListBox1->setModel(&m_model);
    for (int column = 1; column < m_model.columnCount(); ++column) {
        DirectoryListBox1->hideColumn(column);
    }
    DirectoryListBox1->header()->hide();
    Label1->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(DriveComboBox1);
    layout->addWidget(Label1);
    layout->addWidget(DirectoryListBox1, 1);
    layout->addLayout(buttonRow({OKBtn, CancelBtn}, true));
    setFixedSize(360, 340);

    // activated comes only from a pick by the user, so showFolder can set the box's index without
    // calling DriveComboBox1Change.
    connect(DriveComboBox1, &QComboBox::activated, this, &TOKBottomDlg::DriveComboBox1Change);
    // Has to follow setModel, which creates the selection model connected here. A later setModel
    // would bring a new one without this connection.
    connect(DirectoryListBox1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& index) {
                if (index.isValid()) {
                    showFolder(m_model.filePath(index));
                }
            });
    connect(OKBtn, &QPushButton::clicked, this, &TOKBottomDlg::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &TOKBottomDlg::CancelBtnClick);
    // The box has to be filled before setCurrentDirectory, because showFolder looks up the
    // folder's file system in it.
    fillDrives();
    setCurrentDirectory(QDir::currentPath());
}

void TOKBottomDlg::fillDrives()
{
    // The root file system first, the others in the order the system lists them.
    QStringList roots{QStringLiteral("/")};
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        // The contains test lists a root path once even if several volumes are mounted there, and
        // keeps "/" from appearing again.
        if (volume.isValid() && volume.isReady() && !roots.contains(volume.rootPath())) {
            roots << volume.rootPath();
        }
    }
    DriveComboBox1->clear();
    DriveComboBox1->addItems(roots);
}

QString TOKBottomDlg::choose(const QString& start)
{
    // Also the result when the dialog is left with Escape, since only the two button handlers
    // replace it.
    SelectedDirectory = start;
    exec();
    return SelectedDirectory;
}

void TOKBottomDlg::showEvent(QShowEvent* event)
{
    centreOnScreen(this);
    // An empty start keeps the folder that is already current.
    if (!SelectedDirectory.isEmpty()) {
        setCurrentDirectory(SelectedDirectory);
    }
    QDialog::showEvent(event);
}

void TOKBottomDlg::setCurrentDirectory(const QString& folder)
{
    const QString path = nearestExistingFolder(folder);
    const QModelIndex index = m_model.index(path);
    if (index.isValid() && DirectoryListBox1->currentIndex() != index) {
        DirectoryListBox1->setCurrentIndex(index);
        DirectoryListBox1->scrollTo(index);
    }
    // A changed index has already led here through currentChanged, and the repeat does no harm.
    // The call is needed when the index is invalid or was current before, as no signal comes then.
    showFolder(path);
}

void TOKBottomDlg::showFolder(const QString& folder)
{
    m_current = folder;
    Label1->setText(folder);
    // findText gives -1 for a file system that is not in the box, such as one mounted after
    // fillDrives ran; the box then shows its first entry, "/".
    const int drive = DriveComboBox1->findText(QStorageInfo(folder).rootPath());
    DriveComboBox1->setCurrentIndex(drive >= 0 ? drive : 0);
}

void TOKBottomDlg::DriveComboBox1Change(int index)
{
    const QString root = DriveComboBox1->itemText(index);
    // Picking the file system already in use keeps the current folder instead of jumping up to its
    // root.
    if (QStorageInfo(m_current).rootPath() != root) {
        setCurrentDirectory(root);
    }
}

void TOKBottomDlg::OKBtnClick()
{
    SelectedDirectory = m_current;
    accept();
}

void TOKBottomDlg::CancelBtnClick()
{
    // OK cannot give this value, because m_current holds an absolute path, so callers can take "0"
    // as Cancel.
    SelectedDirectory = QStringLiteral("0");
    reject();
}

} // namespace qmk::setup
