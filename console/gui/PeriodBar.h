#pragma once
// The tool bar's period panel (pnlDay): the period chosen, the month it ends with, the display
// level of the section views and the reload button. The start of the period is kept as the two
// start labels' "tags"; month 0 means all data. The items after "すべて" follow today ("先月",
// "今年度", "前年度": choosing one sets the end month, and moving the end month turns it into the
// item of its length) or choose the first month too ("期間指定": its own year and month arrows
// then stand beside the start labels, where "表示する" stands otherwise).

#include "console/gui/TabHost.h"
#include "console/gui/UpDown.h"
#include "shared/usage/Period.h"
#include "shared/usage/PeriodRules.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

namespace qmk::console {

class PeriodBar : public QWidget {
    Q_OBJECT
public:
    explicit PeriodBar(QWidget* parent = nullptr);

    void SetPeriodStart();
    // The period the controls choose now.
    Period GetPeriodDates() const;
    void cmbKikanChange();
    void udYearClick();
    void udMonthClick();
    // The first month's arrows of "期間指定".
    void udFromYearClick();
    void udFromMonthClick();
    // Shows the end month and the start the controls hold (SetPeriodStart).
    void showPeriod();
    // The chosen item, or -1 for a typed text that names none.
    int kikanIndex() const;
    // The section views' display level; 1 unless a number is typed.
    int displayLevel() const;
    // Shows the controls of a tab's arrangement (the period panel itself is the window's).
    void arrange(TabHost::Toolbar arrangement);
    int lblFromYearTag() const { return m_fromYearTag; }
    int lblFromMonthTag() const { return m_fromMonthTag; }
    // The year and month the period ends with, and the item chosen, as the window state keeps
    // them; setting clamps them as the up-downs do and shows them at the next udYearClick.
    int toYear() const { return udYear->position(); }
    int toMonth() const { return udMonth->position(); }
    // The first month "期間指定" starts with.
    PeriodStart rangeStart() const { return {udFromYear->position(), udFromMonth->position()}; }
    void setPeriod(int toYear, int toMonth, int kikanIndex, PeriodStart rangeStart = {});
    // The reload button, which the tab shown enables and shows.
    void setReloadEnabled(bool enabled) { Button2->setEnabled(enabled); }
    void setReloadVisible(bool visible) { Button2->setVisible(visible); }

signals:
    // The reload button: the tab shown reads its view again.
    void reloadClicked();

private:
    QComboBox* const cmbKikan;
    QLabel* const Label1;
    QLabel* const lblFromYear;
    QLabel* const lblFromMonth;
    QLabel* const lblToYear;
    UpDown* const udYear;
    QLabel* const lblToMonth;
    UpDown* const udMonth;
    QLabel* const Label4;
    QLineEdit* const Edit1;
    UpDown* const UpDown1;
    QLabel* const Label5;
    QPushButton* const Button2;
    UpDown* const udFromYear;
    UpDown* const udFromMonth;

    // What the chosen item sets: the end month of an item that follows today, the range's
    // controls; then the start.
    void applyKikan();

    int m_fromYearTag = 0;
    int m_fromMonthTag = 0;
    int m_kikan = 0; // the item applied last
};

} // namespace qmk::console
