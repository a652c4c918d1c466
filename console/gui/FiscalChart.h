#pragma once
// Beside a fiscal-year grid: the twelve months as bars, this year against the year before.

#include "shared/usage/FiscalTable.h"

#include <QWidget>
#include <memory>

namespace qmk::console {

class FiscalChart : public QWidget {
    Q_OBJECT
public:
    explicit FiscalChart(const char* name, QWidget* parent = nullptr);
    ~FiscalChart() override;
    // Shows a table's months; before the first table the chart is empty.
    void showTable(const FiscalTable& table);
    // The bars shown: [0] this year, [1] last year; both empty before the first table.
    QList<QList<qreal>> bars() const;
    QStringList categories() const;

private:
    class Parts; // the chart's series and axes, owned by the chart
    std::unique_ptr<Parts> m_parts;
};

} // namespace qmk::console
