/*
 * Builds the three fixed banded layouts and adjusts them before painting. Each layout gets a title
 * band, a page header and a master band with one cell per record column, laid left to right from
 * the column widths for its orientation, and a page footer spanning the usable width. The
 * single-result layout adds a detail band with the graph picture and the comment. widenTable then
 * inserts extra columns and shrinks the existing ones to keep the table's width, and
 * applyInstrument adds a line to the title band. Both find their targets by band kind and by
 * object name, so the names given here are what they match.
 */
#include "ReportLayout.h"

#include "data/ResultColumns.h"
#include "i18n/Messages.h"

#include <QFontDatabase>

#include <tuple>

namespace {

constexpr double kCellPt = 9;

// Wraps a feed field name in the template syntax: field("DataComment") gives
// [BasicGrid."DataComment"].
QString field(const char* name)
{
    return QStringLiteral("[BasicGrid.\"%1\"]").arg(QLatin1String(name));
}

// A 19 mm band: the title at 0 to 5 mm and the date line at 9 to 14 mm, which leaves 14 to 19 mm
// for the line applyInstrument may add.
TReportBand titleBand()
{
    TReportBand b{TBandKind::ReportTitle, 19, false, {}};
    TReportObject title;
    title.name = QStringLiteral("Title");
    title.text = field("msgReportTitle");
    title.top = 0;
    title.height = 5;
    title.pointSize = 14;
    title.bold = true;
    title.centreOnBand = true;
    TReportObject date;
    date.name = QStringLiteral("Date");
    date.text = QStringLiteral("( ") + field("msgReportDate") + QStringLiteral(" [Date], [Time])");
    date.top = 9;
    date.height = 5;
    date.centreOnBand = true;
    b.objects = {title, date};
    return b;
}

// The widths of the record's columns in a layout's table.
QList<double> recordWidths(TReportWidth layout)
{
    QList<double> widths;
    for (const EResultColumn c : ColumnsFor(cuRecord))
        widths.append(ResultColumn(c).reportMm[layout]);
    return widths;
}

TReportWidth widthsOf(const TReportLayout& layout)
{
    return layout.orientation == QPageLayout::Landscape ? rwLandscape : rwPortrait;
}

// Header and master bands of the table: one framed, centred cell per column.
void addTable(TReportLayout& l, TReportWidth layout, bool comment)
{
    // Each data cell copies its header cell and changes only name, text, height and weight, so
    // every column's data lines up under its header at the same left and width.
    const QList<double> widths = recordWidths(layout);
    const double commentMm = ResultColumn(rcComment).reportMm[layout];
    TReportBand header{TBandKind::PageHeader, 13, false, {}};
    TReportBand master{TBandKind::MasterData, 5, comment, {}};
    double x = 0;
    for (int c = 0; c < widths.size(); ++c) {
        TReportObject h;
        h.name = QStringLiteral("Header%1").arg(c);
        h.text = QStringLiteral("[BasicGrid.\"Title%1\"]").arg(c);
        h.left = x;
        h.width = widths[c];
        h.height = 15;
        h.pointSize = kCellPt;
        h.bold = true;
        h.frame = true;
        header.objects.append(h);
        TReportObject d = h;
        d.name = QStringLiteral("Data%1").arg(c);
        d.text = QStringLiteral("[BasicGrid.\"Data%1\"]").arg(c);
        d.height = 5;
        d.bold = false;
        master.objects.append(d);
        x += widths[c];
    }
    if (comment) {
        TReportObject h = header.objects.last();
        h.name = QStringLiteral("HeaderComment");
        h.text = field("TitleComment");
        h.left = x;
        h.width = commentMm;
        header.objects.append(h);
        TReportObject d = master.objects.last();
        d.name = QStringLiteral("DataComment");
        d.text = field("DataComment");
        d.left = x;
        d.width = commentMm;
        d.alignLeft = true;
        d.wordWrap = true;
        master.objects.append(d);
    }
    l.bands.append(header);
    l.bands.append(master);
}

TReportBand footerBand(double height, double width)
{
    TReportObject page;
    page.name = QStringLiteral("PageNumber");
    page.text = QStringLiteral("[Page] / [TotalPages#]");
    page.width = width;
    page.height = height;
    return TReportBand{TBandKind::PageFooter, height, false, {page}};
}

} // namespace

// Returns the first band of that kind, or null when the layout has none. widenTable and
// applyInstrument do nothing on that null.
const TReportBand* TReportLayout::band(TBandKind kind) const
{
    for (const TReportBand& b : bands)
        if (b.kind == kind)
            return &b;
    return nullptr;
}

TReportBand* TReportLayout::band(TBandKind kind)
{
    for (TReportBand& b : bands)
        if (b.kind == kind)
            return &b;
    return nullptr;
}

TReportObject* TReportLayout::findObject(const QString& name)
{
    for (TReportBand& b : bands)
        for (TReportObject& o : b.objects)
            if (o.name == name)
                return &o;
    return nullptr;
}

TReportLayout frxReportOS()
{
    TReportLayout l;
    l.name = QStringLiteral("frxReportOS");
    l.orientation = QPageLayout::Portrait;
    l.paper = QSizeF(210, 297);
    // Left 10, top 10, right 5 and bottom 10 mm give a usable width of 210 − 10 − 5 = 195 mm.
    l.margins = QMarginsF(10, 10, 5, 10);
    l.bands.append(titleBand());
    addTable(l, rwPortrait, false);
    // The footer is built after the margins are set, because usableWidth reads them.
    l.bands.append(footerBand(6, l.usableWidth()));
    return l;
}

TReportLayout frxReportOS_comment()
{
    TReportLayout l;
    l.name = QStringLiteral("frxReportOS_comment");
    l.orientation = QPageLayout::Landscape;
    l.paper = QSizeF(297, 210);
    l.margins = QMarginsF(10, 5, 10, 10);
    l.bands.append(titleBand());
    addTable(l, rwLandscape, true);
    l.bands.append(footerBand(6, l.usableWidth()));
    return l;
}

TReportLayout frxReportSingle()
{
    TReportLayout l;
    l.name = QStringLiteral("frxReportSingle");
    l.orientation = QPageLayout::Portrait;
    l.paper = QSizeF(210, 297);
    l.margins = QMarginsF(10, 10, 5, 10);
    l.bands.append(titleBand());
    addTable(l, rwPortrait, false);
    // A 135 mm detail band. The picture is 102 × 85 mm, the size of kReportGraphMm, placed 2 mm
    // down, and the comment sits below it at 98 mm.
    TReportBand detail{TBandKind::Detail, 135, false, {}};
    TReportObject pic;
    pic.name = QStringLiteral("Picture1");
    pic.picture = true;
    pic.top = 2;
    pic.width = 102;
    pic.height = 85;
    pic.centreOnBand = true;
    TReportObject comment;
    comment.name = QStringLiteral("Comment");
    comment.text = field("DataComment");
    comment.top = 98;
    comment.width = ResultColumn(rcComment).reportMm[rwPortrait];
    comment.height = 5;
    comment.alignLeft = true;
    comment.wordWrap = true;
    detail.objects = {pic, comment};
    l.bands.append(detail);
    l.bands.append(footerBand(22, l.usableWidth()));
    return l;
}

void widenTable(TReportLayout& layout, int columns)
{
    TReportBand* header = layout.band(TBandKind::PageHeader);
    TReportBand* master = layout.band(TBandKind::MasterData);
    if (!header || !master)
        return;
    // The band's cells prefix0, prefix1, ... in order, as far as they go.
    const auto cellsOf = [](TReportBand& band, const QString& prefix) {
        // An object counts only if its name carries the next expected number, so Header0, Header1,
        // Header3 yields two cells. The list holds object indexes in band order.
        QList<qsizetype> at;
        for (qsizetype i = 0; i < band.objects.size(); ++i)
            if (band.objects[i].name == prefix + QString::number(at.size()))
                at.append(i);
        return at;
    };
    const QString head = QStringLiteral("Header");
    const QString data = QStringLiteral("Data");
    const QList<qsizetype> heads = cellsOf(*header, head);
    const int own = int(heads.size());
    // Nothing changes when no column is added, when the header has no numbered cells, or when the
    // header and master bands disagree on the count.
    if (columns <= own || own == 0 || cellsOf(*master, data).size() != own)
        return;
    double width = 0;
    for (qsizetype i : heads)
        width += header->objects[i].width;
    const double extraMm = ResultColumn(rcInstrument).reportMm[widthsOf(layout)];
    const double extra = extraMm * (columns - own);
    // If the new columns alone take the whole table width, the scale below would be zero or
    // negative, so the layout is left unchanged.
    if (extra >= width)
        return;
    // Example: own columns 195 mm wide plus two added at 20 mm each give extra = 40 and scale =
    // 155 / 195 ≈ 0.79.
    const double scale = (width - extra) / width;
    for (auto [band, prefix, field] : {std::tuple{header, head, QStringLiteral("Title")},
                                       std::tuple{master, data, QStringLiteral("Data")}}) {
        // Each new cell after the last, in the last one's style, before the comment.
        for (int c = own; c < columns; ++c) {
            // This is looked up again on each pass, so every new cell goes after the one inserted
            // just before it.
            const qsizetype last = cellsOf(*band, prefix).last();
            TReportObject o = band->objects[last];
            o.name = prefix + QString::number(c);
            o.text = QStringLiteral("[BasicGrid.\"%1%2\"]").arg(field).arg(c);
            o.width = extraMm;
            band->objects.insert(last + 1, o);
        }
        // Lefts are recomputed from 0, with the old cells shrunk by the scale and the new ones at
        // extraMm, so the cells end exactly at the old total width.
        double x = 0;
        const QList<qsizetype> cells = cellsOf(*band, prefix);
        for (qsizetype c = 0; c < cells.size(); ++c) {
            TReportObject& o = band->objects[cells[c]];
            if (c < own)
                o.width *= scale;
            o.left = x;
            x += o.width;
        }
        // HeaderComment and DataComment move to where the numbered cells now end.
        for (TReportObject& o : band->objects)
            if (o.name == prefix + QStringLiteral("Comment"))
                o.left = x;
    }
}

void applyInstrument(TReportLayout& layout, const QString& instrument, TLang lang)
{
    TReportBand* band = layout.band(TBandKind::ReportTitle);
    if (!band || instrument.isEmpty())
        return;
    TReportObject line;
    line.name = QStringLiteral("Instrument");
    line.text = Msg(msgReportInstrument, lang) + instrument;
    // Literal keeps any brackets in the instrument's name from being read as fields.
    line.literal = true;
    line.top = 14; // under the date, inside the band's 19 mm
    line.height = 5;
    line.width = layout.usableWidth();
    line.centreOnBand = true;
    band->objects.append(line);
}

QString resolveFontFamily(const QString& family)
{
    if (family != QLatin1String("Arial"))
        return family;
    // The family is computed once, on first use, and kept for the life of the process, so fonts
    // installed later are not seen.
    static const QString resolved = [] {
        const QStringList families = QFontDatabase::families();
        for (const char* f : {"Arial", "Liberation Sans"})
            if (families.contains(QLatin1String(f)))
                return QString::fromLatin1(f);
        return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    }();
    return resolved;
}
