#include "ConsoleFixture.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace qmk::test {

ConsoleDb::ConsoleDb() : m_path(m_env.freshDatabase())
{
    m_pdb = std::make_unique<PrintDatabase>(u"fixture"_s, m_path);
}

void ConsoleDb::exec(const QString& sql) const
{
    QSqlQuery q(db());
    EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
}

void ConsoleDb::addUser(int id, const QString& name, int section) const
{
    QSqlQuery q(db());
    q.prepare(u"INSERT INTO tblUserInfo (UserID, UserName, SectionID, UserRealName)"
              " VALUES (:id, :name, :section, :name)"_s);
    q.bindValue(u":id"_s, id);
    q.bindValue(u":name"_s, name);
    q.bindValue(u":section"_s, section);
    EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
}

void ConsoleDb::addPrinter(int id, const QString& name, int parent, int group,
                           const QString& common) const
{
    QSqlQuery q(db());
    q.prepare(
        u"INSERT INTO tblPrintingMachineInfo VALUES (:id, :name, :parent, :group, :common)"_s);
    q.bindValue(u":id"_s, id);
    q.bindValue(u":name"_s, name);
    q.bindValue(u":parent"_s, parent);
    q.bindValue(u":group"_s, group);
    q.bindValue(u":common"_s, common);
    EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
}

void ConsoleDb::addSection(int id, const QString& name, int parent, int level,
                           const QString& full) const
{
    QSqlQuery q(db());
    q.prepare(u"INSERT INTO tblSectionInfo VALUES (:id, :name, :parent, :level, :full)"_s);
    q.bindValue(u":id"_s, id);
    q.bindValue(u":name"_s, name);
    q.bindValue(u":parent"_s, parent);
    q.bindValue(u":level"_s, level);
    q.bindValue(u":full"_s, full);
    EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
}

void ConsoleDb::addRecord(int user, int printer, const QString& computer, int pages, int sides,
                          int sheets, const QString& stamp) const
{
    QSqlQuery q(db());
    q.prepare(u"INSERT INTO tblPrintingData VALUES (:u, :p, :c, :pages, :sides, :sheets, :t)"_s);
    q.bindValue(u":u"_s, user);
    q.bindValue(u":p"_s, printer);
    q.bindValue(u":c"_s, computer);
    q.bindValue(u":pages"_s, pages);
    q.bindValue(u":sides"_s, sides);
    q.bindValue(u":sheets"_s, sheets);
    q.bindValue(u":t"_s, stamp);
    EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
}

QStringList rowsOf(const QSqlDatabase& db, const QString& sql)
{
    QSqlQuery q(db);
    EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    QStringList out;
    while (q.next()) {
        QStringList values;
        for (int i = 0; i < q.record().count(); ++i) {
            values << q.value(i).toString();
        }
        out << values.join(u'|');
    }
    out.sort();
    return out;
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
    }
    return out;
}

} // namespace qmk::test
