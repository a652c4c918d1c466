#pragma once
// The pages of a document file as CUPS holds it for a job: a PDF's page count (through poppler)
// or a PostScript file's from its DSC comments ("%%Pages:", else the "%%Page:" lines). Nothing
// for any other format, a damaged or password-protected file, or a PostScript file without the
// comments: its pages are unknown. Only the count is taken; nothing of the content is kept.

#include <QByteArray>
#include <optional>

namespace qmk::cupscounter {

std::optional<int> documentPages(const QByteArray& file);

// The parts of it, for tests.
std::optional<int> pdfPages(const QByteArray& file);
std::optional<int> postScriptPages(const QByteArray& file);

} // namespace qmk::cupscounter
