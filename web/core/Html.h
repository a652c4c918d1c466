#pragma once
// The pieces the web view's pages are made of: escaped text, counts, the page frame with its
// sign-out form, tables and the month chart as SVG. Pages carry no script and no inline style;
// the one style sheet is served by the service (style.css).

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace qmk::web {

QString esc(const QString& text);
// A count with thousands separators ("12,345").
QString count(qint64 n);
// A weight in kilograms to two decimals.
QString kilograms(double kg);

struct PageHead {
    QString title;
    QString user;      // signed-in user; empty on the sign-in page
    QString formToken; // the session's form token for the sign-out form
    bool administrator = false;
    bool sectionHead = false; // shows the sections' page in the navigation
};

// A whole HTML document: the header with the navigation and the sign-out form, then body.
QByteArray page(const PageHead& head, const QString& body);

// A table: the header cells, then rows of cells already escaped; numeric columns (from
// firstNumber on) align right. The last row is shown as the totals row when totals is set.
QString table(const QStringList& header, const QList<QStringList>& rows, int firstNumber,
              bool totals = false, const QString& id = {});
// The same with the header cells' content already made (escaped, links), and each header
// cell's further attributes (e.g. aria-sort="ascending"; none where the list is short).
QString tableOf(const QStringList& headerHtml, const QStringList& headerAttributes,
                const QList<QStringList>& rows, int firstNumber, bool totals = false,
                const QString& id = {});

struct ChartBar {
    QString label; // under the bar (may be empty)
    QString title; // the tooltip
    qint64 value = 0;
};

// A bar chart as inline SVG, scaled to its largest value.
QString barChart(const QList<ChartBar>& bars, const QString& caption);

// A whole number from min to max (a query's value), or none.
std::optional<int> parseNumber(const QString& text, int min, int max);

// A select box of (value, shown name) choices, the one of value chosen selected.
QString selectBox(const QString& name, const QString& label,
                  const QList<std::pair<int, QString>>& choices, int chosen);

// The service's style sheet.
QByteArray styleSheet();

// The programs' icon (packaging/quillmark.svg), served as the pages' icon.
QByteArray iconSvg();

} // namespace qmk::web
