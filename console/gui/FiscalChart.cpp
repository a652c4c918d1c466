/*
 * Draws a fiscal table as two bars a month on a shared page axis. The constructor wires the bar
 * sets, series and axes together once; after that, showing a table only swaps the values, labels
 * and range. The values are read back from the bar sets themselves, so no second copy can drift
 * from what is drawn.
 */
#include "console/gui/FiscalChart.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QVBoxLayout>
#include <QValueAxis>

namespace qmk::console {

// Holds plain pointers: once the constructor has joined them, the chart owns the series and axes,
// and the series owns its two sets.
class FiscalChart::Parts {
public:
    QChart* chart = new QChart;
    QBarSet* thisYear = new QBarSet(QStringLiteral("今年度"));
    QBarSet* lastYear = new QBarSet(QStringLiteral("前年度"));
    QBarSeries* series = new QBarSeries;
    QBarCategoryAxis* months = new QBarCategoryAxis;
    QValueAxis* pages = new QValueAxis;
};

FiscalChart::FiscalChart(const char* name, QWidget* parent)
    : QWidget(parent), m_parts(std::make_unique<Parts>())
{
    setObjectName(QLatin1String(name));
    Parts& p = *m_parts;
    p.series->append(p.thisYear);
    p.series->append(p.lastYear);
    p.chart->addSeries(p.series);
    p.chart->addAxis(p.months, Qt::AlignBottom);
    p.chart->addAxis(p.pages, Qt::AlignLeft);
    // An axis must already belong to the chart before a series can be attached to it.
    p.series->attachAxis(p.months);
    p.series->attachAxis(p.pages);
    p.pages->setLabelFormat(QStringLiteral("%d"));
    // Small enough for "10月" to "12月" under their bars.
    for (QAbstractAxis* axis : std::initializer_list<QAbstractAxis*>{p.months, p.pages}) {
        QFont font = axis->labelsFont();
        font.setPixelSize(10);
        axis->setLabelsFont(font);
    }
    p.chart->setMargins(QMargins(2, 2, 2, 2));
    p.chart->legend()->setAlignment(Qt::AlignBottom);
    p.chart->setAnimationOptions(QChart::NoAnimation);
    auto* view = new QChartView(p.chart); // owns the chart
    view->setRenderHint(QPainter::Antialiasing);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(240, 200);
}

// Defined here because the unique_ptr needs the complete Parts type to delete it.
FiscalChart::~FiscalChart() = default;

void FiscalChart::showTable(const FiscalTable& table)
{
    Parts& p = *m_parts;
    const FiscalCells cells = fiscalCells(table);
    QStringList labels;
    QList<qreal> now, before;
    qint64 top = 0;
    // Row 0 of the cells holds the headings, so month row 1 matches index 0 of the year arrays.
    for (int row = 1; row <= 12; ++row) {
        labels << cells[0][row];
        now << qreal(table.thisYear[row - 1]);
        before << qreal(table.lastYear[row - 1]);
        top = std::max({top, table.thisYear[row - 1], table.lastYear[row - 1]});
    }
    // Emptied first because append adds to what is there: a second table would otherwise leave 24
    // bars in each set.
    p.thisYear->remove(0, p.thisYear->count());
    p.lastYear->remove(0, p.lastYear->count());
    p.thisYear->append(now);
    p.lastYear->append(before);
    p.months->setCategories(labels);
    // A table of zeros still gets a range of 0 to 1, as an axis needs some height; the next call
    // then widens the range to round tick values.
    p.pages->setRange(0, top > 0 ? qreal(top) : 1.0);
    p.pages->applyNiceNumbers();
}

QList<QList<qreal>> FiscalChart::bars() const
{
    QList<QList<qreal>> out;
    for (const QBarSet* set : {m_parts->thisYear, m_parts->lastYear}) {
        QList<qreal> values;
        for (int i = 0; i < set->count(); ++i) {
            values << set->at(i);
        }
        out << values;
    }
    return out;
}

QStringList FiscalChart::categories() const
{
    return m_parts->months->categories();
}

} // namespace qmk::console
