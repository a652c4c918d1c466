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

// Binding by name lets one function serve both the insert and the update, though their
// placeholders stand in a different order.
void bindRow(QSqlQuery& q, const SectionRow& row)
{
    q.bindValue(QStringLiteral(":ID"), row.id);
    q.bindValue(QStringLiteral(":Name"), row.name);
    q.bindValue(QStringLiteral(":ParentID"), row.parent);
    q.bindValue(QStringLiteral(":Level"), row.level);
    q.bindValue(QStringLiteral(":FullName"), row.fullName);
}

} // namespace

SectionRowWriter::SectionRowWriter(const QSqlDatabase& db)
    : m_insert(prepareQuery(db, kInsert)), m_update(prepareQuery(db, kUpdate))
{}

void SectionRowWriter::insert(const SectionRow& row)
{
    bindRow(m_insert, row);
    execQuery(m_insert);
}

void SectionRowWriter::update(const SectionRow& row)
{
    bindRow(m_update, row);
    execQuery(m_update);
}

void writeSectionTree(const QSqlDatabase& db, const QList<SectionRow>& nodes)
{
    Transaction transaction(db);
    QSqlQuery exists = prepareQuery(db, kExists);
    SectionRowWriter write(db);
    QSet<int> kept;
    for (const SectionRow& node : nodes) {
        exists.bindValue(QStringLiteral(":Section"), node.id);
        execQuery(exists);
        const bool found = exists.next();
        exists.finish();
        found ? write.update(node) : write.insert(node);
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
            write.update(mark);
        }
    }
    transaction.commit();
}

} // namespace qmk::console
