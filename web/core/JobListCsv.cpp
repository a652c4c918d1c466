#include "web/core/JobListCsv.h"

#include "shared/db/PrintDatabase.h"
#include "shared/usage/JobListStream.h"
#include "web/core/ViewTable.h"

#include <memory>

namespace qmk::web {

namespace {

// The connection, the pages' writer and the first page, read before the response is made.
struct Download {
    Download(const QString& name, const QString& path, const qmk::Period& period,
             const QStringList& header)
        : db(name, path, PrintDatabase::Access::ReadOnly),
          pages(JobListQuery(period), header,
                {.text = false, .bom = true, .totals = true, .crlf = true}),
          first(pages.next(db.database()))
    {}
    QByteArray next()
    {
        if (!first.isEmpty()) {
            return std::exchange(first, QByteArray());
        }
        return pages.next(db.database());
    }
    PrintDatabase db;
    qmk::JobListStream pages;
    QByteArray first;
};

} // namespace

HttpResponse jobListCsv(const QString& connectionName, const QString& databasePath,
                        const qmk::Period& period, const QStringList& header,
                        const QString& fileName)
{
    auto download = std::make_shared<Download>(connectionName, databasePath, period, header);
    HttpResponse response = csvDownload(fileName);
    response.stream = [download] { return download->next(); };
    return response;
}

} // namespace qmk::web
