#include "CostFixture.h"

#include "shared/cost/Money.h"
#include "shared/db/PrintDatabase.h"

#include <QProcess>
#include <random>

using namespace Qt::StringLiterals;

namespace qmk::test {

CostOffice::CostOffice(Engine engine) : m_db(engine)
{
    fill();
}

CostOffice::CostOffice(const QString& path) : m_db(path)
{
    fill();
}

void CostOffice::fill()
{
    m_db.addSectionTree();
    m_db.addSection(5, u"D"_s, 0, 1, u"D"_s);
    const int sections[] = {1, 2, 3, 3, 4, 5, 0};
    for (int u = 1; u <= 7; ++u) {
        m_db.addUser(u, u"user%1"_s.arg(u), sections[u - 1]);
    }
    m_db.addPrinter(1, u"P1"_s, 0, 1, u"Group"_s);
    m_db.addPrinter(2, u"P2"_s, 1, 1, u"Group"_s);
    m_db.addPrinter(3, u"P3"_s, 0, 0, u"P3"_s);
    m_db.addPrinter(4, u"P4"_s, 0, 0, u"P4"_s);
    const auto money = [](const char* text) { return *parseMoney(QString::fromLatin1(text)); };
    // The default, an A3 default, the group's from February, P2's A4 from March and P3's from
    // April.
    addPrice({0, u""_s, u"2024-01"_s, {money("1"), money("10"), 0, 0}});
    addPrice({0, u"A3"_s, u"2024-01"_s, {money("2"), money("20"), money("0.5"), 0}});
    addPrice({1, u""_s, u"2025-02"_s, {money("0.5"), money("5"), money("0.1"), money("-0.05")}});
    addPrice({2, u"A4"_s, u"2025-03"_s, {money("0.25"), money("4.125"), 0, money("0.01")}});
    addPrice({3, u""_s, u"2025-04"_s, {0, money("3"), money("1.5"), money("0.75")}});
    // The default rises in May.
    addPrice({0, u""_s, u"2025-05"_s, {money("1.2"), money("12"), 0, 0}});
}

void CostOffice::addPrice(const PriceRow& row)
{
    writePrice(m_db.db(), row);
    m_prices.append(row);
}

void CostOffice::addRecord(const CostRecord& r)
{
    m_db.insert(u"INSERT INTO tblPrintingData (UserID, PrinterID, ComputerName, DocumentPages,"
                " SidesOfPaper, SheetsOfPaper, dbDateTime, ColorPages, MediaSize)"
                " VALUES (:v0, :v1, :v2, :v3, :v4, :v5, :v6, :v7, :v8)"_s,
                {r.user, r.printer, r.computer, r.pages, r.sides, r.sheets, r.stamp, r.colorPages,
                 r.mediaSize});
    m_records.append(r);
}

void CostOffice::addRandomRecords(int count, unsigned seed)
{
    std::mt19937 rng(seed);
    const auto pick = [&](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(rng);
    };
    const QStringList computers{u"PC1"_s, u"pc1"_s, u"PC2"_s, u"PC3"_s};
    const QDateTime first(QDate(2024, 11, 1), QTime(0, 0));
    for (int i = 0; i < count; ++i) {
        CostRecord r;
        const int users[] = {1, 2, 3, 4, 5, 6, 7, kNoUserRow};
        r.user = users[pick(0, 7)];
        r.printer = pick(1, 4);
        r.computer = computers[pick(0, 3)];
        r.pages = pick(1, 20);
        r.sides = pick((r.pages + 1) / 2, r.pages);
        r.sheets = pick((r.sides + 1) / 2, r.sides);
        if (pick(0, 2) > 0) {
            r.colorPages = pick(0, r.pages);
        }
        const QVariant sizes[] = {QVariant(), u"A4"_s, u"A3"_s};
        r.mediaSize = sizes[pick(0, 2)];
        // From 1 November 2024 to the end of June 2025, to the millisecond.
        r.stamp =
            toDbDateTime(first.addMSecs(qint64(pick(0, 241 * 24 * 3600)) * 1000 + pick(0, 999)));
        addRecord(r);
    }
}

PriceList CostOffice::priceList() const
{
    return PriceList(m_prices, {{2, 1}});
}

qint64 CostOffice::costOf(const CostRecord& r) const
{
    const auto price = priceList().priceFor(r.printer, r.mediaSize.toString(), r.stamp.left(7));
    if (!price) {
        return 0;
    }
    const PrintCounts counts{r.pages, r.sides, r.sheets, r.colorPages.toLongLong()};
    return qmk::costOf(*price, counts);
}

QString pdfText(const QString& path)
{
    QProcess p;
    p.start(u"pdftotext"_s, {u"-layout"_s, path, u"-"_s});
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace qmk::test
