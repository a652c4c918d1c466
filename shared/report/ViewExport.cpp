#include "shared/report/ViewExport.h"

#include "shared/Clock.h"
#include "shared/report/PdfText.h"
#include "shared/usage/Csv.h"

#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>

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
    return exportFont(points, bold);
}

// The pages of a table of rows (the totals row among them) under the title row.
int pagesFor(qint64 rows)
{
    return int(std::max<qint64>(1, (rows + kRowsPerPage - 1) / kRowsPerPage));
}

} // namespace

// A PDF is written once every row is known, so that each page can say how many there are: the
// rows wait in a spool file meanwhile (memory stays flat), the pages go to a file beside the
// target, which takes the target's name once its text layer is fixed.
struct ViewExport::State {
    ReportFormat format;
    ViewExportHeading heading;
    std::unique_ptr<QSaveFile> file;     // CSV
    QString path;                        // PDF: the target
    std::unique_ptr<QTemporaryFile> out; // and the file it is written in
    std::unique_ptr<QTemporaryFile> spool;
    QDataStream rows;
    qint64 rowCount = 0;

    QPainter painter;
    QPdfWriter* pdf = nullptr;
    int page = 0;
    int pages = 1;
    int rowOnPage = 0;
    QList<double> lefts; // the columns' left edges, then the right edge of the last

    bool writePdf(const QStringList& totals, QString* error);
    void layOutColumns(bool landscape);
    void startPage();
    void paintRow(const QStringList& cells, bool bold);
    void paintTotals(const QStringList& totals);
    double rowHeight() const { return mm(6.0); }
    double tableTop() const { return mm(kMargin + 20.0); }
    bool wide() const { return heading.columns.size() > 6; }
};

void ViewExport::State::layOutColumns(bool landscape)
{
    const double pageWidth = (landscape ? 297.0 : 210.0) - 2 * kMargin;
    int total = 0;
    for (int c = 0; c < heading.columns.size(); ++c) {
        total += std::max(1, heading.widths.value(c, 64));
    }
    double left = mm(kMargin);
    lefts = {left};
    for (int c = 0; c < heading.columns.size(); ++c) {
        left += mm(pageWidth) * std::max(1, heading.widths.value(c, 64)) / total;
        lefts << left;
    }
}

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
                     Qt::AlignRight | Qt::AlignVCenter,
                     QStringLiteral("%1 / %2 ページ").arg(page).arg(pages));
    paintRow(heading.columns, true);
    painter.drawLine(QPointF(lefts.first(), tableTop() + rowHeight()),
                     QPointF(lefts.last(), tableTop() + rowHeight()));
    rowOnPage = 1;
}

void ViewExport::State::paintRow(const QStringList& cells, bool bold)
{
    if (rowOnPage > kRowsPerPage) {
        startPage();
    }
    painter.setFont(pdfFont(kRowPoints, bold));
    const double top = tableTop() + rowOnPage * rowHeight();
    const double pad = mm(1.0);
    for (int c = 0; c < cells.size() && c + 1 < lefts.size(); ++c) {
        const QRectF cell(lefts[c] + pad, top, lefts[c + 1] - lefts[c] - 2 * pad, rowHeight());
        // A numeric column's title stands right-aligned over its numbers.
        const bool right = heading.numeric.value(c);
        const QString text =
            painter.fontMetrics().elidedText(cells[c], Qt::ElideRight, int(cell.width()));
        painter.drawText(
            cell, int(Qt::Alignment(right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter),
            text);
    }
    ++rowOnPage;
}

void ViewExport::State::paintTotals(const QStringList& totals)
{
    if (rowOnPage > kRowsPerPage) {
        startPage();
    }
    const double top = tableTop() + rowOnPage * rowHeight();
    painter.fillRect(QRectF(lefts.first(), top, lefts.last() - lefts.first(), rowHeight()),
                     QColor(224, 224, 224));
    paintRow(totals, true);
    painter.setFont(pdfFont(8));
    painter.drawText(
        QRectF(lefts.first(), top + 2 * rowHeight(), lefts.last() - lefts.first(), rowHeight()),
        Qt::AlignRight | Qt::AlignVCenter,
        Clock::now().toString(QStringLiteral("yyyy/MM/dd hh:mm")));
}

bool ViewExport::State::writePdf(const QStringList& totals, QString* error)
{
    QPdfWriter writer(out.get());
    writer.setResolution(kResolution);
    writer.setCreator(QStringLiteral("Quillmark"));
    writer.setTitle(heading.title);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4),
                                     wide() ? QPageLayout::Landscape : QPageLayout::Portrait,
                                     QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
    if (!painter.begin(&writer)) {
        *error = QStringLiteral("%1: cannot write the PDF file").arg(path);
        return false;
    }
    pdf = &writer;
    pages = pagesFor(rowCount + 1);
    layOutColumns(wide());
    startPage();
    rows.device()->seek(0);
    for (qint64 i = 0; i < rowCount; ++i) {
        QStringList cells;
        rows >> cells;
        paintRow(cells, false);
    }
    paintTotals(totals);
    const bool painted = painter.end() && rows.status() == QDataStream::Ok;
    pdf = nullptr;
    if (!painted || !out->flush() || !fixTextLayer(*out)) {
        *error = QStringLiteral("%1: cannot write the PDF file").arg(path);
        return false;
    }
    out->close();
    out->setAutoRemove(false);
    if (std::rename(QFile::encodeName(out->fileName()).constData(),
                    QFile::encodeName(path).constData()) != 0) {
        *error = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        QFile::remove(out->fileName());
        return false;
    }
    return true;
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
    if (s.format == ReportFormat::Csv) {
        s.file = std::make_unique<QSaveFile>(path);
        if (!s.file->open(QIODevice::WriteOnly)) {
            *error = QStringLiteral("%1: %2").arg(path, s.file->errorString());
            s.file.reset();
            return false;
        }
        s.file->write(kUtf8Bom);
        s.file->write(csvLine(s.heading.columns).toUtf8());
        return true;
    }
    s.path = path;
    s.out = std::make_unique<QTemporaryFile>(path + QStringLiteral(".XXXXXX"));
    s.spool = std::make_unique<QTemporaryFile>(QDir::temp().filePath(QStringLiteral("qmk-rows")));
    if (!s.out->open() || !s.spool->open()) {
        const QString reason = s.out->isOpen() ? s.spool->errorString() : s.out->errorString();
        *error = QStringLiteral("%1: %2").arg(path, reason);
        cancel();
        return false;
    }
    s.rows.setDevice(s.spool.get());
    s.rowCount = 0;
    return true;
}

void ViewExport::addRow(const QStringList& cells)
{
    State& s = *m_state;
    if (s.file) {
        s.file->write(csvLine(cells).toUtf8());
    } else if (s.spool) {
        s.rows << cells;
        ++s.rowCount;
    }
}

bool ViewExport::finish(const QStringList& totals, QString* error)
{
    State& s = *m_state;
    if (s.file) {
        s.file->write(csvLine(totals).toUtf8());
        const QString path = s.file->fileName();
        const bool committed = s.file->commit();
        if (!committed) {
            *error = QStringLiteral("%1: %2").arg(path, s.file->errorString());
        }
        s.file.reset();
        return committed;
    }
    if (!s.spool) {
        *error = QStringLiteral("no file open");
        return false;
    }
    const bool written = s.writePdf(totals, error);
    cancel();
    return written;
}

void ViewExport::cancel()
{
    State& s = *m_state;
    if (s.painter.isActive()) {
        s.painter.end();
    }
    s.rows.setDevice(nullptr);
    s.spool.reset();
    s.out.reset();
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
