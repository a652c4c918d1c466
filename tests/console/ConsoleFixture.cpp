#include "ConsoleFixture.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace qmk::test {

ConsoleDb::ConsoleDb() : m_env(std::in_place), m_path(m_env->freshDatabase())
{
    m_pdb = std::make_unique<PrintDatabase>(u"fixture"_s, m_path);
}

ConsoleDb::ConsoleDb(const QString& path) : m_path(path)
{
    m_pdb = std::make_unique<PrintDatabase>(u"fixture"_s, m_path);
}

void ConsoleDb::exec(const QString& sql) const
{
    QSqlQuery q(db());
    EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
}

void ConsoleDb::insert(const QString& sql, const QVariantList& values) const
{
    QSqlQuery q(db());
    EXPECT_TRUE(q.prepare(sql)) << sql.toStdString();
    for (qsizetype i = 0; i < values.size(); ++i) {
        q.bindValue(u":v%1"_s.arg(i), values[i]);
    }
    EXPECT_TRUE(q.exec()) << sql.toStdString() << ": " << q.lastError().text().toStdString();
}

void ConsoleDb::addUser(int id, const QString& name, int section) const
{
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
    addSection(1, u"A"_s, 0, 1, u"A"_s);
    addSection(2, u"B"_s, 1, 2, u"A B"_s);
    addSection(3, u"C"_s, 2, 3, u"A B C"_s);
    addSection(4, u"delete"_s, -1, -1, u"delete"_s);
}

void ConsoleDb::addRecord(int user, int printer, const QString& computer, int pages, int sides,
                          int sheets, const QString& stamp) const
{
    insert(u"INSERT INTO tblPrintingData VALUES (:v0, :v1, :v2, :v3, :v4, :v5, :v6)"_s,
           {user, printer, computer, pages, sides, sheets, stamp});
}

QStringList rowsOf(QSqlQuery& q, bool sorted)
{
    QStringList out;
    while (q.next()) {
        QStringList values;
        for (int i = 0; i < q.record().count(); ++i) {
            values << q.value(i).toString();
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
    static const QList<std::pair<QString, QString>> tables{
        {u"tblMonthUser"_s, u"UserID"_s},
        {u"tblMonthPrinter"_s, u"PrinterID"_s},
        {u"tblMonthComputer"_s, u"ComputerName"_s},
        {u"tblMonthUserPrinter"_s, u"PrinterID, UserID"_s},
    };
    QStringList out;
    for (const auto& [table, keys] : tables) {
        const QString sums = u", COUNT(*), SUM(DocumentPages), SUM(SidesOfPaper),"
                             " SUM(SheetsOfPaper) FROM tblPrintingData GROUP BY 1, "_s;
        const QStringList fresh =
            rowsOf(db, u"SELECT substr(dbDateTime, 1, 7), "_s + keys + sums + keys);
        const QStringList kept =
            rowsOf(db, u"SELECT Month, "_s + keys +
                           u", Jobs, DocumentPages, SidesOfPaper, SheetsOfPaper FROM "_s + table);
        if (fresh != kept) {
            out << table + u": kept "_s + kept.join(u' ').left(300) + u" fresh "_s +
                       fresh.join(u' ').left(300);
        }
        // The same sums over every month; a computer keeps the spelling of whichever record
        // came first, so names compare without letter case.
        const QString keyTable = QString(table).replace(u"tblMonth"_s, u"tblTotal"_s);
        const QStringList freshAll = rowsOf(db, u"SELECT "_s + keys + sums.chopped(3) + keys);
        const QStringList keptAll = rowsOf(
            db, u"SELECT "_s + keys +
                    u", Jobs, DocumentPages, SidesOfPaper, SheetsOfPaper FROM "_s + keyTable);
        if (freshAll.join(u' ').toLower() != keptAll.join(u' ').toLower()) {
            out << keyTable + u": kept "_s + keptAll.join(u' ').left(300) + u" fresh "_s +
                       freshAll.join(u' ').left(300);
        }
    }
    // The pages per month of each section the users are in now (rows that come to 0 may stay).
    const QStringList fresh =
        rowsOf(db, u"SELECT substr(d.dbDateTime, 1, 7), u.SectionID, SUM(d.DocumentPages)"
                   " FROM tblPrintingData AS d JOIN tblUserInfo AS u ON d.UserID = u.UserID"
                   " GROUP BY 1, 2 HAVING SUM(d.DocumentPages) <> 0"_s);
    const QStringList kept = rowsOf(db, u"SELECT Month, SectionID, DocumentPages"
                                        " FROM tblMonthSection WHERE DocumentPages <> 0"_s);
    if (fresh != kept) {
        out << u"tblMonthSection: kept "_s + kept.join(u' ').left(300) + u" fresh "_s +
                   fresh.join(u' ').left(300);
    }
    return out;
}

} // namespace qmk::test
