#include "console/gui/PeriodBar.h"

#include "shared/Clock.h"
#include "shared/usage/PeriodRules.h"

#include <QSignalBlocker>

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
      Button2(named(new QPushButton(QStringLiteral("再読込み")), "Button2")),
      udFromYear(named(new UpDown(kMinYear, kMaxYear), "udFromYear")),
      udFromMonth(named(new UpDown(0, 13), "udFromMonth"))
{
    setObjectName(QStringLiteral("pnlDay"));
    // The period and display-level controls sit at fixed places, as the reload button's two
    // places (after the period, or after the display level) require.
    const struct {
        QWidget* widget;
        int left;
        int width;
    } places[] = {
        {cmbKikan, 2, 96},       {Label1, 104, 48},     {lblFromYear, 152, 46},
        {lblFromMonth, 198, 52}, {lblToYear, 252, 44},  {udYear, 296, 16},
        {lblToMonth, 318, 32},   {udMonth, 350, 16},    {Label4, 392, 160},
        {Edit1, 554, 30},        {UpDown1, 584, 16},    {Label5, 604, 38},
        {Button2, 392, 75},      {udFromYear, 114, 16}, {udFromMonth, 134, 16},
    };
    for (const auto& p : places) {
        p.widget->setParent(this);
        p.widget->setGeometry(p.left, 2, p.width, 22);
    }
    for (QLabel* l : {lblFromYear, lblFromMonth, lblToYear, lblToMonth}) {
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    setFixedSize(724, 26);

    cmbKikan->addItems(kikanItemTexts());
    cmbKikan->setEditable(true);
    cmbKikan->setInsertPolicy(QComboBox::NoInsert);
    cmbKikan->setMaxVisibleItems(kKikanAllItems);
    UpDown1->setAssociate(Edit1);

    connect(cmbKikan, &QComboBox::currentIndexChanged, this, &PeriodBar::cmbKikanChange);
    connect(cmbKikan, &QComboBox::editTextChanged, this, &PeriodBar::cmbKikanChange);
    connect(udYear, &UpDown::clicked, this, &PeriodBar::udYearClick);
    connect(udMonth, &UpDown::clicked, this, &PeriodBar::udMonthClick);
    connect(udFromYear, &UpDown::clicked, this, &PeriodBar::udFromYearClick);
    connect(udFromMonth, &UpDown::clicked, this, &PeriodBar::udFromMonthClick);
    udFromYear->hide();
    udFromMonth->hide();
    connect(Button2, &QPushButton::clicked, this, &PeriodBar::reloadClicked);
}

int PeriodBar::kikanIndex() const
{
    // A text typed into the box that names no item counts as no selection.
    const int index = cmbKikan->currentIndex();
    // Typing leaves currentIndex on the item picked before, so the text is compared too: item 2
    // with another text in the box gives -1.
    return index >= 0 && cmbKikan->itemText(index) == cmbKikan->currentText() ? index : -1;
}

int PeriodBar::displayLevel() const
{
    bool ok = false;
    // Spaces around the number are dropped, so " 3 " gives 3; an empty text or one too large for
    // an int fails and gives 1.
    const int level = Edit1->text().trimmed().toInt(&ok);
    return ok ? level : 1;
}

void PeriodBar::setPeriod(int toYear, int toMonth, int kikanIndex, PeriodStart rangeStart)
{
    udYear->setPosition(toYear);
    udMonth->setPosition(toMonth);
    const bool given = rangeStart.month >= 1 && rangeStart.month <= 12;
    udFromYear->setPosition(given ? rangeStart.year : toYear);
    udFromMonth->setPosition(given ? rangeStart.month : toMonth);
    {
        const QSignalBlocker quiet(cmbKikan);
        cmbKikan->setCurrentIndex(kikanIndex);
    }
    // The range's first month as given, not the start shown before.
    m_kikan = this->kikanIndex();
    applyKikan();
}

void PeriodBar::SetPeriodStart()
{
    const PeriodStart start =
        qmk::SetPeriodStart(udYear->position(), udMonth->position(), kikanIndex(), rangeStart());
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
    applyKikan();
}

void PeriodBar::applyKikan()
{
    const int k = kikanIndex();
    if (k == kKikanRange && m_kikan != kKikanRange) {
        // The range starts where the period shown did, so that choosing it moves nothing.
        const bool all = m_fromMonthTag == 0;
        udFromYear->setPosition(all ? udYear->position() : m_fromYearTag);
        udFromMonth->setPosition(all ? udMonth->position() : m_fromMonthTag);
    }
    m_kikan = k;
    if (const auto end = relativeEndMonth(k, Clock::now().date())) {
        udYear->setPosition(end->year);
        udMonth->setPosition(end->month);
    }
    const bool range = k == kKikanRange;
    udFromYear->setVisible(range);
    udFromMonth->setVisible(range);
    Label1->setVisible(!range);
    showPeriod();
}

void PeriodBar::showPeriod()
{
    lblToYear->setText(yearLabel(udYear->position()));
    lblToMonth->setText(toMonthLabel(udMonth->position()));
    SetPeriodStart();
}

void PeriodBar::udYearClick()
{
    // An item that follows today no longer does once its end month is moved by hand.
    if (relativeEndMonth(m_kikan, Clock::now().date())) {
        const QSignalBlocker quiet(cmbKikan);
        m_kikan = lengthItem(m_kikan);
        cmbKikan->setCurrentIndex(m_kikan);
    }
    showPeriod();
}

void PeriodBar::udMonthClick()
{
    // The month's range is 0 to 13, one more than the calendar at both ends, so a step past either
    // end arrives here and is turned into a valid year and month. Both are stored before
    // udYearClick reads them.
    const EndMonth end = wrapEndMonth(udYear->position(), udMonth->position());
    udYear->setPosition(end.year);
    udMonth->setPosition(end.month);
    udYearClick();
}

void PeriodBar::udFromYearClick()
{
    showPeriod();
}

void PeriodBar::udFromMonthClick()
{
    const EndMonth first = wrapEndMonth(udFromYear->position(), udFromMonth->position());
    udFromYear->setPosition(first.year);
    udFromMonth->setPosition(first.month);
    showPeriod();
}

void PeriodBar::arrange(TabHost::Toolbar arrangement)
{
    using Toolbar = TabHost::Toolbar;
    const bool levelGroup =
        arrangement == Toolbar::Section || arrangement == Toolbar::PrinterSection;
    for (QWidget* w : std::initializer_list<QWidget*>{Label4, Edit1, UpDown1, Label5}) {
        w->setVisible(levelGroup);
    }
    // Arrangements other than these two leave the button's place and caption as they were.
    if (arrangement == Toolbar::Section) {
        Edit1->setFixedHeight(18);
        UpDown1->setFixedHeight(18);
        // Just past the display-level group, which ends at 604 + 38 = 642; the button's 75 then
        // end at 720, within the bar's 724.
        Button2->move(645, Button2->y());
        Button2->setText(QStringLiteral("読込み"));
    } else if (arrangement == Toolbar::Plain) {
        Button2->move(392, Button2->y());
        Button2->setText(QStringLiteral("再読込み"));
    }
}

} // namespace qmk::console
