#include "setup/gui/ClientInitForm.h"

#include "platform/ProcessLauncher.h"
#include "setup/core/Autostart.h"
#include "setup/core/ClientSetup.h"
#include "setup/core/SetupPaths.h"
#include "setup/gui/SetupForms.h"
#include "shared/gui/HandlerGuard.h"
#include "shared/gui/MessageBox.h"

#include <QGridLayout>

namespace qmk::setup::client {

namespace {

// The box on its first item "Local"; another item or typed text counts as Online.
bool isLocal(const QComboBox* box)
{
    // The box is editable, so the index can still be 0 while the user has typed something else.
    // The text is compared too, and a half-typed "Loc" counts as Online.
    return box->currentIndex() == 0 && box->currentText() == box->itemText(0);
}

} // namespace

TForm1::TForm1(QString programFolder, QString iniFile, TOKBottomDlg& chooser)
    : StaticText1(titleLabel(QStringLiteral("インストールディレクトリ "), "StaticText1")),
      Edit1(named(new QLineEdit, "Edit1")),
      Button3(named(new QPushButton(QStringLiteral("選択")), "Button3")),
      StaticText2(titleLabel(QStringLiteral("qmkRetriever 接続モード "), "StaticText2")),
      ComboBox1(named(new QComboBox, "ComboBox1")),
      StaticText3(
          titleLabel(QStringLiteral("qmkRetriever IP Address 又は ホスト名"), "StaticText3")),
      Edit2(named(new QLineEdit, "Edit2")),
      StaticText4(titleLabel(QStringLiteral("qmkRetriever ポート番号"), "StaticText4")),
      Edit3(named(new QLineEdit, "Edit3")),
      StaticText5(titleLabel(QStringLiteral("送信エラー時のリトライタイム(s) "), "StaticText5")),
      Edit4(named(new QLineEdit, "Edit4")),
      StaticText11(titleLabel(QStringLiteral("テンポラリディレクトリ"), "StaticText11")),
      Edit10(named(new QLineEdit, "Edit10")),
      Button2(named(new QPushButton(QStringLiteral("選択")), "Button2")),
      StaticTextEnrol(titleLabel(QStringLiteral("登録コード"), "StaticTextEnrol")),
      EditEnrolCode(named(new QLineEdit, "EditEnrolCode")),
      Button1(named(new QPushButton(QStringLiteral("設定")), "Button1")),
      StaticText10(titleLabel(QStringLiteral("印刷結果監視時間(s)"), "StaticText10")),
      Edit9(named(new QLineEdit(QStringLiteral("3")), "Edit9")),
      RadioButton1(named(new QRadioButton(QStringLiteral("FinePrint2000を使用")), "RadioButton1")),
      RadioButton2(named(new QRadioButton(QStringLiteral("FinePrint 5を使用")), "RadioButton2")),
      RadioButton3(named(new QRadioButton(QStringLiteral("Pagewellを使用")), "RadioButton3")),
      m_programFolder(std::move(programFolder)), m_iniFile(std::move(iniFile)), m_chooser(chooser)
{
    setWindowTitle(QStringLiteral("クライアント設定"));
    setFont(setupFont());
    ComboBox1->setEditable(true);
    ComboBox1->addItems({QStringLiteral("Local"), QStringLiteral("Online")});
    RadioButton3->setChecked(true);
    EditEnrolCode->setPlaceholderText(QStringLiteral("管理者が発行した一回限りのコード (任意)"));
    for (QWidget* hidden : std::initializer_list<QWidget*>{StaticText10, Edit9, RadioButton1,
                                                           RadioButton2, RadioButton3}) {
        hidden->setParent(this);
        hidden->hide();
    }

    auto* grid = new QGridLayout(this);
    const std::pair<QLabel*, QWidget*> rows[] = {{StaticText1, Edit1},
                                                 {StaticText2, ComboBox1},
                                                 {StaticText3, Edit2},
                                                 {StaticText4, Edit3},
                                                 {StaticText5, Edit4},
                                                 {StaticText11, Edit10},
                                                 {StaticTextEnrol, EditEnrolCode}};
    int row = 0;
    for (const auto& [title, field] : rows) {
        grid->addWidget(title, row, 0);
        grid->addWidget(field, row++, 1);
    }
    grid->addWidget(Button3, 0, 2);
    grid->addWidget(Button2, 5, 2);
    grid->addWidget(Button1, row, 2);
    grid->setColumnStretch(1, 1);
    resize(800, 318);

    auto handle = [this](void (TForm1::*handler)()) {
        return [this, handler] { runHandler(this, [this, handler] { (this->*handler)(); }); };
    };
    // Only a change by the user switches the server fields, as the box's change event did.
    connect(ComboBox1, &QComboBox::activated, this, handle(&TForm1::ComboBox1Change));
    connect(ComboBox1->lineEdit(), &QLineEdit::textEdited, this, handle(&TForm1::ComboBox1Change));
    connect(Button3, &QPushButton::clicked, this, handle(&TForm1::Button3Click));
    connect(Button2, &QPushButton::clicked, this, handle(&TForm1::Button2Click));
    connect(Button1, &QPushButton::clicked, this, handle(&TForm1::Button1Click));
}

void TForm1::FormCreate()
{
    // Comes before readClientIni so that a file taken from wkDir is the one whose values fill the
    // form.
    takeIniFromWkDir(m_registry, m_iniFile);
    fitAndCentre(this);
    const ClientIni ini = readClientIni(m_iniFile);
    Edit2->setText(ini.address);
    Edit3->setText(QString::number(ini.port));
    Edit4->setText(QString::number(ini.retry));
    Edit9->setText(QString::number(ini.monitorTime));
    // The mode is derived from the address: kLocalAddress selects the first item, "Local", and
    // another address selects "Online".
    const bool local = ini.address == kLocalAddress;
    ComboBox1->setCurrentIndex(local ? 0 : 1);
    // Called directly because setCurrentIndex emits neither activated nor textEdited, so
    // ComboBox1Change does not run here.
    enableServerFields(!local);
    Edit1->setText(withoutTrailingSeparator(m_programFolder));
    Edit10->setText(withoutTrailingSeparator(m_programFolder));
    // Comes last so that the fields are already filled when a message appears.
    reportIniProblems(this, ini.problems);
}

void TForm1::ComboBox1Change()
{
    enableServerFields(!isLocal(ComboBox1));
}

void TForm1::enableServerFields(bool enabled)
{
    for (QWidget* w :
         std::initializer_list<QWidget*>{Edit2, Edit3, Edit4, EditEnrolCode, StaticText3,
                                         StaticText4, StaticText5, StaticTextEnrol}) {
        w->setEnabled(enabled);
    }
}

void TForm1::Button3Click()
{
    chooseInto(m_chooser, Edit1);
}

void TForm1::Button2Click()
{
    chooseInto(m_chooser, Edit10);
}

void TForm1::Button1Click()
{
    ClientFields fields;
    fields.installFolder = Edit1->text();
    fields.local = isLocal(ComboBox1);
    fields.address = Edit2->text();
    fields.port = Edit3->text();
    fields.retry = Edit4->text();
    fields.monitorTime = Edit9->text();
    fields.tempDir = Edit10->text();
    fields.enrolCode = fields.local ? QString() : EditEnrolCode->text().trimmed();
    writeClientSettings(m_registry, fields);
    if (!fields.enrolCode.isEmpty()) {
        // The settings are written; a refused code leaves the form open to try another.
        const EnrolOutcome outcome = enrolAtServer(m_registry, fields.enrolCode);
        if (!outcome.enrolled) {
            MessageBox::warning(
                this, windowTitle(),
                QStringLiteral("この端末を登録できませんでした: %1").arg(outcome.message));
            return;
        }
        EditEnrolCode->clear();
    }
    // The desktop's own logon start; a folder that cannot be written leaves only the setting.
    writeAutostartEntry(watcherProgram(fields.installFolder));

    const QString watcher = watcherProgram(fields.installFolder);
    if (process::startDetached(watcher, {watcher})) {
        m_watcherStarted = true;
        close();
    }
}

} // namespace qmk::setup::client
