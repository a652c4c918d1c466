#include "web/core/Html.h"

#include <QLocale>
#include <algorithm>

namespace qmk::web {

QString esc(const QString& text)
{
    QString out = text.toHtmlEscaped();
    // toHtmlEscaped leaves the apostrophe alone, so it is replaced here and the result also fits a
    // single-quoted attribute. This must come second: done first, the ampersand of the new entity
    // would itself be escaped.
    out.replace(u'\'', QStringLiteral("&#39;"));
    return out;
}

// The locale is fixed to English so that the separators do not follow the server's own locale:
// 1234567 gives 1,234,567.
QString count(qint64 n)
{
    return QLocale(QLocale::English).toString(n);
}

// Grouped like count, and trailing zeros are kept: 1234.5 gives 1,234.50.
QString kilograms(double kg)
{
    return QLocale(QLocale::English).toString(kg, 'f', 2);
}

QByteArray page(const PageHead& head, const QString& body)
{
    QString nav;
    if (!head.user.isEmpty()) {
        nav = QStringLiteral("<nav><a href=\"/me\">自分の印刷</a>");
        if (head.sectionHead || head.administrator) {
            nav += QStringLiteral(" <a href=\"/sections\">部署</a>");
        }
        if (head.administrator) {
            nav += QStringLiteral(" <a href=\"/admin\">管理</a>");
        }
        nav += QStringLiteral("<form method=\"post\" action=\"/logout\" class=\"signout\">"
                              "<input type=\"hidden\" name=\"token\" value=\"%1\">"
                              "<span class=\"who\">%2</span> "
                              "<button type=\"submit\" id=\"signout\">サインアウト</button></form>"
                              "</nav>")
                   .arg(esc(head.formToken), esc(head.user));
    }
    return QStringLiteral("<!DOCTYPE html>\n<html lang=\"ja\"><head><meta charset=\"utf-8\">"
                          "<meta name=\"viewport\" content=\"width=device-width,"
                          " initial-scale=1\"><title>%1 - Quillmark</title>"
                          "<link rel=\"stylesheet\" href=\"/style.css\">"
                          "<link rel=\"icon\" href=\"/favicon.ico\" type=\"image/svg+xml\">"
                          "</head><body>"
                          "<header><span class=\"brand\">Quillmark</span>%2</header>"
                          "<main><h1>%1</h1>%3</main></body></html>\n")
        .arg(esc(head.title), nav, body)
        .toUtf8();
}

QString table(const QStringList& header, const QList<QStringList>& rows, int firstNumber,
              bool totals, const QString& id)
{
    QStringList cells;
    for (const QString& h : header) {
        cells << esc(h);
    }
    return tableOf(cells, {}, rows, firstNumber, totals, id);
}

QString tableOf(const QStringList& headerHtml, const QStringList& headerAttributes,
                const QList<QStringList>& rows, int firstNumber, bool totals, const QString& id)
{
    // Made piece by piece: an administrator's table may have tens of thousands of cells.
    const QString number = QStringLiteral("<td class=\"num\">");
    const QString text = QStringLiteral("<td>");
    const QString end = QStringLiteral("</td>");
    QString out = id.isEmpty() ? QStringLiteral("<div class=\"scroll\"><table>")
                               : QStringLiteral("<div class=\"scroll\"><table id=\"%1\">").arg(id);
    out += QStringLiteral("<thead><tr>");
    for (int i = 0; i < headerHtml.size(); ++i) {
        out += QStringLiteral("<th%1%2>%3</th>")
                   .arg(i >= firstNumber ? QStringLiteral(" class=\"num\"") : QString(),
                        headerAttributes.value(i), headerHtml[i]);
    }
    out += QStringLiteral("</tr></thead><tbody>");
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const bool total = totals && r == rows.size() - 1;
        out += total ? QStringLiteral("<tr class=\"total\">") : QStringLiteral("<tr>");
        for (int i = 0; i < rows[r].size(); ++i) {
            out += i >= firstNumber ? number : text;
            out += rows[r][i];
            out += end;
        }
        out += QStringLiteral("</tr>");
    }
    return out + QStringLiteral("</tbody></table></div>");
}

QString barChart(const QList<ChartBar>& bars, const QString& caption)
{
    // Units of the viewBox, not pixels: the style sheet stretches the drawing to the page width.
    // The plot is 240 - 28 - 12 = 200 units high and 720 - 56 = 664 wide.
    constexpr int kWidth = 720, kHeight = 240, kLeft = 56, kBottom = 28, kTop = 12;
    // The floor of 1 keeps the division by top below defined when all the values are 0; the bars
    // then have height 0 and the scale reads 1.
    const qint64 top = std::max<qint64>(
        1, std::max_element(bars.cbegin(), bars.cend(), [](const ChartBar& a, const ChartBar& b) {
               return a.value < b.value;
           })->value);
    const int plotHeight = kHeight - kBottom - kTop;
    const double slot = bars.isEmpty() ? 0 : double(kWidth - kLeft) / double(bars.size());
    // In this and the later arg chains the caller's text comes last, after the numbers, so a
    // percent sign in a caption, tooltip or label is not read as a placeholder.
    QString out =
        QStringLiteral("<figure class=\"chart\"><svg viewBox=\"0 0 %1 %2\""
                       " role=\"img\" aria-label=\"%3\" xmlns=\"http://www.w3.org/2000/svg\">")
            .arg(kWidth)
            .arg(kHeight)
            .arg(esc(caption));
    out += QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\" class=\"axis\"/>")
               .arg(kLeft)
               .arg(kHeight - kBottom)
               .arg(kWidth);
    // The scale class anchors text at its end, so both scale figures finish 6 units left of the
    // axis.
    out += QStringLiteral("<text x=\"%1\" y=\"%2\" class=\"scale\">%3</text>")
               .arg(kLeft - 6)
               .arg(kTop + 10)
               .arg(count(top));
    out += QStringLiteral("<text x=\"%1\" y=\"%2\" class=\"scale\">0</text>")
               .arg(kLeft - 6)
               .arg(kHeight - kBottom);
    for (qsizetype i = 0; i < bars.size(); ++i) {
        const ChartBar& b = bars[i];
        // SVG's y axis points down, so a bar starts at the base line minus its height. With top
        // 200, a value of 50 gives h = 50 and y = 240 - 28 - 50 = 162.
        const double h = double(b.value) * plotHeight / double(top);
        // Each slot is 15% gap, 70% bar, 15% gap. With 12 bars a slot is 55.3 wide, the first bar
        // starts at 64.3 and its label is centred at 83.7, the middle of the slot.
        const double x = kLeft + slot * double(i) + slot * 0.15;
        out += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" class=\"bar\">"
                              "<title>%5</title></rect>")
                   .arg(x, 0, 'f', 1)
                   .arg(kHeight - kBottom - h, 0, 'f', 1)
                   .arg(slot * 0.7, 0, 'f', 1)
                   .arg(h, 0, 'f', 1)
                   .arg(esc(b.title));
        if (!b.label.isEmpty()) {
            out += QStringLiteral("<text x=\"%1\" y=\"%2\" class=\"label\">%3</text>")
                       .arg(x + slot * 0.35, 0, 'f', 1)
                       .arg(kHeight - 8)
                       .arg(esc(b.label));
        }
    }
    return out + QStringLiteral("</svg><figcaption>%1</figcaption></figure>").arg(esc(caption));
}

QByteArray styleSheet()
{
    return QByteArrayLiteral(
        "body{margin:0;font-family:\"Noto Sans CJK JP\",\"Hiragino Sans\",\"Yu Gothic\","
        "sans-serif;color:#222;background:#f6f7f9;line-height:1.5}\n"
        "header{display:flex;flex-wrap:wrap;align-items:center;gap:.5em 1em;padding:.6em 1em;"
        "background:#23415a;color:#fff}\n"
        "header a{color:#fff;margin-right:1em}\n"
        ".brand{font-weight:bold}\n"
        "nav{display:flex;flex-wrap:wrap;align-items:center;gap:.3em;flex:1}\n"
        ".signout{margin-left:auto}\n"
        ".who{margin-right:.5em}\n"
        "main{max-width:60em;margin:0 auto;padding:1em}\n"
        "h1{font-size:1.4em}h2{font-size:1.15em;margin-top:1.5em}h3{font-size:1em}\n"
        ".scroll{overflow-x:auto}\n"
        "table{border-collapse:collapse;background:#fff;min-width:100%}\n"
        "th,td{border:1px solid #ccd;padding:.3em .6em;white-space:nowrap}\n"
        "th{background:#e8edf2;text-align:left}\n"
        ".num{text-align:right;font-variant-numeric:tabular-nums}\n"
        "tr.total td{background:#eee;font-weight:bold}\n"
        ".chart{margin:0}.chart svg{width:100%;height:auto;background:#fff}\n"
        ".bar{fill:#3b7bbf}.axis{stroke:#888}\n"
        ".label{font-size:11px;text-anchor:middle;fill:#444}\n"
        ".scale{font-size:11px;text-anchor:end;fill:#444}\n"
        "form.query{display:flex;flex-wrap:wrap;gap:.5em;align-items:end;margin:1em 0}\n"
        "label{display:flex;flex-direction:column;font-size:.9em}\n"
        "input,select,button{font-size:1em;padding:.3em}\n"
        ".signin{max-width:22em;background:#fff;padding:1em;border:1px solid #ccd}\n"
        ".signin label{margin-bottom:.8em}\n"
        ".error{color:#a00;font-weight:bold}\n"
        "ul.plain{padding-left:1.2em}\n"
        ".sub{display:block;font-size:.8em;color:#555}\n"
        "th a{color:inherit}\n"
        "@media (max-width:40em){main{padding:.5em}th,td{padding:.25em .4em}"
        "th,td:first-child{white-space:normal;word-break:keep-all}}\n");
}

std::optional<int> parseNumber(const QString& text, int min, int max)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    return ok && n >= min && n <= max ? std::optional<int>(n) : std::nullopt;
}

QString selectBox(const QString& name, const QString& label,
                  const QList<std::pair<int, QString>>& choices, int chosen)
{
    QString out = QStringLiteral("<label>%1<select name=\"%2\" id=\"%2\">").arg(esc(label), name);
    for (const auto& [id, text] : choices) {
        out += QStringLiteral("<option value=\"%1\"%2>%3</option>")
                   .arg(id)
                   .arg(id == chosen ? QStringLiteral(" selected") : QString(), esc(text));
    }
    return out + QStringLiteral("</select></label>");
}

} // namespace qmk::web
