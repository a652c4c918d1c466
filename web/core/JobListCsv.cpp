#include "web/core/JobListCsv.h"

#include "shared/db/PrintDatabase.h"
#include "shared/usage/ViewStream.h"
#include "web/core/ViewTable.h"

#include <memory>

namespace qmk::web {

namespace {

// The connection, the statement and its writer, closed in the reverse order.
struct Download {
    Download(const QString& name, const QString& path, const qmk::Period& period,
             const QStringList& header)
        : db(name, path, PrintDatabase::Access::ReadOnly),
          query(qmk::openUsageView(db.database(), qmk::UsageView::Jobs, period)),
          csv(query, qmk::UsageView::Jobs, header,
              {.text = false, .bom = true, .totals = true, .crlf = true})
    {}
    PrintDatabase db;
    QSqlQuery query;
    qmk::ViewCsv csv;
};

} // namespace

HttpResponse jobListCsv(const QString& connectionName, const QString& databasePath,
                        const qmk::Period& period, const QStringList& header,
                        const QString& fileName)
{
    auto download = std::make_shared<Download>(connectionName, databasePath, period, header);
    HttpResponse response = csvDownload(fileName);
    response.stream = [download] { return download->csv.next(); };
    return response;
}

} // namespace qmk::web
