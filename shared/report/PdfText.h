#pragma once
// Japanese text in the PDF files the reports write, kept searchable: what a reader copies or
// searches out of a page is what was printed on it.
//
// Two things get in the way with the fonts we print in. Shaping may put a glyph for "1" that the
// font's character map does not name, and the PDF writer then gives it no text at all; and the
// CJK fonts draw a Kangxi radical (U+2F49 "⽉") with the same glyph as the ideograph (U+6708
// "月"), so that the writer's glyph-to-text map names the radical, the lower code, and a search
// for "4月" finds nothing. Fonts made by reportTextFont print without shaping, and
// fixTextLayer maps the radicals in a written file's glyph-to-text maps back to the ideographs.

#include <QByteArray>
#include <QFont>

class QIODevice;

namespace qmk {

// The font as the reports draw with it, without shaping (plain Japanese text needs none).
QFont reportTextFont(QFont font);
// The exports' Japanese sans-serif of that size, as reportTextFont makes it.
QFont exportFont(double points, bool bold = false);

// Rewrites, in place, the glyph-to-text maps (ToUnicode CMaps) of a PDF: each entry that names a
// radical with a compatibility ideograph names the ideograph. The entries keep their length, so
// nothing else in the file moves. Returns how many entries changed.
int fixTextLayer(QByteArray& pdf);

// The same on a file open for reading and writing, a piece at a time; false when it cannot be
// read or written.
bool fixTextLayer(QIODevice& file);

} // namespace qmk
