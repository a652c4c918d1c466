// The job list filtered by user, printer or computer name on both engines: read by the index of
// each matching key and merged, it pages exactly as the walk back through time does, across keys
// interleaved in time and records of one time stamp; and the choice between the two ways.

#include "ConsoleFixture.h"
#include "shared/usage/JobFilterKeys.h"
#include "shared/usage/JobList.h"
#include "shared/usage/UsageViews.h"

#include <QSqlQuery>
#include <cmath>
#include <gtest/gtest.h>

using namespace qmk;
using namespace Qt::StringLiterals;

namespace {

const Period kMarch = test::kMarch2025;

// Users and a printer whose names hold "ann" (in any case), computers likewise, and records of
// matching and other keys interleaved in time, nine of them with one stamp.
class JobFilter : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override
    {
        f.addUser(1, u"ann"_s);
        f.addUser(2, u"Annie"_s);
        f.addUser(3, u"bob"_s);
        f.addUser(4, u"carol"_s);
        f.addPrinter(1, u"Laser"_s, 0, 0, u"Laser"_s);
        f.addPrinter(2, u"ANNEX-1F"_s, 0, 0, u"ANNEX-1F"_s);
        const struct {
            int user, printer;
            const char* computer;
            const char* stamp;
        } records[] = {
            {3, 1, "pc-bob", "2025-02-28T23:59:59.999"}, // before the period
            {1, 1, "pc1", "2025-02-28T23:59:59.999"},
            {1, 1, "pc1", "2025-03-01T00:00:00.000"},
            {3, 2, "pc-bob", "2025-03-02T10:00:00.000"},   // by printer
            {3, 1, "pc-bob", "2025-03-03T10:00:00.000"},   // matches nothing
            {4, 1, "Joann-PC", "2025-03-04T10:00:00.000"}, // by computer
            {2, 1, "pc2", "2025-03-05T10:00:00.000"},
            {99, 1, "ANN-PC", "2025-03-06T10:00:00.000"}, // no user row: never listed
            {1, 2, "ann-pc", "2025-03-12T08:00:00.000"},  // by all three, listed once
            {3, 1, "pc-bob", "2025-03-12T08:00:00.000"},
            {2, 1, "pc2", "2025-03-12T08:00:00.000"},
            {4, 2, "pc-carol", "2025-03-12T08:00:00.000"},
            {3, 1, "JOANN-PC", "2025-03-12T08:00:00.000"},
            {1, 1, "pc1", "2025-03-12T08:00:00.000"},
            {3, 1, "pc-bob", "2025-03-12T08:00:00.000"},
            {2, 2, "pc2", "2025-03-12T08:00:00.000"},
            {4, 1, "pc-carol", "2025-03-12T08:00:00.000"},
            {4, 1, "joann-pc", "2025-03-20T10:00:00.000"},
            {2, 1, "pc2", "2025-03-31T23:59:59.999"},
            {1, 1, "pc1", "2025-04-01T00:00:00.000"}, // after the period
        };
        int i = 0;
        for (const auto& r : records) {
            // Distinct page counts name the records; the third, ann's first of the period, has
            // no pages (and no rate).
            const int pages = (i++ + 18) % 20;
            f.addRecord(r.user, r.printer, QString::fromLatin1(r.computer), pages, pages,
                        (pages + 1) / 3, QString::fromLatin1(r.stamp));
        }
    }

    static QString rowText(const QVariantList& row)
    {
        const QString rate = row[6].isNull() ? u"-"_s : QString::number(row[6].toDouble());
        return QStringList{row[0].toString(), row[1].toString(), row[2].toString(),
                           row[3].toString(), row[5].toString(), rate,
                           row[7].toString()}
            .join(u'|');
    }

    // The filtered list from a plain statement, with the rate worked out here.
    QStringList expected(const QString& filter) const
    {
        QSqlQuery q(f.db());
        EXPECT_TRUE(
            q.prepare(u"SELECT u.UserName, m.PrinterName, d.ComputerName, d.DocumentPages,"
                      " d.SheetsOfPaper, d.dbDateTime FROM tblPrintingData AS d"
                      " INNER JOIN tblUserInfo AS u ON d.UserID = u.UserID"
                      " INNER JOIN tblPrintingMachineInfo AS m ON d.PrinterID = m.PrinterID"
                      " WHERE d.dbDateTime >= '2025-03' AND d.dbDateTime < '2025-04'"
                      " AND (u.UserName LIKE :f OR m.PrinterName LIKE :f OR d.ComputerName LIKE :f)"
                      " ORDER BY d.dbDateTime DESC, d.rowid DESC"_s));
        q.bindValue(u":f"_s, u"%"_s + filter + u'%');
        EXPECT_TRUE(q.exec());
        QStringList out;
        while (q.next()) {
            const qint64 pages = q.value(3).toLongLong(), sheets = q.value(4).toLongLong();
            const QString rate =
                pages == 0 ? u"-"_s
                           : QString::number(
                                 std::round(double(pages - sheets) * 1000.0 / double(pages)) / 10);
            out << QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                               q.value(3).toString(), q.value(4).toString(), rate,
                               q.value(5).toString()}
                       .join(u'|');
        }
        return out;
    }

    // Every page of the filtered list, size records a page, joined.
    QStringList paged(const QString& filter, int size, JobListRead read) const
    {
        QStringList out;
        std::optional<JobKey> after;
        for (int pages = 0;; ++pages) {
            const JobPage page = readJobPage(f.db(), kMarch, after, size, filter, read);
            EXPECT_LE(page.rows.size(), size);
            for (const QVariantList& row : page.rows) {
                out << rowText(row);
            }
            if (!page.more || pages > 30) {
                return out;
            }
            EXPECT_EQ(page.rows.size(), size);
            after = page.last;
        }
    }

    test::ConsoleDb f{GetParam()};
};

TEST_P(JobFilter, KeysInterleavedInTimePageAsTheListOrders)
{
    const QList<JobListRead> reads{JobListRead::KeyIndexes, JobListRead::TimeIndex,
                                   JobListRead::Cheaper};
    for (const QString& filter : {u"ann"_s, u"ANNEX"_s, u"joann"_s, u"o"_s}) {
        const QStringList whole = expected(filter);
        ASSERT_FALSE(whole.isEmpty()) << filter.toStdString();
        for (const JobListRead read : reads) {
            for (int size : {1, 2, 3, 4, 7, 100}) {
                EXPECT_EQ(paged(filter, size, read), whole)
                    << filter.toStdString() << " read " << int(read) << " size " << size;
            }
        }
    }
    EXPECT_EQ(expected(u"ann"_s).size(), 12);
    // A name nothing matches, and a key none of whose records lie in the period.
    f.addUser(5, u"zed"_s);
    for (const QString& filter : {u"no such"_s, u"zed"_s}) {
        const JobPage page = readJobPage(f.db(), kMarch, std::nullopt, 5, filter);
        EXPECT_TRUE(page.rows.isEmpty());
        EXPECT_FALSE(page.more);
        EXPECT_FALSE(page.last.has_value());
    }
}

TEST_P(JobFilter, KeysFoundWithTheirRecordCounts)
{
    const JobFilterKeys keys = matchingKeys(f.db(), u"ann"_s);
    QStringList found;
    for (const JobFilterKeys::Key& k : keys.keys) {
        // A computer's name as it first came, in whichever case.
        found << k.column + u'=' + k.value.toString().toLower() + u':' + QString::number(k.records);
    }
    found.sort();
    EXPECT_EQ(found, (QStringList{u"ComputerName=ann-pc:2"_s, u"ComputerName=joann-pc:3"_s,
                                  u"PrinterID=2:4"_s, u"UserID=1:5"_s, u"UserID=2:4"_s}));
    EXPECT_EQ(keys.totalRecords, 20);
}

INSTANTIATE_TEST_SUITE_P(, JobFilter, test::kEngines, test::engineName);

TEST(JobFilterKeys, ReadsByKeysWhenFewerEntriesThanTheWalk)
{
    const auto keys = [](int count, qint64 each, qint64 total) {
        JobFilterKeys out;
        for (int i = 0; i < count; ++i) {
            out.keys.append({u"UserID"_s, i, each});
        }
        out.totalRecords = total;
        return out;
    };
    const struct {
        JobFilterKeys keys;
        bool byKeys;
    } cases[] = {
        {keys(0, 0, 10'000'000), true},           // nothing to read
        {keys(1, 81, 10'000'000), true},          // a rare user
        {keys(1, 0, 10'000'000), true},           // a user without records
        {keys(6, 200'000, 10'000'000), true},     // a few printers, one record in eight
        {keys(1, 10'000'000, 10'000'000), false}, // every record: the walk reads a page
        {keys(50, 200'000, 10'000'000), false},   // every printer
        {keys(101, 10, 10'000'000), false},       // too many keys for one statement
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.keys.cheaperByKeys(256), c.byKeys)
            << c.keys.keys.size() << " keys of " << c.keys.keys.value(0).records;
    }
}

} // namespace
