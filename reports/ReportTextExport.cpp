// The exports that are not pictures of the pages: HTML, plain text and CSV. They take the
// report's texts from its bands, so they show what the printed report shows, and write them
// as they go: a report of any length holds one row at a time.
#include "ReportEngine.h"
#include "ReportExport.h"
#include "data/Formats.h"

#include <QBuffer>
#include <QPainter>
#include <QSaveFile>
#include <QStringBuilder>
#include <algorithm>

namespace {

// This is the error text that the HTML, text and CSV exports leave in `error` when `progress`
// returns false; the partial file is then discarded through cancel.
QString cancelledText()
{
    return QStringLiteral("cancelled");
}

// Writes through a QSaveFile: the file appears only when whole.
class TExportFile
{
public:
    // Only the plain-text export asks for text mode, so its '\n' line ends take the platform's
    // form. HTML and CSV bytes go out as given, which keeps CSV's explicit CR LF. A failed open
    // leaves isOpen false with the reason in the caller's string, so callers return before
    // writing.
    TExportFile(const QString& path, QString* error, bool text = false) : fFile(path), fError(error)
    {
        QIODevice::OpenMode mode = QIODevice::WriteOnly;
        if (text)
            mode |= QIODevice::Text;
        if (!fFile.open(mode))
            setError(fFile.errorString());
    }
    bool isOpen() const { return fFile.isOpen(); }
    // After a failed write, later writes do nothing, so a run of writes keeps the first error
    // message and commit discards the file. A short write counts as a failure, like an error.
    void write(const QString& text)
    {
        if (fFailed)
            return;
        const QByteArray bytes = text.toUtf8();
        if (fFile.write(bytes) != bytes.size())
            setError(fFile.errorString()), fFailed = true;
    }
    // The bytes go out as they are, without the UTF-8 conversion that write applies, with the same
    // failure handling.
    void writeRaw(const QByteArray& bytes)
    {
        if (!fFailed && fFile.write(bytes) != bytes.size())
            setError(fFile.errorString()), fFailed = true;
    }
    // Discards whatever was written and returns false, so an export can end with `return
    // file.cancel(...)`. The reason replaces any earlier error text.
    bool cancel(const QString& why)
    {
        fFile.cancelWriting();
        setError(why);
        return false;
    }
    // After a failed write the file is discarded and the stored error is kept. Otherwise the
    // target is replaced only here, and a failed commit reports its own reason.
    bool commit()
    {
        if (fFailed) {
            fFile.cancelWriting();
            return false;
        }
        if (!fFile.commit()) {
            setError(fFile.errorString());
            return false;
        }
        return true;
    }

private:
    void setError(const QString& why)
    {
        if (fError)
            *fError = why;
    }
    // Nothing reaches the target path until commit succeeds.
    QSaveFile fFile;
    // May be null; setError then drops the message.
    QString* fError;
    // Set by the first failed write; it stops further writes and makes commit discard the file.
    bool fFailed = false;
};

// The texts and pictures of a band in reading order: top to bottom, then left to right.
QList<TBandText> readingOrder(QList<TBandText> items)
{
    // The sort is stable, so objects with equal top and left keep the band's order. For example,
    // tops 10, 3, 3 with lefts 0, 50, 20 come out as (3,20), (3,50), (10,0).
    std::stable_sort(items.begin(), items.end(), [](const TBandText& a, const TBandText& b) {
        if (a.object->top != b.object->top)
            return a.object->top < b.object->top;
        return a.object->left < b.object->left;
    });
    return items;
}

// Pictures have no text form, so they are skipped. Order is kept, so callers wanting reading order
// sort first.
QStringList bandStrings(const QList<TBandText>& items)
{
    QStringList out;
    for (const TBandText& t : items)
        if (!t.object->picture)
            out.append(t.text);
    return out;
}

// A comment's line breaks (CR LF, CR or LF) as one kind.
QString unifiedBreaks(QString text)
{
    // CR LF must become LF before lone CRs are replaced; in the other order each CR LF would
    // become two breaks. For example, a CR LF b CR c becomes a LF b LF c.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

// ------------------------------------------------------------------------------- HTML

QString html(const QString& text)
{
    // Escaping comes before breaks become <br/>, so the tag itself is not escaped. Unifying first
    // makes CR LF give one <br/>, not two.
    return unifiedBreaks(text).toHtmlEscaped().replace(u'\n', QLatin1String("<br/>"));
}

// The image is embedded in the page itself, so the HTML file needs no files beside it.
QString pngDataUrl(const QImage& img)
{
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

QString mm(double v)
{
    // One decimal place: 12.34 gives "12.3mm".
    return QString::number(v, 'f', 1) + QStringLiteral("mm");
}

QString textStyle(const TReportObject& o)
{
    QString style = QStringLiteral("font-size:%1pt").arg(o.pointSize);
    style += o.bold ? QStringLiteral(";font-weight:bold") : QStringLiteral(";font-weight:normal");
    // An object centred on its band is centred even when alignLeft is set; only alignLeft without
    // centreOnBand aligns left.
    style += o.alignLeft && !o.centreOnBand ? QStringLiteral(";text-align:left")
                                            : QStringLiteral(";text-align:center");
    return style;
}

// A picture painted for the page, as pixels at `dpi` of the object's box.
QImage paintedPicture(const TReportObject& o, double dpi)
{
    // Millimetres become pixels at 25.4 mm per inch: at 150 dpi a box of 50.8 by 25.4 mm gives 300
    // by 150 pixels.
    const QSize size(qRound(o.width / 25.4 * dpi), qRound(o.height / 25.4 * dpi));
    QImage img(size, QImage::Format_RGB32);
    // Dots per metre: 150 dpi gives qRound(150 / 25.4 * 1000) = 5906, so the image carries its
    // resolution.
    const int dpm = qRound(dpi / 25.4 * 1000);
    img.setDotsPerMeterX(dpm);
    img.setDotsPerMeterY(dpm);
    // The pixels are not set when the image is created, and the painter may cover only part of it.
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    o.paint(p, QRectF(QPointF(0, 0), QSizeF(size)));
    p.end();
    return img;
}

// A picture object: its image as an embedded PNG at the size it has on paper.
QString htmlPicture(const TReportObject& o, const QString& alt)
{
    // A painted object is rendered at 150 dpi; otherwise its stored image is used. A null image
    // yields no markup at all.
    const QImage image = o.paint ? paintedPicture(o, 150) : o.image;
    if (image.isNull())
        return {};
    // The CSS size keeps the image's proportions inside the object's box: a 300 by 100 image in a
    // 50 by 50 mm box becomes 50 by 16.7 mm.
    const QSizeF fitted =
        QSizeF(image.size()).scaled(QSizeF(o.width, o.height), Qt::KeepAspectRatio);
    return QStringLiteral("<div style=\"text-align:%1\"><img src=\"%2\" alt=\"%3\" "
                          "style=\"width:%4;height:%5\"/></div>\n")
        .arg(o.alignLeft ? QStringLiteral("left") : QStringLiteral("center"), pngDataUrl(image),
             alt.toHtmlEscaped(), mm(fitted.width()), mm(fitted.height()));
}

// Band texts and pictures as paragraphs, the report's title as the heading.
QString htmlBand(const QList<TBandText>& items, const QString& title)
{
    QString out;
    for (const TBandText& t : readingOrder(items)) {
        const TReportObject& o = *t.object;
        if (o.picture) {
            out += htmlPicture(o, title);
            continue;
        }
        // Blank texts are skipped, so empty fields leave no empty paragraphs.
        if (t.text.trimmed().isEmpty())
            continue;
        // Only the object named Title becomes a heading; every other text becomes a paragraph.
        const char* tag = o.name == QLatin1String("Title") ? "h1" : "p";
        out += QStringLiteral("<%1 style=\"%2\">%3</%1>\n")
                   .arg(QLatin1String(tag), textStyle(o), html(t.text));
    }
    return out;
}

// ------------------------------------------------------------------------------- text

// A cell's lines, each without the blanks around it.
QStringList cellLines(const QString& text)
{
    // Trailing empty lines are dropped, but one line always stays, so an empty cell counts as one
    // line of width 0. For example, "a ", " b" and two empty lines give "a" and "b".
    QStringList lines = unifiedBreaks(text).split(u'\n');
    for (QString& l : lines)
        l = l.trimmed();
    while (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

// The parts go in this order: the head, the report-title band, a table with the page-header band's
// columns and one record's row at a time, then the band after the records. Commit comes only at
// the end. Without a page header there is no table, whatever the record count.
bool exportHtml(TReportEngine& engine, const QString& path, QString* error,
                const TExportProgress& progress)
{
    TExportFile file(path, error);
    if (!file.isOpen())
        return false;
    const QString title = engine.title();
    file.write(
        QStringLiteral("<!DOCTYPE html>\n<html lang=\"%1\">\n<head>\n<meta charset=\"utf-8\"/>\n"
                       "<title>%2</title>\n<style>\n")
            .arg(TBiText{"ru", "en"}(engine.data().lang()), title.toHtmlEscaped()));
    file.write(QStringLiteral(
        "body{font-family:Arial,\"Liberation Sans\",sans-serif;font-size:10pt;margin:10mm}\n"
        "h1,p{margin:0 0 2mm 0}\n"
        "table{border-collapse:collapse;table-layout:fixed;margin:2mm 0}\n"
        "th,td{border:1px solid #000;padding:0.5mm;text-align:center;vertical-align:middle;"
        "font-size:9pt;overflow-wrap:anywhere}\n"
        "td.wrap{text-align:left}\n"
        "</style>\n</head>\n<body>\n"));
    file.write(htmlBand(engine.bandTexts(TBandKind::ReportTitle), title));

    const QList<TBandText> header = engine.bandTexts(TBandKind::PageHeader);
    const int rows = engine.recordCount();
    if (!header.isEmpty()) {
        // The column widths are the header objects' widths in mm. With the style's fixed table
        // layout, these fix the columns instead of the cells' contents.
        file.write(QStringLiteral("<table>\n<colgroup>"));
        for (const TBandText& h : header)
            file.write(QStringLiteral("<col style=\"width:%1\"/>").arg(mm(h.object->width)));
        file.write(QStringLiteral("</colgroup>\n<thead>\n<tr>"));
        for (const TBandText& h : header)
            file.write(QStringLiteral("<th>") + html(h.text) + QStringLiteral("</th>"));
        file.write(QStringLiteral("</tr>\n</thead>\n<tbody>\n"));
        for (int r = 0; r < rows; ++r) {
            // Progress is asked every 256 rows, starting at row 0. A false answer discards the
            // partial file.
            if (progress && r % 256 == 0 && !progress(r, rows))
                return file.cancel(cancelledText());
            QString line = QStringLiteral("<tr>");
            // Wrapped cells get the wrap class, which the style aligns left; the others stay
            // centred.
            for (const TBandText& d : engine.bandTexts(TBandKind::MasterData, r))
                line += (d.object->wordWrap ? QStringLiteral("<td class=\"wrap\">")
                                            : QStringLiteral("<td>")) %
                        html(d.text) % QStringLiteral("</td>");
            file.write(line + QStringLiteral("</tr>\n"));
        }
        file.write(QStringLiteral("</tbody>\n</table>\n"));
    }
    file.write(htmlBand(engine.bandTexts(TBandKind::Detail), title));
    file.write(QStringLiteral("</body>\n</html>\n"));
    // A last call with rows of rows lets the caller show completion, and it may still cancel
    // before the commit.
    if (progress && !progress(rows, rows))
        return file.cancel(cancelledText());
    return file.commit();
}

bool exportText(TReportEngine& engine, const QString& path, QString* error,
                const TExportProgress& progress)
{
    TExportFile file(path, error, true);
    if (!file.isOpen())
        return false;
    // Every line of every text is trimmed and blank lines are dropped, so the title and closing
    // blocks lose their layout spacing.
    auto writeLines = [&file](const QStringList& texts) {
        for (const QString& t : texts)
            for (const QString& line : unifiedBreaks(t).split(u'\n'))
                if (!line.trimmed().isEmpty())
                    file.write(line.trimmed() + u'\n');
    };
    writeLines(bandStrings(readingOrder(engine.bandTexts(TBandKind::ReportTitle))));

    // Two passes over the rows: the widths of the columns, then the aligned lines.
    const QStringList header = bandStrings(engine.bandTexts(TBandKind::PageHeader));
    const int rows = engine.recordCount();
    // Each header column has one width, the longest line among header and data. Data cells beyond
    // the header's count are ignored.
    QList<int> widths(header.size(), 0);
    // Marks the columns that have at least one non-empty data line; captions alone do not count.
    QList<bool> filled(header.size(), false);
    auto measure = [&](const QStringList& cells, bool isData) {
        for (int c = 0; c < cells.size() && c < widths.size(); ++c) {
            for (const QString& t : cellLines(cells[c])) {
                widths[c] = std::max(widths[c], int(t.size()));
                if (isData && !t.isEmpty())
                    filled[c] = true;
            }
        }
    };
    measure(header, false);
    for (int r = 0; r < rows; ++r) {
        // Progress runs over 2 * rows: this measuring pass reports 0 to rows, and the writing pass
        // reports rows to 2 * rows.
        if (progress && r % 256 == 0 && !progress(r, 2 * rows))
            return file.cancel(cancelledText());
        measure(bandStrings(engine.bandTexts(TBandKind::MasterData, r)), true);
    }
    // A row whose cells hold several lines (a comment's) takes as many lines, each cell's
    // lines in its own column.
    auto alignedLine = [&](const QStringList& cells) {
        QList<QStringList> split;
        // A row is as tall as its tallest cell. With two-line and three-line cells it makes three
        // output lines, and shorter cells are padded with empty text.
        qsizetype height = 1;
        for (int c = 0; c < widths.size(); ++c) {
            split.append(cellLines(cells.value(c)));
            height = std::max(height, split.last().size());
        }
        QStringList out;
        for (qsizetype i = 0; i < height; ++i) {
            QString line;
            bool first = true;
            for (int c = 0; c < widths.size(); ++c) {
                // Columns without data are left out of every line, the header included, so a
                // caption over empty cells takes no room.
                if (!filled[c])
                    continue;
                if (!first)
                    line += QLatin1String("  ");
                first = false;
                // Cells are padded to their column's width and joined with two spaces. With widths
                // 3 and 5, the cells a and bb give "a    bb" after trimming.
                line += split[c].value(i).leftJustified(widths[c]);
            }
            while (!line.isEmpty() && line.back().isSpace())
                line.chop(1);
            out.append(line);
        }
        return out;
    };
    // Lines of the table keep the blanks that align them.
    auto writeTable = [&file](const QStringList& lines) {
        // Unlike writeLines, these lines are not trimmed, because the padding aligns the columns;
        // only all-blank lines are dropped.
        for (const QString& line : lines)
            if (!line.trimmed().isEmpty())
                file.write(line + u'\n');
    };
    // A header without records gives no table at all.
    if (rows > 0 && !header.isEmpty()) {
        writeTable(alignedLine(header));
        for (int r = 0; r < rows; ++r) {
            if (progress && r % 256 == 0 && !progress(rows + r, 2 * rows))
                return file.cancel(cancelledText());
            writeTable(alignedLine(bandStrings(engine.bandTexts(TBandKind::MasterData, r))));
        }
    }
    writeLines(bandStrings(readingOrder(engine.bandTexts(TBandKind::Detail))));
    if (progress && !progress(2 * rows, 2 * rows))
        return file.cancel(cancelledText());
    return file.commit();
}

QChar csvSeparator(QChar decimalSeparator)
{
    // With a comma as the decimal separator, fields are separated by semicolons, so numbers like
    // 1,5 need no quotes; otherwise the separator is a comma.
    return decimalSeparator == u',' ? u';' : u',';
}

QString csvField(const QString& text, QChar sep)
{
    // A field is quoted when it holds the separator, a quote, a line break, or blanks at either
    // end, which readers would otherwise split or trim. Inner quotes are doubled: a "b" becomes "a
    // ""b""".
    const bool quote = text.contains(sep) || text.contains(u'"') || text.contains(u'\n') ||
                       text.contains(u'\r') || text != text.trimmed();
    if (!quote)
        return text;
    QString q = text;
    q.replace(QLatin1String("\""), QLatin1String("\"\""));
    return u'"' + q + u'"';
}

// This export reads the data set's columns and texts, not the bands. It moves the data set's
// current record through every row and restores it afterwards, on cancel as well.
bool exportCsv(TReportEngine& engine, const QString& path, QString* error,
               const TExportProgress& progress)
{
    TExportFile file(path, error);
    if (!file.isOpen())
        return false;
    const QChar sep = csvSeparator(qelfmt::decimalSeparator());
    auto field = [sep](const QString& text) { return csvField(text, sep); };
    TReportDataSet& data = engine.data();
    // The captions, then a line per record of the columns' texts.
    auto line = [&](bool captions) {
        QStringList fields;
        for (const EResultColumn c : data.columns())
            fields.append(field(captions ? data.caption(c) : data.text(c)));
        // CR LF is written explicitly; the file is opened without text mode, so these line ends
        // reach it unchanged.
        return fields.join(sep) + QStringLiteral("\r\n");
    };
    // These bytes are written raw, because going through write would convert them from a QString
    // again.
    file.writeRaw(QByteArrayLiteral("\xEF\xBB\xBF"));
    // The loop moves the current record, so each way out restores it and the caller's position
    // stays the same.
    const int saved = data.RecNo;
    file.write(line(true));
    const int rows = engine.recordCount();
    for (int r = 0; r < rows; ++r) {
        if (progress && r % 256 == 0 && !progress(r, rows)) {
            data.RecNo = saved;
            return file.cancel(cancelledText());
        }
        data.RecNo = r;
        file.write(line(false));
    }
    data.RecNo = saved;
    if (progress && !progress(rows, rows))
        return file.cancel(cancelledText());
    return file.commit();
}
