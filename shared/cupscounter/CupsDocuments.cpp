// What the counter asks CUPS about a job beyond its attributes: the documents it keeps of it
// (CUPS-Get-Document: the job's owner may have them, and whoever the queue's policy names), and
// the paper a queue prints on when a job asks for none.

#include "shared/cupscounter/CupsJobs.h"
#include "shared/cupscounter/JobAttributes.h"

namespace qmk::cupscounter {

std::optional<QByteArray> CupsJobs::document(int jobId, int number, qint64 maxBytes)
{
    if (m_deadline.hasExpired() || !connect()) {
        return std::nullopt;
    }
    Ipp request(ippNewRequest(IPP_OP_CUPS_GET_DOCUMENT));
    const QByteArray uri = "ipp://localhost/jobs/" + QByteArray::number(jobId);
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr,
                 uri.constData());
    ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "document-number", number);
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 m_user.toUtf8().constData());
    // The answer is the status and then the file on the same connection: the connection is
    // given up whenever the file is not read to its end.
    const auto dropConnection = [this] {
        httpClose(m_http);
        m_http = nullptr;
    };
    if (cupsSendRequest(m_http, request.get(), "/", 0) != HTTP_STATUS_CONTINUE) {
        // Cut off before an answer (see send): a new connection for the next request.
        dropConnection();
        return std::nullopt;
    }
    const Ipp response(cupsGetResponse(m_http, "/"));
    if (!response || ippGetStatusCode(response.get()) > IPP_STATUS_OK_CONFLICTING) {
        // Not kept, or not for this user: what may follow is read past.
        httpFlush(m_http);
        return std::nullopt;
    }
    QByteArray file;
    char buffer[65536];
    for (;;) {
        const ssize_t n = httpRead2(m_http, buffer, sizeof buffer);
        if (n < 0 || m_deadline.hasExpired() || file.size() + n > maxBytes) {
            dropConnection();
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        file.append(buffer, n);
    }
    return file;
}

QString CupsJobs::defaultMedia(const QString& printerUri)
{
    if (const auto known = m_defaultMedia.constFind(printerUri); known != m_defaultMedia.cend()) {
        return *known;
    }
    if (printerUri.isEmpty() || !connect()) {
        return {};
    }
    Ipp request(ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES));
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 printerUri.toUtf8().constData());
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 m_user.toUtf8().constData());
    const char* const names[] = {"media-default"};
    requestAttributes(request.get(), names);
    const Ipp response = send(std::move(request));
    // A queue that cannot be asked says nothing now; it is asked again by the next poll.
    if (!response) {
        return {};
    }
    const QString media = textOf(ippFindAttribute(response.get(), "media-default", IPP_TAG_ZERO));
    m_defaultMedia.insert(printerUri, media);
    return media;
}

} // namespace qmk::cupscounter
