#include "console/gui/PeriodBar.h"

#include "shared/Clock.h"
#include "shared/usage/PeriodRules.h"

namespace qmk::console {

PeriodBar::PeriodBar(QWidget* parent)
    : QWidget(parent), cmbKikan(named(new QComboBox(this), "cmbKikan")),
      Label1(label("Label1", QStringLiteral("表示する"))), lblFromYear(label("lblFromYear")),
      lblFromMonth(label("lblFromMonth")), lblToYear(label("lblToYear")),
      udYear(named(new UpDown(kMinYear, kMaxYear), "udYear")), lblToMonth(label("lblToMonth")),
      udMonth(named(new UpDown(0, 13), "udMonth")),
      Label4(label("Label4", QStringLiteral("部署別データの表示レベルを"))),
      Edit1(named(new QLineEdit(QStringLiteral("1")), "Edit1")),
      UpDown1(named(new UpDown(1, 99), "UpDown1")),
      Label5(label("Label5", QStringLiteral("にする"))),
      Button2(named(new QPushButton(QStringLiteral("再読込み")), "Button2"))
{
    setObjectName(QStringLiteral("pnlDay"));
    // The period and display-level controls sit at fixed places, as the reload button's two
    // places (after the period, or after the display level) require.
    const struct {
        QWidget* widget;
        int left;
        int width;
    } places[] = {
        {cmbKikan, 2, 96},    {Label1, 104, 48}, {lblFromYear, 152, 46}, {lblFromMonth, 198, 52},
        {lblToYear, 252, 44}, {udYear, 296, 16}, {lblToMonth, 318, 32},  {udMonth, 350, 16},
        {Label4, 392, 160},   {Edit1, 554, 30},  {UpDown1, 584, 16},     {Label5, 604, 38},
        {Button2, 392, 75},
    };
    for (const auto& p : places) {
        p.widget->setParent(this);
        p.widget->setGeometry(p.left, 2, p.width, 22);
    }
    for (QLabel* l : {lblFromYear, lblFromMonth, lblToYear, lblToMonth}) {
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    setFixedSize(724, 26);

    for (int i = 0; i < kKikanItems; ++i) {
        static const char16_t* const items[kKikanItems] = {
            u"１ヶ月分",   u"２ヶ月分", u"３ヶ月分", u"４ヶ月分", u"５ヶ月分",
            u"６ヶ月分",   u"７ヶ月分", u"８ヶ月分", u"９ヶ月分", u"１０ヶ月分",
            u"１１ヶ月分", u"1年分",    u"2年分",    u"すべて"};
        cmbKikan->addItem(QString::fromUtf16(items[i]));
    }
    cmbKikan->setEditable(true);
    cmbKikan->setInsertPolicy(QComboBox::NoInsert);
    cmbKikan->setMaxVisibleItems(kKikanItems);
    UpDown1->setAssociate(Edit1);

    connect(cmbKikan, &QComboBox::currentIndexChanged, this, &PeriodBar::cmbKikanChange);
    connect(cmbKikan, &QComboBox::editTextChanged, this, &PeriodBar::cmbKikanChange);
    connect(udYear, &UpDown::clicked, this, &PeriodBar::udYearClick);
    connect(udMonth, &UpDown::clicked, this, &PeriodBar::udMonthClick);
    connect(Button2, &QPushButton::clicked, this, &PeriodBar::reloadClicked);
}

int PeriodBar::kikanIndex() const
{
    // A text typed into the box that names no item counts as no selection.
    const int index = cmbKikan->currentIndex();
    return index >= 0 && cmbKikan->itemText(index) == cmbKikan->currentText() ? index : -1;
}

int PeriodBar::displayLevel() const
{
    bool ok = false;
    const int level = Edit1->text().trimmed().toInt(&ok);
    return ok ? level : 1;
}

void PeriodBar::setPeriod(int toYear, int toMonth, int kikanIndex)
{
    udYear->setPosition(toYear);
    udMonth->setPosition(toMonth);
    cmbKikan->setCurrentIndex(kikanIndex);
}

void PeriodBar::SetPeriodStart()
{
    const PeriodStart start =
        qmk::SetPeriodStart(udYear->position(), udMonth->position(), kikanIndex());
    m_fromYearTag = start.year;
    m_fromMonthTag = start.month;
    lblFromYear->setText(fromYearLabel(start));
    lblFromMonth->setText(fromMonthLabel(start));
}

Period PeriodBar::GetPeriodDates() const
{
    return qmk::GetPeriodDates({m_fromYearTag, m_fromMonthTag}, udYear->position(),
                               udMonth->position(), Clock::now());
}

void PeriodBar::cmbKikanChange()
{
    SetPeriodStart();
}

void PeriodBar::udYearClick()
{
    lblToYear->setText(yearLabel(udYear->position()));
    lblToMonth->setText(toMonthLabel(udMonth->position()));
    SetPeriodStart();
}

void PeriodBar::udMonthClick()
{
    const EndMonth end = wrapEndMonth(udYear->position(), udMonth->position());
    udYear->setPosition(end.year);
    udMonth->setPosition(end.month);
    udYearClick();
}

void PeriodBar::arrange(TabHost::Toolbar arrangement)
{
    using Toolbar = TabHost::Toolbar;
    const bool levelGroup =
        arrangement == Toolbar::Section || arrangement == Toolbar::PrinterSection;
    for (QWidget* w : std::initializer_list<QWidget*>{Label4, Edit1, UpDown1, Label5}) {
        w->setVisible(levelGroup);
    }
    if (arrangement == Toolbar::Section) {
        Edit1->setFixedHeight(18);
        UpDown1->setFixedHeight(18);
        Button2->move(645, Button2->y());
        Button2->setText(QStringLiteral("読込み"));
    } else if (arrangement == Toolbar::Plain) {
        Button2->move(392, Button2->y());
        Button2->setText(QStringLiteral("再読込み"));
    }
}

} // namespace qmk::console
