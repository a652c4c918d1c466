#include "console/gui/FiscalGrid.h"

#include "shared/usage/FiscalTable.h"

#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>

namespace qmk::console {

namespace {

constexpr int kDataInset = 20; // right inset of the numbers
constexpr int kLabelInset = 8; // right inset of the month labels
const QColor kTotalsColour(0, 255, 255);

// Hands every cell to sgCalcDrawCell; the view draws nothing of its own.
class CellDrawer : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        // The drawing function takes its font from the painter and changes only the size, so the
        // grid's font must be set here.
        painter->setFont(option.font);
        FiscalGrid::sgCalcDrawCell(*painter, option.rect, index.column(), index.row(),
                                   index.data().toString(), option.palette);
    }
};

QFont gridFont()
{
    QFont font(QStringLiteral("ＭＳ ゴシック"));
    // The second family is used where the first is not installed.
    font.setFamilies({QStringLiteral("ＭＳ ゴシック"), QStringLiteral("Noto Sans Mono CJK JP")});
    font.setStyleHint(QFont::Monospace);
    font.setPointSize(12);
    return font;
}

} // namespace

FiscalGrid::FiscalGrid(const char* name, QWidget* parent) : QTableWidget(parent)
{
    setObjectName(QLatin1String(name));
    setFont(gridFont());
    // The headers are hidden; their sections still give the widths and heights.
    for (QHeaderView* header : {horizontalHeader(), verticalHeader()}) {
        header->hide();
        // Lets sections be as small as the layout asks; the style's own minimum could otherwise
        // make them larger.
        header->setMinimumSectionSize(0);
        header->setSectionResizeMode(QHeaderView::Fixed);
    }
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setItemDelegate(new CellDrawer(this));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Takes the column first, the reverse of the table's own item(row, col). A cell never written
// reads as an empty string.
QString FiscalGrid::cellText(int col, int row) const
{
    const QTableWidgetItem* it = item(row, col);
    return it ? it->text() : QString();
}

// Reuses the cell's item when there is one, so repeated updates allocate nothing new.
void FiscalGrid::setCellText(int col, int row, const QString& text)
{
    if (QTableWidgetItem* it = item(row, col)) {
        it->setText(text);
    } else {
        setItem(row, col, new QTableWidgetItem(text));
    }
}

void FiscalGrid::layOut(int startMonth)
{
    // The counts come first: an item set outside the current rows and columns is not stored.
    setColumnCount(kFiscalColumns);
    setRowCount(kFiscalRows);
    horizontalHeader()->setDefaultSectionSize(kDefaultColWidth);
    for (int c = 0; c < kFiscalColumns; ++c) {
        setColumnWidth(c, c == 0 ? kLabelColWidth : kDefaultColWidth);
    }
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    setCellText(1, 0, QStringLiteral("今年度枚数"));
    setCellText(2, 0, QStringLiteral("前年度枚数"));
    setMonthLabels(startMonth);
    setCellText(0, kTotalsRow, QStringLiteral("累計"));
    // The frame lies on both sides of the cells, so it is added twice; without it the last column
    // and row would not fit and the view could scroll.
    const int frame = 2 * frameWidth();
    setFixedSize(kLabelColWidth + (kFiscalColumns - 1) * kDefaultColWidth + frame,
                 kFiscalRows * kRowHeight + frame);
}

// Touches column 0 only, so the numbers beside the labels stay as they are.
void FiscalGrid::setMonthLabels(int startMonth)
{
    for (int row = 1; row <= 12; ++row) {
        setCellText(0, row, monthLabel(fiscalRowMonth(startMonth, row)));
    }
}

void FiscalGrid::sgCalcDrawCell(QPainter& painter, const QRect& rect, int col, int row,
                                const QString& text, const QPalette& palette)
{
    // The view uses one painter for many cells, so the font and pen changed here are put back at
    // the end.
    painter.save();
    QFont font = painter.font();
    font.setPointSize(12);
    painter.setFont(font);
    painter.setPen(Qt::black);
    // Only the numbers come here. The label of the totals row is in column 0, so it is drawn as a
    // heading and does not get the totals colour.
    if (row >= 1 && col >= 1) {
        painter.fillRect(rect, row == kTotalsRow ? kTotalsColour : palette.color(QPalette::Base));
        painter.drawText(rect.adjusted(0, 0, -kDataInset, 0),
                         Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, text);
    } else {
        painter.fillRect(rect, palette.color(QPalette::Button));
        // A raised inner edge: light above and left, shadow below and right.
        painter.setPen(palette.color(QPalette::Light));
        painter.drawLine(rect.topLeft(), rect.topRight());
        painter.drawLine(rect.topLeft(), rect.bottomLeft());
        // Drawn after the light lines, so the two corners they share, top right and bottom left,
        // end up dark.
        painter.setPen(palette.color(QPalette::Dark));
        painter.drawLine(rect.bottomLeft(), rect.bottomRight());
        painter.drawLine(rect.topRight(), rect.bottomRight());
        painter.setPen(Qt::black);
        // The corner cell counts as part of row 0 and is centred; what remains is column 0 below
        // it, aligned right.
        if (row == 0) {
            painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, text);
        } else {
            painter.drawText(rect.adjusted(0, 0, -kLabelInset, 0),
                             Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, text);
        }
    }
    painter.restore();
}

} // namespace qmk::console
