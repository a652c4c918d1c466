#include "shared/cupscounter/JobAttributes.h"

#include <string_view>

namespace qmk::cupscounter {

namespace {

const char* const kListed[] = {"job-id", "job-state", "time-at-creation"};
const char* const kPrinted[] = {"job-id",
                                "job-state",
                                "time-at-creation",
                                "time-at-completed",
                                "job-impressions-completed",
                                "copies",
                                "sides",
                                "Duplex",
                                "job-printer-uri",
                                "job-originating-user-name",
                                "job-originating-host-name",
                                "number-up",
                                "page-ranges",
                                "page-set",
                                "print-color-mode",
                                "ColorModel",
                                "media",
                                "media-col",
                                "PageSize",
                                "number-of-documents"};

// The size in a media-col: its name, else its dimensions (hundredths of millimetres).
QString mediaOfCollection(ipp_t* col)
{
    if (!col) {
        return {};
    }
    if (ipp_attribute_t* name = ippFindAttribute(col, "media-size-name", IPP_TAG_ZERO)) {
        return textOf(name);
    }
    ipp_attribute_t* size = ippFindAttribute(col, "media-size", IPP_TAG_BEGIN_COLLECTION);
    ipp_t* dims = size ? ippGetCollection(size, 0) : nullptr;
    if (!dims) {
        return {};
    }
    const int x = integerOf(ippFindAttribute(dims, "x-dimension", IPP_TAG_INTEGER));
    const int y = integerOf(ippFindAttribute(dims, "y-dimension", IPP_TAG_INTEGER));
    const pwg_media_t* media = x > 0 && y > 0 ? pwgMediaForSize(x, y) : nullptr;
    return media && media->pwg ? QString::fromUtf8(media->pwg) : QString();
}

QList<std::pair<int, int>> rangesOf(ipp_attribute_t* attr)
{
    QList<std::pair<int, int>> ranges;
    for (int i = 0; i < ippGetCount(attr); ++i) {
        int upper = 0;
        const int lower = ippGetRange(attr, i, &upper);
        ranges.append({lower, upper});
    }
    return ranges;
}

// One attribute of a job into the job; the paper is the first of media, media-col, PageSize.
void take(FinishedJob& job, QString& printerUri, QString& pageSize, ipp_attribute_t* attr)
{
    const std::string_view n(ippGetName(attr));
    if (n == "job-id") {
        job.id = integerOf(attr);
    } else if (n == "job-state") {
        job.state = integerOf(attr);
    } else if (n == "time-at-creation") {
        job.created = integerOf(attr);
    } else if (n == "time-at-completed") {
        job.completed = integerOf(attr);
    } else if (n == "job-impressions-completed") {
        job.impressions = integerOf(attr);
    } else if (n == "copies") {
        job.copies = integerOf(attr, 1);
    } else if (n == "sides") {
        job.sides = textOf(attr);
    } else if (n == "Duplex") {
        job.duplex = textOf(attr);
    } else if (n == "job-printer-uri") {
        printerUri = textOf(attr);
    } else if (n == "job-originating-user-name") {
        job.user = textOf(attr);
    } else if (n == "job-originating-host-name") {
        job.host = textOf(attr);
    } else if (n == "number-up") {
        job.numberUp = integerOf(attr, 1);
    } else if (n == "page-ranges" && ippGetValueTag(attr) == IPP_TAG_RANGE) {
        job.pageRanges = rangesOf(attr);
    } else if (n == "page-set") {
        job.pageSet = textOf(attr);
    } else if (n == "print-color-mode") {
        job.colorMode = textOf(attr);
    } else if (n == "ColorModel") {
        job.colorModel = textOf(attr);
    } else if (n == "media" && job.media.isEmpty()) {
        job.media = textOf(attr);
    } else if (n == "media-col" && job.media.isEmpty()) {
        job.media = mediaOfCollection(ippGetCollection(attr, 0));
    } else if (n == "PageSize") {
        pageSize = textOf(attr);
    } else if (n == "number-of-documents") {
        job.documents = integerOf(attr, 1);
    }
}

} // namespace

std::span<const char* const> listedAttributes()
{
    return kListed;
}

std::span<const char* const> printedJobAttributes()
{
    return kPrinted;
}

Ipp getJobsRequest(const QString& user)
{
    Ipp request(ippNewRequest(IPP_OP_GET_JOBS));
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 "ipp://localhost/");
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 user.toUtf8().constData());
    return request;
}

void requestAttributes(ipp_t* request, std::span<const char* const> names)
{
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  int(names.size()), nullptr, names.data());
}

int integerOf(ipp_attribute_t* attr, int fallback)
{
    return attr ? ippGetInteger(attr, 0) : fallback;
}

QString textOf(ipp_attribute_t* attr)
{
    return attr ? QString::fromUtf8(ippGetString(attr, 0, nullptr)) : QString();
}

void forEachJob(ipp_t* response, const std::function<void(const FinishedJob&)>& each)
{
    for (ipp_attribute_t* attr = ippFirstAttribute(response); attr;) {
        while (attr && ippGetGroupTag(attr) != IPP_TAG_JOB) {
            attr = ippNextAttribute(response);
        }
        if (!attr) {
            break;
        }
        FinishedJob job;
        QString printerUri, pageSize;
        for (; attr && ippGetGroupTag(attr) == IPP_TAG_JOB; attr = ippNextAttribute(response)) {
            if (ippGetName(attr)) {
                take(job, printerUri, pageSize, attr);
            }
        }
        if (job.id > 0) {
            job.printerUri = printerUri;
            job.printer = printerUri.section(QLatin1Char('/'), -1);
            if (job.media.isEmpty()) {
                job.media = pageSize;
            }
            each(job);
        }
    }
}

} // namespace qmk::cupscounter
