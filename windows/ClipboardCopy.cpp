/*
 * Builds clipboard contents from the results table and from the graph. TableRowsHtml lays out the
 * same rows as TableRowsText as an HTML table with a comment column added, and TableRowsMime puts
 * both forms into one QMimeData. ChartText gives the graph as text: the overlay's curves when one
 * is shown, otherwise the single series with its axis titles.
 */
#include "ClipboardCopy.h"

#include "ChartSink.h"
#include "data/Formats.h"
#include "data/ResultColumns.h"
#include "data/StringGrid.h"
#include "data/Views.h"

#include <QMimeData>
#include <algorithm>

QString TableRowsHtml(const TStringGrid& grid, const QList<TCalcQEL>& results, int firstRow,
                      int count, TLang lang)
{
    const int cols = grid.colCount();
    const auto cell = [](const char* tag, const QString& text) {
        return QStringLiteral("<%1>%2</%1>").arg(QLatin1String(tag), text.toHtmlEscaped());
    };
    QString out = QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body><table>"
                                 "<tr>");
    for (int c = 0; c < cols; ++c)
        out += cell("th", grid.cell(c, 0));
    out += cell("th", ColumnCaption(rcComment, lang, grid.unit()));
    out += QStringLiteral("</tr>");
    // The same rows as the plain text: data rows that exist, never the caption row.
    const qint64 from = std::max<qint64>(firstRow, 1);
    // qint64 keeps firstRow + count from overflowing int. For example, firstRow 0 and count 3 on a
    // grid of 10 rows give from = 1 and to = 3, so rows 1 and 2.
    const qint64 to = std::min<qint64>(qint64(firstRow) + count, grid.rowCountAll());
    for (qint64 r = from; r < to; ++r) {
        const int row = int(r);
        out += QStringLiteral("<tr>");
        for (int c = 0; c < cols; ++c)
            out += cell("td", grid.cell(c, row));
        // Grid row r holds result r - 1, since row 0 is the caption. A row past the results gets
        // an empty cell, and the \r line breaks of a comment become <br> after escaping.
        const QString comment = row - 1 < results.size() ? results[row - 1].UserComment : QString();
        out += QStringLiteral("<td>") +
               comment.toHtmlEscaped().replace(u'\r', QStringLiteral("<br>")) +
               QStringLiteral("</td></tr>");
    }
    out += QStringLiteral("</table></body></html>");
    return out;
}

QMimeData* TableRowsMime(const TStringGrid& grid, const QList<TCalcQEL>& results, int firstRow,
                         int count, TLang lang)
{
    auto* mime = new QMimeData;
    mime->setText(TableRowsText(grid, results, firstRow, count, lang));
    mime->setHtml(TableRowsHtml(grid, results, firstRow, count, lang));
    return mime;
}

QString ChartText(TChartSink& chart)
{
    if (chart.isOverlay())
        return OverlayText(chart.overlay(), qelfmt::decimalSeparator());
    TRecordingSeries graph;
    graph.points = chart.points();
    graph.leftTitle = chart.leftTitle();
    graph.bottomTitle = chart.bottomTitle();
    return GraphText(graph, qelfmt::decimalSeparator());
}
