#include "shared/cupscounter/DocumentPages.h"

#include <QList>
#include <memory>
#include <mutex>
#include <poppler-document.h>
#include <poppler-global.h>

namespace qmk::cupscounter {

namespace {

// poppler writes what it finds wrong in a file to stderr: a document sent by any user must not
// fill the journal.
void quiet(const std::string&, void*) {}

// A DSC count after "%%Pages:" (the header's, or the trailer's when the header says "(atend)").
std::optional<int> dscCount(const QByteArray& line)
{
    bool ok = false;
    const int n = line.mid(8).trimmed().split(' ').value(0).toInt(&ok);
    return ok && n >= 0 ? std::optional<int>(n) : std::nullopt;
}

} // namespace

std::optional<int> pdfPages(const QByteArray& file)
{
    static std::once_flag silenced;
    std::call_once(silenced, [] { poppler::set_debug_error_function(quiet, nullptr); });
    if (!file.startsWith("%PDF-") || file.size() > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    const std::unique_ptr<poppler::document> doc(
        poppler::document::load_from_raw_data(file.constData(), int(file.size())));
    if (!doc || doc->is_locked()) {
        return std::nullopt;
    }
    const int pages = doc->pages();
    return pages > 0 ? std::optional<int>(pages) : std::nullopt;
}

std::optional<int> postScriptPages(const QByteArray& file)
{
    if (!file.startsWith("%!PS")) {
        return std::nullopt;
    }
    std::optional<int> declared;
    bool atEnd = false; // the header's count says "(atend)": the trailer's, the last, counts
    bool header = true;
    int pageComments = 0;
    qsizetype at = 0;
    while (at < file.size()) {
        qsizetype end = file.indexOf('\n', at);
        if (end < 0) {
            end = file.size();
        }
        if (file[at] == '%' && end - at > 7 && file.at(at + 1) == '%') {
            const QByteArray line = file.mid(at, end - at);
            if (line.startsWith("%%Pages:")) {
                // The header's number, or the trailer's after a header's "(atend)"; the counts
                // of documents embedded in between are not the file's.
                const auto n = dscCount(line);
                if (header) {
                    declared = n;
                    atEnd = !n && line.contains("(atend)");
                    header = false;
                } else if (atEnd && n) {
                    declared = n;
                }
            } else if (line.startsWith("%%Page:")) {
                ++pageComments;
            }
        }
        at = end + 1;
    }
    if (declared && *declared > 0) {
        return declared;
    }
    return pageComments > 0 ? std::optional<int>(pageComments) : std::nullopt;
}

std::optional<int> documentPages(const QByteArray& file)
{
    if (const auto pages = pdfPages(file)) {
        return pages;
    }
    return postScriptPages(file);
}

} // namespace qmk::cupscounter
