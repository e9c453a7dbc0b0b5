#include "ReportStatistics.h"

namespace {

constexpr double kRowHeight = 5;    // mm, one line of the table's cells
constexpr double kHeaderHeight = 9; // two lines: the captions may wrap
constexpr double kHeadingHeight = 8;
constexpr double kPointSize = 8;

// Widths by share: names twice a figure's width, the count narrower, the coefficient's
// long caption wider.
double share(int column, int columns)
{
    const int fromEnd = columns - column; // max 1, min 2, cv 3, sd 4, mean 5, n 6, name 7+
    if (fromEnd == 6)
        return 0.7;
    if (fromEnd == 3)
        return 1.3;
    return fromEnd >= 7 ? 2.0 : 1.0;
}

} // namespace

void applyStatistics(TReportLayout& layout, const QList<QStringList>& cells, TLang lang)
{
    if (layout.band(TBandKind::Detail) || cells.size() < 2 || cells[0].isEmpty())
        return;
    const int cols = int(cells[0].size());
    double shares = 0;
    for (int c = 0; c < cols; ++c)
        shares += share(c, cols);
    const double unit = layout.usableWidth() / shares;

    TReportBand band{TBandKind::Detail, 0, false, {}};
    TReportObject heading;
    heading.name = QStringLiteral("StatisticsTitle");
    heading.text = TBiText{"Статистика", "Statistics"}(lang);
    heading.literal = true;
    heading.bold = true;
    heading.alignLeft = true;
    heading.pointSize = 10;
    heading.top = 3;
    heading.width = layout.usableWidth();
    heading.height = 5;
    band.objects.append(heading);

    for (int r = 0; r < cells.size(); ++r) {
        double left = 0;
        for (int c = 0; c < cols; ++c) {
            TReportObject o;
            o.name = QStringLiteral("Stat_%1_%2").arg(r).arg(c);
            o.text = cells[r].value(c);
            o.literal = true;
            o.frame = true;
            o.bold = r == 0;
            o.alignLeft = share(c, cols) == 2.0;
            o.wordWrap = r == 0;
            o.pointSize = kPointSize;
            o.left = left;
            o.top = r == 0 ? kHeadingHeight : kHeadingHeight + kHeaderHeight + (r - 1) * kRowHeight;
            o.width = share(c, cols) * unit;
            o.height = r == 0 ? kHeaderHeight : kRowHeight;
            left += o.width;
            band.objects.append(o);
        }
    }
    band.height = kHeadingHeight + kHeaderHeight + (cells.size() - 1) * kRowHeight;
    // The block goes before the page footer, after the records.
    qsizetype at = layout.bands.size();
    for (qsizetype i = 0; i < layout.bands.size(); ++i)
        if (layout.bands[i].kind == TBandKind::PageFooter)
            at = i;
    layout.bands.insert(at, band);
}
