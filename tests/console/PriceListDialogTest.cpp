// The price list dialog driven offscreen against a real collection server: the targets it offers,
// prices set with the month they hold from (a later month's price beside the earlier one, the same
// month's replaced), a row refused, and a row deleted.

#include "ConsoleTestSupport.h"
#include "SectionFixture.h"
#include "console/gui/TdlgPriceList.h"

#include <QTableWidget>

using namespace qmk;
using namespace qmk::console;
using namespace Qt::StringLiterals;
using qmk::test::control;

namespace {

void type(TdlgPriceList& dlg, const QString& target, const QString& size, const QString& from,
          const QStringList& amounts)
{
    auto* cmbTarget = control<QComboBox>(dlg, "cmbTarget");
    cmbTarget->setCurrentIndex(cmbTarget->findText(target));
    ASSERT_EQ(cmbTarget->currentText(), target);
    control<QLineEdit>(dlg, "edtSize")->setText(size);
    control<QLineEdit>(dlg, "edtFrom")->setText(from);
    const char* names[] = {"edtPageMono", "edtPageColor", "edtSheet", "edtTwoSided"};
    for (int i = 0; i < 4; ++i) {
        control<QLineEdit>(dlg, names[i])->setText(amounts.value(i));
    }
    control<QPushButton>(dlg, "btnSet")->click();
}

QStringList shownRows(TdlgPriceList& dlg)
{
    const auto* grid = control<QTableWidget>(dlg, "grdPrices");
    QStringList out;
    for (int r = 0; r < grid->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < grid->columnCount(); ++c) {
            cells << grid->item(r, c)->text();
        }
        out << cells.join(u'|');
    }
    return out;
}

TEST(PriceListDialog, SetsPricesByMonthAndDeletesThem)
{
    test::SectionFixture f;
    f.db().addPrinter(1, u"laser1"_s, 0, 1, u"Floor2"_s); // the head of group Floor2
    f.db().addPrinter(2, u"laser2"_s, 1, 1, u"Floor2"_s);
    f.db().addPrinter(3, u"inkjet"_s, 0, 0, u"inkjet"_s);
    TdmRegistryCtl().write(settings::CostCurrency, u"EUR"_s);
    TdmRegistryCtl().write(settings::CostDecimals, 2);
    TdlgPriceList dlg(*f.session);
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), u"料金表"_s);
    EXPECT_TRUE(control<QLabel>(dlg, "lblCurrency")->text().contains(u"EUR"_s));
    auto* cmbTarget = control<QComboBox>(dlg, "cmbTarget");
    QStringList targets;
    for (int i = 0; i < cmbTarget->count(); ++i) {
        targets << cmbTarget->itemText(i);
    }
    EXPECT_EQ(targets, (QStringList{u"（既定）全プリンタ"_s, u"グループ Floor2"_s, u"inkjet"_s,
                                    u"laser2"_s}));
    EXPECT_TRUE(shownRows(dlg).isEmpty());

    type(dlg, u"（既定）全プリンタ"_s, {}, u"2026-01"_s, {u"0.05"_s, u"0.3"_s});
    type(dlg, u"グループ Floor2"_s, u"A3"_s, u"2026-01"_s, {u"0.1"_s, u"0.6"_s, {}, u"-0.01"_s});
    // A new price from a later month leaves the earlier one for the months before it.
    type(dlg, u"グループ Floor2"_s, u"A3"_s, u"2026-07"_s, {u"0.12"_s, u"0.65"_s});
    // The same month again replaces that month's row.
    type(dlg, u"グループ Floor2"_s, u"A3"_s, u"2026-07"_s, {u"0.125"_s, u"0.7"_s});
    EXPECT_TRUE(MessageBox::takeShown().isEmpty());
    EXPECT_EQ(
        f.db().rows(u"SELECT * FROM tblPrice"_s),
        (QStringList{u"0||2026-01|50000|300000|0|0"_s, u"1|A3|2026-01|100000|600000|0|-10000"_s,
                     u"1|A3|2026-07|125000|700000|0|0"_s}));
    EXPECT_EQ(shownRows(dlg),
              (QStringList{u"（既定）全プリンタ|（全サイズ）|2026-01|0.05|0.30|0.00|0.00"_s,
                           u"グループ Floor2|A3|2026-01|0.10|0.60|0.00|-0.01"_s,
                           u"グループ Floor2|A3|2026-07|0.125|0.70|0.00|0.00"_s}));

    // Refused rows: nothing is written, and the reason is told.
    for (const auto& [from, amount] : {std::pair{u"2026-13"_s, u"1"_s},
                                       {u"2026-08"_s, u"1,5"_s},
                                       {u"2026-08"_s, u"0.0000001"_s}}) {
        type(dlg, u"inkjet"_s, {}, from, {amount});
        const auto shown = MessageBox::takeShown();
        ASSERT_EQ(shown.size(), 1) << from.toStdString();
        EXPECT_EQ(shown[0].icon, QMessageBox::Warning);
    }
    EXPECT_EQ(f.db().rows(u"SELECT COUNT(*) FROM tblPrice"_s), QStringList{u"3"_s});

    // Selecting a row fills the row to edit; deleting asks first.
    auto* grid = control<QTableWidget>(dlg, "grdPrices");
    grid->selectRow(1);
    EXPECT_EQ(cmbTarget->currentText(), u"グループ Floor2"_s);
    EXPECT_EQ(control<QLineEdit>(dlg, "edtFrom")->text(), u"2026-01"_s);
    EXPECT_EQ(control<QLineEdit>(dlg, "edtTwoSided")->text(), u"-0.01"_s);
    MessageBox::setNextAnswer(QMessageBox::Cancel);
    control<QPushButton>(dlg, "btnDelete")->click();
    EXPECT_EQ(MessageBox::takeShown().size(), 1u);
    EXPECT_EQ(f.db().rows(u"SELECT COUNT(*) FROM tblPrice"_s), QStringList{u"3"_s});
    MessageBox::setNextAnswer(QMessageBox::Ok);
    control<QPushButton>(dlg, "btnDelete")->click();
    MessageBox::takeShown();
    EXPECT_EQ(f.db().rows(u"SELECT PrinterID, ValidFrom FROM tblPrice"_s),
              (QStringList{u"0|2026-01"_s, u"1|2026-07"_s}));
    EXPECT_FALSE(f.session->held());
}

} // namespace
