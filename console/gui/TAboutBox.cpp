/*
 * Builds a small dialog with the program's icon, names and version and an OK button that closes
 * it. The texts are fixed in the constructor except for the version, which FormShow fills in.
 */
#include "console/gui/TAboutBox.h"

#include "console/gui/DialogSupport.h"
#include "shared/Version.h"
#include "shared/gui/GuiSupport.h"

#include <QFrame>
#include <QGridLayout>
#include <QVBoxLayout>

namespace qmk::console {

TAboutBox::TAboutBox(QWidget* parent)
    : RefreshDialog(QStringLiteral("バージョン情報"), parent),
      ProgramIcon(named(new QLabel, "ProgramIcon")),
      Comments(named(new QLabel(QStringLiteral("Quillmark")), "Comments")),
      ProductName(named(new QLabel(QStringLiteral("qmkConsole")), "ProductName")),
      Version(named(new QLabel(QStringLiteral("version")), "Version")),
      lblVersion(named(new QLabel, "lblVersion")),
      Notice(named(new QLabel(QStringLiteral("Quillmark: print accounting for office networks.")),
                   "Notice")),
      OKButton(named(new QPushButton(QStringLiteral("OK")), "OKButton"))
{
    setObjectName(QStringLiteral("AboutBox"));

    ProgramIcon->setPixmap(programIcon().pixmap(32, 32));
    ProgramIcon->setFixedSize(32, 32);
    // An icon may hand out a pixmap smaller than the 32 by 32 asked for; it is then stretched to
    // fill the label.
    ProgramIcon->setScaledContents(true);
    QFont big = dialogFont();
    big.setPixelSize(16);
    Comments->setFont(big);
    ProductName->setFont(big);

    auto* panel = new QFrame;
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);
    auto* grid = new QGridLayout(panel);
    // The icon takes column 0 beside the first three rows. The names and the notice span columns 1
    // and 2, which the version row divides into caption and value.
    grid->addWidget(ProgramIcon, 0, 0, 3, 1, Qt::AlignTop);
    grid->addWidget(Comments, 0, 1, 1, 2);
    grid->addWidget(ProductName, 1, 1, 1, 2);
    grid->addWidget(Version, 2, 1);
    grid->addWidget(lblVersion, 2, 2);
    grid->addWidget(Notice, 3, 1, 1, 2);
    grid->setColumnStretch(2, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(panel);
    layout->addLayout(buttonRow({OKButton}, true));
    // The window keeps to the size its contents need and cannot be resized by hand; it also adapts
    // when the version text arrives later.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

void TAboutBox::FormShow()
{
    lblVersion->setText(versionText());
}

} // namespace qmk::console
