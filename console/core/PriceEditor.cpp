#include "console/core/PriceEditor.h"

#include "shared/cost/Money.h"
#include "shared/cost/Months.h"
#include "shared/db/Sql.h"

#include <QSqlQuery>

namespace qmk::console {

namespace {

const QString kEverySize = QStringLiteral("（全サイズ）");

} // namespace

QList<PriceTarget> priceTargets(const QSqlDatabase& db)
{
    QList<PriceTarget> groups, printers;
    QSqlQuery q = runQuery(db, QStringLiteral("SELECT PrinterID, PrinterName, CommonPrinterName,"
                                              " ParentPrinterID, GroupPrinterID"
                                              " FROM tblPrintingMachineInfo ORDER BY PrinterName"));
    while (q.next()) {
        const int id = q.value(0).toInt();
        if (q.value(3).toInt() == 0 && q.value(4).toInt() == id) {
            groups << PriceTarget{id, QStringLiteral("グループ %1").arg(q.value(2).toString())};
        } else {
            printers << PriceTarget{id, q.value(1).toString()};
        }
    }
    checkQuery(q);
    return QList<PriceTarget>{{0, QStringLiteral("（既定）全プリンタ")}} + groups + printers;
}

std::variant<PriceRow, QString> priceRowFrom(int printerId, const QString& mediaSize,
                                             const QString& validFrom, const QStringList& amounts)
{
    PriceRow row;
    row.printerId = printerId;
    row.mediaSize = mediaSize.trimmed();
    row.validFrom = validFrom.trimmed();
    if (!isMonth(row.validFrom)) {
        return QStringLiteral("適用開始月は YYYY-MM の形で入力してください（例 2027-04）。");
    }
    if (row.mediaSize.size() > 32) {
        return QStringLiteral("用紙サイズの名前が長すぎます（32文字まで）。");
    }
    qint64* fields[kPriceAmounts] = {&row.price.pageMono, &row.price.pageColor, &row.price.sheet,
                                     &row.price.twoSided};
    for (int i = 0; i < kPriceAmounts; ++i) {
        const QString text = amounts.value(i).trimmed();
        if (text.isEmpty()) {
            continue;
        }
        const auto amount = parseMoney(text);
        if (!amount) {
            return QStringLiteral("金額「%1」は数値ではありません（小数は6桁まで）。").arg(text);
        }
        *fields[i] = *amount;
    }
    return row;
}

QList<QStringList> priceRowTexts(const QList<PriceRow>& rows, const QList<PriceTarget>& targets,
                                 int decimals)
{
    QList<QStringList> out;
    for (const PriceRow& r : rows) {
        QString target = QStringLiteral("（ID %1）").arg(r.printerId);
        for (const PriceTarget& t : targets) {
            if (t.printerId == r.printerId) {
                target = t.label;
                break;
            }
        }
        out << QStringList{target,
                           r.mediaSize.isEmpty() ? kEverySize : r.mediaSize,
                           r.validFrom,
                           formatPrice(r.price.pageMono, decimals),
                           formatPrice(r.price.pageColor, decimals),
                           formatPrice(r.price.sheet, decimals),
                           formatPrice(r.price.twoSided, decimals)};
    }
    return out;
}

} // namespace qmk::console
