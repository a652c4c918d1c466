#include "console/gui/TdlgPriceList.h"

#include "shared/TdmRegistryCtl.h"
#include "shared/cost/Money.h"
#include "shared/cost/Months.h"
#include "shared/gui/MessageBox.h"
#include "shared/gui/Named.h"

#include <QDate>
#include <QGridLayout>
#include <QHeaderView>
#include <QVBoxLayout>

namespace qmk::console {

namespace {

const QString kCaption = QStringLiteral("料金表");

const QStringList kHeaders{
    QStringLiteral("対象"),
    QStringLiteral("用紙サイズ"),
    QStringLiteral("適用開始月"),
    QStringLiteral("モノクロ1ページ"),
    QStringLiteral("カラー1ページ"),
    QStringLiteral("1枚"),
    QStringLiteral("両面1枚あたり増減"),
};

} // namespace

TdlgPriceList::TdlgPriceList(ConsoleSession& session, QWidget* parent)
    : RefreshDialog(kCaption, parent), lblCurrency(label("lblCurrency")),
      grdPrices(named(new QTableWidget(0, int(kHeaders.size())), "grdPrices")),
      cmbTarget(named(new QComboBox, "cmbTarget")), edtSize(named(new QLineEdit, "edtSize")),
      edtFrom(named(new QLineEdit, "edtFrom")), edtAmounts{named(new QLineEdit, "edtPageMono"),
                                                           named(new QLineEdit, "edtPageColor"),
                                                           named(new QLineEdit, "edtSheet"),
                                                           named(new QLineEdit, "edtTwoSided")},
      btnSet(named(new QPushButton(QStringLiteral("設定")), "btnSet")),
      btnDelete(named(new QPushButton(QStringLiteral("削除")), "btnDelete")),
      btnClose(named(new QPushButton(QStringLiteral("閉じる")), "btnClose")), m_session(session)
{
    grdPrices->setHorizontalHeaderLabels(kHeaders);
    grdPrices->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdPrices->setSelectionMode(QAbstractItemView::SingleSelection);
    grdPrices->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdPrices->verticalHeader()->hide();
    grdPrices->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    grdPrices->setMinimumSize(720, 260);
    edtSize->setPlaceholderText(QStringLiteral("空欄: 全サイズ"));
    edtFrom->setPlaceholderText(QStringLiteral("YYYY-MM"));

    auto* edit = new QGridLayout;
    const QList<QWidget*> fields = QList<QWidget*>{cmbTarget, edtSize, edtFrom} +
                                   QList<QWidget*>(edtAmounts.begin(), edtAmounts.end());
    for (int i = 0; i < fields.size(); ++i) {
        edit->addWidget(new QLabel(kHeaders.at(i)), 0, i);
        edit->addWidget(fields.at(i), 1, i);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblCurrency);
    layout->addWidget(grdPrices);
    layout->addLayout(edit);
    layout->addLayout(buttonRow({btnSet, btnDelete, btnClose}, false));

    connect(btnSet, &QPushButton::clicked, this, &TdlgPriceList::btnSetClick);
    connect(btnDelete, &QPushButton::clicked, this, &TdlgPriceList::btnDeleteClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::close);
    connect(grdPrices, &QTableWidget::itemSelectionChanged, this, &TdlgPriceList::grdPricesSelect);
}

void TdlgPriceList::FormShow()
{
    const Currency currency = readCurrency(TdmRegistryCtl());
    m_decimals = currency.decimals;
    lblCurrency->setText(
        QStringLiteral("金額の単位: %1（価格は小数6桁まで。記録の月に有効な価格で計算します）")
            .arg(currency.name));
    edtFrom->setText(monthOf(QDate::currentDate()));
    reload();
}

bool TdlgPriceList::reload()
{
    bool read = false;
    m_session.run(this, [&](const QSqlDatabase& db) {
        m_targets = priceTargets(db);
        m_rows = readPriceRows(db);
        read = true;
    });
    const int target = cmbTarget->currentData().toInt();
    cmbTarget->clear();
    for (const PriceTarget& t : std::as_const(m_targets)) {
        cmbTarget->addItem(t.label, t.printerId);
    }
    cmbTarget->setCurrentIndex(std::max(0, cmbTarget->findData(target)));
    const QList<QStringList> texts = priceRowTexts(m_rows, m_targets, m_decimals);
    grdPrices->setRowCount(int(texts.size()));
    for (int r = 0; r < texts.size(); ++r) {
        for (int c = 0; c < texts.at(r).size(); ++c) {
            auto* item = new QTableWidgetItem(texts.at(r).at(c));
            if (c >= 3) {
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            }
            grdPrices->setItem(r, c, item);
        }
    }
    btnSet->setEnabled(read);
    btnDelete->setEnabled(read && !m_rows.isEmpty());
    return read;
}

void TdlgPriceList::grdPricesSelect()
{
    const int r = grdPrices->currentRow();
    if (r < 0 || r >= m_rows.size()) {
        return;
    }
    const PriceRow& row = m_rows.at(r);
    cmbTarget->setCurrentIndex(std::max(0, cmbTarget->findData(row.printerId)));
    edtSize->setText(row.mediaSize);
    edtFrom->setText(row.validFrom);
    const qint64 amounts[kPriceAmounts] = {row.price.pageMono, row.price.pageColor, row.price.sheet,
                                           row.price.twoSided};
    for (int i = 0; i < kPriceAmounts; ++i) {
        edtAmounts.at(size_t(i))->setText(formatPrice(amounts[i], m_decimals));
    }
}

void TdlgPriceList::btnSetClick()
{
    QStringList amounts;
    for (const QLineEdit* e : edtAmounts) {
        amounts << e->text();
    }
    const auto row =
        priceRowFrom(cmbTarget->currentData().toInt(), edtSize->text(), edtFrom->text(), amounts);
    if (const QString* error = std::get_if<QString>(&row)) {
        MessageBox::warning(this, kCaption, *error);
        return;
    }
    m_session.run(this, [&](const QSqlDatabase& db) { writePrice(db, std::get<PriceRow>(row)); });
    reload();
}

void TdlgPriceList::btnDeleteClick()
{
    const int r = grdPrices->currentRow();
    if (r < 0 || r >= m_rows.size()) {
        return;
    }
    const PriceRow row = m_rows.at(r);
    if (MessageBox::show(this, QMessageBox::Question, kCaption,
                         QStringLiteral("%1 の %2 からの価格を削除しますか？")
                             .arg(grdPrices->item(r, 0)->text(), row.validFrom),
                         QMessageBox::Ok | QMessageBox::Cancel,
                         QMessageBox::Cancel) != QMessageBox::Ok) {
        return;
    }
    m_session.run(this, [&](const QSqlDatabase& db) {
        deletePrice(db, row.printerId, row.mediaSize, row.validFrom);
    });
    reload();
}

} // namespace qmk::console
