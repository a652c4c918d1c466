#pragma once
// Reading a printed report back: the words of a PDF page where pdftotext places them, and the
// checks of where the report's texts must land.

#include "shared/report/TqrForm.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <initializer_list>

namespace qmk::console::pdf {

constexpr double kMmPerPoint = 25.4 / 72.0;
// How far a text may land from its place.
constexpr double kTolerance = 0.5;
// The margins, and the detail band's top on the page (margin + title band).
constexpr double kM = 10.0;
constexpr double kD = 10.0 + 30.4;
// Values keep the grid's blank after the number: their digits end a 12-point half-width blank
// before the label's right edge.
constexpr double kBlank = 6 * kMmPerPoint;

// A word of a PDF page, in millimetres from the page's corner.
struct Word {
    QString text;
    double left, top, right, bottom;
};

// Whether a word reads back as the text printed: exactly, so that a search finds it ("4月", not
// the radical "4⽉" the font's shared glyph would give).
bool same(const QString& a, const QString& b);

struct PdfPage {
    double width = 0, height = 0;
    QList<Word> words;

    QList<Word> find(const QString& text) const;
    // Every word's text, in page order.
    QStringList texts() const;
};

// The first page of a PDF file (an empty page when it cannot be read; the test fails).
PdfPage readPdf(const QString& path);

// Where a text must land: its left edge, centre or right edge across, and its label's top.
struct Place {
    const char* text;
    enum { Left, Centre, Right } anchor;
    double x, top;
};
// The places of the report's labels, from the page's corner: the title block's three labels,
// a column title (columns 1 and 2, centred) and a cell of rows 1 to 13 (right-aligned; the
// values of columns 1 and 2 end a blank before the edge).
Place yearLabel(const char* text);
Place sectionLabel(const char* text);
Place kindLabel(const char* text);
Place columnTitle(const char* text, int col);
Place cell(const char* text, int col, int row);

// Each text once on the page, at its place within kTolerance.
void expectPlaces(const PdfPage& page, std::initializer_list<Place> places);

// A calculated section table of fiscal year 2009 from April, values 1001... and 501...
ReportContent sampleContent();

} // namespace qmk::console::pdf
