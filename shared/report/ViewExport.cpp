#include "shared/report/ViewExport.h"

#include "shared/Clock.h"
#include "shared/usage/Csv.h"

#include <QDateTime>
#include <QFont>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

namespace qmk {

namespace {

// The PDF's page, in millimetres.
constexpr double kMargin = 12.0;
constexpr int kResolution = 300;
constexpr double kRowPoints = 9;
// About what a grid shows on a screen.
constexpr int kRowsPerPage = 40;

double mm(double millimetres)
{
    return millimetres / 25.4 * kResolution;
}

QFont pdfFont(double points, bool bold = false)
{
    QFont font(QStringLiteral("Noto Sans CJK JP"));
    font.setFamilies({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("Noto Sans CJK JP")});
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

} // namespace

struct ViewExport::State {
    ReportFormat format;
    ViewExportHeading heading;
    std::unique_ptr<QSaveFile> file;
    std::unique_ptr<QPdfWriter> pdf;
    QPainter painter;
    int page = 0;
    int rowOnPage = 0;
    QList<double> lefts; // the columns' left edges, then the right edge of the last

    void startPage();
    void paintRow(const QStringList& cells, bool bold);
    double rowHeight() const { return mm(6.0); }
    double tableTop() const { return mm(kMargin + 20.0); }
};

void ViewExport::State::startPage()
{
    if (page > 0) {
        pdf->newPage();
    }
    ++page;
    rowOnPage = 0;
    const double width = lefts.last() - lefts.first();
    painter.setFont(pdfFont(14, true));
    painter.drawText(QRectF(lefts.first(), mm(kMargin), width, mm(8)),
                     Qt::AlignLeft | Qt::AlignVCenter, heading.title);
    QString sub = heading.period;
    if (!heading.filter.isEmpty()) {
        sub += QStringLiteral("　絞り込み: ") + heading.filter;
    }
    painter.setFont(pdfFont(10));
    painter.drawText(QRectF(lefts.first(), mm(kMargin + 9), width, mm(6)),
                     Qt::AlignLeft | Qt::AlignVCenter, sub);
    painter.drawText(QRectF(lefts.first(), mm(kMargin + 9), width, mm(6)),
                     Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("%1 ページ").arg(page));
    paintRow(heading.columns, true);
    painter.drawLine(QPointF(lefts.first(), tableTop() + rowHeight()),
                     QPointF(lefts.last(), tableTop() + rowHeight()));
    rowOnPage = 1;
}

void ViewExport::State::paintRow(const QStringList& cells, bool bold)
{
    painter.setFont(pdfFont(kRowPoints, bold));
    const double top = tableTop() + rowOnPage * rowHeight();
    const double pad = mm(1.0);
    for (int c = 0; c < cells.size() && c + 1 < lefts.size(); ++c) {
        const QRectF cell(lefts[c] + pad, top, lefts[c + 1] - lefts[c] - 2 * pad, rowHeight());
        const bool right = heading.numeric.value(c) && rowOnPage > 0;
        const QString text =
            painter.fontMetrics().elidedText(cells[c], Qt::ElideRight, int(cell.width()));
        painter.drawText(
            cell, int(Qt::Alignment(right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter),
            text);
    }
    ++rowOnPage;
}

ViewExport::ViewExport(ReportFormat format, ViewExportHeading heading)
    : m_state(std::make_unique<State>())
{
    m_state->format = format;
    m_state->heading = std::move(heading);
}

ViewExport::~ViewExport()
{
    cancel();
}

bool ViewExport::grouped() const
{
    return m_state->format == ReportFormat::Pdf;
}

bool ViewExport::open(const QString& path, QString* error)
{
    State& s = *m_state;
    s.file = std::make_unique<QSaveFile>(path);
    if (!s.file->open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("%1: %2").arg(path, s.file->errorString());
        s.file.reset();
        return false;
    }
    if (s.format == ReportFormat::Csv) {
        s.file->write(kUtf8Bom);
        s.file->write(csvLine(s.heading.columns).toUtf8());
        return true;
    }
    s.pdf = std::make_unique<QPdfWriter>(s.file.get());
    s.pdf->setResolution(kResolution);
    s.pdf->setCreator(QStringLiteral("Quillmark"));
    s.pdf->setTitle(s.heading.title);
    const bool wide = s.heading.columns.size() > 6;
    s.pdf->setPageLayout(QPageLayout(QPageSize(QPageSize::A4),
                                     wide ? QPageLayout::Landscape : QPageLayout::Portrait,
                                     QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
    if (!s.painter.begin(s.pdf.get())) {
        *error = QStringLiteral("%1: cannot write the PDF file").arg(path);
        s.pdf.reset();
        s.file->cancelWriting();
        s.file.reset();
        return false;
    }
    const double pageWidth = (wide ? 297.0 : 210.0) - 2 * kMargin;
    int total = 0;
    for (int c = 0; c < s.heading.columns.size(); ++c) {
        total += std::max(1, s.heading.widths.value(c, 64));
    }
    double left = mm(kMargin);
    s.lefts = {left};
    for (int c = 0; c < s.heading.columns.size(); ++c) {
        left += mm(pageWidth) * std::max(1, s.heading.widths.value(c, 64)) / total;
        s.lefts << left;
    }
    s.startPage();
    return true;
}

void ViewExport::addRow(const QStringList& cells)
{
    State& s = *m_state;
    if (!s.file) {
        return;
    }
    if (s.format == ReportFormat::Csv) {
        s.file->write(csvLine(cells).toUtf8());
        return;
    }
    if (s.rowOnPage > kRowsPerPage) {
        s.startPage();
    }
    s.paintRow(cells, false);
}

bool ViewExport::finish(const QStringList& totals, QString* error)
{
    State& s = *m_state;
    if (!s.file) {
        *error = QStringLiteral("no file open");
        return false;
    }
    if (s.format == ReportFormat::Csv) {
        s.file->write(csvLine(totals).toUtf8());
    } else {
        if (s.rowOnPage > kRowsPerPage) {
            s.startPage();
        }
        const double top = s.tableTop() + s.rowOnPage * s.rowHeight();
        s.painter.fillRect(
            QRectF(s.lefts.first(), top, s.lefts.last() - s.lefts.first(), s.rowHeight()),
            QColor(224, 224, 224));
        s.paintRow(totals, true);
        s.painter.setFont(pdfFont(8));
        s.painter.drawText(QRectF(s.lefts.first(), top + 2 * s.rowHeight(),
                                  s.lefts.last() - s.lefts.first(), s.rowHeight()),
                           Qt::AlignRight | Qt::AlignVCenter,
                           Clock::now().toString(QStringLiteral("yyyy/MM/dd hh:mm")));
        if (!s.painter.end()) {
            *error = QStringLiteral("cannot write the PDF file");
            cancel();
            return false;
        }
        s.pdf.reset();
    }
    const QString path = s.file->fileName();
    if (!s.file->commit()) {
        *error = QStringLiteral("%1: %2").arg(path, s.file->errorString());
        s.file.reset();
        return false;
    }
    s.file.reset();
    return true;
}

void ViewExport::cancel()
{
    State& s = *m_state;
    if (s.painter.isActive()) {
        s.painter.end();
    }
    s.pdf.reset();
    if (s.file) {
        s.file->cancelWriting();
        s.file.reset();
    }
}

QString periodText(const QDateTime& start, const QDateTime& end)
{
    if (!start.isValid() || !end.isValid()) {
        return {}; // nothing read yet
    }
    const QString format = QStringLiteral("yyyy/MM/dd");
    return start.toString(format) + QStringLiteral(" – ") + end.addMSecs(-1).toString(format);
}

} // namespace qmk
