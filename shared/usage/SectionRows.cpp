#include "shared/usage/SectionRows.h"

#include "shared/db/Sql.h"

namespace qmk {

namespace {

const QString kSelectAll = QStringLiteral("SELECT * FROM tblSectionInfo ORDER BY SectionID;");

} // namespace

QString deletedSectionName()
{
    return QStringLiteral("delete");
}

void readSections(const QSqlDatabase& db, QList<SectionRow>& rows)
{
    QSqlQuery q = prepareQuery(db, kSelectAll);
    execQuery(q);
    while (q.next()) {
        rows.append({q.value(QStringLiteral("SectionID")).toInt(),
                     q.value(QStringLiteral("SectionName")).toString(),
                     q.value(QStringLiteral("ParentSectionID")).toInt(),
                     q.value(QStringLiteral("SectionLevel")).toInt(),
                     q.value(QStringLiteral("SectionFullName")).toString()});
    }
    checkQuery(q);
}

} // namespace qmk
