#include "tools/qmkmail/SmtpSender.h"

#include <curl/curl.h>

#include <cstring>
#include <memory>

namespace qmk::qmkmail {

namespace {

struct Reader {
    const QByteArray& data;
    qsizetype at = 0;
};

size_t readMessage(char* buffer, size_t size, size_t count, void* user)
{
    auto* r = static_cast<Reader*>(user);
    const size_t n = std::min(size * count, size_t(r->data.size() - r->at));
    std::memcpy(buffer, r->data.constData() + r->at, n);
    r->at += qsizetype(n);
    return n;
}

// libcurl's global state, set up once per process.
void initCurl()
{
    static const bool done = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return true;
    }();
    Q_UNUSED(done);
}

} // namespace

SendResult sendMail(const MailConfig& config, const Credentials& credentials,
                    const QString& recipient, const QByteArray& message)
{
    initCurl();
    const std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    SendResult result;
    if (!curl) {
        result.error = QStringLiteral("libcurl cannot start a transfer");
        return result;
    }
    CURL* c = curl.get();
    char error[CURL_ERROR_SIZE] = {};
    const QByteArray url = config.url.toUtf8();
    const QByteArray from = '<' + config.from.toLatin1() + '>';
    const QByteArray to = '<' + recipient.toLatin1() + '>';
    const QByteArray ca = config.caFile.toUtf8();
    curl_slist* recipients = curl_slist_append(nullptr, to.constData());
    const std::unique_ptr<curl_slist, void (*)(curl_slist*)> recipientsGuard(recipients,
                                                                             curl_slist_free_all);
    Reader reader{message};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(c, CURLOPT_USE_SSL, long(config.tls ? CURLUSESSL_ALL : CURLUSESSL_NONE));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_CAINFO, ca.constData());
    }
    if (!credentials.user.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, credentials.user.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, credentials.password.constData());
    }
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, readMessage);
    curl_easy_setopt(c, CURLOPT_READDATA, &reader);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(message.size()));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, long(config.timeoutSeconds));
    curl_easy_setopt(c, CURLOPT_TIMEOUT, long(config.timeoutSeconds) * 4);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    const CURLcode code = curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.smtpCode);
    result.accepted = code == CURLE_OK;
    if (!result.accepted) {
        result.error = QString::fromUtf8(error[0] != 0 ? error : curl_easy_strerror(code));
    }
    return result;
}

} // namespace qmk::qmkmail
