/*
 * Builds the server setup form and hands its two texts to writeServerSettings. The constructor
 * leaves both fields empty, so FormCreate has to run before the form is of use. Clicks go through
 * runHandler, and the form closes itself only after the settings call has returned.
 */
#include "setup/gui/ServerInitForm.h"

#include "setup/core/ServerSetup.h"
#include "setup/gui/SetupForms.h"
#include "shared/gui/HandlerGuard.h"

#include <QGridLayout>

namespace qmk::setup::server {

// The chooser is kept by reference and has to outlive the form.
TForm1::TForm1(QString installFolder, QString iniFile, TOKBottomDlg& chooser)
    : StaticText1(titleLabel(QStringLiteral("インストールディレクトリ "), "StaticText1")),
      Edit1(named(new QLineEdit, "Edit1")),
      Button3(named(new QPushButton(QStringLiteral("選択")), "Button3")),
      StaticText4(titleLabel(QStringLiteral("ポート番号(注)"), "StaticText4")),
      Edit3(named(new QLineEdit, "Edit3")),
      Label1(named(new QLabel(QStringLiteral(
                       "(注)ポート番号は指定した番号と、その番号＋１の２つの番号を使用します。")),
                   "Label1")),
      Button1(named(new QPushButton(QStringLiteral("設定")), "Button1")),
      m_installFolder(std::move(installFolder)), m_iniFile(std::move(iniFile)), m_chooser(chooser)
{
    setWindowTitle(QStringLiteral("Server Setup"));
    setFont(setupFont());
    auto* grid = new QGridLayout(this);
    grid->addWidget(StaticText1, 0, 0);
    grid->addWidget(Edit1, 0, 1);
    grid->addWidget(Button3, 0, 2);
    grid->addWidget(StaticText4, 1, 0);
    grid->addWidget(Edit3, 1, 1);
    grid->addWidget(Label1, 2, 0, 1, 3);
    grid->addWidget(Button1, 3, 2);
    grid->setColumnStretch(1, 1);
    resize(560, 170);

    connect(Button3, &QPushButton::clicked, this,
            [this] { runHandler(this, [this] { Button3Click(); }); });
    connect(Button1, &QPushButton::clicked, this,
            [this] { runHandler(this, [this] { Button1Click(); }); });
}

void TForm1::FormCreate()
{
    fitAndCentre(this);
    QStringList problems;
    Edit3->setText(QString::number(readServerPort(m_iniFile, &problems)));
    Edit1->setText(m_installFolder);
    // Shown after both fields are set, so an unusable port in the INI file brings up its message
    // when the form already offers 1033.
    reportIniProblems(this, problems);
}

void TForm1::Button3Click()
{
    chooseInto(m_chooser, Edit1);
}

void TForm1::Button1Click()
{
    // A PostgreSQL value that cannot be used makes this throw, which skips close(). Port text that
    // is no integer does not throw; it is stored as 1033.
    writeServerSettings(m_registry, Edit1->text(), Edit3->text());
    close();
}

} // namespace qmk::setup::server
