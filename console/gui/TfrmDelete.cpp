#include "console/gui/TfrmDelete.h"

#include "console/core/ConsoleSession.h"
#include "console/core/DataDeletion.h"
#include "console/gui/DialogSupport.h"
#include "shared/Clock.h"
#include "shared/gui/GuiSupport.h"
#include "shared/gui/MessageBox.h"
#include "shared/gui/RefreshDialog.h"

#include <QGridLayout>
#include <QVBoxLayout>

namespace qmk::console {

TfrmDelete::TfrmDelete(ConsoleSession& session, QWidget* parent)
    : QDialog(parent),
      RadioButton1(
          named(new QRadioButton(QStringLiteral("すべてのデータを削除する")), "RadioButton1")),
      RadioButton2(
          named(new QRadioButton(QStringLiteral("指定月以前のデータを削除する")), "RadioButton2")),
      Label1(named(new QLabel, "Label1")), UpDown1(named(new UpDown(1900, 2200), "UpDown1")),
      Label2(named(new QLabel, "Label2")), UpDown2(named(new UpDown(1, 12), "UpDown2")),
      Button1(named(new QPushButton(QStringLiteral("OK")), "Button1")),
      Button2(named(new QPushButton(QStringLiteral("CANCEL")), "Button2")), m_session(session)
{
    setObjectName(QStringLiteral("frmDelete"));
    setWindowTitle(QStringLiteral("データ削除"));
    // No title-bar buttons: OK and CANCEL are the ways out.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFont(dialogFont());
    for (QLabel* label : {Label1, Label2}) {
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    }
    Label1->setFixedWidth(64);
    Label2->setFixedWidth(44);
    UpDown1->setFixedHeight(22);
    UpDown2->setFixedHeight(22);

    auto* month = new QGridLayout;
    month->addWidget(RadioButton1, 0, 0, 1, 5);
    month->addWidget(RadioButton2, 1, 0, 1, 5);
    month->addWidget(Label1, 2, 1);
    month->addWidget(UpDown1, 2, 2);
    month->addWidget(Label2, 2, 3);
    month->addWidget(UpDown2, 2, 4);
    month->setColumnMinimumWidth(0, 20);
    month->setColumnStretch(5, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(month);
    layout->addLayout(buttonRow({Button1, Button2}, true));
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(RadioButton1, &QRadioButton::clicked, this, &TfrmDelete::RadioButtonClick);
    connect(RadioButton2, &QRadioButton::clicked, this, &TfrmDelete::RadioButtonClick);
    connect(UpDown1, &UpDown::clicked, this, &TfrmDelete::UpDown1Click);
    connect(UpDown2, &UpDown::clicked, this, &TfrmDelete::UpDown2Click);
    connect(Button1, &QPushButton::clicked, this, &TfrmDelete::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TfrmDelete::Button2Click);
    // Comes last because it works on the widgets laid out above.
    FormCreate();
}

void TfrmDelete::FormCreate()
{
    // Up to the month a year before today: deleting everything takes a choice of its own.
    const QDate yearAgo = Clock::now().date().addYears(-1);
    // Setting a position or a check from code emits no clicked signal, so each handler is called
    // by hand here. Without those calls the labels would start empty and the enabled state would
    // not match the choice.
    UpDown1->setPosition(yearAgo.year());
    UpDown1Click();
    UpDown2->setPosition(yearAgo.month());
    UpDown2Click();
    RadioButton1->setChecked(false);
    RadioButton2->setChecked(true);
    RadioButtonClick();
}

void TfrmDelete::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    centreOver(this, parentWidget());
}

void TfrmDelete::RadioButtonClick()
{
    // One button is enough to ask: the two share a parent and exclude each other.
    const bool month = RadioButton2->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{Label1, UpDown1, Label2, UpDown2}) {
        w->setEnabled(month);
    }
}

void TfrmDelete::UpDown1Click()
{
    Label1->setText(QStringLiteral("%1年").arg(UpDown1->position(), 4));
}

void TfrmDelete::UpDown2Click()
{
    // Padded to two places, so 3 gives " 3月" and 12 gives "12月". The month does not carry into the
    // year: Up at 12 stays at 12.
    Label2->setText(QStringLiteral("%1月").arg(UpDown2->position(), 2));
}

void TfrmDelete::Button1Click()
{
    const bool all = RadioButton1->isChecked();
    const int year = UpDown1->position();
    const int month = UpDown2->position();
    const auto cutoff = all ? std::nullopt : std::optional(deletionCutoff(year, month));
    // How many records would go, read and shown before the question.
    std::optional<DeletionCount> count;
    m_session.run(this, [&](const QSqlDatabase& db) { count = countPrintData(db, cutoff); });
    if (!count) {
        return;
    }
    const QString question =
        deletionCountText(*count) + u'\n' +
        deletionQuestion(all ? std::nullopt : std::optional(std::pair(year, month)));
    if (MessageBox::show(this, QMessageBox::Question, QStringLiteral("削除"), question,
                         QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok) {
        return;
    }
    std::optional<qint64> deleted;
    m_session.run(this, [&](const QSqlDatabase& db) { deleted = deletePrintData(db, cutoff); });
    // Told once the lock is released.
    if (deleted) {
        MessageBox::information(this, QStringLiteral("削除"), deletionDoneText(*deleted));
        accept();
    }
}

void TfrmDelete::Button2Click()
{
    reject();
}

} // namespace qmk::console
