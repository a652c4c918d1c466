#include "shared/report/TqrForm.h"

#include "shared/Clock.h"
#include "shared/report/PdfText.h"

#include <QFont>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPen>

namespace qmk {

namespace {

// The report's layout, in millimetres from the corner of the margins unless said otherwise.
namespace layout {
constexpr double kMargin = 10.0;
constexpr double kBandWidth = 277.0;
constexpr double kTitleBandHeight = 30.4;
constexpr double kDetailBandHeight = 140.0;
constexpr double kDetailTop = kTitleBandHeight; // the detail band follows the title band
static_assert(kTitleBandHeight + kDetailBandHeight <= 210.0 - 2 * kMargin,
              "both bands fit between the margins of a landscape A4 page");

// The title band's labels, left-aligned and as wide as their text.
struct TitleLabel {
    double left, top, points;
};
constexpr TitleLabel kYear{8.5, 2.1, 18};
constexpr TitleLabel kSectionName{36.0, 2.1, 18};
constexpr TitleLabel kKind{36.0, 19.1, 16};

// The detail band's table; rows from the band's top. Column 0 has no title.
struct Column {
    double left, titleWidth, valueWidth;
};
constexpr Column kColumns[TqrForm::kColumns] = {
    {27.3, 0.0, 13.0},   {40.2, 36.2, 26.5},  {76.2, 36.2, 27.0},  {112.2, 36.2, 27.8},
    {148.2, 36.2, 25.4}, {184.2, 36.2, 25.1}, {220.1, 36.2, 24.6},
};
constexpr double kCellPoints = 12;
constexpr double kCellHeight = 6.6;
constexpr double kTitleRowTop = 8.5;
constexpr double kFirstMonthTop = 21.2;
constexpr double kMonthStep = 8.47;
constexpr double kTotalsTop = 127.0;
constexpr double kTotalsLineLeft = 27.5, kTotalsLineTop = 122.0, kTotalsLineLength = 228.9;
constexpr double kTotalsBandLeft = 27.3, kTotalsBandTop = 124.9;
constexpr double kTotalsBandWidth = 229.1, kTotalsBandHeight = 8.7;
constexpr double kLineWidth = 0.2;

// The date and time printed, from the page's corner (not the margins').
constexpr double kDateLeft = 248.2, kDateTop = 182.0, kDatePoints = 9;
} // namespace layout

const QColor kSilver(192, 192, 192);

QFont reportFont(const QString& family, const QString& fallback, double points)
{
    QFont font(family);
    font.setFamilies({family, fallback});
    font.setPointSizeF(points);
    return reportTextFont(font);
}

QFont proportionalGothic(double points)
{
    return reportFont(QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("Noto Sans CJK JP"),
                      points);
}

QFont monospaceGothic(double points)
{
    return reportFont(QStringLiteral("ＭＳ ゴシック"), QStringLiteral("Noto Sans Mono CJK JP"),
                      points);
}

double rowTop(int row)
{
    if (row == 0) {
        return layout::kTitleRowTop;
    }
    if (row == TqrForm::kRows - 1) {
        return layout::kTotalsTop;
    }
    return layout::kFirstMonthTop + (row - 1) * layout::kMonthStep;
}

// Millimetres to the device's units, from the corner of the margins.
class Mm {
public:
    explicit Mm(const QPaintDevice& device)
        : m_x(device.logicalDpiX() / 25.4), m_y(device.logicalDpiY() / 25.4)
    {}
    QPointF point(double left, double top) const { return {left * m_x, top * m_y}; }
    QRectF rect(double left, double top, double width, double height) const
    {
        return {point(left, top), QSizeF(width * m_x, height * m_y)};
    }
    double length(double mm) const { return mm * m_y; }

private:
    double m_x, m_y;
};

void drawTitleLabel(QPainter& p, const Mm& mm, const layout::TitleLabel& label, const QString& text)
{
    p.setFont(proportionalGothic(label.points));
    const QPointF at = mm.point(label.left, label.top);
    p.drawText(
        QRectF(at, QSizeF(mm.length(layout::kBandWidth), mm.length(layout::kTitleBandHeight))),
        Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

} // namespace

QPageLayout TqrForm::pageLayout()
{
    const QMarginsF margins(layout::kMargin, layout::kMargin, layout::kMargin, layout::kMargin);
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, margins,
                       QPageLayout::Millimeter);
}

QString TqrForm::QRLYearPrint(const ReportContent& content)
{
    return content.year + QStringLiteral("年度");
}

QString TqrForm::QRLSectionNamePrint(const ReportContent& content)
{
    return content.bySection ? QStringLiteral("部署別集計") : QStringLiteral("プリンタ別集計");
}

QString TqrForm::QRLKindPrint(const ReportContent& content)
{
    return (content.bySection ? QStringLiteral("部署名：") : QStringLiteral("プリンタ名：")) +
           content.choice;
}

QString TqrForm::QRLabelPrint(const ReportContent& content, int tag)
{
    const int col = tag / 100;
    const int row = tag % 100;
    if (col < 0 || col >= kColumns || row < 0 || row >= kRows) {
        return {};
    }
    return content.cells[col][row];
}

bool TqrForm::print(QPagedPaintDevice* device, const ReportContent& content)
{
    QPainter painter;
    if (!painter.begin(device)) {
        return false;
    }
    paint(painter, content);
    return painter.end();
}

void TqrForm::paint(QPainter& p, const ReportContent& content)
{
    const Mm mm(*p.device());
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, mm.length(layout::kLineWidth)));

    drawTitleLabel(p, mm, layout::kYear, QRLYearPrint(content));
    drawTitleLabel(p, mm, layout::kSectionName, QRLSectionNamePrint(content));
    drawTitleLabel(p, mm, layout::kKind, QRLKindPrint(content));

    // The detail band: the totals' band and line first, the labels over them.
    p.translate(mm.point(0, layout::kDetailTop));
    p.fillRect(mm.rect(layout::kTotalsBandLeft, layout::kTotalsBandTop, layout::kTotalsBandWidth,
                       layout::kTotalsBandHeight),
               kSilver);
    p.drawLine(
        mm.point(layout::kTotalsLineLeft, layout::kTotalsLineTop),
        mm.point(layout::kTotalsLineLeft + layout::kTotalsLineLength, layout::kTotalsLineTop));
    p.setFont(monospaceGothic(layout::kCellPoints));
    for (int col = 0; col < kColumns; ++col) {
        const layout::Column& c = layout::kColumns[col];
        for (int row = col == 0 ? 1 : 0; row < kRows; ++row) {
            const bool title = row == 0;
            const QRectF box = mm.rect(c.left, rowTop(row), title ? c.titleWidth : c.valueWidth,
                                       layout::kCellHeight);
            const Qt::Alignment across = title ? Qt::AlignHCenter : Qt::AlignRight;
            p.drawText(box, int(across | Qt::AlignTop | Qt::TextSingleLine),
                       QRLabelPrint(content, col * 100 + row));
            if (title) {
                p.drawLine(box.bottomLeft(), box.bottomRight());
            }
        }
    }
    p.restore();

    // The date and time sit on the page itself, outside the bands.
    QMarginsF margins(layout::kMargin, layout::kMargin, layout::kMargin, layout::kMargin);
    if (const auto* paged = dynamic_cast<const QPagedPaintDevice*>(p.device())) {
        margins = paged->pageLayout().margins(QPageLayout::Millimeter);
    }
    p.save();
    p.setFont(monospaceGothic(layout::kDatePoints));
    p.setPen(Qt::black);
    const QPointF date =
        mm.point(layout::kDateLeft - margins.left(), layout::kDateTop - margins.top());
    p.drawText(QRectF(date, QSizeF(mm.length(50), mm.length(10))),
               Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
               Clock::now().toString(QStringLiteral("yyyy/MM/dd hh:mm:ss")));
    p.restore();
}

} // namespace qmk
