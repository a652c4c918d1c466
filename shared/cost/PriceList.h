#pragma once
// The price list (tblPrice): prices per printer or printer group, per paper size, each holding
// from a month on until a later row of the same printer and size takes over, so that a new price
// never changes what earlier months cost.
//
// A price is four amounts in millionths of the currency (Money.h), and the cost of a set of
// records is linear in their counts, so that it can be taken from month totals:
//
//   cost = PageMono × (pages − colour pages) + PageColor × colour pages
//        + Sheet × sheets + TwoSided × (sides − sheets)
//
// A list per page sets the two page prices; a list per sheet sets Sheet (with PageColor as the
// extra of a colour page, since colour is known per page only); sides − sheets is the number of
// sheets printed on both sides, so TwoSided is what a two-sided sheet costs more (or, below 0,
// less) than a one-sided one. Records that tell no colour count as monochrome.
//
// Which row prices a record: its printer's own rows, else those of its group's head (a price set
// on a group), else the default rows (printer 0); among them the rows of its paper size, else
// those of size "" (every size without rows of its own, and records that name no paper: price
// "" at the printers' usual size); of those, the one with the latest month not after the
// record's month. A record no row prices costs nothing and counts as unpriced.

#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <optional>
#include <utility>

namespace qmk {

struct Price {
    qint64 pageMono = 0;
    qint64 pageColor = 0;
    qint64 sheet = 0;
    qint64 twoSided = 0;
    friend bool operator==(const Price&, const Price&) = default;
};

// Counts of a set of records.
struct PrintCounts {
    qint64 pages = 0;
    qint64 sides = 0;
    qint64 sheets = 0;
    qint64 colorPages = 0;
    PrintCounts& operator+=(const PrintCounts& o);
};

// The cost of the counts at the price, in millionths.
qint64 costOf(const Price& price, const PrintCounts& counts);

// One row of the list.
struct PriceRow {
    int printerId = 0; // 0: the default for every printer
    QString mediaSize; // "": every size without a row of its own
    QString validFrom; // "yyyy-MM"
    Price price;
    friend bool operator==(const PriceRow&, const PriceRow&) = default;
};

class PriceList {
public:
    PriceList() = default;
    // Reads the list and the printers' groups. Throws DatabaseError.
    static PriceList read(const QSqlDatabase& db);
    // A list of these rows, with the printers' group heads.
    PriceList(const QList<PriceRow>& rows, const QHash<int, int>& groupHeads);

    // The price of a record of printer and paper size in month ("yyyy-MM"), or none.
    std::optional<Price> priceFor(int printerId, const QString& mediaSize,
                                  const QString& month) const;
    // The months in which some price begins, in order: between two of them every month costs
    // the same.
    const QList<QString>& changeMonths() const { return m_changes; }
    bool empty() const { return m_rows.isEmpty(); }

private:
    // The rows of one printer and size, latest month first.
    QHash<std::pair<int, QString>, QList<std::pair<QString, Price>>> m_rows;
    QHash<int, int> m_groupHeads; // a member's head; heads and printers in no group are absent
    QList<QString> m_changes;
};

// Every row, ordered by printer, size and month. Throws DatabaseError.
QList<PriceRow> readPriceRows(const QSqlDatabase& db);
// Adds the row, or replaces the one of the same printer, size and month. Throws DatabaseError.
void writePrice(const QSqlDatabase& db, const PriceRow& row);
// Deletes the row of that printer, size and month; false when there is none. Throws
// DatabaseError.
bool deletePrice(const QSqlDatabase& db, int printerId, const QString& mediaSize,
                 const QString& validFrom);

} // namespace qmk
