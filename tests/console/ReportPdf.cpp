#include "ReportPdf.h"

#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace qmk::console::pdf {

bool same(const QString& a, const QString& b)
{
    return a == b;
}

QList<Word> PdfPage::find(const QString& text) const
{
    QList<Word> found;
    std::copy_if(words.cbegin(), words.cend(), std::back_inserter(found),
                 [&](const Word& w) { return same(w.text, text); });
    return found;
}

QStringList PdfPage::texts() const
{
    QStringList out;
    for (const Word& w : words) {
        out << w.text;
    }
    return out;
}

PdfPage readPdf(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
    // After a failure the caller gets a page with whatever was read, possibly no words.
    EXPECT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    PdfPage page;
    const QRegularExpression pageTag(
        QStringLiteral(R"re(<page width="([\d.]+)" height="([\d.]+)")re"));
    // The size is that of the first page, while the words below are gathered from all pages.
    if (const auto m = pageTag.match(html); m.hasMatch()) {
        page.width = m.captured(1).toDouble() * kMmPerPoint;
        page.height = m.captured(2).toDouble() * kMmPerPoint;
    }
    const QRegularExpression wordTag(QStringLiteral(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    for (auto it = wordTag.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        page.words << Word{m.captured(5), m.captured(1).toDouble() * kMmPerPoint,
                           m.captured(2).toDouble() * kMmPerPoint,
                           m.captured(3).toDouble() * kMmPerPoint,
                           m.captured(4).toDouble() * kMmPerPoint};
    }
    return page;
}

Place yearLabel(const char* text)
{
    return {text, Place::Left, kM + 8.5, kM + 2.1};
}

Place sectionLabel(const char* text)
{
    return {text, Place::Left, kM + 36.0, kM + 2.1};
}

Place kindLabel(const char* text)
{
    return {text, Place::Left, kM + 36.0, kM + 19.1};
}

Place columnTitle(const char* text, int col)
{
    const double left[] = {0, 40.2, 76.2};
    return {text, Place::Centre, kM + left[col] + 36.2 / 2, kD + 8.5};
}

Place cell(const char* text, int col, int row)
{
    const double right[] = {27.3 + 13.0, 40.2 + 26.5 - kBlank, 76.2 + 27.0 - kBlank};
    // Rows 1 to 12 are 8.47 apart, so row 12 is at 21.2 + 11 * 8.47 = 114.37. The total in row 13
    // is set apart at 127.0, not at the 122.84 the step would give.
    const double top = row == 13 ? 127.0 : 21.2 + (row - 1) * 8.47;
    return {text, Place::Right, kM + right[col], kD + top};
}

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
        // The text must occur exactly once, or its place would be ambiguous. A failure lists every
        // word with its box and leaves the remaining places unchecked.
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
        // Row 1 gives 3 % 12 + 1 = 4, April; row 10 wraps to 12 % 12 + 1 = 1, January.
        c.cells[0][row] = QStringLiteral("%1月").arg((3 + row - 1) % 12 + 1);
        c.cells[1][row] = QStringLiteral(" %1 ").arg(1000 + row);
        c.cells[2][row] = QStringLiteral(" %1 ").arg(500 + row);
    }
    c.cells[0][13] = QStringLiteral("累計");
    // The sums of the rows above, 12 * 1000 + 78 and 12 * 500 + 78, written out by hand: they must
    // change with the loop.
    c.cells[1][13] = QStringLiteral(" 12078 ");
    c.cells[2][13] = QStringLiteral(" 6078 ");
    return c;
}

} // namespace qmk::console::pdf
