#include "shared/report/TableDocument.h"

#include "shared/Clock.h"
#include "shared/report/PdfText.h"
#include "shared/usage/Csv.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>

namespace qmk {

namespace {

constexpr int kResolution = 300;
constexpr double kMarginMm = 12.0;
constexpr double kPageWidthMm = 297.0;
constexpr double kPageHeightMm = 210.0;
constexpr double kRowMm = 5.5;
constexpr double kPoints = 8.5;

double mm(double millimetres)
{
    return millimetres / 25.4 * kResolution;
}

class Painter {
public:
    explicit Painter(QPdfWriter& writer) : m_writer(writer), m_painter(&writer) {}
    bool active() const { return m_painter.isActive(); }
    bool end() { return m_painter.end(); }

    void title(const QString& title, const QString& subtitle)
    {
        m_painter.setFont(exportFont(14, true));
        m_painter.drawText(QRectF(left(), m_y, width(), mm(8)), Qt::AlignLeft | Qt::AlignVCenter,
                           title);
        m_y += mm(9);
        m_painter.setFont(exportFont(10));
        m_painter.drawText(QRectF(left(), m_y, width(), mm(6)), Qt::AlignLeft | Qt::AlignVCenter,
                           subtitle);
        m_painter.drawText(QRectF(left(), m_y, width(), mm(6)), Qt::AlignRight | Qt::AlignVCenter,
                           Clock::now().toString(QStringLiteral("yyyy/MM/dd hh:mm")));
        m_y += mm(10);
    }

    void table(const ReportTable& t)
    {
        layOut(t.table);
        // The caption, the header and a first row together.
        room(3 * rowHeight() + mm(2));
        m_painter.setFont(exportFont(11, true));
        m_painter.drawText(QRectF(left(), m_y, width(), rowHeight()),
                           Qt::AlignLeft | Qt::AlignVCenter, t.caption);
        m_y += rowHeight() + mm(1);
        header(t.table);
        for (const QStringList& row : t.table.rows) {
            if (!room(rowHeight())) {
                header(t.table);
            }
            line(t.table, row, false);
        }
        if (!t.table.totals.isEmpty()) {
            if (!room(rowHeight())) {
                header(t.table);
            }
            m_painter.fillRect(
                QRectF(m_lefts.first(), m_y, m_lefts.last() - m_lefts.first(), rowHeight()),
                QColor(224, 224, 224));
            line(t.table, t.table.totals, true);
        }
        m_y += mm(6);
    }

private:
    double left() const { return mm(kMarginMm); }
    double width() const { return mm(kPageWidthMm - 2 * kMarginMm); }
    double bottom() const { return mm(kPageHeightMm - kMarginMm); }
    double rowHeight() const { return mm(kRowMm); }

    // Starts a new page unless height fits on this one; false when it did.
    bool room(double height)
    {
        if (m_y + height <= bottom()) {
            return true;
        }
        m_writer.newPage();
        m_y = mm(kMarginMm);
        return false;
    }

    // Columns as wide as their widest text, shrunk together to the page's width.
    void layOut(const TextTable& t)
    {
        const QFontMetricsF bold(exportFont(kPoints, true), &m_writer);
        const QFontMetricsF plain(exportFont(kPoints), &m_writer);
        QList<double> widths;
        for (const QString& h : t.header) {
            widths << bold.horizontalAdvance(h) + mm(3);
        }
        for (const QStringList& r : t.rows + QList<QStringList>{t.totals}) {
            for (qsizetype c = 0; c < r.size() && c < widths.size(); ++c) {
                widths[c] = std::max(widths[c], plain.horizontalAdvance(r[c]) + mm(3));
            }
        }
        double total = 0;
        for (const double w : widths) {
            total += w;
        }
        const double scale = total > width() ? width() / total : 1.0;
        m_lefts = {left()};
        for (const double w : widths) {
            m_lefts << m_lefts.last() + w * scale;
        }
    }

    void header(const TextTable& t)
    {
        line(t, t.header, true);
        m_painter.drawLine(QPointF(m_lefts.first(), m_y), QPointF(m_lefts.last(), m_y));
    }

    void line(const TextTable& t, const QStringList& cells, bool bold)
    {
        m_painter.setFont(exportFont(kPoints, bold));
        const double pad = mm(1.0);
        for (qsizetype c = 0; c < cells.size() && c + 1 < m_lefts.size(); ++c) {
            const QRectF cell(m_lefts[c] + pad, m_y, m_lefts[c + 1] - m_lefts[c] - 2 * pad,
                              rowHeight());
            const Qt::Alignment align = t.numeric.value(c) ? Qt::AlignRight : Qt::AlignLeft;
            m_painter.drawText(
                cell, int(align | Qt::AlignVCenter),
                m_painter.fontMetrics().elidedText(cells[c], Qt::ElideRight, int(cell.width())));
        }
        m_y += rowHeight();
    }

    QPdfWriter& m_writer;
    QPainter m_painter;
    QList<double> m_lefts;
    double m_y = mm(kMarginMm);
};

} // namespace

QByteArray tableDocumentPdf(const TableDocument& document)
{
    QByteArray pdf;
    {
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(kResolution);
        writer.setCreator(QStringLiteral("Quillmark"));
        writer.setTitle(document.title);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape,
                                         QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
        Painter painter(writer);
        if (!painter.active()) {
            return {};
        }
        painter.title(document.title, document.subtitle);
        for (const ReportTable& t : document.tables) {
            painter.table(t);
        }
        if (!painter.end()) {
            return {};
        }
    }
    fixTextLayer(pdf);
    return pdf;
}

QByteArray tableDocumentCsv(const TableDocument& document)
{
    QString out = QString::fromUtf8(kUtf8Bom);
    out += csvLine({document.title});
    out += csvLine({document.subtitle});
    for (const ReportTable& t : document.tables) {
        out += QStringLiteral("\r\n") + csvLine({t.caption}) + csvLine(t.table.header);
        for (const QStringList& row : t.table.rows) {
            out += csvLine(row);
        }
        if (!t.table.totals.isEmpty()) {
            out += csvLine(t.table.totals);
        }
    }
    return out.toUtf8();
}

} // namespace qmk
