// A usage view's PDF export read back as a reader sees it: every page says which of how many it
// is, numeric titles stand over their numbers, and the text searches as it was printed; and the
// PDF text layer's repair on its own, on glyph-to-text maps of every shape.

#include "shared/report/ViewExport.h"
#include "ConsoleTestSupport.h"
#include "ReportPdf.h"
#include "shared/report/PdfText.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qmk;
using namespace qmk::console;
using namespace qmk::console::pdf;

namespace {

// The text of one page, as pdftotext gives it.
QString pageText(const QString& path, int page)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"),
            {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
             QString::number(page), path, QStringLiteral("-")});
    EXPECT_TRUE(p.waitForFinished(10000));
    return QString::fromUtf8(p.readAllStandardOutput());
}

ViewExportHeading heading()
{
    ViewExportHeading h;
    h.title = QStringLiteral("プリンタ別データ");
    h.period = QStringLiteral("2026/04/01 – 2026/04/30");
    h.columns = {QStringLiteral("プリンタ名"), QStringLiteral("ページ数"), QStringLiteral("月")};
    h.numeric = {false, true, false};
    h.widths = {200, 80, 80};
    return h;
}

TEST(ViewExport, PdfPagesCountTheirTotalAndTheTextSearchesAsPrinted)
{
    const FixedClock clock(QDateTime(QDate(2026, 5, 1), QTime(9, 30)));
    const QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("printers.pdf"));
    ViewExport out(ReportFormat::Pdf, heading());
    QString error;
    ASSERT_TRUE(out.open(path, &error)) << error.toStdString();
    // 85 rows and the totals row: pages of 40, 40 and 6.
    for (int i = 0; i < 85; ++i) {
        out.addRow({QStringLiteral("PRN-1F-%1").arg(i), QStringLiteral("1,%1").arg(100 + i),
                    QStringLiteral("4月")});
    }
    EXPECT_FALSE(QFile::exists(path)) << "the file appears only once finished";
    ASSERT_TRUE(out.finish({QStringLiteral("合計"), QStringLiteral("97,570"), QString()}, &error))
        << error.toStdString();

    for (int page = 1; page <= 3; ++page) {
        EXPECT_TRUE(pageText(path, page).contains(QStringLiteral("%1 / 3 ページ").arg(page)))
            << page;
    }
    const QString first = pageText(path, 1);
    for (const QString& printed : {QStringLiteral("PRN-1F-0"), QStringLiteral("PRN-1F-39"),
                                   QStringLiteral("1,139"), QStringLiteral("4月")}) {
        EXPECT_TRUE(first.contains(printed)) << printed.toStdString();
    }
    EXPECT_FALSE(first.contains(QStringLiteral("PRN-1F-40")));
    EXPECT_TRUE(pageText(path, 3).contains(QStringLiteral("97,570")));

    // The numeric column's title ends where its numbers end; the others start where theirs do.
    const PdfPage words = readPdf(path);
    const QList<Word> title = words.find(QStringLiteral("ページ数"));
    const QList<Word> number = words.find(QStringLiteral("1,100"));
    const QList<Word> name = words.find(QStringLiteral("プリンタ名"));
    const QList<Word> printer = words.find(QStringLiteral("PRN-1F-0"));
    ASSERT_EQ(title.size(), 3); // a title row on each page
    ASSERT_EQ(number.size(), 1);
    ASSERT_FALSE(name.isEmpty());
    ASSERT_FALSE(printer.isEmpty());
    EXPECT_NEAR(title[0].right, number[0].right, kTolerance);
    EXPECT_NEAR(name[0].left, printer[0].left, kTolerance);
}

TEST(ViewExport, AFileThatCannotBeWrittenIsSaidAtOnceAndNothingIsLeft)
{
    const QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("missing/printers.pdf"));
    ViewExport out(ReportFormat::Pdf, heading());
    QString error;
    EXPECT_FALSE(out.open(path, &error));
    EXPECT_TRUE(error.startsWith(path)) << error.toStdString();
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());

    const QString cancelled = dir.filePath(QStringLiteral("cancelled.pdf"));
    {
        ViewExport half(ReportFormat::Pdf, heading());
        ASSERT_TRUE(half.open(cancelled, &error));
        half.addRow({QStringLiteral("P1"), QStringLiteral("1"), QString()});
        half.cancel();
    }
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST(PdfText, RadicalsInTheGlyphToTextMapsBecomeTheirIdeographs)
{
    const struct {
        const char* name;
        const char* map;
        const char* fixed;
    } cases[] = {
        {"array of a range", "2 beginbfrange\n<0001> <0003> [<0034> <2F49> <2FAF>]\nendbfrange\n",
         "2 beginbfrange\n<0001> <0003> [<0034> <6708> <9762>]\nendbfrange\n"},
        {"range of one", "1 beginbfrange\n<0007> <0007> <2F64>\nendbfrange\n",
         "1 beginbfrange\n<0007> <0007> <7528>\nendbfrange\n"},
        {"range of several keeps its start", "1 beginbfrange\n<0007> <0008> <2F64>\nendbfrange\n",
         "1 beginbfrange\n<0007> <0008> <2F64>\nendbfrange\n"},
        {"char entry, the text side only",
         "2 beginbfchar\n<2F49> <2F49>\n<0031> <0031>\nendbfchar\n",
         "2 beginbfchar\n<2F49> <6708>\n<0031> <0031>\nendbfchar\n"},
        {"a radical without an ideograph stays", "1 beginbfchar\n<0002> <2E80>\nendbfchar\n",
         "1 beginbfchar\n<0002> <2E80>\nendbfchar\n"},
        {"codes outside the maps stay", "<2F49> begincodespacerange\n<0000> <FFFF>\n",
         "<2F49> begincodespacerange\n<0000> <FFFF>\n"},
    };
    for (const auto& c : cases) {
        QByteArray pdf = QByteArray("%PDF-1.4\n<2F49>\nstream\nbegincmap\n") + c.map +
                         "endcmap\nendstream\n<2F49>";
        const QByteArray expected = QByteArray("%PDF-1.4\n<2F49>\nstream\nbegincmap\n") + c.fixed +
                                    "endcmap\nendstream\n<2F49>";
        fixTextLayer(pdf);
        EXPECT_EQ(pdf, expected) << c.name;

        // The file form, on a file larger than the piece it reads at a time.
        const QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("t.pdf")));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        const QByteArray padding(3 << 20, ' ');
        const QByteArray original = QByteArray("%PDF-1.4\n<2F49>\nstream\nbegincmap\n") + c.map +
                                    "endcmap\nendstream\n<2F49>";
        file.write(padding + original + padding + original);
        ASSERT_TRUE(fixTextLayer(file)) << c.name;
        file.seek(0);
        EXPECT_EQ(file.readAll(), padding + expected + padding + expected) << c.name;
    }
}

} // namespace
