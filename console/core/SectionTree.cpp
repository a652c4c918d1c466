#include "console/core/SectionTree.h"

#include "shared/db/Sql.h"
#include "shared/db/Transaction.h"

#include <QSet>

namespace qmk::console {

namespace {

const QString kExists = QStringLiteral("SELECT * FROM tblSectionInfo\n"
                                       " WHERE SectionID = :Section");
const QString kInsert =
    QStringLiteral("INSERT INTO tblSectionInfo\n"
                   " (SectionID, SectionName, ParentSectionID, SectionLevel, SectionFullName)\n"
                   " VALUES\n"
                   " (:ID,:Name,:ParentID,:Level,:FullName);");
const QString kUpdate =
    QStringLiteral("UPDATE tblSectionInfo\n"
                   " SET SectionName = :Name, ParentSectionID = :ParentID, SectionLevel = :Level,"
                   " SectionFullName = :FullName\n"
                   " WHERE\n"
                   " SectionID = :ID;");

void bindRow(QSqlQuery& q, const SectionRow& row)
{
    q.bindValue(QStringLiteral(":ID"), row.id);
    q.bindValue(QStringLiteral(":Name"), row.name);
    q.bindValue(QStringLiteral(":ParentID"), row.parent);
    q.bindValue(QStringLiteral(":Level"), row.level);
    q.bindValue(QStringLiteral(":FullName"), row.fullName);
}

} // namespace

void writeSectionTree(const QSqlDatabase& db, const QList<SectionRow>& nodes)
{
    Transaction transaction(db);
    QSqlQuery exists = prepareQuery(db, kExists);
    QSqlQuery insert = prepareQuery(db, kInsert);
    QSqlQuery update = prepareQuery(db, kUpdate);
    QSet<int> kept;
    for (const SectionRow& node : nodes) {
        exists.bindValue(QStringLiteral(":Section"), node.id);
        execQuery(exists);
        QSqlQuery& write = exists.next() ? update : insert;
        exists.finish();
        bindRow(write, node);
        execQuery(write);
        kept.insert(node.id);
    }
    // Every row left without a node is a deleted section, marked again when it was one already.
    QList<SectionRow> rows;
    readSections(db, rows);
    const SectionRow deleted{0, deletedSectionName(), kDeletedParent, kDeletedParent,
                             deletedSectionName()};
    for (const SectionRow& row : std::as_const(rows)) {
        if (!kept.contains(row.id)) {
            SectionRow mark = deleted;
            mark.id = row.id;
            bindRow(update, mark);
            execQuery(update);
        }
    }
    transaction.commit();
}

} // namespace qmk::console
