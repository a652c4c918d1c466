/*
 * Lays out a fixed-size about box: icon, product name, version and notice in a sunken panel, with
 * an OK button under it. The constructor sets everything but the version text, which FormShow
 * fills in from versionText. OK hides the box and does not destroy it, so one object serves
 * repeated shows.
 */
#include "watcher/gui/TAboutBox.h"

#include "shared/Version.h"
#include "shared/gui/GuiSupport.h"

#include <QFrame>
#include <QGridLayout>
#include <QVBoxLayout>

namespace qmk::watcher {

TAboutBox::TAboutBox(QWidget* parent)
    : RefreshDialog(QStringLiteral("バージョン情報"), parent), ProgramIcon(new QLabel),
      ProductName(new QLabel(QStringLiteral("Quillmark qmkWatcher"))),
      Label1(new QLabel(QStringLiteral("Version"))), Version(new QLabel),
      Copyright(new QLabel(QStringLiteral("Quillmark: print accounting for office networks."))),
      OKButton(new QPushButton(QStringLiteral("OK")))
{
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProductName->setObjectName(QStringLiteral("ProductName"));
    Label1->setObjectName(QStringLiteral("Label1"));
    Version->setObjectName(QStringLiteral("Version"));
    Copyright->setObjectName(QStringLiteral("Copyright"));
    OKButton->setObjectName(QStringLiteral("OKButton"));

    ProgramIcon->setPixmap(programIcon().pixmap(32, 32));
    ProgramIcon->setFixedSize(32, 32);
    // Starts from the dialog font and changes only the size, so the name keeps that font's family.
    QFont big = dialogFont();
    big.setPixelSize(16);
    ProductName->setFont(big);

    auto* panel = new QFrame;
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);
    auto* grid = new QGridLayout(panel);
    grid->addWidget(ProgramIcon, 0, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(ProductName, 0, 1, 1, 2);
    grid->addWidget(Label1, 1, 1);
    grid->addWidget(Version, 1, 2);
    grid->addWidget(Copyright, 2, 1, 1, 2);
    grid->setColumnStretch(2, 1);

    auto* layout = new QVBoxLayout(this);
    // The panel has no parent until this layout takes it; from then on the dialog owns it and the
    // labels inside it.
    layout->addWidget(panel);
    layout->addLayout(buttonRow({OKButton}, true));
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(OKButton, &QPushButton::clicked, this, &TAboutBox::OKButtonClick);
}

void TAboutBox::FormShow()
{
    Version->setText(versionText());
}

void TAboutBox::OKButtonClick()
{
    hide();
}

} // namespace qmk::watcher
