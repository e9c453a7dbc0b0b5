/*
 * Lays report bands out in millimetres, measuring text on a 300-dpi image, and splits the record
 * rows and the detail band over pages. paginate walks the data set's records, lays each row with
 * layRow and hands it to flow, which either fits the row, cuts it between text lines, or starts a
 * new page. Each page keeps only its first record, its record count and the cut offsets. placePage
 * lays those bands again from that record, so painting, pageCells and pageLines see the places
 * that pagination measured. paginate must run before any page is placed.
 */
#include "ReportEngine.h"

#include "PdfWriter.h"
#include "ReportDrawing.h"

#include <QFontMetricsF>
#include <QMap>
#include <QPainter>
#include <QRegularExpression>
#include <QTextLayout>
#include <algorithm>
#include <optional>

namespace {

constexpr double kMetricsDpi = 300;
constexpr double kMmPerInch = 25.4;
// About 11.81 px per mm. Every size in a layout is in mm, and measurements in px are divided by
// this.
constexpr double kPxPerMm = kMetricsDpi / kMmPerInch;
// Inner gaps of a text box, as a report pack's text objects leave them.
constexpr double kGapX = 0.5;
constexpr double kGapY = 0.25;
// Frame lines are 0.2 mm wide, about 2.36 px at the metrics resolution.
constexpr double kFrameMm = 0.2;
constexpr double kEps = 1e-6;
// A font steps down by this much at a time to make a text fit.
constexpr double kSizeStep = 0.5;

// Texts break their lines at line feeds, carriage returns and both together.
QString withLineSeparators(QString text)
{
    // "\r\n" is replaced first, so the pair gives one break and not two.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    for (QChar& c : text)
        if (c == u'\n' || c == u'\r')
            c = QChar::LineSeparator;
    return text;
}

bool hasBreak(const QString& text)
{
    return text.contains(u'\n') || text.contains(u'\r') || text.contains(QChar::LineSeparator);
}

bool isCellBand(TBandKind kind)
{
    // In page headers and data rows, every object is a cell that takes the row's height.
    return kind == TBandKind::PageHeader || kind == TBandKind::MasterData;
}

} // namespace

double TReportEngine::TTextBlock::height() const
{
    return lines.size() * lineHeight;
}

double TReportEngine::TTextBlock::width() const
{
    double w = 0;
    for (const double x : widths)
        w = std::max(w, x);
    return w;
}

double TReportEngine::TLaidBand::contentBottom() const
{
    // The bottom of each picture and of each text's last non-empty line; padding and blank lines
    // below them do not count.
    double bottom = 0;
    for (const TLaidObject& lo : objects) {
        if (lo.object->picture) {
            bottom = std::max(bottom, lo.box.bottom());
            continue;
        }
        for (qsizetype i = lo.block.lines.size(); i > 0; --i)
            if (!lo.block.lines[i - 1].isEmpty()) {
                bottom = std::max(bottom, lo.box.top() + lo.textTop + i * lo.block.lineHeight);
                break;
            }
    }
    return bottom;
}

bool TReportEngine::TLaidBand::contentBelow(double y) const
{
    return contentBottom() > y + kEps;
}

bool TReportEngine::TLaidBand::contentWithin(double from, double to) const
{
    // True when a whole picture or a whole non-empty line lies between from and to.
    for (const TLaidObject& lo : objects) {
        if (lo.object->picture) {
            if (lo.box.top() >= from - kEps && lo.box.bottom() <= to + kEps)
                return true;
            continue;
        }
        for (qsizetype i = 0; i < lo.block.lines.size(); ++i) {
            const double top = lo.box.top() + lo.textTop + i * lo.block.lineHeight;
            if (!lo.block.lines[i].isEmpty() && top >= from - kEps &&
                top + lo.block.lineHeight <= to + kEps)
                return true;
        }
    }
    return false;
}

double TReportEngine::TLaidBand::cutAt(double limit) const
{
    // Moves the cut up to the top of any line or picture it would cross, and repeats, since a
    // moved cut can cross another object. For example, limit 50 and a line from 48 to 53 give 48;
    // a picture from 45 to 60 then gives 45.
    double s = limit;
    for (bool moved = true; moved;) {
        moved = false;
        auto keepWhole = [&](double top, double bottom) {
            if (top < s - kEps && bottom > s + kEps) {
                s = top;
                moved = true;
            }
        };
        for (const TLaidObject& lo : objects) {
            if (lo.object->picture) {
                keepWhole(lo.box.top(), lo.box.bottom());
                continue;
            }
            for (qsizetype i = 0; i < lo.block.lines.size(); ++i) {
                if (lo.block.lines[i].isEmpty())
                    continue;
                const double top = lo.box.top() + lo.textTop + i * lo.block.lineHeight;
                keepWhole(top, top + lo.block.lineHeight);
            }
        }
    }
    return s;
}

double TReportEngine::TLaidBand::nextContent(double y) const
{
    // The top of the first line or picture that ends below y, or the band's height when none does;
    // the result is never above y.
    double next = height;
    for (const TLaidObject& lo : objects) {
        if (lo.object->picture) {
            if (lo.box.bottom() > y + kEps)
                next = std::min(next, lo.box.top());
            continue;
        }
        for (qsizetype i = 0; i < lo.block.lines.size(); ++i) {
            const double top = lo.box.top() + lo.textTop + i * lo.block.lineHeight;
            if (!lo.block.lines[i].isEmpty() && top + lo.block.lineHeight > y + kEps)
                next = std::min(next, top);
        }
    }
    return std::max(next, y);
}

TReportEngine::TReportEngine(TReportLayout layout, TReportDataSet& data, QDateTime created)
    : fLayout(std::move(layout)), fData(data), fCreated(std::move(created)),
      fMetricsDevice(1, 1, QImage::Format_RGB32)
{
    // Dots per metre for 300 dpi: 300 / 25.4 * 1000, about 11811.
    const int dpm = qRound(kMetricsDpi / kMmPerInch * 1000);
    fMetricsDevice.setDotsPerMeterX(dpm);
    fMetricsDevice.setDotsPerMeterY(dpm);
}

double TReportEngine::advance(const TReportObject& o, const QString& text) const
{
    return sized(o, o.pointSize).advance(text);
}

bool TReportEngine::fitsOneLine(const TReportObject& o, const QString& text, double width) const
{
    // A text with a line break never fits one line.
    if (hasBreak(text))
        return false;
    TSizedFont& m = sized(o, o.pointSize);
    const double limit = width * kPxPerMm;
    double sum = 0;
    for (const QChar c : text) {
        // Surrogate pairs cannot be measured character by character, so the whole text is
        // measured.
        if (c.isSurrogate())
            return m.advance(text) <= limit + kEps;
        sum += m.advanceOf(c);
        // Plainly too wide already: a long text is not summed to its end.
        if (sum * 0.95 - 1 > limit)
            return false;
    }
    // The 5 % and 1 px margins decide only the plain cases; a sum near the limit is measured
    // exactly, over the whole text.
    if (sum * 1.05 + 1 < limit)
        return true;
    return m.advance(text) <= limit + kEps;
}

bool TReportEngine::aWordIsTooWide(const TReportObject& o, const QString& text, double pointSize,
                                   double width) const
{
    TSizedFont& m = sized(o, pointSize);
    // The same margin as the quick test that a text fits its box.
    const double limit = width * kPxPerMm;
    double sum = 0;
    for (const QChar c : text) {
        // With surrogates, no word is taken to be too wide.
        if (c.isSurrogate())
            return false;
        // Blanks and line separators end a word, so the sum restarts.
        if (c.isSpace() || c == QChar::LineSeparator) {
            sum = 0;
            continue;
        }
        sum += m.advanceOf(c);
        if (sum * 0.95 - 1 > limit)
            return true;
    }
    return false;
}

TReportEngine::TTextBlock TReportEngine::wrapText(const TReportObject& o, const QString& text,
                                                  double pointSize, double width,
                                                  bool anywhere) const
{
    TSizedFont& m = sized(o, pointSize);
    const QFont& font = m.font;
    TTextBlock b;
    b.pointSize = pointSize;
    b.lineHeight = m.height / kPxPerMm;
    b.ascent = m.ascent / kPxPerMm;
    const QString t = withLineSeparators(text);
    QTextLayout layout(t, font, &fMetricsDevice);
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(anywhere ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                : QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.setCacheEnabled(false);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The line width is kept at least 0.1 mm, in px.
        line.setLineWidth(std::max(width, 0.1) * kPxPerMm);
        QString s = t.mid(line.textStart(), line.textLength());
        // Trailing blanks and separators are dropped, so a width counts only the visible text.
        while (!s.isEmpty() && (s.back().isSpace() || s.back() == QChar::LineSeparator))
            s.chop(1);
        b.widths.append(m.advance(s) / kPxPerMm);
        b.lines.append(s);
    }
    layout.endLayout();
    return b;
}

TReportEngine::TTextBlock TReportEngine::wrapAtBlanks(const TReportObject& o, const QString& text,
                                                      double pointSize, double width) const
{
    // Captions and cell texts break at blanks only: "s/cm³" is one unit.
    TSizedFont& m = sized(o, pointSize);
    TTextBlock b;
    b.pointSize = pointSize;
    b.lineHeight = m.height / kPxPerMm;
    b.ascent = m.ascent / kPxPerMm;
    const double limit = width * kPxPerMm + kEps;
    for (const QString& para : withLineSeparators(text).split(QChar::LineSeparator)) {
        QString line;
        // Runs of blanks collapse to one, and a paragraph of blanks alone gives an empty line.
        for (const QString& word : para.split(u' ', Qt::SkipEmptyParts)) {
            const QString longer = line.isEmpty() ? word : line + u' ' + word;
            // The first word of a line is always taken, even when it is too wide.
            if (line.isEmpty() || m.advance(longer) <= limit) {
                line = longer;
                continue;
            }
            b.lines.append(line);
            line = word;
        }
        b.lines.append(line);
    }
    for (const QString& line : b.lines)
        b.widths.append(m.advance(line) / kPxPerMm);
    return b;
}

TReportEngine::TTextBlock TReportEngine::layText(const TReportObject& o, const QString& text,
                                                 double width, double room) const
{
    // A text that fits one line keeps the object's size. Its widths are filled only for centred
    // objects; placePart measures a missing width when it places the line.
    if (fitsOneLine(o, text, width)) {
        const TSizedFont& m = metricsOf(o);
        TTextBlock b;
        b.pointSize = o.pointSize;
        b.lineHeight = m.height / kPxPerMm;
        b.ascent = m.ascent / kPxPerMm;
        b.lines = {text};
        // Widths are measured where they place the text: texts fitted to their width and
        // those centred when printed.
        if (o.centreOnBand)
            b.widths = {advance(o, text) / kPxPerMm};
        return b;
    }
    // Each object keeps its last layout; it is reused when the text, the box and every font
    // setting are the same, as when a row is laid again for the same record.
    TLaidLines& last = fLastLines[&o];
    if (last.text == text && last.width == width && last.room == room &&
        last.pointSize == o.pointSize && last.bold == o.bold && last.wordWrap == o.wordWrap &&
        last.family == o.family)
        return last.block;
    last = TLaidLines{o.family, o.pointSize, o.bold, o.wordWrap,
                      width,    room,        text,   layLines(o, text, width, room)};
    return last.block;
}

TReportEngine::TTextBlock TReportEngine::layLines(const TReportObject& o, const QString& text,
                                                  double width, double room) const
{
    // Word-wrapped objects keep their size and break a too-long word anywhere.
    if (o.wordWrap)
        return wrapText(o, text, o.pointSize, width, true);
    // Smaller, and broken at blanks, down to the least size: the largest size at which it
    // fits the box, else the largest at which every word fits its width (the box grows).
    std::optional<TTextBlock> wordsFit;
    // Sizes step down by 0.5 pt from the object's size to kMinPointSize. For example, 10 pt and a
    // least size of 7 try 10, 9.5 and so on down to 7; a size already below the least is tried
    // alone.
    for (double s = o.pointSize; s >= std::min(o.pointSize, kMinPointSize) - kEps; s -= kSizeStep) {
        if (aWordIsTooWide(o, text, s, width))
            continue;
        TTextBlock b = wrapAtBlanks(o, text, s, width);
        if (b.width() > width + kEps)
            continue;
        // The first size that gives one line or fits the room is the largest such size.
        if (b.lines.size() == 1 || b.height() <= room + kEps)
            return b;
        // Otherwise the largest size at which every line fits the width is kept, and its box grows
        // down.
        if (!wordsFit)
            wordsFit = b;
    }
    if (wordsFit)
        return *wordsFit;
    // When no size keeps every word within the width, the least size breaks words anywhere.
    return wrapText(o, text, std::min(o.pointSize, kMinPointSize), width, true);
}

QString TReportEngine::textOf(const TReportObject& o, int index) const
{
    // Literal objects show their text unexpanded.
    if (o.literal)
        return o.text;
    // Most objects show one field: read it without parsing the template each time.
    auto it = fSoleField.constFind(&o);
    if (it == fSoleField.cend()) {
        // Matches a template that is exactly one [BasicGrid."name"] field. The name, or an empty
        // string for any other template, is kept per object.
        static const QRegularExpression sole(QStringLiteral("^\\[BasicGrid\\.\"([^\"\\]]*)\"\\]$"));
        const QRegularExpressionMatch m = sole.match(o.text);
        it = fSoleField.insert(&o, m.hasMatch() ? m.captured(1) : QString());
    }
    return it->isEmpty() ? expand(o.text, index) : fData.value(*it);
}

double TReportEngine::bandHeight(TBandKind kind) const
{
    const TReportBand* b = fLayout.band(kind);
    if (!b)
        return 0;
    // A band is at least as tall as its lowest object's bottom.
    double h = b->height;
    for (const TReportObject& o : b->objects)
        h = std::max(h, o.top + o.height);
    return h;
}

TReportEngine::TLaidBand TReportEngine::layBand(const TReportBand& band, int index, bool topAligned)
{
    TLaidBand L;
    L.kind = band.kind;
    const bool cells = isCellBand(band.kind);
    const double left = fLayout.margins.left();
    const double usable = fLayout.usableWidth();
    for (const TReportObject& o : band.objects) {
        TLaidObject lo;
        lo.object = &o;
        if (o.picture) {
            // Centred pictures sit in the middle of the usable width; the others sit at their left
            // offset from the margin.
            const double x = o.centreOnBand ? left + (usable - o.width) / 2 : left + o.left;
            lo.box = QRectF(x, o.top, o.width, o.height);
            L.objects.append(lo);
            continue;
        }
        lo.text = textOf(o, index);
        const double boxWidth = o.centreOnBand ? usable : o.width;
        // The text is laid inside the box less the inner gaps; the room is the box height less the
        // gaps.
        lo.block = layText(o, lo.text, boxWidth - 2 * kGapX, o.height - 2 * kGapY);
        // A centred text's box shrinks to the text's width plus the gaps, at most the usable
        // width.
        const double w = o.centreOnBand ? std::min(usable, lo.block.width() + 2 * kGapX) : o.width;
        const double x = o.centreOnBand ? left + (usable - w) / 2 : left + o.left;
        // A box grows down to hold its text and never shrinks below the object's height.
        lo.box = QRectF(x, o.top, w, std::max(o.height, lo.block.height() + 2 * kGapY));
        L.objects.append(lo);
    }
    double h = bandHeight(band.kind);
    if (cells) {
        // Every cell of a row takes the height of the tallest one.
        for (const TLaidObject& lo : L.objects)
            h = std::max(h, lo.box.bottom());
        for (TLaidObject& lo : L.objects) {
            lo.box.setBottom(h);
            // Rows that are cut over pages are laid top-aligned, so their lines start just under
            // the gap; otherwise the text is centred in the row's height.
            lo.textTop = topAligned ? kGapY : (lo.box.height() - lo.block.height()) / 2;
        }
    } else {
        // An object that grew pushes down those that stood below it.
        for (qsizetype i = 0; i < L.objects.size(); ++i) {
            TLaidObject& lo = L.objects[i];
            // Object i moves down to the bottom of any object that stood wholly above it in the
            // layout and now reaches into it.
            for (qsizetype j = 0; j < L.objects.size(); ++j) {
                const TLaidObject& above = L.objects[j];
                if (j != i && above.object->top + above.object->height <= lo.object->top + kEps &&
                    above.box.bottom() > lo.box.top())
                    lo.box.moveTop(above.box.bottom());
            }
            lo.textTop = (lo.box.height() - lo.block.height()) / 2;
            h = std::max(h, lo.box.bottom());
        }
    }
    L.height = h;
    return L;
}

TReportEngine::TLaidBand TReportEngine::layRow(int rec, bool topAligned)
{
    const TReportBand* b = fLayout.band(TBandKind::MasterData);
    if (!b)
        return {};
    // The record is set only while the row is laid, and restored, so paginate's walk over the
    // records goes on where it was.
    const int saved = fData.RecNo;
    fData.RecNo = rec;
    TLaidBand L = layBand(*b, 0, topAligned);
    fData.RecNo = saved;
    return L;
}

TReportEngine::TLaidBand TReportEngine::layDetail()
{
    const TReportBand* b = fLayout.band(TBandKind::Detail);
    if (!b)
        return {};
    // The detail shows the first record's comment.
    const int saved = fData.RecNo;
    // RecNo 0 is the first reported record.
    fData.RecNo = 0;
    TLaidBand L = layBand(*b, 0);
    fData.RecNo = saved;
    return L;
}

double TReportEngine::rowHeight(int rec)
{
    return layRow(rec, false).height;
}

void TReportEngine::nextPage(TPageFlow& at, bool withHeader)
{
    // Pages that go on with the records repeat the header; those of the detail alone
    // have no table to head.
    fPages.append(at.page);
    at.page = TReportPage{};
    at.y = withHeader ? fHeaderHeight : 0;
}

void TReportEngine::flow(TPageFlow& at, const TLaidBand& whole,
                         const std::function<TLaidBand()>& split, bool isDetail,
                         const std::function<void(double, double)>& mark)
{
    const auto pageIsEmpty = [&] {
        // The first page is never taken as empty, so a row that does not fit there moves to the
        // next page before it may run over.
        return !fPages.isEmpty() && at.page.recCount == 0 && !at.page.detail;
    };
    // The detail's blank foot needs no room: nothing comes after it.
    const double need = isDetail ? whole.contentBottom() : whole.height;
    double from = 0;
    std::optional<TLaidBand> parts;
    while (true) {
        const double room = at.bottom - at.y;
        // The rest fits: it is marked to the band's end (-1), and y moves down by the rest's
        // height.
        if (need - from <= room + kEps) {
            mark(from, -1);
            at.y += whole.height - from;
            return;
        }
        // The split layout is made only once, when a cut is first needed.
        if (!parts)
            parts = split();
        const double cut = parts->cutAt(from + room);
        // A cut is made only when some content fits above it and some is left below; otherwise
        // cutting here gains nothing.
        if (parts->contentWithin(from, cut) && parts->contentBelow(cut)) {
            mark(from, cut);
            nextPage(at, !isDetail);
            // The detail goes on at its next content, so a new page does not start with a blank
            // gap; rows go on exactly at the cut.
            from = isDetail ? parts->nextContent(cut) : cut;
            continue;
        }
        if (pageIsEmpty()) {
            // Not even an empty page holds its next line: it is printed whole and
            // runs over.
            mark(from, -1);
            at.y += whole.height - from;
            return;
        }
        // Otherwise the rest is tried again on a new page.
        nextPage(at, !isDetail);
    }
}

void TReportEngine::paginate()
{
    fPages.clear();
    const TReportBand* title = fLayout.band(TBandKind::ReportTitle);
    const TReportBand* header = fLayout.band(TBandKind::PageHeader);
    fTitleHeight = title ? layBand(*title, 0).height : 0;
    fHeaderHeight = header ? layBand(*header, 0).height : 0;
    fFooterHeight = bandHeight(TBandKind::PageFooter);
    TPageFlow at;
    // at.bottom and at.y are measured from the top margin; the footer's room is kept free at the
    // foot.
    at.bottom = fLayout.usableHeight() - fFooterHeight;
    at.y = fTitleHeight + fHeaderHeight;
    // A reference to at.page: nextPage assigns a fresh page to at.page, so the marks below always
    // fill the page being built.
    TReportPage& page = at.page;

    // Resets RecNo to 0; EOF is reached when RecNo reaches the reported line count.
    fData.frxUlmarDataSetFirst();
    bool eof = false;
    fData.frxUlmarDataSetCheckEOF(eof);
    while (!eof) {
        const int rec = fData.RecNo;
        flow(
            at, layRow(rec, false), [&] { return layRow(rec, true); }, false,
            [&](double from, double to) {
                // The first mark on a page records where the page starts: the record and the
                // offset within its row.
                if (page.recCount == 0) {
                    page.firstRec = rec;
                    page.firstFrom = from;
                }
                ++page.recCount;
                // lastTo stays -1 when the row ended on this page, or holds the cut when it goes
                // on.
                page.lastTo = to;
            });
        fData.next();
        fData.frxUlmarDataSetCheckEOF(eof);
    }
    if (fLayout.band(TBandKind::Detail)) {
        const TLaidBand detail = layDetail();
        flow(
            at, detail, [&] { return detail; }, true,
            [&](double from, double to) {
                // A page holding the detail alone gets a first record past the records and a count
                // of 0.
                if (page.recCount == 0)
                    page.firstRec = fData.ReportLinesTotal;
                page.detail = true;
                page.detailFrom = from;
                page.detailTo = to;
            });
    }
    // The page being built is always stored, so even an empty report has one page.
    fPages.append(page);
    fData.frxUlmarDataSetFirst();
}

QString TReportEngine::expand(const QString& text, int index) const
{
    static const QString kField = QStringLiteral("BasicGrid.\"");
    QString out;
    qsizetype i = 0;
    while (i < text.size()) {
        // Text from an opening bracket with no closing one is copied as it stands.
        const qsizetype open = text.indexOf(u'[', i);
        const qsizetype close = open < 0 ? -1 : text.indexOf(u']', open);
        if (close < 0) {
            out += QStringView(text).mid(i);
            break;
        }
        out += QStringView(text).mid(i, open - i);
        const QString expr = text.mid(open + 1, close - open - 1);
        // For example, "Page [Page] of [TotalPages#]" on index 1 of 3 pages gives "Page 2 of 3";
        // an unknown bracketed name is copied with its brackets.
        if (expr.startsWith(kField) && expr.endsWith(u'"'))
            out += fData.value(expr.mid(kField.size(), expr.size() - kField.size() - 1));
        else if (expr == QLatin1String("Date"))
            out += fCreated.toString(QStringLiteral("dd.MM.yyyy"));
        else if (expr == QLatin1String("Time"))
            out += fCreated.toString(QStringLiteral("hh:mm:ss"));
        else if (expr == QLatin1String("Page"))
            out += QString::number(index + 1);
        else if (expr == QLatin1String("TotalPages#"))
            out += QString::number(pageCount());
        else
            out += QStringView(text).mid(open, close - open + 1);
        i = close + 1;
    }
    return out;
}

void TReportEngine::placePart(const TLaidBand& band, double top, double from, double to,
                              const TPlaced& placed) const
{
    const bool cells = isCellBand(band.kind);
    for (const TLaidObject& lo : band.objects) {
        const TReportObject& o = *lo.object;
        // The box is clipped to the part from from to to.
        const double boxTop = std::max(lo.box.top(), from);
        const double boxBottom = std::min(lo.box.bottom(), to);
        // Cells are placed even when clipped to nothing, as every cell of the row is.
        if (!cells && boxBottom <= boxTop + kEps)
            continue;
        // The part's from edge lands at top on the page.
        const QRectF box(lo.box.left(), top + boxTop - from, lo.box.width(), boxBottom - boxTop);
        if (o.picture) {
            // A picture is placed only when all of it lies within the part.
            if (lo.box.top() >= from - kEps && lo.box.bottom() <= to + kEps)
                placed(lo, box, {});
            continue;
        }
        QList<TPrintedLine> lines;
        for (qsizetype i = 0; i < lo.block.lines.size(); ++i) {
            const double lineTop = lo.box.top() + lo.textTop + i * lo.block.lineHeight;
            // Only lines that lie wholly within the part are printed.
            if (lineTop < from - kEps || lineTop + lo.block.lineHeight > to + kEps)
                continue;
            const QString& text = lo.block.lines[i];
            double width = 0;
            if (i < lo.block.widths.size()) {
                width = lo.block.widths[i];
            } else {
                width = sized(o, lo.block.pointSize).advance(text) / kPxPerMm;
            }
            // Left-aligned texts start at the inner gap; the others are centred in the box.
            const double x = o.alignLeft && !o.centreOnBand
                                 ? box.left() + kGapX
                                 : box.left() + (box.width() - width) / 2;
            lines.append(TPrintedLine{text, QPointF(x, top + lineTop - from), width});
        }
        placed(lo, box, lines);
    }
}

bool TReportEngine::headerOn(int index) const
{
    // Pages without records, such as those of the detail alone, get no header.
    return index == 0 || fPages.value(index).recCount > 0;
}

void TReportEngine::placePage(int index, const TPlaced& placed)
{
    if (index < 0 || index >= pageCount())
        return;
    const TReportPage pg = fPages[index];
    double y = fLayout.margins.top();
    if (index == 0) {
        if (const TReportBand* b = fLayout.band(TBandKind::ReportTitle)) {
            const TLaidBand L = layBand(*b, index);
            placePart(L, y, 0, L.height, placed);
            y += L.height;
        }
    }
    if (const TReportBand* b = fLayout.band(TBandKind::PageHeader); b && headerOn(index)) {
        const TLaidBand L = layBand(*b, index);
        placePart(L, y, 0, L.height, placed);
        y += L.height;
    }
    for (int r = pg.firstRec; r < pg.firstRec + pg.recCount; ++r) {
        // Only the first row on a page may start at a cut, and only the last may end at one; the
        // rows between are whole.
        const double from = r == pg.firstRec ? pg.firstFrom : 0;
        const bool last = r == pg.firstRec + pg.recCount - 1;
        TLaidBand L = layRow(r, false);
        const double to = last && pg.lastTo >= 0 ? pg.lastTo : L.height;
        // A cut row is laid again top-aligned, as flow cut it, so its lines fall where the cut was
        // measured.
        if (from > kEps || to < L.height - kEps)
            L = layRow(r, true);
        placePart(L, y, from, to, placed);
        y += to - from;
    }
    if (pg.detail) {
        const TLaidBand L = layDetail();
        placePart(L, y, pg.detailFrom, pg.detailTo >= 0 ? pg.detailTo : L.height, placed);
    }
    if (const TReportBand* b = fLayout.band(TBandKind::PageFooter)) {
        const TLaidBand L = layBand(*b, index);
        // The footer sits at the bottom of the usable area, whatever stands above it.
        placePart(L, fLayout.margins.top() + fLayout.usableHeight() - L.height, 0, L.height,
                  placed);
    }
}

void TReportEngine::paintPage(QPainter& p, int index)
{
    if (index < 0 || index >= pageCount())
        return;
    // Every device gets the painting laid out at the metrics resolution, scaled: text
    // breaks its lines and fills its rows exactly as pagination measured it, at any
    // resolution. Each line is placed on its own, so no device re-wraps or clips it.
    p.save();
    // Metrics px map onto the device, so at 600 dpi the scale is 2.
    const double scale = p.device()->logicalDpiY() / kMetricsDpi;
    p.scale(scale, scale);
    const double k = kPxPerMm;
    // The font's point size is divided by the scale, so after the painter scales it the glyphs
    // come out at the design size. For example, 10 pt at 600 dpi uses 5 pt, about 41.7 px, which
    // the scale doubles to the 83.3 px of 10 pt.
    const double fontScale = kMetricsDpi / p.device()->logicalDpiY();
    // The PDF writer takes the lines as they are: they need no shaping of QPainter's.
    TPdfWriter* const pdf = dynamic_cast<TPdfWriter*>(p.device());
    QList<QRectF> frames;
    placePage(index, [&](const TLaidObject& lo, const QRectF& mm,
                         const QList<TPrintedLine>& lines) {
        const TReportObject& o = *lo.object;
        // The box in mm becomes metrics px.
        const QRectF box(mm.left() * k, mm.top() * k, mm.width() * k, mm.height() * k);
        if (o.picture) {
            if (o.paint) {
                p.save();
                o.paint(p, box);
                p.restore();
            } else if (!o.image.isNull()) {
                // The picture fitted into the box, proportions kept.
                const QSizeF fitted =
                    QSizeF(o.image.size()).scaled(box.size(), Qt::KeepAspectRatio);
                // The picture is drawn at the box's top, either at its left edge or centred across
                // the box.
                const double x0 = o.alignLeft ? box.left() : box.center().x() - fitted.width() / 2;
                p.drawImage(QRectF(x0, box.top(), fitted.width(), fitted.height()), o.image);
            }
            return;
        }
        if (!lines.isEmpty()) {
            const QFont& font = sized(o, lo.block.pointSize * fontScale).font;
            p.setFont(font);
            p.setPen(Qt::black);
            for (const TPrintedLine& line : lines) {
                // The baseline is the line's top plus the font's ascent.
                const QPointF at(line.topLeft.x() * k, (line.topLeft.y() + lo.block.ascent) * k);
                if (pdf)
                    pdf->drawPlainText(p.combinedTransform(), at, font, line.text);
                else
                    p.drawText(at, line.text);
            }
        }
        if (o.frame)
            frames.append(box);
    });
    // All frames are drawn once, after the page's texts, with shared edges merged.
    DrawFrames(p, frames, kFrameMm * k);
    p.restore();
}

QImage TReportEngine::pageImage(int index, double dpi)
{
    const QSizeF mm = fLayout.paper;
    // For example, A4 at 96 dpi gives 794 by 1123 px.
    QImage img(qRound(mm.width() / kMmPerInch * dpi), qRound(mm.height() / kMmPerInch * dpi),
               QImage::Format_RGB32);
    const int dpm = qRound(dpi / kMmPerInch * 1000);
    img.setDotsPerMeterX(dpm);
    img.setDotsPerMeterY(dpm);
    // An RGB32 image starts with undefined pixels, so it is filled white.
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    paintPage(p, index);
    p.end();
    return img;
}

QList<TReportCell> TReportEngine::pageCells(int index)
{
    QList<TReportCell> cells;
    placePage(index,
              [&cells](const TLaidObject& lo, const QRectF& mm, const QList<TPrintedLine>& lines) {
                  if (lo.object->picture)
                      return;
                  QStringList texts;
                  for (const TPrintedLine& l : lines)
                      texts.append(l.text);
                  // The cells come in the same order as placePage places them, so an index here is
                  // a TReportPlace cell; a cell's lines are joined by blanks.
                  cells.append(TReportCell{texts.join(u' '), mm});
              });
    return cells;
}

QList<TPrintedLine> TReportEngine::pageLines(int index, QList<double>* pointSizes)
{
    QList<TPrintedLine> out;
    placePage(index, [&](const TLaidObject& lo, const QRectF&, const QList<TPrintedLine>& lines) {
        out.append(lines);
        if (pointSizes)
            for (qsizetype i = 0; i < lines.size(); ++i)
                pointSizes->append(lo.block.pointSize);
    });
    return out;
}

QList<TBandText> TReportEngine::bandTexts(TBandKind kind, int rec)
{
    QList<TBandText> out;
    const TReportBand* b = fLayout.band(kind);
    if (!b)
        return out;
    const int saved = fData.RecNo;
    // The record is set only while the band's templates are expanded, and restored afterwards;
    // pictures give an empty text, and [Page] expands as page 1.
    fData.RecNo = rec;
    for (const TReportObject& o : b->objects)
        out.append(TBandText{&o, o.picture ? QString() : o.literal ? o.text : expand(o.text, 0)});
    fData.RecNo = saved;
    return out;
}
