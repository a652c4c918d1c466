#include "shared/cupscounter/JobFigures.h"

#include "shared/cupscounter/DocumentPages.h"
#include "shared/cupscounter/SheetRule.h"

#include <cups/cups.h>

namespace qmk::cupscounter {

namespace {

constexpr int kCompleted = 9; // job-state "completed": the whole document printed

} // namespace

JobLayout layoutOf(const FinishedJob& job)
{
    return {std::max(job.copies, 1), std::max(job.numberUp, 1), isTwoSided(job.sides, job.duplex),
            job.pageRanges, job.pageSet};
}

std::optional<bool> askedForColor(const FinishedJob& job)
{
    if (!job.colorModel.isEmpty()) {
        const QString m = job.colorModel.toLower();
        for (const char* gray : {"gray", "grey", "black", "mono", "bw"}) {
            if (m.contains(QLatin1String(gray))) {
                return false;
            }
        }
        return true;
    }
    const QString& mode = job.colorMode;
    if (mode.isEmpty() || mode == QLatin1String("auto")) {
        return std::nullopt;
    }
    return mode == QLatin1String("color") || mode == QLatin1String("highlight");
}

QString paperName(const QString& media)
{
    const QByteArray name = media.trimmed().toUtf8();
    if (name.isEmpty()) {
        return {};
    }
    const pwg_media_t* m = pwgMediaForPWG(name.constData());
    if (!m) {
        m = pwgMediaForLegacy(name.constData());
    }
    if (!m) {
        m = pwgMediaForPPD(name.constData());
    }
    const QString common = m && m->ppd ? QString::fromUtf8(m->ppd) : QString::fromUtf8(name);
    return common.left(32);
}

bool needsDocuments(const FinishedJob& job)
{
    if (job.state != kCompleted || job.impressions <= 0) {
        return false;
    }
    return !countsOfImpressions(job.impressions, layoutOf(job)).exact;
}

JobFigures figuresOfAttributes(const FinishedJob& job)
{
    JobFigures f;
    f.counts = countsOfImpressions(job.impressions, layoutOf(job));
    if (const auto color = askedForColor(job)) {
        f.colorPages = *color ? f.counts.pages : 0;
    }
    f.mediaSize = paperName(job.media);
    return f;
}

JobFigures figuresOf(const FinishedJob& job, CupsJobs& cups)
{
    JobFigures f = figuresOfAttributes(job);
    const JobLayout layout = layoutOf(job);
    if (needsDocuments(job)) {
        QList<int> pages;
        for (int number = 1; number <= std::max(job.documents, 1); ++number) {
            const auto file = cups.document(job.id, number, kMaxDocumentBytes);
            const auto n = file ? documentPages(*file) : std::nullopt;
            if (!n) {
                pages.clear();
                break;
            }
            pages.append(*n);
        }
        const PrintedCounts read = countsOfDocuments(pages, layout);
        // The documents' count stands when the job can have printed it: never more sides than
        // CUPS saw printed (a job cut short keeps CUPS's figures).
        if (!pages.isEmpty() && read.sides <= job.impressions && read.sheets == f.counts.sheets) {
            f.counts = read;
            f.fromDocuments = true;
        }
    }
    if (f.colorPages) {
        f.colorPages = *f.colorPages > 0 ? f.counts.pages : 0;
    }
    if (f.mediaSize.isEmpty()) {
        f.mediaSize = paperName(cups.defaultMedia(job.printerUri));
    }
    return f;
}

} // namespace qmk::cupscounter
