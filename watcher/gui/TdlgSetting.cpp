#include "watcher/gui/TdlgSetting.h"

#include "shared/gui/Named.h"
#include "watcher/core/CounterMonitor.h"
#include "watcher/core/CounterSource.h"
#include "watcher/core/SettingRules.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGridLayout>
#include <QVBoxLayout>

namespace qmk::watcher {

TdlgSetting::TdlgSetting(QTimer& timer1, std::function<bool()> pollRunning,
                         std::function<void()> startAgent, QWidget* parent)
    : RefreshDialog(QStringLiteral("qmkWatcher設定"), parent),
      StaticText1(named(new QLabel(QStringLiteral("接続ステータス")), "StaticText1")),
      ComboBox1(named(new QComboBox, "ComboBox1")),
      StaticText2(named(new QLabel(QStringLiteral("IP Address 又は 名称")), "StaticText2")),
      Edit2(named(new QLineEdit, "Edit2")),
      StaticText3(named(new QLabel(QStringLiteral("ポート番号")), "StaticText3")),
      Edit3(named(new QLineEdit, "Edit3")),
      Label3(named(new QLabel(QStringLiteral("監視間隔(s)")), "Label3")),
      Edit1(named(new QLineEdit, "Edit1")),
      OKBtn(named(new QPushButton(QStringLiteral("OK")), "OKBtn")),
      CancelBtn(named(new QPushButton(QStringLiteral("キャンセル")), "CancelBtn")),
      Label1(named(new QLabel(QStringLiteral("ご使用しているFinePrinterを選んでください。")),
                   "Label1")),
      RadioButton1(named(new QRadioButton(QStringLiteral("FinePrint2000")), "RadioButton1")),
      RadioButton2(named(new QRadioButton(QStringLiteral("FinePrint 5")), "RadioButton2")),
      RadioButton3(named(new QRadioButton(QStringLiteral("Pagewell")), "RadioButton3")),
      Label2(named(new QLabel(QStringLiteral("累計ページ数：")), "Label2")),
      lblPage(named(new QLabel, "lblPage")),
      Label4(named(new QLabel(QStringLiteral("累計用紙数：")), "Label4")),
      lblSheet(named(new QLabel, "lblSheet")),
      Label6(named(new QLabel(QStringLiteral("削減率(%)：")), "Label6")),
      lblRate(named(new QLabel, "lblRate")),
      CheckBox1(named(new QCheckBox(QStringLiteral("OKボタン押下時にリセットする")), "CheckBox1")),
      m_timer1(timer1), m_pollRunning(std::move(pollRunning)), m_startAgent(std::move(startAgent))
{
    ComboBox1->setEditable(true);
    RadioButton3->setChecked(true);

    auto* grid = new QGridLayout;
    grid->addWidget(StaticText1, 0, 0);
    grid->addWidget(ComboBox1, 0, 1);
    grid->addWidget(StaticText2, 1, 0);
    grid->addWidget(Edit2, 1, 1);
    grid->addWidget(StaticText3, 2, 0);
    grid->addWidget(Edit3, 2, 1);
    grid->addWidget(Label3, 3, 0);
    grid->addWidget(Edit1, 3, 1);
    grid->setColumnMinimumWidth(1, 180);

    // The counter source stays as the client setup chose it: these controls exist but are hidden.
    for (QWidget* w :
         std::initializer_list<QWidget*>{Label1, RadioButton1, RadioButton2, RadioButton3, Label2,
                                         lblPage, Label4, lblSheet, Label6, lblRate, CheckBox1}) {
        w->setParent(this);
        w->hide();
    }

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttonRow({OKBtn, CancelBtn}, false));
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(OKBtn, &QPushButton::clicked, this, &TdlgSetting::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &TdlgSetting::CancelBtnClick);
}

void TdlgSetting::FormShow()
{
    Edit2->setText(m_registry.read(settings::IPAddress));
    Edit3->setText(QString::number(m_registry.read(settings::PortNumber)));

    m_keptMode = m_registry.read(settings::Mode);
    const settingrules::ModeChoice choice = settingrules::modeChoice(m_keptMode);
    ComboBox1->clear();
    ComboBox1->addItems(choice.items);
    ComboBox1->setEditText(choice.text);

    const int version = m_registry.read(settings::FPVersion);
    (version == 0 ? RadioButton1 : version == 1 ? RadioButton2 : RadioButton3)->setChecked(true);

    const QString sourceKey = m_registry.read(settings::FPKeyMain);
    const qint32 pages = m_registry.readKey(HKEY_CURRENT_USER, sourceKey, settings::PagesPrinted);
    const qint32 sheets = m_registry.readKey(HKEY_CURRENT_USER, sourceKey, settings::SheetsPrinted);
    lblPage->setText(QString::asprintf("%3d", pages));
    lblSheet->setText(QString::asprintf("%3d", sheets));
    lblRate->setText(settingrules::savingRate(pages, sheets));
    CheckBox1->setChecked(false);

    const qint32 monitor = m_registry.read(settings::MonitorTime);
    Edit1->setText(QString::number(monitor > 0 ? monitor : 5));
}

int TdlgSetting::checkedSource() const
{
    return RadioButton1->isChecked() ? 0 : RadioButton2->isChecked() ? 1 : 2;
}

void TdlgSetting::switchSource(int version)
{
    const auto source = counterSource(version);
    m_registry.write(settings::FPVersion, version);
    m_registry.write(settings::FPKeyMain, source->keyMain);
    m_registry.write(settings::FPKeyPrint, source->keyPrint);
    // The baseline starts at the new source's present totals.
    for (const QString& name : {settings::PagesPrinted.key(), settings::SheetsPrinted.key()}) {
        const qint32 total = m_registry.ReadKeyInteger(HKEY_CURRENT_USER, source->keyMain, name);
        m_registry.WriteKeyInteger(HKEY_CURRENT_USER, kSettingsKey, name, total);
    }
}

void TdlgSetting::OKBtnClick()
{
    while (m_pollRunning()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    m_timer1.stop();

    m_registry.write(settings::PortNumber, settingrules::integerOr(Edit3->text(), 1033));
    m_registry.write(settings::IPAddress, Edit2->text());

    const settingrules::ModeChange change =
        settingrules::modeChange(m_keptMode, ComboBox1->currentText());
    if (change.newMode) {
        m_registry.write(settings::Mode, *change.newMode);
    }
    if (change.startAgent) {
        m_startAgent();
    }

    const auto target =
        settingrules::sourceSwitch(m_registry.read(settings::FPVersion), checkedSource());
    if (target) {
        switchSource(*target);
    }
    if (CheckBox1->isChecked()) {
        const QString sourceKey = m_registry.read(settings::FPKeyMain);
        for (const QString& key : {sourceKey, kSettingsKey}) {
            m_registry.writeKey(HKEY_CURRENT_USER, key, settings::PagesPrinted, 0);
            m_registry.writeKey(HKEY_CURRENT_USER, key, settings::SheetsPrinted, 0);
        }
    }

    const int monitor = settingrules::integerOr(Edit1->text(), 5);
    m_registry.write(settings::MonitorTime, monitor);
    m_timer1.setInterval(CounterMonitor::pollIntervalMs(monitor));
    hide();
    m_timer1.start();
}

void TdlgSetting::CancelBtnClick()
{
    hide();
}

} // namespace qmk::watcher
