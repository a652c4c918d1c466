// The printed report: where its texts and lines land on the page (read back from the PDF with
// pdftotext -bbox and from a raster), its exports, and the console's print, preview and printer
// setup handlers driven offscreen against a real collection server.

#include "ConsoleTestSupport.h"
#include "RetrieverHarness.h"
#include "console/ReportExport.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qmk;
using namespace qmk::console;

namespace {

constexpr double kMmPerPoint = 25.4 / 72.0;
// How far a text may land from its place.
constexpr double kTolerance = 0.5;

// A word of a PDF page as pdftotext places it, in millimetres from the page's corner.
struct Word {
    QString text;
    double left, top, right, bottom;
};

// The font maps some glyphs to their compatibility forms ("⽉" for "月").
bool same(const QString& a, const QString& b)
{
    return a.normalized(QString::NormalizationForm_KC) ==
           b.normalized(QString::NormalizationForm_KC);
}

struct PdfPage {
    double width = 0, height = 0;
    QList<Word> words;

    QList<Word> find(const QString& text) const
    {
        QList<Word> found;
        std::copy_if(words.cbegin(), words.cend(), std::back_inserter(found),
                     [&](const Word& w) { return same(w.text, text); });
        return found;
    }
};

PdfPage readPdf(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
    EXPECT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    PdfPage page;
    const QRegularExpression pageTag(
        QStringLiteral(R"re(<page width="([\d.]+)" height="([\d.]+)")re"));
    if (const auto m = pageTag.match(html); m.hasMatch()) {
        page.width = m.captured(1).toDouble() * kMmPerPoint;
        page.height = m.captured(2).toDouble() * kMmPerPoint;
    }
    const QRegularExpression wordTag(QStringLiteral(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    for (auto it = wordTag.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        page.words << Word{
            m.captured(5).normalized(QString::NormalizationForm_KC),
            m.captured(1).toDouble() * kMmPerPoint, m.captured(2).toDouble() * kMmPerPoint,
            m.captured(3).toDouble() * kMmPerPoint, m.captured(4).toDouble() * kMmPerPoint};
    }
    return page;
}

// A calculated section table of fiscal year 2009 from April.
ReportContent sampleContent()
{
    ReportContent c;
    c.year = QStringLiteral("2009");
    c.bySection = true;
    c.choice = QStringLiteral("本社営業部");
    c.cells[1][0] = QStringLiteral("今年度枚数");
    c.cells[2][0] = QStringLiteral("前年度枚数");
    for (int row = 1; row <= 12; ++row) {
        c.cells[0][row] = QStringLiteral("%1月").arg((3 + row - 1) % 12 + 1);
        c.cells[1][row] = QStringLiteral(" %1 ").arg(1000 + row);
        c.cells[2][row] = QStringLiteral(" %1 ").arg(500 + row);
    }
    c.cells[0][13] = QStringLiteral("累計");
    c.cells[1][13] = QStringLiteral(" 12078 ");
    c.cells[2][13] = QStringLiteral(" 6078 ");
    return c;
}

// Where a text must land, in millimetres from the page's corner: its left edge, its centre or
// its right edge across, and the top of its label.
struct Place {
    const char* text;
    enum { Left, Centre, Right } anchor;
    double x, top;
};

// The margins (10 mm), plus the title band (30.4 mm) for the detail band's labels.
// Values keep the grid's blank after the number: their digits end a 12-point half-width blank
// (6 points) before the label's right edge.
constexpr double kM = 10.0;
constexpr double kD = 10.0 + 30.4;
constexpr double kBlank = 6 * kMmPerPoint;

void expectPlaces(const PdfPage& page, std::initializer_list<Place> places)
{
    QStringList all;
    for (const Word& w : page.words) {
        all << QStringLiteral("%1 (%2, %3)-(%4, %5)")
                   .arg(w.text)
                   .arg(w.left, 0, 'f', 2)
                   .arg(w.top, 0, 'f', 2)
                   .arg(w.right, 0, 'f', 2)
                   .arg(w.bottom, 0, 'f', 2);
    }
    for (const Place& p : places) {
        const auto found = page.find(QString::fromUtf8(p.text));
        ASSERT_EQ(found.size(), 1) << p.text << "\n" << all.join(u'\n').toStdString();
        const Word& w = found.first();
        const double x = p.anchor == Place::Left    ? w.left
                         : p.anchor == Place::Right ? w.right
                                                    : (w.left + w.right) / 2;
        EXPECT_NEAR(x, p.x, kTolerance) << p.text;
        // pdftotext's box starts at the font's ascent above the baseline, where the label's
        // top is.
        EXPECT_NEAR(w.top, p.top, kTolerance) << p.text;
    }
}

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
                           {"2009年度", Place::Left, kM + 8.5, kM + 2.1},
                           {"部署別集計", Place::Left, kM + 36.0, kM + 2.1},
                           {"部署名：本社営業部", Place::Left, kM + 36.0, kM + 19.1},
                           {"今年度枚数", Place::Centre, kM + 40.2 + 18.1, kD + 8.5},
                           {"前年度枚数", Place::Centre, kM + 76.2 + 18.1, kD + 8.5},
                           {"4月", Place::Right, kM + 27.3 + 13.0, kD + 21.2},
                           {"1001", Place::Right, kM + 40.2 + 26.5 - kBlank, kD + 21.2},
                           {"501", Place::Right, kM + 76.2 + 27.0 - kBlank, kD + 21.2},
                           {"3月", Place::Right, kM + 27.3 + 13.0, kD + 114.3},
                           {"1012", Place::Right, kM + 40.2 + 26.5 - kBlank, kD + 114.3},
                           {"累計", Place::Right, kM + 27.3 + 13.0, kD + 127.0},
                           {"12078", Place::Right, kM + 40.2 + 26.5 - kBlank, kD + 127.0},
                           {"6078", Place::Right, kM + 76.2 + 27.0 - kBlank, kD + 127.0},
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
        EXPECT_EQ(text[row + 1].simplified(), QString(rows[row]).replace(u',', u' ').trimmed())
            << row;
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

} // namespace
