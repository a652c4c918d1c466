#pragma once
// The pages by paper size under the printers' grid: a row per paper size the records of the
// period tell, with their colour pages where the records tell their colour, and a last row for
// the records that tell neither (the agent's counter sources, records stored before paper and
// colour were kept). Read with the printers' view, under the same lock.

#include "shared/usage/PaperUse.h"

#include <QLabel>
#include <QTableWidget>
#include <QWidget>

namespace qmk::console {

class PaperPanel : public QWidget {
    Q_OBJECT
public:
    explicit PaperPanel(QWidget* parent = nullptr);

    void setTable(const PaperTable& table);
    void clear() { setTable({}); }

private:
    QLabel* const lblPaper;
    QTableWidget* const dbgPaperData;
};

} // namespace qmk::console
