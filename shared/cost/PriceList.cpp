#include "shared/cost/PriceList.h"

#include "shared/db/Sql.h"

#include <QSet>
#include <algorithm>

namespace qmk {

namespace {

// The size as bound: "" for every size, never NULL.
QString sizeValue(const QString& size)
{
    return size.isNull() ? QStringLiteral("") : size;
}

} // namespace

PrintCounts& PrintCounts::operator+=(const PrintCounts& o)
{
    pages += o.pages;
    sides += o.sides;
    sheets += o.sheets;
    colorPages += o.colorPages;
    return *this;
}

qint64 costOf(const Price& p, const PrintCounts& c)
{
    return p.pageMono * (c.pages - c.colorPages) + p.pageColor * c.colorPages + p.sheet * c.sheets +
           p.twoSided * (c.sides - c.sheets);
}

PriceList::PriceList(const QList<PriceRow>& rows, const QHash<int, int>& groupHeads)
    : m_groupHeads(groupHeads)
{
    QSet<QString> months;
    for (const PriceRow& r : rows) {
        m_rows[{r.printerId, r.mediaSize}].append({r.validFrom, r.price});
        months.insert(r.validFrom);
    }
    for (auto& list : m_rows) {
        std::sort(list.begin(), list.end(),
                  [](const auto& a, const auto& b) { return a.first > b.first; });
    }
    m_changes = QList<QString>(months.cbegin(), months.cend());
    std::sort(m_changes.begin(), m_changes.end());
}

PriceList PriceList::read(const QSqlDatabase& db)
{
    QHash<int, int> heads;
    QSqlQuery q = runQuery(db, QStringLiteral("SELECT PrinterID, GroupPrinterID"
                                              " FROM tblPrintingMachineInfo"
                                              " WHERE GroupPrinterID <> 0"
                                              " AND GroupPrinterID <> PrinterID"));
    while (q.next()) {
        heads.insert(q.value(0).toInt(), q.value(1).toInt());
    }
    checkQuery(q);
    return PriceList(readPriceRows(db), heads);
}

std::optional<Price> PriceList::priceFor(int printerId, const QString& mediaSize,
                                         const QString& month) const
{
    // The printer's own rows, its group head's, the default's.
    int chain[3] = {printerId, 0, 0};
    int links = 1;
    if (const int head = m_groupHeads.value(printerId, 0); head != 0) {
        chain[links++] = head;
    }
    if (printerId != 0) {
        chain[links++] = 0;
    }
    for (int i = 0; i < links; ++i) {
        const int printer = chain[i];
        for (const QString& size : {mediaSize, QString()}) {
            const auto it = m_rows.constFind({printer, size});
            if (it == m_rows.cend()) {
                continue;
            }
            for (const auto& [from, price] : *it) {
                if (from <= month) {
                    return price;
                }
            }
        }
    }
    return std::nullopt;
}

QList<PriceRow> readPriceRows(const QSqlDatabase& db)
{
    QSqlQuery q = runQuery(db, QStringLiteral("SELECT PrinterID, MediaSize, ValidFrom, PageMono,"
                                              " PageColor, Sheet, TwoSided FROM tblPrice"
                                              " ORDER BY PrinterID, MediaSize, ValidFrom"));
    QList<PriceRow> rows;
    while (q.next()) {
        rows.append({q.value(0).toInt(),
                     q.value(1).toString(),
                     q.value(2).toString(),
                     {q.value(3).toLongLong(), q.value(4).toLongLong(), q.value(5).toLongLong(),
                      q.value(6).toLongLong()}});
    }
    checkQuery(q);
    return rows;
}

void writePrice(const QSqlDatabase& db, const PriceRow& r)
{
    runQuery(db,
             QStringLiteral("INSERT INTO tblPrice (PrinterID, MediaSize, ValidFrom, PageMono,"
                            " PageColor, Sheet, TwoSided) VALUES (:printer, :size, :from, :mono,"
                            " :color, :sheet, :twoSided) ON CONFLICT (PrinterID, MediaSize,"
                            " ValidFrom) DO UPDATE SET PageMono = excluded.PageMono,"
                            " PageColor = excluded.PageColor, Sheet = excluded.Sheet,"
                            " TwoSided = excluded.TwoSided"),
             {{QStringLiteral(":printer"), r.printerId},
              {QStringLiteral(":size"), sizeValue(r.mediaSize)},
              {QStringLiteral(":from"), r.validFrom},
              {QStringLiteral(":mono"), r.price.pageMono},
              {QStringLiteral(":color"), r.price.pageColor},
              {QStringLiteral(":sheet"), r.price.sheet},
              {QStringLiteral(":twoSided"), r.price.twoSided}});
}

bool deletePrice(const QSqlDatabase& db, int printerId, const QString& mediaSize,
                 const QString& validFrom)
{
    return runQuery(db,
                    QStringLiteral("DELETE FROM tblPrice WHERE PrinterID = :printer"
                                   " AND MediaSize = :size AND ValidFrom = :from"),
                    {{QStringLiteral(":printer"), printerId},
                     {QStringLiteral(":size"), sizeValue(mediaSize)},
                     {QStringLiteral(":from"), validFrom}})
               .numRowsAffected() > 0;
}

} // namespace qmk
