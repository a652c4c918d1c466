#include "ConsoleFixture.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace qmk::test {

// The path comes from the environment, so m_env has to be initialised before m_path.
ConsoleDb::ConsoleDb(Engine engine) : m_env(std::in_place), m_path(m_env->freshDatabase(engine))
{
    m_pdb = std::make_unique<PrintDatabase>(u"fixture"_s, m_path);
}

// No environment is made here: the database belongs to the caller and must outlive this object's
// use of it.
ConsoleDb::ConsoleDb(const QString& path) : m_path(path)
{
    m_pdb = std::make_unique<PrintDatabase>(u"fixture"_s, m_path);
}

void ConsoleDb::exec(const QString& sql) const
{
    QSqlQuery q(db());
    // A failure is recorded together with the SQL, and the test carries on.
    EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
}

void ConsoleDb::insert(const QString& sql, const QVariantList& values) const
{
    QSqlQuery q(db());
    EXPECT_TRUE(q.prepare(sql)) << sql.toStdString();
    for (qsizetype i = 0; i < values.size(); ++i) {
        // The first value goes to :v0, the second to :v1 and so on, so the SQL must use these
        // names.
        q.bindValue(u":v%1"_s.arg(i), values[i]);
    }
    EXPECT_TRUE(q.exec()) << sql.toStdString() << ": " << q.lastError().text().toStdString();
}

void ConsoleDb::addUser(int id, const QString& name, int section) const
{
    // :v1 appears twice, so the real name equals the user name.
    insert(u"INSERT INTO tblUserInfo (UserID, UserName, SectionID, UserRealName)"
           " VALUES (:v0, :v1, :v2, :v1)"_s,
           {id, name, section});
}

void ConsoleDb::addPrinter(int id, const QString& name, int parent, int group,
                           const QString& common) const
{
    insert(u"INSERT INTO tblPrintingMachineInfo VALUES (:v0, :v1, :v2, :v3, :v4)"_s,
           {id, name, parent, group, common});
}

void ConsoleDb::addSection(int id, const QString& name, int parent, int level,
                           const QString& full) const
{
    insert(u"INSERT INTO tblSectionInfo VALUES (:v0, :v1, :v2, :v3, :v4)"_s,
           {id, name, parent, level, full});
}

void ConsoleDb::addSectionTree() const
{
    // A chain three levels deep, each section naming the one above as its parent, plus a deleted
    // section marked by -1.
    addSection(1, u"A"_s, 0, 1, u"A"_s);
    addSection(2, u"B"_s, 1, 2, u"A B"_s);
    addSection(3, u"C"_s, 2, 3, u"A B C"_s);
    addSection(4, u"delete"_s, -1, -1, u"delete"_s);
}

void ConsoleDb::addRecord(int user, int printer, const QString& computer, int pages, int sides,
                          int sheets, const QString& stamp) const
{
    insert(u"INSERT INTO tblPrintingData" QMK_DATA_COLUMNS
           "VALUES (:v0, :v1, :v2, :v3, :v4, :v5, :v6)"_s,
           {user, printer, computer, pages, sides, sheets, stamp});
}

void ConsoleDb::addRecord(int user, int printer, const QString& computer, int pages, int sides,
                          int sheets, const QString& stamp, const Told& told) const
{
    const auto orNull = [](const std::optional<int>& v) {
        return v ? QVariant(*v) : QVariant(QMetaType(QMetaType::Int));
    };
    insert(u"INSERT INTO tblPrintingData (UserID, PrinterID, ComputerName, DocumentPages,"
           " SidesOfPaper, SheetsOfPaper, dbDateTime, ColorPages, MediaSize, PagesExact)"
           " VALUES (:v0, :v1, :v2, :v3, :v4, :v5, :v6, :v7, :v8, :v9)"_s,
           {user, printer, computer, pages, sides, sheets, stamp, orNull(told.color),
            told.paper.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(told.paper),
            orNull(told.exact)});
}

QStringList rowsOf(QSqlQuery& q, bool sorted)
{
    QStringList out;
    while (q.next()) {
        QStringList values;
        for (int i = 0; i < q.record().count(); ++i) {
            // A NULL empty, whatever type the driver gives it.
            values << (q.isNull(i) ? QString() : q.value(i).toString());
        }
        out << values.join(u'|');
    }
    if (sorted) {
        out.sort();
    }
    return out;
}

QStringList rowsOf(const QSqlDatabase& db, const QString& sql)
{
    QSqlQuery q(db);
    EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    return rowsOf(q);
}

QStringList totalsMismatches(const QSqlDatabase& db)
{
    return monthTotalsMismatches(db);
}

} // namespace qmk::test
