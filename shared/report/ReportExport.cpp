#include "shared/report/ReportExport.h"

#include "shared/report/PdfText.h"
#include "shared/usage/Csv.h"
#include "shared/usage/ViewStream.h"

#include <QBuffer>
#include <QFile>
#include <QPdfWriter>
#include <QSaveFile>

namespace qmk {

namespace {

// The table's printed columns: the month labels, this year, the year before.
constexpr int kTableColumns = 3;

QStringList titleFields(const ReportContent& c)
{
    return {TqrForm::QRLYearPrint(c), TqrForm::QRLSectionNamePrint(c), TqrForm::QRLKindPrint(c)};
}

QStringList rowFields(const ReportContent& c, int row)
{
    QStringList fields;
    for (int col = 0; col < kTableColumns; ++col) {
        fields << TqrForm::QRLabelPrint(c, col * 100 + row);
    }
    return fields;
}

QStringList trimmed(QStringList fields)
{
    for (QString& f : fields) {
        f = f.trimmed();
    }
    return fields;
}

} // namespace

QString reportCsv(const ReportContent& content)
{
    QString out = csvLine(trimmed(titleFields(content)));
    for (int row = 0; row < TqrForm::kRows; ++row) {
        out += csvLine(trimmed(rowFields(content, row)));
    }
    return out;
}

QString reportText(const ReportContent& content)
{
    QList<qsizetype> widths(kTableColumns, 0);
    for (int row = 0; row < TqrForm::kRows; ++row) {
        const QStringList fields = rowFields(content, row);
        for (int col = 0; col < kTableColumns; ++col) {
            widths[col] = std::max(widths[col], displayWidth(fields[col].trimmed()));
        }
    }
    QString out = titleFields(content).join(QStringLiteral("  ")) + u'\n';
    for (int row = 0; row < TqrForm::kRows; ++row) {
        const QStringList fields = rowFields(content, row);
        QStringList cells;
        for (int col = 0; col < kTableColumns; ++col) {
            const QString cell = fields[col].trimmed();
            cells << QString(widths[col] - displayWidth(cell), u' ') + cell;
        }
        out += cells.join(QStringLiteral("  ")) + u'\n';
    }
    return out;
}

QString reportHtml(const ReportContent& content)
{
    const QStringList title = titleFields(content);
    QString out =
        QStringLiteral("<!DOCTYPE html>\n<html lang=\"ja\">\n<head><meta charset=\"utf-8\">"
                       "<title>%1 %2</title></head>\n<body>\n"
                       "<h1>%1 %2</h1>\n<h2>%3</h2>\n<table border=\"1\">\n")
            .arg(title[0].toHtmlEscaped(), title[1].toHtmlEscaped(), title[2].toHtmlEscaped());
    for (int row = 0; row < TqrForm::kRows; ++row) {
        const QString cell = row == 0 ? QStringLiteral("th") : QStringLiteral("td");
        const QString align = row == 0 ? QString() : QStringLiteral(" align=\"right\"");
        out += QStringLiteral("<tr>");
        for (const QString& f : rowFields(content, row)) {
            out += QStringLiteral("<%1%2>%3</%1>").arg(cell, align, f.trimmed().toHtmlEscaped());
        }
        out += QStringLiteral("</tr>\n");
    }
    return out + QStringLiteral("</table>\n</body>\n</html>\n");
}

bool writeReport(const ReportContent& content, ReportFormat format, const QString& path,
                 QString* error)
{
    const auto failed = [&](const QString& reason) {
        if (error != nullptr) {
            *error = reason;
        }
        return false;
    };
    QByteArray bytes;
    if (format == ReportFormat::Pdf) {
        // One page: made in memory, its text layer fixed, then written like the texts.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(1200);
        writer.setPageLayout(TqrForm::pageLayout());
        writer.setCreator(QStringLiteral("Quillmark"));
        if (!TqrForm::print(&writer, content)) {
            return failed(QStringLiteral("%1: cannot write the PDF file").arg(path));
        }
        fixTextLayer(bytes);
    } else {
        bytes = (format == ReportFormat::Csv    ? reportCsv(content)
                 : format == ReportFormat::Text ? reportText(content)
                                                : reportHtml(content))
                    .toUtf8();
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) < 0 || !file.commit()) {
        return failed(QStringLiteral("%1: %2").arg(path, file.errorString()));
    }
    return true;
}

} // namespace qmk
