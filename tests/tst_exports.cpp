// Report exports: every format read back by its own reader; failed and cancelled exports
// leave nothing behind.
#include "ReportFixture.h"
#include "SheetRead.h"
#include "ZipRead.h"
#include "data/CommentText.h"
#include "data/Formats.h"
#include "reports/GifWriter.h"
#include "reports/ReportChoice.h"
#include "reports/ReportEngine.h"
#include "reports/ReportExport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>
#include <clocale>
#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/resource.h>
#endif

namespace {

// A report of `rows` results in a layout, paginated; the single layout gets a graph picture
// of `graph` pixels with a blue line.
struct Report
{
    // Builds the fixture and its data set in the initializer list, then the layout and engine in
    // the body. The engine is paginated here, so every test can read `pageCount()` and export
    // straight away.
    Report(TReportKind kind, int rows, TLang lang = enUS, QSize graph = QSize(320, 240))
        : fixture(rows, lang), data(fixture.dataSet(1, rows, lang))
    {
        TReportLayout layout = layoutFor(kind);
        if (kind == TReportKind::Single) {
            QImage pic(graph, QImage::Format_RGB32);
            pic.fill(Qt::white);
            QPainter p(&pic);
            p.setPen(QPen(QColor(kLine), 3));
            // Draws a diagonal from (10,10) to (width-10, height-10). For the default 320×240
            // graph it runs from (10,10) to (310,230), so x = 160 gives y = 10 + 150·220/300 =
            // 120. The HTML test reads pixel (160,120) for that reason.
            p.drawLine(10, 10, graph.width() - 10, graph.height() - 10);
            p.end();
            // The picture must be attached to the layout before the layout is moved into the
            // engine below.
            frxReportSinglePreview(layout, pic);
        }
        engine = std::make_unique<TReportEngine>(std::move(layout), data);
        // Without pagination the engine has no pages, and page counts and exports of pages would
        // have nothing to work on.
        engine->paginate();
    }
    // Compared with `QImage::pixel` results read back from HTML and GIF exports. It therefore has
    // to be given exactly as `pixel` returns an opaque pixel.
    static constexpr QRgb kLine = 0xFF2060D0;
    // Members are initialised in declaration order, and `data` is built from `fixture.dataSet`.
    // `fixture` must stay declared above `data`.
    Fixture fixture;
    TReportDataSet data;
    // Held by pointer because the engine can only be built in the constructor body, after the
    // layout has been prepared.
    std::unique_ptr<TReportEngine> engine;
};

// Returns an empty array when the file cannot be opened. A missing export then fails the caller's
// content checks instead of stopping the run.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Fields of CSV text (RFC 4180 quoting), line by line.
QList<QStringList> parseCsv(const QString& text, QChar sep)
{
    // Only records that end in CR LF are returned; text after the last CR LF is not added. Row
    // counts therefore require the exporter to end every line, the last included, with CR LF.
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // Inside quotes a doubled quote yields one quote and skips its partner, so `"a""b"`
            // reads as a"b. A lone LF inside quotes stays in the field, which is how a comment's
            // two lines come back.
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"')
                field += u'"', ++i;
            else if (c == u'"')
                quoted = false;
            else
                field += c;
        } else if (c == u'"') {
            // A quote opens quoted mode wherever it appears, not only at a field's start; its
            // characters are not added to the field.
            quoted = true;
        } else if (c == sep) {
            // The separator is passed in, because the exporter picks `,` or `;` by locale.
            row.append(field), field.clear();
        } else if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            row.append(field), field.clear();
            rows.append(row), row.clear();
            ++i;
        } else {
            // A lone LF outside quotes is field text, not a line break.
            field += c;
        }
    }
    return rows;
}

QStringList dirEntries(const QTemporaryDir& dir)
{
    // Hidden files are listed too, so a leftover temporary file whose name starts with a dot still
    // shows up. Directories are not listed. The names come back in `QDir`'s default name order.
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

// For its lifetime the C library writes numbers as `name` does, where that locale is
// installed; Qt set it from the environment at start.
class CNumbersAs
{
public:
    // The name `setlocale` returns may be overwritten by the next call, so it is copied into a
    // `QByteArray` before the locale changes.
    explicit CNumbersAs(const char* name) : fSaved(std::setlocale(LC_NUMERIC, nullptr))
    {
        // If `name` is not installed, `setlocale` returns null and leaves the numeric locale
        // unchanged. The object then restores what was already in force.
        std::setlocale(LC_NUMERIC, name);
    }
    // Restores the saved numeric locale even when a `QCOMPARE` returns early from the test
    // function.
    ~CNumbersAs() { std::setlocale(LC_NUMERIC, fSaved.constData()); }

private:
    QByteArray fSaved;
};

} // namespace

// Each `_data` slot fills the rows that its same-named test runs once per row. The tests export to
// temporary directories and read the files back with `QXmlStreamReader`, `parseCsv`, the zip and
// sheet readers, or `QImage`.
class TestExports : public QObject
{
    Q_OBJECT
private slots:
    void formatsByExtension_data();
    void formatsByExtension();
    void everyNameOfAFormatLeadsBackToIt();
    void htmlIsWellFormedAndHoldsTheReport_data();
    void htmlIsWellFormedAndHoldsTheReport();
    void textHasAlignedColumnsWithoutEmptyOnes();
    void picturesArePagesAt150Dpi_data();
    void picturesArePagesAt150Dpi();
    void gifKeepsBlackTextAndLineColours();
    void csvQuotesAndUsesTheLocaleSeparator_data();
    void csvQuotesAndUsesTheLocaleSeparator();
    void xlsxHasTypedCellsAndAFrozenBoldHeader();
    void xlsxWritesScientificTextsAsNumbers();
    void numbersReadBackInEveryExport_data();
    void numbersReadBackInEveryExport();
    void failedOrCancelledExportLeavesNothing_data();
    void failedOrCancelledExportLeavesNothing();
    void xlsxWritesWholeTexts_data();
    void xlsxWritesWholeTexts();
    void xlsxCutsOverlongCommentsVisibly_data();
    void xlsxCutsOverlongCommentsVisibly();
    void manyPicturePagesNeedNoDescriptorEach();
    // Several tests set the default `QLocale` to `en_US` or `ru_RU`; resetting it to C keeps one
    // test's decimal separator out of the next.
    void cleanup() { QLocale::setDefault(QLocale::c()); }
};

// A format of -1 means no format is expected. The rows cover a directory prefix, an upper-case
// extension, a name with two dots, no extension and an unknown extension.
void TestExports::formatsByExtension_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("format"); // -1: none
    QTest::newRow("pdf") << "a/r.pdf" << int(TExportFormat::Pdf);
    QTest::newRow("HTM") << "r.HTM" << int(TExportFormat::Html);
    QTest::newRow("txt") << "r.txt" << int(TExportFormat::Text);
    QTest::newRow("jpeg") << "r.jpeg" << int(TExportFormat::Jpeg);
    QTest::newRow("gif") << "r.gif" << int(TExportFormat::Gif);
    QTest::newRow("xlsx") << "r.v2.xlsx" << int(TExportFormat::Xlsx);
    QTest::newRow("no extension") << "report" << -1;
    QTest::newRow("docx") << "r.docx" << -1;
}

void TestExports::formatsByExtension()
{
    QFETCH(QString, path);
    QFETCH(int, format);
    const std::optional<TExportFormat> got = exportFormatForPath(path);
    // An empty optional maps to -1, so "no format" compares like any other value.
    QCOMPARE(got ? int(*got) : -1, format);
    // Picture pages: the name itself for one page, numbered names for more.
    QCOMPARE(pictureFileNames(u"d/r.gif"_qs, 1), QStringList{u"d/r.gif"_qs});
    // With more than one page, `_N` (counting from 1) goes before the last extension only:
    // "d/r.x.gif" with 3 pages gives "d/r.x_1.gif" to "d/r.x_3.gif".
    QCOMPARE(pictureFileNames(u"d/r.x.gif"_qs, 3),
             (QStringList{u"d/r.x_1.gif"_qs, u"d/r.x_2.gif"_qs, u"d/r.x_3.gif"_qs}));
}

// The file dialog's filters, the extension test and the names an export appends are read
// from one table: whatever a format offers must lead back to it.
void TestExports::everyNameOfAFormatLeadsBackToIt()
{
    // Ids already met; a repeated id in the table fails at once.
    QSet<int> seen;
    for (const TExportFormatInfo& f : exportFormatTable()) {
        QVERIFY(!seen.contains(int(f.id)));
        seen.insert(int(f.id));
        for (const TLang lang : {ruRU, enUS}) {
            const QString filter = exportFilter(f.id, lang);
            // A filter reads "Caption (*.a *.b)". `open > 0` requires a caption before the
            // parenthesis.
            const qsizetype open = filter.indexOf(u'(');
            QVERIFY2(open > 0 && filter.endsWith(u')'), qPrintable(filter));
            // The patterns are the text between the parentheses, split on single spaces.
            for (const QString& pattern : filter.mid(open + 1).chopped(1).split(u' ')) {
                QVERIFY2(pattern.startsWith(u"*."), qPrintable(filter));
                // "*.jpeg" becomes "r.JPEG". The upper case checks that the extension test ignores
                // case.
                const QString name = u"r"_qs + pattern.mid(1).toUpper();
                // `TExportFormat(-1)` matches no table entry, so an unrecognised name fails the
                // comparison.
                QCOMPARE(int(exportFormatForPath(name).value_or(TExportFormat(-1))), int(f.id));
            }
        }
        // A path without an extension must get one that maps back to the same format.
        const TExportTarget bare = exportTargetFor(u"/x/r"_qs, f.id);
        QCOMPARE(int(bare.format), int(f.id));
        QCOMPARE(int(exportFormatForPath(bare.path).value_or(TExportFormat(-1))), int(f.id));
        // Exactly BMP, JPEG and GIF count as pictures; any other format must not.
        QCOMPARE(exportIsPicture(f.id), f.id == TExportFormat::Bmp || f.id == TExportFormat::Jpeg ||
                                            f.id == TExportFormat::Gif);
    }
    // With unique ids, equal sizes mean the table and `exportFormats()` hold the same number of
    // entries.
    QCOMPARE(seen.size(), exportFormats().size());
    // Called without a language, the JPEG filter must read exactly as given, both extensions in
    // that order.
    QCOMPARE(exportFilter(TExportFormat::Jpeg), u"JPEG (*.jpg *.jpeg)"_qs);
}

void TestExports::htmlIsWellFormedAndHoldsTheReport_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("lang");
    QTest::newRow("table en") << int(TReportKind::Table) << 60 << int(enUS);
    QTest::newRow("comments ru") << int(TReportKind::TableWithComments) << 7 << int(ruRU);
    QTest::newRow("single") << int(TReportKind::Single) << 1 << int(enUS);
}

void TestExports::htmlIsWellFormedAndHoldsTheReport()
{
    QFETCH(int, kind);
    QFETCH(int, rows);
    QFETCH(int, lang);
    // The report is built and paginated before the comment below is set. The export reads
    // `results` when it writes, not when it paginates.
    Report r(TReportKind(kind), rows, TLang(lang));
    // Markup in a comment stays text; its two lines as the comment box stores them.
    r.fixture.results[0].UserComment =
        CommentLinesToString({u"a <b> & \"c\""_qs, u"second line"_qs});
    QTemporaryDir dir;
    const QString path = dir.filePath(u"r.html"_qs);
    QString error;
    QVERIFY2(exportHtml(*r.engine, path, &error), qPrintable(error));
    const QByteArray bytes = readAll(path);
    // `QXmlStreamReader` accepts this doctype, so the whole file is parsed as XML below. Void
    // elements must be closed, as `<br/>`.
    QVERIFY(bytes.startsWith("<!DOCTYPE html>"));

    // Well-formed throughout; collect what it shows.
    QXmlStreamReader xml(bytes);
    QStringList th, td, images;
    QString title, h1;
    int bodyRows = 0;
    bool inBody = false;
    // Only start elements matter; text, end tags and the doctype are skipped.
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = xml.name();
        // Rows are counted only after `tbody` opens, so header rows before it are not counted.
        if (name == u"tbody")
            inBody = true;
        else if (name == u"tr" && inBody)
            ++bodyRows;
        else if (name == u"img")
            images.append(xml.attributes().value(QLatin1String("src")).toString());
        else if (name == u"th")
            th.append(xml.readElementText());
        else if (name == u"td")
            td.append(xml.readElementText(QXmlStreamReader::IncludeChildElements));
        else if (name == u"title")
            title = xml.readElementText();
        else if (name == u"h1")
            h1 = xml.readElementText();
    }
    // Any malformed markup, such as an unescaped `<` in a comment, stops the reader with an error.
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(title, r.engine->title());
    QCOMPARE(h1, r.engine->title());
    QCOMPARE(bodyRows, rows);
    const bool comments = kind == int(TReportKind::TableWithComments);
    // Eleven result columns, plus one when comments are shown.
    QCOMPARE(th.size(), 11 + (comments ? 1 : 0));
    for (int c = 0; c < 11; ++c)
        QCOMPARE(th[c], r.fixture.grid.cell(c, 0));
    // Each body row has one cell per header cell.
    QCOMPARE(td.size(), th.size() * rows);
    QCOMPARE(td[2], u"1"_qs);
    // The third cell of the last row. For "table en", 60 rows × 11 cells = 660 cells, and 660 − 11
    // + 2 = 651.
    QCOMPARE(td[td.size() - th.size() + 2], QString::number(rows));
    if (comments)
        QCOMPARE(td[11], u"a <b> & \"c\"second line"_qs); // the break is an element
    // The escaped text and the `<br/>` must be in the raw bytes for the comment report and for the
    // one-row single report. The 60-row table without comments must not contain them.
    QCOMPARE(bytes.contains("a &lt;b&gt; &amp; &quot;c&quot;<br/>second line"),
             comments || rows == 1);
    // The single result's graph, embedded as a PNG of its pixels.
    QCOMPARE(images.size(), kind == int(TReportKind::Single) ? 1 : 0);
    if (!images.isEmpty()) {
        QVERIFY(images[0].startsWith(u"data:image/png;base64,"));
        const QImage graph =
            QImage::fromData(QByteArray::fromBase64(images[0].mid(22).toLatin1()), "PNG");
        QCOMPARE(graph.size(), QSize(320, 240));
        // (160,120) lies on the drawn line, as worked out in the `Report` constructor.
        QCOMPARE(graph.pixel(160, 120), Report::kLine);
    }
}

void TestExports::textHasAlignedColumnsWithoutEmptyOnes()
{
    // `results[3]` is the fourth row, counting from 1.
    Report r(TReportKind::TableWithComments, 12);
    r.fixture.results[3].UserComment = CommentLinesToString({u"two"_qs, u"lines"_qs});
    QTemporaryDir dir;
    const QString path = dir.filePath(u"r.txt"_qs);
    QString error;
    QVERIFY2(exportText(*r.engine, path, &error), qPrintable(error));
    // `SkipEmptyParts` only drops the piece after the final newline, because the next two checks
    // require one trailing newline and no blank lines.
    const QStringList lines = QString::fromUtf8(readAll(path)).split(u'\n', Qt::SkipEmptyParts);
    QVERIFY(readAll(path).endsWith('\n'));
    QVERIFY(!readAll(path).contains("\n\n"));
    // The title, the date line, the header and one line per row, the comment's second line
    // under its first; no frames, no footer.
    QCOMPARE(lines.size(), 2 + 1 + 12 + 1);
    QCOMPARE(lines[0], r.engine->title());
    QVERIFY(lines[1].startsWith(u"( report created on "_qs));
    const QString& header = lines[2];
    // The fixture's results name no object or material: those columns are left out.
    QVERIFY(!header.contains(u"Object"_qs));
    QVERIFY(!header.contains(u"Material"_qs));
    QVERIFY(header.startsWith(u"Date"_qs));
    QVERIFY(header.endsWith(u"Comment"_qs));
    // Each column starts where its caption does.
    const qsizetype numberAt = header.indexOf(u"№"_qs);
    const qsizetype commentAt = header.indexOf(u"Comment"_qs);
    for (int row = 1; row <= 12; ++row) {
        // Row r is at `lines[2 + r]` up to row 4. Later rows move down by one after the comment's
        // second line, so row 5 is `lines[8]`.
        const QString& line = lines[2 + row + (row > 4 ? 1 : 0)];
        // Text from the № caption's start up to the first space must be the row number.
        QCOMPARE(line.mid(numberAt).section(u' ', 0, 0), QString::number(row));
        // The other rows carry the fixture's own comments, "note N".
        QCOMPARE(line.mid(commentAt), row == 4 ? u"two"_qs : u"note %1"_qs.arg(row));
    }
    // `lines[7]` is row 4's second comment line: spaces up to the Comment column, then the text.
    QCOMPARE(lines[2 + 5], QString(commentAt, u' ') + u"lines"_qs);
}

void TestExports::picturesArePagesAt150Dpi_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("pages");
    QTest::addColumn<QSize>("size");
    // At 150 dpi these sizes are 1240/150 ≈ 8.27 by 1754/150 ≈ 11.69 inches. Landscape swaps them.
    const QSize portrait(1240, 1754), landscape(1754, 1240);
    QTest::newRow("bmp table") << int(TExportFormat::Bmp) << int(TReportKind::Table) << 99 << 3
                               << portrait;
    QTest::newRow("jpeg comments")
        << int(TExportFormat::Jpeg) << int(TReportKind::TableWithComments) << 40 << 2 << landscape;
    QTest::newRow("gif single") << int(TExportFormat::Gif) << int(TReportKind::Single) << 1 << 1
                                << portrait;
    QTest::newRow("gif table") << int(TExportFormat::Gif) << int(TReportKind::Table) << 60 << 2
                               << portrait;
}

void TestExports::picturesArePagesAt150Dpi()
{
    QFETCH(int, format);
    QFETCH(int, kind);
    QFETCH(int, rows);
    QFETCH(int, pages);
    QFETCH(QSize, size);
    Report r(TReportKind(kind), rows);
    // The page count fixes how many picture files the export must write.
    QCOMPARE(r.engine->pageCount(), pages);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"page."_qs + exportExtension(TExportFormat(format)));
    QString error;
    QVERIFY2(exportReport(*r.engine, TExportFormat(format), path, &error), qPrintable(error));
    QStringList names;
    for (const QString& n : pictureFileNames(path, pages))
        names.append(QFileInfo(n).fileName());
    // `entryList` sorts by name. With at most three pages, "page_1" to "page_3" sort in the same
    // order as `pictureFileNames`, and anything else in the directory makes the lists differ.
    QCOMPARE(dirEntries(dir), names); // and no temporary file left
    for (const QString& n : names) {
        const QImage page(dir.filePath(n));
        QCOMPARE(page.size(), size);
        // A pixel near the corner must be paper white.
        QVERIFY(qGray(page.pixel(5, 5)) > 250); // paper white
        int dark = 0;
        // Every second line is scanned to halve the work. More than 1000 dark pixels show that the
        // page has drawn content.
        for (int y = 0; y < page.height(); y += 2)
            for (int x = 0; x < page.width(); ++x)
                dark += qGray(page.pixel(x, y)) < 64;
        QVERIFY(dark > 1000);
    }
}

void TestExports::gifKeepsBlackTextAndLineColours()
{
    // Anti-aliased text and a coloured line give far more than 256 colours.
    QImage img(400, 200, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QFont f;
    f.setPixelSize(20);
    p.setFont(f);
    p.setPen(Qt::black);
    p.drawText(10, 40, u"Measured values 0123456789"_qs);
    p.setPen(QPen(QColor(Report::kLine), 4));
    p.drawLine(10, 100, 390, 180);
    p.setPen(QPen(QColor(200, 30, 30), 2));
    p.drawEllipse(QPoint(300, 60), 30, 20);
    p.end();
    // The palette may hold 256 colours at most, and pure black, pure white and the line colour
    // must be among them exactly, not as averages.
    const QList<QRgb> palette = gifPalette(img);
    QVERIFY(palette.size() <= 256);
    // `qRgb` values are opaque, matching what `pixel` returns for an RGB32 image. A missing colour
    // is printed in hex.
    for (QRgb kept : {qRgb(0, 0, 0), qRgb(255, 255, 255), Report::kLine})
        QVERIFY2(palette.contains(kept), qPrintable(QString::number(kept, 16)));

    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    QString error;
    QVERIFY2(writeGif(img, buf, &error), qPrintable(error));
    // The output must start with the GIF89a signature.
    QVERIFY(buf.data().startsWith("GIF89a"));
    const QImage back = QImage::fromData(buf.data(), "GIF");
    QCOMPARE(back.size(), img.size());
    // The line runs from (10,100) to (390,180). At x = 200, y = 100 + 190·80/380 = 140, on a
    // 4-pixel-wide line, so the pixel is the line colour itself.
    QCOMPARE(back.pixel(200, 140), Report::kLine); // the line's middle
    QCOMPARE(back.pixel(5, 5), qRgb(255, 255, 255));
    // Every pixel comes back as a close colour.
    int far = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb a = img.pixel(x, y), b = back.pixel(x, y);
            far += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                       std::abs(qBlue(a) - qBlue(b)) >
                   60;
        }
    QCOMPARE(far, 0);

    // A picture of few colours comes back exactly.
    QImage few(16, 16, QImage::Format_RGB32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            few.setPixel(x, y, qRgb(x * 16, y * 16, 7));
    QBuffer fewBuf;
    fewBuf.open(QIODevice::WriteOnly);
    QVERIFY(writeGif(few, fewBuf));
    // GIF comes back as an indexed image; converting to RGB32 lets it compare with `few` pixel for
    // pixel.
    QCOMPARE(QImage::fromData(fewBuf.data(), "GIF").convertToFormat(QImage::Format_RGB32), few);
}

void TestExports::csvQuotesAndUsesTheLocaleSeparator_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("sep");
    QTest::addColumn<QString>("m"); // column 6 of the first row
    QTest::newRow("decimal point") << "en_US"
                                   << ","
                                   << "0.8";
    QTest::newRow("decimal comma") << "ru_RU"
                                   << ";"
                                   << "0,8";
}

void TestExports::csvQuotesAndUsesTheLocaleSeparator()
{
    QFETCH(QString, locale);
    QFETCH(QString, sep);
    QFETCH(QString, m);
    QLocale::setDefault(QLocale(locale));
    // A decimal comma makes the CSV separator `;`, a decimal point makes it `,`, so numbers never
    // need quoting for their separator.
    QCOMPARE(csvSeparator(qelfmt::decimalSeparator()), sep[0]);
    Report r(TReportKind::Table, 5);
    // Two lines as the comment box stores them: the CSV field holds them as lines.
    const QString awkward = u"a;b, \"quoted\"\nКомментарий "_qs;
    r.fixture.results[1].UserComment = CommentLinesToString(awkward.split(u'\n'));
    QTemporaryDir dir;
    const QString path = dir.filePath(u"r.csv"_qs);
    QString error;
    QVERIFY2(exportCsv(*r.engine, path, &error), qPrintable(error));
    const QByteArray bytes = readAll(path);
    // A UTF-8 byte order mark comes first; the three bytes are skipped before parsing.
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    const QList<QStringList> rows = parseCsv(QString::fromUtf8(bytes.mid(3)), sep[0]);
    // The header plus five result rows; `parseCsv` counts only lines ended by CR LF.
    QCOMPARE(rows.size(), 1 + 5);
    QStringList header;
    // The report is in `enUS`, so the comment column's caption is "Comment".
    for (int c = 0; c < 11; ++c)
        header.append(r.fixture.grid.cell(c, 0));
    header.append(u"Comment"_qs);
    QCOMPARE(rows[0], header);
    for (int row = 1; row <= 5; ++row) {
        QCOMPARE(rows[row].size(), 12);
        for (int c = 0; c < 11; ++c)
            QCOMPARE(rows[row][c], r.fixture.grid.cell(c, row));
    }
    // Column 6 of the first result shows the locale's separator: "0.8" or "0,8".
    QCOMPARE(rows[1][6], m);
    QCOMPARE(rows[1][11], u"note 1"_qs);
    // The comment's two lines come back joined by a line feed, with its trailing space kept.
    QCOMPARE(rows[2][11], awkward);
}

void TestExports::xlsxHasTypedCellsAndAFrozenBoldHeader()
{
    // The sheet must still hold XML numbers with a decimal point while the locale shows a decimal
    // comma.
    QLocale::setDefault(QLocale(u"ru_RU"_qs)); // numbers shown with a decimal comma
    Report r(TReportKind::Table, 30, ruRU);
    r.fixture.results[0].UserComment = CommentLinesToString({u"Трещина у шва, <b>"_qs});
    QTemporaryDir dir;
    const QString path = dir.filePath(u"r.xlsx"_qs);
    QString error;
    QVERIFY2(exportXlsx(*r.engine, path, &error), qPrintable(error));
    // Only the finished workbook remains; no temporary file is left beside it.
    QCOMPARE(dirEntries(dir), QStringList{u"r.xlsx"_qs});
    const QByteArray zip = readAll(path);
    const std::optional<QByteArray> sheetXml = ziptest::member(zip, u"xl/worksheets/sheet1.xml"_qs);
    QVERIFY(sheetXml);
    const sheettest::Sheet sheet(*sheetXml);
    QVERIFY2(sheet.error.isEmpty(), qPrintable(sheet.error));
    // On failure, only the first six bad numbers are printed.
    QVERIFY2(sheet.badNumbers.isEmpty(), qPrintable(sheet.badNumbers.mid(0, 6).join(u", ")));
    QVERIFY(sheet.frozen);
    // One header row and 30 result rows.
    QCOMPARE(sheet.rows, 31);
    QCOMPARE(sheet.values[u"A1"_qs], r.fixture.grid.cell(0, 0));
    QCOMPARE(sheet.values[u"L1"_qs], u"Комментарий"_qs);
    // Dates and times as day numbers, numbers as numbers, the rest as text.
    const double day = QDate(1899, 12, 30).daysTo(QDate(2024, 3, 5));
    // An empty type means the cell has no `t` attribute, so it holds a number.
    QCOMPARE(sheet.types[u"A2"_qs], QString());
    QCOMPARE(sheet.number(u"A2"_qs), day);
    // 7 h 9 min is 429 minutes, and 429/1440 ≈ 0.2979 of a day.
    QCOMPARE(sheet.number(u"B2"_qs), (7 * 60 + 9) / 1440.0);
    QCOMPARE(sheet.values[u"C31"_qs], u"30"_qs);
    QCOMPARE(sheet.types[u"G2"_qs], QString());
    QCOMPARE(sheet.number(u"G2"_qs), 0.8);
    // Text that is not a number stays an inline string.
    QCOMPARE(sheet.types[u"D2"_qs], u"inlineStr"_qs); // "W0"
    // The comment's markup characters must come back as plain text, not as markup.
    QCOMPARE(sheet.values[u"L2"_qs], u"Трещина у шва, <b>"_qs);
    QCOMPARE(sheet.types[u"L2"_qs], u"inlineStr"_qs);
    // The header's style is bold; the workbook carries the report's title.
    const QByteArray stylesXml = ziptest::member(zip, u"xl/styles.xml"_qs).value_or(QByteArray());
    QVERIFY(stylesXml.contains("<b/>"));
    // The header cell must carry a style; `styles.xml` has the bold font.
    QVERIFY(!sheet.styles[u"A1"_qs].isEmpty());
    // Column 12 (L, the comment column) gets its own `col` entry.
    QVERIFY(sheetXml->contains("<col min=\"12\" max=\"12\""));
    const QByteArray core = ziptest::member(zip, u"docProps/core.xml"_qs).value_or(QByteArray());
    QVERIFY(core.contains(("<dc:title>" + r.engine->title() + "</dc:title>").toUtf8()));
}

// Values the table writes in scientific notation (a of 99.5 and more, m of five integer
// digits) are numbers in the workbook too, shown in the table's form.
void TestExports::xlsxWritesScientificTextsAsNumbers()
{
    const QChar sep = qelfmt::decimalSeparator();
    // Turns the table's point form into what the grid shows under the current default locale.
    auto shown = [sep](QString text) { return text.replace(u'.', sep); };
    Fixture f(4);
    // `m` of 12345.6 has five integer digits and is written in scientific form; the others give
    // the range of `a` in column 7 around 99.5.
    const float m[] = {0.01f, 0.004f, 12345.6f, 0.0101f};
    for (int i = 0; i < 4; ++i)
        f.results[i] = TResultBuilder(f.results[i]).m(m[i]);
    // Fills the grid as the table shows it; the workbook must agree with this text.
    FillBasicGrid(f.grid, f.results, enUS, puKPa);
    QCOMPARE(f.grid.cell(7, 1), shown(u"1.0E+02"_qs));
    QCOMPARE(f.grid.cell(7, 2), shown(u"2.5E+02"_qs));
    QCOMPARE(f.grid.cell(6, 3), shown(u"1.235E+04"_qs));
    // The fourth row's `a` of 99.000 stays below 99.5 and is not written in scientific form.
    QCOMPARE(f.grid.cell(7, 4), shown(u"99.000"_qs));
    TReportDataSet data = f.dataSet(1, 4);
    TReportEngine engine(layoutFor(TReportKind::Table), data);
    engine.paginate();
    QTemporaryDir dir;
    const QString path = dir.filePath(u"r.xlsx"_qs);
    QString error;
    QVERIFY2(exportXlsx(engine, path, &error), qPrintable(error));
    const QByteArray zip = readAll(path);
    const sheettest::Sheet sheet(
        ziptest::member(zip, u"xl/worksheets/sheet1.xml"_qs).value_or(QByteArray()));
    QVERIFY2(sheet.error.isEmpty(), qPrintable(sheet.error));
    QVERIFY2(sheet.badNumbers.isEmpty(), qPrintable(sheet.badNumbers.join(u", ")));
    const QStringList formats =
        sheettest::numberFormats(ziptest::member(zip, u"xl/styles.xml"_qs).value_or(QByteArray()));
    for (int row = 1; row <= 4; ++row) {
        for (const int c : {6, 7}) {
            // Column c maps to the letter 'A' + c (6 → G, 7 → H); row+1 skips the header row.
            const QString ref = QChar(u'A' + c) + QString::number(row + 1);
            const QString text = f.grid.cell(c, row);
            const bool scientific = text.contains(u'E');
            QVERIFY2(sheet.types[ref].isEmpty(), qPrintable(ref + u' ' + sheet.types[ref]));
            // The cell holds the value as shown, not the raw one: "1.235E+04" is read as 12350,
            // not 12345.6.
            QCOMPARE(sheet.number(ref), QLocale::c().toDouble(QString(text).replace(sep, u'.')));
            // Column 6 uses "0.0" or "0.000E+00", column 7 "0.000" or "0.0E+00", chosen by whether
            // the text is scientific.
            const QString want = c == 6 ? (scientific ? u"0.000E+00"_qs : u"0.0"_qs)
                                        : (scientific ? u"0.0E+00"_qs : u"0.000"_qs);
            // The cell's style number indexes the number formats read from `styles.xml`.
            QCOMPARE(formats.value(sheet.styles[ref].toInt()), want);
        }
    }
}

void TestExports::numbersReadBackInEveryExport_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("locale");
    // Eight rows: four formats, each in a point locale and a comma locale.
    for (TExportFormat f :
         {TExportFormat::Csv, TExportFormat::Html, TExportFormat::Text, TExportFormat::Xlsx})
        for (const char* locale : {"en_US", "ru_RU"})
            QTest::addRow("%s %s", qPrintable(exportExtension(f)), locale)
                << int(f) << QString::fromLatin1(locale);
}

// The table's numbers come back from each export: CSV, HTML and text as shown, with the
// user's decimal separator; a spreadsheet's as XML numbers, whatever the user's locale and
// the C library's.
void TestExports::numbersReadBackInEveryExport()
{
    QFETCH(int, format);
    QFETCH(QString, locale);
    const bool comma = locale == u"ru_RU";
    QLocale::setDefault(QLocale(locale));
    // Sets the C library's numeric locale too, so C-level number formatting in the exporter also
    // meets a decimal comma where `ru_RU.UTF-8` is installed.
    const CNumbersAs cNumbers(comma ? "ru_RU.UTF-8" : "C");
    const QChar sep = qelfmt::decimalSeparator();
    // Confirms that the default `QLocale` set above really changed the separator used below.
    QCOMPARE(sep, comma ? u',' : u'.');
    auto shown = [sep](QString text) { return text.replace(u'.', sep); };

    // Decimals, a dash, a minus sign and four integer digits.
    struct Values
    {
        float m;
        uint8_t mode;
        float h;
        uint16_t air;
        float t;
        int8_t hour, minute;
    };
    // Mode 0 rows and zero values exercise the table's special forms; a negative temperature and
    // the largest `uint16_t` air value exercise sign and width.
    const Values values[] = {{1.7f, 1, 12.345f, 9876, -5.5f, 15, 35},
                             {0.0f, 0, 0.0f, 0, 23.0f, 0, 0},
                             {123.456f, 1, 0.5f, 65535, 0.05f, 23, 59}};
    Fixture f(3);
    for (int i = 0; i < 3; ++i) {
        // Keeps each result's date and replaces only the hour and minute.
        TQelDateTime at = f.results[i].dateTime();
        at.Hour = values[i].hour;
        at.Minute = values[i].minute;
        f.results[i] = TResultBuilder(f.results[i])
                           .m(values[i].m)
                           .measMode(values[i].mode)
                           .h(values[i].h)
                           .air(values[i].air)
                           .temperature(values[i].t)
                           .at(at);
    }
    FillBasicGrid(f.grid, f.results, enUS, puMmRtSt);
    // These checks pin what the grid shows before the export is compared with it.
    QCOMPARE(f.grid.cell(6, 1), shown(u"1.7"_qs));
    QCOMPARE(f.grid.cell(10, 1), shown(u"-5.5"_qs));
    QCOMPARE(f.grid.cell(9, 3), shown(u"4916.00"_qs));
    TReportDataSet data = f.dataSet(1, 3);
    TReportEngine engine(layoutFor(TReportKind::Table), data);
    engine.paginate();
    QTemporaryDir dir;
    const QString path = dir.filePath(u"r."_qs + exportExtension(TExportFormat(format)));
    QString error;
    QVERIFY2(exportReport(engine, TExportFormat(format), path, &error), qPrintable(error));
    const QByteArray bytes = readAll(path);
    // The `Table` kind has eleven columns and no comment column.
    constexpr int kCols = 11;

    if (TExportFormat(format) == TExportFormat::Xlsx) {
        const sheettest::Sheet sheet(
            ziptest::member(bytes, u"xl/worksheets/sheet1.xml"_qs).value_or(QByteArray()));
        QVERIFY2(sheet.error.isEmpty(), qPrintable(sheet.error));
        QVERIFY2(sheet.badNumbers.isEmpty(), qPrintable(sheet.badNumbers.mid(0, 6).join(u", ")));
        // 15 h 35 min is 935 minutes, and 935/1440 of a day.
        QCOMPARE(sheet.number(u"B2"_qs), (15 * 60 + 35) / 1440.0);
        QCOMPARE(sheet.number(u"G2"_qs), 1.7);
        QCOMPARE(sheet.number(u"K2"_qs), -5.5);
        QCOMPARE(sheet.number(u"J4"_qs), 4916.0);
        // Every number shown comes back as that number; the rest as its text.
        static const QRegularExpression number(u"^-?\\d+([.,]\\d+)?$"_qs);
        for (int row = 1; row <= 3; ++row)
            for (int c = 2; c < kCols; ++c) {
                const QString ref = QChar(u'A' + c) + QString::number(row + 1);
                const QString text = f.grid.cell(c, row);
                if (number.match(text).hasMatch()) {
                    QCOMPARE(sheet.types[ref], QString());
                    QCOMPARE(sheet.number(ref),
                             QLocale::c().toDouble(QString(text).replace(sep, u'.')));
                } else {
                    QCOMPARE(sheet.values[ref], text);
                }
            }
        // The workbook needs none of the text parsing below.
        return;
    }

    // The table's cells as the file holds them, rows of kCols.
    QList<QStringList> cells;
    if (TExportFormat(format) == TExportFormat::Csv) {
        // Skips the three-byte mark and the header row. The separator follows from the same
        // decimal separator the exporter sees.
        cells = parseCsv(QString::fromUtf8(bytes.mid(3)), csvSeparator(sep)).mid(1);
    } else if (TExportFormat(format) == TExportFormat::Html) {
        QXmlStreamReader xml(bytes);
        QStringList td;
        while (!xml.atEnd())
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"td")
                td.append(xml.readElementText(QXmlStreamReader::IncludeChildElements));
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        // Cells are cut into rows of `kCols`; a short remainder would be dropped and then fail the
        // row count.
        for (qsizetype at = 0; at + kCols <= td.size(); at += kCols)
            cells.append(td.mid(at, kCols));
    } else {
        // Aligned columns: each starts where its caption does, after two blanks at least;
        // columns that no row fills are left out.
        const QStringList lines = QString::fromUtf8(bytes).split(u'\n', Qt::SkipEmptyParts);
        // Title, date line, header and three rows, with no blank lines.
        QCOMPARE(lines.size(), 2 + 1 + 3);
        const QString& header = lines[2];
        QList<qsizetype> starts;
        // A column starts at the first character or at a non-blank after two blanks, so a caption
        // with a single inner space stays one column.
        for (qsizetype i = 0; i < header.size(); ++i)
            if (header[i] != u' ' && (i == 0 || header.mid(i - 2, 2) == u"  "))
                starts.append(i);
        QHash<QString, qsizetype> column;
        // Each caption maps to its column's index; the last column runs to the end of the header.
        for (qsizetype k = 0; k < starts.size(); ++k)
            column[header.mid(starts[k], starts.value(k + 1, header.size()) - starts[k])
                       .trimmed()] = k;
        for (int row = 1; row <= 3; ++row) {
            QStringList line;
            for (int c = 0; c < kCols; ++c) {
                // A caption missing from the header means its column was left out. The grid cell
                // is then expected to be empty.
                const qsizetype k = column.value(f.grid.cell(c, 0), -1);
                line.append(k < 0 ? QString()
                                  : lines[2 + row]
                                        .mid(starts[k], starts.value(k + 1, 1 << 20) - starts[k])
                                        .trimmed());
            }
            cells.append(line);
        }
    }
    QCOMPARE(cells.size(), 3);
    for (int row = 1; row <= 3; ++row)
        for (int c = 0; c < kCols; ++c)
            QCOMPARE(cells[row - 1].value(c), f.grid.cell(c, row));
}

void TestExports::failedOrCancelledExportLeavesNothing_data()
{
    QTest::addColumn<int>("format");
    for (TExportFormat f :
         {TExportFormat::Pdf, TExportFormat::Html, TExportFormat::Text, TExportFormat::Bmp,
          TExportFormat::Jpeg, TExportFormat::Gif, TExportFormat::Csv, TExportFormat::Xlsx})
        QTest::newRow(qPrintable(exportExtension(f))) << int(f);
}

void TestExports::failedOrCancelledExportLeavesNothing()
{
    QFETCH(int, format);
    const auto f = TExportFormat(format);
    // Several progress steps: text formats take one every 256 rows, pictures several in each
    // page, of which two are enough.
    const bool picture =
        f == TExportFormat::Bmp || f == TExportFormat::Jpeg || f == TExportFormat::Gif;
    // The rows give at least two progress steps. Text formats, at one step per 256 rows, get two
    // from 400 rows. Pictures get two pages from 60 rows, as in the GIF table case.
    Report r(TReportKind::Table, picture ? 60 : 400);
    QTemporaryDir dir;
    QString error;
    // Into a folder that is not there.
    QVERIFY(
        !exportReport(*r.engine, f, dir.filePath(u"missing/r."_qs + exportExtension(f)), &error));
    QVERIFY(!error.isEmpty());
    // Cancelled part-way: after a second step.
    int steps = 0;
    error.clear();
    const QString path = dir.filePath(u"r."_qs + exportExtension(f));
    // The callback returns true on the first step (steps becomes 1) and false on the second, so
    // the export stops after exactly two calls.
    QVERIFY(!exportReport(*r.engine, f, path, &error, [&steps](int, int) { return ++steps < 2; }));
    QCOMPARE(error, u"cancelled"_qs);
    QCOMPARE(steps, 2);
    // Neither the failed nor the cancelled export may leave a file or a temporary.
    QCOMPARE(dirEntries(dir), QStringList());
    if (picture) {
        // Cancelled on the second page: the first page's finished file goes too.
        QVERIFY(r.engine->pageCount() > 1);
        // The callback keeps going while `page < 1` and cancels on the next page. By then the
        // first page's file is complete and must still be removed.
        QVERIFY(!exportReport(*r.engine, f, path, &error, [](int page, int) { return page < 1; }));
        QCOMPARE(dirEntries(dir), QStringList());
    }
    // An existing file is kept when the export is cancelled.
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    steps = 0;
    QVERIFY(!exportReport(*r.engine, f, path, &error, [&steps](int, int) { return ++steps < 2; }));
    QCOMPARE(readAll(path), QByteArray("old"));
    // And replaced by a whole export.
    QVERIFY2(exportReport(*r.engine, f, path, &error), qPrintable(error));
    // With several pages the first file is named by `pictureFileNames` with `_1`, not `path`
    // itself. More than 100 bytes shows that a real export replaced "old".
    QVERIFY(readAll(picture ? pictureFileNames(path, r.engine->pageCount()).first() : path).size() >
            100);
}

QTEST_MAIN(TestExports)
void TestExports::xlsxWritesWholeTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    // Each case lists the text written and the text read back, with every character XML cannot
    // carry replaced by U+FFFD.
    const QChar bad = QChar::ReplacementCharacter;
    QTest::newRow("nul inside") << u"before"_qs + QChar(0) + u"after"_qs
                                << u"before"_qs + bad + u"after"_qs;
    QTest::newRow("nul first") << QChar(0) + u"rest"_qs << bad + u"rest"_qs;
    // (A comment's own control characters part its lines: a name shows them.)
    QTest::newRow("controls in a name")
        << u"a\x01\x08\x0B\x0C\x0E\x1F\tb"_qs << u"a"_qs + QString(6, bad) + u"\tb"_qs;
    // U+FFFE and U+FFFF are not allowed in XML and are replaced.
    QTest::newRow("non-characters")
        << u"x\uFFFEy\uFFFFz"_qs << u"x"_qs + bad + u"y"_qs + bad + u"z"_qs;
    // Each lone surrogate becomes U+FFFD, while a valid surrogate pair after them is kept.
    QTest::newRow("lone surrogates") << QChar(0xD800) + u"a"_qs + QChar(0xDC00) + u"\U0001F600"_qs
                                     << bad + u"a"_qs + bad + u"\U0001F600"_qs;
}

// Every text cell (comments and names alike) holds the whole text, with what XML cannot
// carry shown as U+FFFD, in a workbook that reads back.
void TestExports::xlsxWritesWholeTexts()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    Report r(TReportKind::TableWithComments, 3);
    // The "name" case sets only the grid cell, because control characters in a comment would split
    // it into lines.
    const bool name = QByteArray(QTest::currentDataTag()).contains("name");
    if (!name)
        r.fixture.results[1].UserComment = text;
    // Grid cell (3,1) is column D of the first result row, sheet cell D2.
    r.fixture.grid.setCell(3, 1, text);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"r.xlsx"_qs);
    QString error;
    QVERIFY2(exportXlsx(*r.engine, path, &error), qPrintable(error));
    const std::optional<QByteArray> sheetXml =
        ziptest::member(readAll(path), u"xl/worksheets/sheet1.xml"_qs);
    QVERIFY(sheetXml);
    const sheettest::Sheet sheet(*sheetXml);
    QVERIFY2(sheet.error.isEmpty(), qPrintable(sheet.error));
    if (!name)
        QCOMPARE(sheet.values[u"L3"_qs], shown);
    QCOMPARE(sheet.values[u"D2"_qs], shown);
    // The first result's own comment must be untouched by the neighbouring text.
    QCOMPARE(sheet.values[u"L2"_qs], u"note 1"_qs);
}

void TestExports::xlsxCutsOverlongCommentsVisibly_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("cut");
    // 32767 characters is the longest text a spreadsheet cell holds; at that length the text is
    // kept whole and nothing is counted as cut.
    const QString full(32767, u'a');
    QTest::newRow("at the limit") << full << full << 0;
    // One character too many: 32766 characters plus "…" give exactly 32767.
    QTest::newRow("one more") << full + u'b' << QString(32766, u'a') + u'…' << 1;
    QTest::newRow("far beyond") << QString(100000, u'c') << QString(32766, u'c') + u'…' << 1;
    // A pair of surrogates is kept whole or left out whole.
    QTest::newRow("pair at the cut")
        << QString(32765, u'd') + u"\U0001F600\U0001F600"_qs << QString(32765, u'd') + u'…' << 1;
}

void TestExports::xlsxCutsOverlongCommentsVisibly()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QFETCH(int, cut);
    Report r(TReportKind::TableWithComments, 3);
    r.fixture.results[0].UserComment = text;
    // The first and third results (L2, L4) get the text; the second keeps "note 2".
    r.fixture.results[2].UserComment = text;
    QTemporaryDir dir;
    const QString path = dir.filePath(u"r.xlsx"_qs);
    QString error;
    TExportNotes notes;
    // No progress callback (`{}`); `notes` collects what the export had to change.
    QVERIFY2(exportReport(*r.engine, TExportFormat::Xlsx, path, &error, {}, &notes),
             qPrintable(error));
    // Each of the two long comments counts once when cut.
    QCOMPARE(notes.cutComments, 2 * cut);
    const std::optional<QByteArray> sheetXml =
        ziptest::member(readAll(path), u"xl/worksheets/sheet1.xml"_qs);
    QVERIFY(sheetXml);
    const sheettest::Sheet sheet(*sheetXml);
    QVERIFY2(sheet.error.isEmpty(), qPrintable(sheet.error));
    QCOMPARE(sheet.values[u"L2"_qs], shown);
    QCOMPARE(sheet.values[u"L3"_qs], u"note 2"_qs);
    QCOMPARE(sheet.values[u"L4"_qs], shown);
}

// Each page is let go once written: a report of more pages than the process may hold files
// open exports whole.
void TestExports::manyPicturePagesNeedNoDescriptorEach()
{
#ifdef Q_OS_UNIX
    // New descriptors take the lowest free numbers: room for 16 more above those open (the
    // export holds one page's file and loads its encoder).
    int open = 0;
    // `F_GETFD` succeeds only on an open descriptor, so this counts those open among the first
    // 4096 numbers.
    for (int fd = 0; fd < 4096; ++fd)
        open += ::fcntl(fd, F_GETFD) != -1;
    rlimit saved{};
    QVERIFY(::getrlimit(RLIMIT_NOFILE, &saved) == 0);
    rlimit low = saved;
    // Sets the soft limit to 16 above what is open, leaving little room for further files.
    low.rlim_cur = rlim_t(open + 16);
    // JPEG pages, small and quick to write; a table page holds 51 rows, so that there are
    // some more pages than descriptors.
    Report r(TReportKind::Table, int(low.rlim_cur) * 60);
    const int pages = r.engine->pageCount();
    QVERIFY2(pages > int(low.rlim_cur), qPrintable(QString::number(pages)));
    QTemporaryDir dir;
    const QString path = dir.filePath(u"page.jpg"_qs);
    QString error;
    // The limit is lowered only around the export, so building the report above is not affected.
    QVERIFY(::setrlimit(RLIMIT_NOFILE, &low) == 0);
    const bool ok = exportPictures(*r.engine, TExportFormat::Jpeg, path, &error);
    // Restored before `ok` is checked, so a failing check cannot leave the process with the
    // lowered limit.
    QVERIFY(::setrlimit(RLIMIT_NOFILE, &saved) == 0);
    QVERIFY2(ok, qPrintable(error));
    QStringList names;
    for (const QString& n : pictureFileNames(path, pages))
        names.append(QFileInfo(n).fileName());
    // Both lists are sorted because name order puts "page_10" before "page_2", unlike
    // `pictureFileNames`.
    QStringList written = dirEntries(dir);
    written.sort();
    names.sort();
    QCOMPARE(written, names); // every page, and no temporary file left
#else
    // `RLIMIT_NOFILE` and `fcntl` exist only under `Q_OS_UNIX`, so the test is skipped elsewhere.
    QSKIP("the open-file limit is set this way on POSIX systems only");
#endif
}

#include "tst_exports.moc"
