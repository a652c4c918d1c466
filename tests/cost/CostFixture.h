#pragma once
// An office whose printing has a price: sections, users, printers (a group among them), a price
// list with changes over time, and records that tell colour and paper or not. The costs the read
// side gives are compared with costs worked out here record by record.

#include "ConsoleFixture.h"
#include "shared/cost/PriceList.h"

#include <QList>
#include <QString>

namespace qmk::test {

struct CostRecord {
    int user = 0;
    int printer = 0;
    QString computer;
    int pages = 0, sides = 0, sheets = 0;
    QVariant colorPages; // null: not told
    QVariant mediaSize;  // null: not told
    QString stamp;       // dbDateTime
};

class CostOffice {
public:
    explicit CostOffice(Engine engine);
    // The office in an existing print database (a collection server's).
    explicit CostOffice(const QString& path);

    const ConsoleDb& db() const { return m_db; }
    const QList<CostRecord>& records() const { return m_records; }
    const QList<PriceRow>& prices() const { return m_prices; }

    void addRecord(const CostRecord& r);
    // count records at random from the seed, between the first and the last month.
    void addRandomRecords(int count, unsigned seed);
    void addPrice(const PriceRow& row);

    // The cost of one record as the price list prices it, record by record.
    qint64 costOf(const CostRecord& r) const;
    PriceList priceList() const;

private:
    void fill();
    ConsoleDb m_db;
    QList<CostRecord> m_records;
    QList<PriceRow> m_prices;
};

// Users 1 to 7 (user 7 in no section; UserID 9 prints without a user row), sections A ⊃ B ⊃ C
// (1 to 3), a deleted section 4 and D (5); printers 1 (heads a group with 2), 3 and 4.
inline constexpr int kNoUserRow = 9;

// The text of a PDF file as pdftotext lays it out (every page); empty when it cannot be read.
QString pdfText(const QString& path);

} // namespace qmk::test
