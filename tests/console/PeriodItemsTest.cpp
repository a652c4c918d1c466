// The period list's items after "すべて" in the main window: "先月", "今年度" and "前年度" follow
// today, "期間指定" has arrows for its first month, and each is kept between runs.

#include "ConsoleTestSupport.h"

#include <QComboBox>
#include <QLabel>
#include <gtest/gtest.h>

using namespace qmk;
using namespace qmk::console;
using qmk::test::control;

namespace {

QDateTime at(int y, int m, int d)
{
    return QDateTime(QDate(y, m, d), QTime(9, 0));
}

QDateTime first(int y, int m)
{
    return QDateTime(QDate(y, m, 1), QTime(0, 0));
}

// The end month, the start labels and the period's dates the bar holds.
struct Shown {
    int toYear, toMonth;
    QString fromYear, fromMonth;
    QDateTime start, end;
    bool operator==(const Shown&) const = default;
};

Shown shown(PeriodBar& bar)
{
    const Period p = bar.GetPeriodDates();
    return {control<UpDown>(bar, "udYear")->position(),
            control<UpDown>(bar, "udMonth")->position(),
            control<QLabel>(bar, "lblFromYear")->text(),
            control<QLabel>(bar, "lblFromMonth")->text(),
            p.start,
            p.end};
}

void PrintTo(const Shown& s, std::ostream* os)
{
    *os << s.toYear << "-" << s.toMonth << " " << s.fromYear.toStdString()
        << s.fromMonth.toStdString() << " " << s.start.toString(Qt::ISODate).toStdString() << ".."
        << s.end.toString(Qt::ISODate).toStdString();
}

TEST(PeriodItems, ItemsThatFollowToday)
{
    test::TempEnv env;
    FixedClock clock(at(2027, 1, 3));
    TMainForm form;
    PeriodBar& bar = form.periodBar();
    auto* cmbKikan = control<QComboBox>(bar, "cmbKikan");
    EXPECT_EQ(cmbKikan->count(), kKikanAllItems);

    cmbKikan->setCurrentIndex(kKikanLastMonth);
    EXPECT_EQ(shown(bar), (Shown{2026, 12, "2026年", "12月 ～", first(2026, 12), first(2027, 1)}));
    EXPECT_EQ(control<QLabel>(bar, "lblToMonth")->text(), "12月");

    cmbKikan->setCurrentIndex(kKikanThisFiscalYear);
    EXPECT_EQ(shown(bar), (Shown{2027, 3, "2026年", " 4月 ～", first(2026, 4), first(2027, 4)}));
    cmbKikan->setCurrentIndex(kKikanLastFiscalYear);
    EXPECT_EQ(shown(bar), (Shown{2026, 3, "2025年", " 4月 ～", first(2025, 4), first(2026, 4)}));

    // Moved by hand, a fiscal year is a year's length ending where it is moved to.
    control<UpDown>(bar, "udMonth")->click(UpDown::Button::Up);
    EXPECT_EQ(cmbKikan->currentIndex(), 11);
    EXPECT_EQ(shown(bar), (Shown{2026, 4, "2025年", " 5月 ～", first(2025, 5), first(2026, 5)}));
    cmbKikan->setCurrentIndex(kKikanLastMonth);
    control<UpDown>(bar, "udYear")->click(UpDown::Button::Down);
    EXPECT_EQ(cmbKikan->currentIndex(), 0);
    EXPECT_EQ(shown(bar).fromYear, "2025年");
}

TEST(PeriodItems, RangeStartsWhereThePeriodDidAndIsKept)
{
    test::TempEnv env;
    {
        FixedClock clock(at(2026, 2, 10));
        TMainForm form;
        PeriodBar& bar = form.periodBar();
        auto* cmbKikan = control<QComboBox>(bar, "cmbKikan");
        auto* udFromMonth = control<UpDown>(bar, "udFromMonth");
        EXPECT_FALSE(udFromMonth->isVisibleTo(&bar));
        cmbKikan->setCurrentIndex(2);
        const Shown threeMonths = shown(bar);
        EXPECT_EQ(threeMonths.fromMonth, "12月 ～");
        cmbKikan->setCurrentIndex(kKikanRange);
        EXPECT_EQ(shown(bar), threeMonths);
        EXPECT_TRUE(udFromMonth->isVisibleTo(&bar));
        EXPECT_TRUE(control<UpDown>(bar, "udFromYear")->isVisibleTo(&bar));
        EXPECT_FALSE(control<QLabel>(bar, "Label1")->isVisibleTo(&bar));

        udFromMonth->click(UpDown::Button::Up); // December to January of the year after
        EXPECT_EQ(shown(bar).fromYear, "2026年");
        EXPECT_EQ(shown(bar).fromMonth, " 1月 ～");
        control<UpDown>(bar, "udFromYear")->click(UpDown::Button::Down);
        control<UpDown>(bar, "udFromYear")->click(UpDown::Button::Down);
        EXPECT_EQ(shown(bar).start, first(2024, 1));
        EXPECT_EQ(shown(bar).end, first(2026, 3));
        // A first month after the last: the last month alone.
        control<UpDown>(bar, "udFromYear")->setPosition(2027);
        control<UpDown>(bar, "udFromYear")->click(UpDown::Button::Up);
        EXPECT_EQ(shown(bar).start, first(2026, 2));
        control<UpDown>(bar, "udFromYear")->setPosition(2025);
        control<UpDown>(bar, "udFromYear")->click(UpDown::Button::Down);
        EXPECT_EQ(shown(bar).start, first(2024, 1));
    }
    {
        // The next run, months later: the range as it was.
        FixedClock clock(at(2026, 9, 1));
        TMainForm form;
        PeriodBar& bar = form.periodBar();
        EXPECT_EQ(control<QComboBox>(bar, "cmbKikan")->currentIndex(), kKikanRange);
        EXPECT_EQ(shown(bar).start, first(2024, 1));
        EXPECT_EQ(shown(bar).end, first(2026, 3));
        EXPECT_TRUE(control<UpDown>(bar, "udFromMonth")->isVisibleTo(&bar));
        control<QComboBox>(bar, "cmbKikan")->setCurrentIndex(kKikanLastMonth);
    }
    // "先月" kept follows the day of the run, not the month it was saved with.
    FixedClock clock(at(2026, 11, 5));
    TMainForm form;
    EXPECT_EQ(control<QComboBox>(form.periodBar(), "cmbKikan")->currentIndex(), kKikanLastMonth);
    EXPECT_EQ(shown(form.periodBar()).start, first(2026, 10));
    EXPECT_FALSE(control<UpDown>(form.periodBar(), "udFromMonth")->isVisibleTo(&form.periodBar()));
}

} // namespace
