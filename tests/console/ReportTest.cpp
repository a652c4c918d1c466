// The printed report: where its texts and lines land on the page (read back from the PDF with
// pdftotext -bbox and from a raster) and its exports.

#include "ConsoleTestSupport.h"
#include "ReportPdf.h"
#include "shared/report/ReportExport.h"
#include "shared/report/ViewExport.h"
#include "shared/usage/Csv.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qmk;
using namespace qmk::console;
using namespace qmk::console::pdf;

namespace {

TEST(Report, TextsLandAtTheirPlacesOnAnA4LandscapePage)
{
    const FixedClock clock(QDateTime(QDate(2026, 5, 1), QTime(9, 30, 15)));
    const QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
    QString error;
    ASSERT_TRUE(writeReport(sampleContent(), ReportFormat::Pdf, pdf, &error))
        << error.toStdString();
    const PdfPage page = readPdf(pdf);
    EXPECT_NEAR(page.width, 297.0, 0.1);
    EXPECT_NEAR(page.height, 210.0, 0.1);
    expectPlaces(page, {
                           yearLabel("2009年度"),
                           sectionLabel("部署別集計"),
                           kindLabel("部署名：本社営業部"),
                           columnTitle("今年度枚数", 1),
                           columnTitle("前年度枚数", 2),
                           cell("4月", 0, 1),
                           cell("1001", 1, 1),
                           cell("501", 2, 1),
                           cell("3月", 0, 12),
                           cell("1012", 1, 12),
                           cell("累計", 0, 13),
                           cell("12078", 1, 13),
                           cell("6078", 2, 13),
                           {"2026/05/01", Place::Left, 248.2, 182.0},
                       });
    // Title, kind, choice, 2 column titles, 13 rows of 3 cells, the date and the time.
    EXPECT_EQ(page.words.size(), 3 + 2 + 13 * 3 + 2);
}

// The report drawn on a raster of 5 dots per millimetre, from the corner of the margins.
QImage raster(const ReportContent& content)
{
    constexpr int kDotsPerMm = 5;
    QImage image(277 * kDotsPerMm, 190 * kDotsPerMm, QImage::Format_RGB32);
    image.setDotsPerMeterX(kDotsPerMm * 1000);
    image.setDotsPerMeterY(kDotsPerMm * 1000);
    image.fill(Qt::white);
    QPainter painter(&image);
    TqrForm::paint(painter, content);
    return image;
}

QRgb at(const QImage& image, double leftMm, double topMm)
{
    return image.pixel(int(leftMm * 5), int(topMm * 5));
}

TEST(Report, LinesAndTheTotalsBandLieWhereTheLayoutPutsThem)
{
    const QImage image = raster(ReportContent{});
    const QRgb silver = qRgb(192, 192, 192);
    const QRgb white = qRgb(255, 255, 255);
    constexpr double kBand = 30.4; // the detail band's top
    // The silver band behind the totals: 27.3 to 256.4 across, 124.9 to 133.6 down.
    EXPECT_EQ(at(image, 28.0, kBand + 125.5), silver);
    EXPECT_EQ(at(image, 255.8, kBand + 133.0), silver);
    EXPECT_EQ(at(image, 26.7, kBand + 129.0), white);
    EXPECT_EQ(at(image, 257.0, kBand + 129.0), white);
    EXPECT_EQ(at(image, 100.0, kBand + 134.2), white);
    // The line above the totals, and each title's underline (the empty columns' too).
    const auto dark = [](QRgb c) { return qGray(c) < 160; };
    EXPECT_TRUE(dark(at(image, 100.0, kBand + 122.0)));
    EXPECT_FALSE(dark(at(image, 100.0, kBand + 121.0)));
    for (const double left : {40.2, 76.2, 112.2, 148.2, 184.2, 220.1}) {
        EXPECT_TRUE(dark(at(image, left + 18.0, kBand + 8.5 + 6.6))) << left;
        EXPECT_FALSE(dark(at(image, left + 18.0, kBand + 8.5 + 7.6))) << left;
    }
}

TEST(Report, ExportsHoldTheTitleAndTheFourteenRows)
{
    const ReportContent c = sampleContent();
    QStringList rows;
    for (int row = 0; row < 14; ++row) {
        rows << QStringList{c.cells[0][row], c.cells[1][row].trimmed(), c.cells[2][row].trimmed()}
                    .join(u',');
    }

    const QStringList csv = reportCsv(c).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(csv.size(), 15);
    EXPECT_EQ(csv.first(), QStringLiteral("2009年度,部署別集計,部署名：本社営業部"));
    EXPECT_EQ(csv.mid(1), rows);

    const QStringList text = reportText(c).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(text.size(), 15);
    EXPECT_TRUE(text.first().startsWith(QStringLiteral("2009年度")));
    for (int row = 0; row < 14; ++row) {
        QString expected = rows[row];
        EXPECT_EQ(text[row + 1].simplified(), expected.replace(u',', u' ').trimmed()) << row;
    }
    // Right-aligned under the titles, a wide character taking two columns.
    EXPECT_EQ(text[1], QStringLiteral("      今年度枚数  前年度枚数"));
    EXPECT_EQ(text[2], QStringLiteral(" 4月        1001         501"));
    EXPECT_EQ(text[14], QStringLiteral("累計       12078        6078"));

    const QString html = reportHtml(c);
    const QRegularExpression tr(QStringLiteral("<tr>(.*)</tr>"));
    const QRegularExpression cell(QStringLiteral("<t[hd][^>]*>([^<]*)</t[hd]>"));
    QStringList htmlRows;
    for (auto it = tr.globalMatch(html); it.hasNext();) {
        QStringList cells;
        for (auto c2 = cell.globalMatch(it.next().captured(1)); c2.hasNext();) {
            cells << c2.next().captured(1);
        }
        htmlRows << cells.join(u',');
    }
    EXPECT_EQ(htmlRows, rows);
    EXPECT_TRUE(html.contains(QStringLiteral("<h2>部署名：本社営業部</h2>")));

    // A field with a comma or a quote is quoted; markup is escaped.
    ReportContent odd;
    odd.choice = QStringLiteral("A,\"B\"<i>");
    EXPECT_TRUE(reportCsv(odd).startsWith(
        QStringLiteral("年度,プリンタ別集計,\"プリンタ名：A,\"\"B\"\"<i>\"\r\n")));
    EXPECT_TRUE(reportHtml(odd).contains(QStringLiteral("プリンタ名：A,&quot;B&quot;&lt;i&gt;")));

    const QTemporaryDir dir;
    QString error;
    EXPECT_FALSE(
        writeReport(c, ReportFormat::Csv, dir.filePath(QStringLiteral("no/such.csv")), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(writeReport(c, ReportFormat::Pdf, dir.filePath(QStringLiteral("no/such.pdf"))));
}

// Names come from print records any allowed client sends: a text a spreadsheet would run as a
// formula reaches it as text (a leading single quote) through the one CSV writer, here in the
// console's export of a view; numbers, negative ones too, stay numbers.
TEST(Report, TextThatASpreadsheetWouldRunIsWrittenAsText)
{
    const struct {
        QString cell, field;
    } cases[] = {
        {QStringLiteral("=cmd|' /C calc'!A0"), QStringLiteral("'=cmd|' /C calc'!A0")},
        {QStringLiteral("+SUM(1,2)"), QStringLiteral("\"'+SUM(1,2)\"")},
        {QStringLiteral("-2+3+cmd"), QStringLiteral("'-2+3+cmd")},
        {QStringLiteral("@SUM(A1:A2)"), QStringLiteral("'@SUM(A1:A2)")},
        {QStringLiteral("=HYPERLINK(\"http://x\",\"y\")"),
         QStringLiteral("\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\"")},
        {QStringLiteral("\tx"), QStringLiteral("'\tx")},
        {QStringLiteral("\rx"), QStringLiteral("\"'\rx\"")},
        {QStringLiteral("-12"), QStringLiteral("-12")},
        {QStringLiteral("-12.5"), QStringLiteral("-12.5")},
        {QStringLiteral("1234"), QStringLiteral("1234")},
        {QStringLiteral("a=b"), QStringLiteral("a=b")},
        {QStringLiteral("-"), QStringLiteral("'-")},
        {QString(), QString()},
    };
    const QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("view.csv"));
    ViewExport out(ReportFormat::Csv, {QStringLiteral("ユーザー別"),
                                       {},
                                       {},
                                       {QStringLiteral("ユーザー名"), QStringLiteral("ページ数")},
                                       {false, true},
                                       {}});
    QString error;
    ASSERT_TRUE(out.open(path, &error)) << error.toStdString();
    for (const auto& c : cases) {
        EXPECT_EQ(csvField(c.cell), c.field) << c.cell.toStdString();
        out.addRow({c.cell, QStringLiteral("-3")});
    }
    ASSERT_TRUE(out.finish({QStringLiteral("合計"), QStringLiteral("7")}, &error));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QString want = QStringLiteral("ユーザー名,ページ数\r\n");
    for (const auto& c : cases) {
        want += c.field + QStringLiteral(",-3\r\n");
    }
    EXPECT_EQ(file.readAll(), kUtf8Bom + (want + QStringLiteral("合計,7\r\n")).toUtf8());
}

} // namespace
