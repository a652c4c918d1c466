// Whether a CUPS server takes a job under a name its sender does not have.

#include "shared/cupscounter/CupsJobs.h"
#include "shared/cupscounter/JobAttributes.h"

#include <memory>

namespace qmk::cupscounter {

UserNames CupsJobs::userNames()
{
    if (!connect()) {
        return UserNames::Unknown;
    }
    Ipp request(ippNewRequest(IPP_OP_CUPS_GET_PRINTERS));
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 m_user.toUtf8().constData());
    const char* const name[] = {"printer-name"};
    requestAttributes(request.get(), name);
    const Ipp response = send(std::move(request));
    if (!response) {
        return UserNames::Unknown;
    }
    QStringList queues;
    for (ipp_attribute_t* attr = ippFindAttribute(response.get(), "printer-name", IPP_TAG_NAME);
         attr; attr = ippFindNextAttribute(response.get(), "printer-name", IPP_TAG_NAME)) {
        queues.append(textOf(attr));
    }
    if (queues.isEmpty()) {
        m_error = QStringLiteral("the server has no queue");
        return UserNames::Unknown;
    }
    UserNames all = UserNames::Authenticated;
    for (const QString& queue : queues) {
        const UserNames one = validateAsStranger(queue);
        if (one == UserNames::Unauthenticated) {
            return one;
        }
        if (one == UserNames::Unknown) {
            all = one;
        }
    }
    return all;
}

UserNames CupsJobs::validateAsStranger(const QString& queue)
{
    // The client library's request functions answer a request for authentication by
    // authenticating (peer credentials on the local socket); the request is written by hand so
    // that the server's first answer is the one seen.
    std::unique_ptr<http_t, void (*)(http_t*)> http(open(), httpClose);
    if (!http) {
        return UserNames::Unknown;
    }
    Ipp request(ippNewRequest(IPP_OP_VALIDATE_JOB));
    const QByteArray uri = "ipp://localhost/printers/" + queue.toUtf8();
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 uri.constData());
    const QByteArray stranger = m_user == QLatin1String("nobody") ? "qmk-nobody" : "nobody";
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 stranger.constData());
    httpClearFields(http.get());
    httpSetField(http.get(), HTTP_FIELD_CONTENT_TYPE, "application/ipp");
    httpSetLength(http.get(), ippLength(request.get()));
    if (httpPost(http.get(), "/") != 0) {
        m_error = QStringLiteral("cannot send a request to %1").arg(server());
        return UserNames::Unknown;
    }
    ipp_state_t state;
    while ((state = ippWrite(http.get(), request.get())) != IPP_STATE_DATA) {
        if (state == IPP_STATE_ERROR) {
            m_error = QStringLiteral("cannot send a request to %1").arg(server());
            return UserNames::Unknown;
        }
    }
    http_status_t status;
    while ((status = httpUpdate(http.get())) == HTTP_STATUS_CONTINUE) {
    }
    if (status == HTTP_STATUS_UNAUTHORIZED) {
        return UserNames::Authenticated;
    }
    if (status != HTTP_STATUS_OK) {
        m_error = QStringLiteral("%1 answered HTTP %2").arg(server()).arg(int(status));
        return UserNames::Unknown;
    }
    Ipp response(ippNew());
    while ((state = ippRead(http.get(), response.get())) != IPP_STATE_DATA) {
        if (state == IPP_STATE_ERROR) {
            m_error = QStringLiteral("no answer from %1").arg(server());
            return UserNames::Unknown;
        }
    }
    const ipp_status_t answer = ippGetStatusCode(response.get());
    if (answer <= IPP_STATUS_OK_CONFLICTING) {
        return UserNames::Unauthenticated;
    }
    if (answer == IPP_STATUS_ERROR_NOT_AUTHENTICATED) {
        return UserNames::Authenticated;
    }
    m_error = QStringLiteral("queue %1 answered %2")
                  .arg(queue, QString::fromUtf8(ippErrorString(answer)));
    return UserNames::Unknown;
}

} // namespace qmk::cupscounter
