// The report engine: the data feed, the choice of layout, pagination, painting and the PDF.
#include "CliRun.h"
#include "ReportFixture.h"
#include "ResultBuilder.h"
#include "TestSupport.h"
#include "data/CommentText.h"
#include "data/Formats.h"
#include "data/ResultColumns.h"
#include "data/StringGrid.h"
#include "data/Views.h"
#include "i18n/Messages.h"
#include "reports/Letterhead.h"
#include "reports/ReportChoice.h"
#include "reports/ReportDataSet.h"
#include "reports/ReportEngine.h"
#include "reports/ReportExport.h"
#include "reports/ReportGraph.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <cstring>

namespace {

// Checks the report engine from the data set up to the files it writes. A Fixture of results feeds
// a TReportDataSet, and a layout chosen by kind or by chooseReport is paginated by a
// TReportEngine. The pages are then checked as painted images, as PDFs read back through
// pdftotext, or as files written by the qel-cli report command. The helpers in the anonymous
// namespace turn those outputs into millimetre measures: inkIn counts dark pixels of a page
// painted at kDpi, 100 dots per inch or about 3.94 pixels per mm, and pdfWords gives each PDF word
// its page and box. Wherever an engine is used, paginate comes before any page, cell, line or
// export is asked for. The CLI tests write archives into a temporary folder and point the
// command's settings at a config folder inside it.
constexpr double kDpi = 100;

// A page painted on white at kDpi.
QImage paintedPage(TReportEngine& engine, int index)
{
    // Painting at kDpi keeps the pixel scale that inkIn assumes; a page painted at another
    // resolution would put its millimetre boxes on the wrong pixels.
    return engine.pageImage(index, kDpi);
}

// Dark pixels inside a rectangle given in mm.
int inkIn(const QImage& img, QRectF mm)
{
    // k is pixels per millimetre: 100 / 25.4 ≈ 3.94, so a box 10 mm wide spans about 39 pixels.
    const double k = kDpi / 25.4;
    // toAlignedRect rounds outward to whole pixels, and the intersection drops any part of the box
    // that lies off the image, so a box on the paper's edge counts only the pixels that exist.
    const QRect r = QRectF(mm.left() * k, mm.top() * k, mm.width() * k, mm.height() * k)
                        .toAlignedRect()
                        .intersected(img.rect());
    int n = 0;
    // Both bounds are inclusive because QRect's bottom and right are the last row and column
    // inside it. A pixel counts as ink when its grey level is below 128, the darker half of 0 to
    // 255.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += qGray(img.pixel(x, y)) < 128;
    return n;
}

// A word of a PDF as pdftotext reads it back, its box in mm from the page's top-left corner.
struct TPdfWord
{
    int page = 0; // from 0
    QString text;
    QRectF mm;
};

// Runs pdftotext with -bbox, whose output gives each word a box in points, and turns that output
// into TPdfWords in the order pdftotext lists them. A missing tool, a failed run or a run longer
// than 60 seconds stops the whole test program through qFatal, since no PDF check could go on
// without it.
QList<TPdfWord> pdfWords(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        qFatal("pdftotext (poppler-utils) is needed to read the PDFs back");
    const QString xml = QString::fromUtf8(p.readAllStandardOutput());
    QList<TPdfWord> words;
    // One pattern matches either the start of a page element or a whole word element, so a single
    // pass over the text tracks page changes and words in document order. Capture 5 is the word's
    // text, which still holds XML entities.
    static const QRegularExpression tag(
        QStringLiteral("<page |<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" "
                       "yMax=\"([0-9.]+)\">([^<]*)</word>"));
    // PDF coordinates are in points of 1/72 inch, and 25.4 / 72 ≈ 0.353 mm per point, so the 595
    // points across an A4 portrait page come to about 210 mm.
    const double k = 25.4 / 72;
    // Starts at -1 so that the first page element brings it to 0, matching TPdfWord::page.
    int page = -1;
    for (auto it = tag.globalMatch(xml); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(0).startsWith(QLatin1String("<page"))) {
            ++page;
            continue;
        }
        QString text = m.captured(5);
        // The entities are undone with &amp; last. If it were done first, a text showing &amp;lt;
        // would become &lt; and then <, one step too far.
        text.replace(QLatin1String("&lt;"), QLatin1String("<"))
            .replace(QLatin1String("&gt;"), QLatin1String(">"))
            .replace(QLatin1String("&quot;"), QLatin1String("\""))
            .replace(QLatin1String("&apos;"), QLatin1String("'"))
            .replace(QLatin1String("&amp;"), QLatin1String("&"));
        // xMin/yMin and xMax/yMax give opposite corners of the word's box. Each corner is scaled
        // from points to mm on its own.
        words.append(
            TPdfWord{page, text,
                     QRectF(QPointF(m.captured(1).toDouble() * k, m.captured(2).toDouble() * k),
                            QPointF(m.captured(3).toDouble() * k, m.captured(4).toDouble() * k))});
    }
    return words;
}

// The words of a PDF joined by single spaces, in pdftotext's reading order.
QString pdfText(const QList<TPdfWord>& words, int page = -1)
{
    // A negative page joins the words of every page; otherwise only the words of that page are
    // joined.
    QStringList out;
    for (const TPdfWord& w : words)
        if (page < 0 || w.page == page)
            out.append(w.text);
    return out.join(u' ');
}

// The words that lie wholly inside `mm` on `page`, in reading order.
QString wordsInside(const QList<TPdfWord>& words, int page, const QRectF& mm)
{
    QStringList out;
    // Widening by 0.3 mm on each side lets a word whose box touches or barely crosses the cell's
    // edge still count as inside. The whole box must be contained, so a word that runs well into a
    // neighbouring cell is left out.
    const QRectF area = mm.adjusted(-0.3, -0.3, 0.3, 0.3);
    for (const TPdfWord& w : words)
        if (w.page == page && area.contains(w.mm))
            out.append(w.text);
    return out.join(u' ');
}

// Exports the paginated engine to `name` inside `dir` and returns the path. A failed export ends
// the run and prints the export's own error text.
QString writePdf(TReportEngine& e, const QTemporaryDir& dir, const QString& name = u"r.pdf"_qs)
{
    const QString path = dir.filePath(name);
    QString error;
    if (!exportPdf(e, path, &error))
        qFatal("%s", qPrintable(error));
    return path;
}

// `count` numbered sentences making a comment of `length` characters.
QString sentences(int count, int length, TLang lang)
{
    const QString word = lang == ruRU ? u"воздух "_qs : u"air "_qs;
    const QString head = lang == ruRU ? u"Предложение %1:"_qs : u"Sentence %1:"_qs;
    QString out;
    for (int i = 1; i <= count; ++i) {
        QString s = head.arg(i);
        // target is the room this sentence may still take, with one character kept for its full
        // stop. Traced for count 2 and length 40 in English: sentence 1 aims at 19 and grows to
        // "Sentence 1: air" (15 characters). Sentence 2 aims at 40 - 17 - 1 = 22 and grows to
        // "Sentence 2: air air" (19), so the joined text is 37 characters.
        const int target = length * i / count - int(out.size()) - 1;
        while (s.size() + word.size() < target)
            s += u' ' + word.trimmed();
        out += s + u'.';
        if (i < count)
            out += u' ';
    }
    // Pads with 'r' just before the last full stop so that the comment is exactly `length`
    // characters long. In the trace above, 3 letters give "air airrrr." and 40 characters in all;
    // the padding joins the last word, so the text still ends with a word and a full stop.
    out.insert(out.size() - 1, QString(length - out.size(), u'r'));
    return out;
}

// Names as long as the instrument keeps them (15 bytes), of wide letters.
void giveLongNames(QList<TCalcQEL>& results)
{
    // Wide letters of both scripts at the full 15 characters, so every name is as wide as a name
    // can be. Both names go through encodeName, so the builder gets them as the byte form the
    // results hold.
    const QByteArray obj = qelfmt::encodeName(u"ЖШЩЖШЩЖШЩЖШЩЖШЩ"_qs);
    const QByteArray mat = qelfmt::encodeName(u"WMWMWMWMWMWMWMW"_qs);
    for (TCalcQEL& r : results)
        r = TResultBuilder(r).objectBytes(obj).materialBytes(mat);
}

// 65,535 samples at one a second.
void giveLongSeries(TCalcQEL& r)
{
    // 65,535 is the largest count a 16-bit value holds. Each sample falls by one every 16 steps,
    // from 10132 down to 10132 - 65534 / 16 = 6037, which gives a long curve with a full axis of
    // labels.
    QList<uint16_t> samples(65535);
    for (int i = 0; i < 65535; ++i)
        samples[i] = uint16_t(10132 - i / 16);
    r = TResultBuilder(r).series(65535, 1).samples(samples);
}

// Runs qel-cli with its settings in `dir`; the exit code, stderr in `err`.
int runCli(const QTemporaryDir& dir, const QStringList& args, QString* err = nullptr)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child gets a runtime folder inside `dir` only when the environment has none; a runtime
    // folder that already exists is left as it is.
    if (!env.contains(QStringLiteral("XDG_RUNTIME_DIR")))
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    // The command reads its settings from `dir`/config, the same folder that runCommand points it
    // at.
    env.insert(QStringLiteral("QEL_CONFIG_DIR"), dir.filePath(QStringLiteral("config")));
    p.setProcessEnvironment(env);
    // QEL_CLI must expand to a string literal, because QStringLiteral only takes one.
    p.start(QStringLiteral(QEL_CLI), args);
    // A run longer than 120 seconds, or one that crashes, gives -1, an exit code that no row
    // expects, so the comparison fails instead of hanging.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        return -1;
    if (err)
        *err = QString::fromUtf8(p.readAllStandardError()).trimmed();
    return p.exitCode();
}

// Runs a qel-cli command line in this process, with its settings in `dir`: the program's own
// code without the start of a process, for the tests of what a command writes. The exit code,
// what it says on stderr in `err`.
int runCommand(const QTemporaryDir& dir, const QStringList& args, QString* err = nullptr)
{
    // The config folder is passed through the same variable that runCli sets, so a test reads the
    // same settings whichever of the two ways runs the command.
    const testsupport::TScopedEnv config("QEL_CONFIG_DIR",
                                         dir.filePath(QStringLiteral("config")).toLocal8Bit());
    // The command's exit code and its stderr text come back in a TCliOutcome, without a separate
    // process.
    const testsupport::TCliOutcome r = testsupport::runCommand(args);
    if (err)
        *err = r.err.trimmed();
    return r.exitCode;
}

// An archive file of `results` from the instrument of this model and serial number.
QString writeArchive(const QTemporaryDir& dir, const QString& name, const QList<TCalcQEL>& results,
                     uint8_t model = dev12, uint16_t serial = (1 << 11) | 5)
{
    // The archive's bytes begin with a TQelInfo header. The header is copied out, given the model
    // and serial, and copied back, so the rest of the file stays unchanged. memcpy is used because
    // a byte array gives the header no alignment.
    QByteArray bytes = testsupport::archiveFileBytes(results);
    TQelInfo info{};
    std::memcpy(&info, bytes.constData(), sizeof info);
    info.DevType = model;
    info.SerialNumber = serial;
    std::memcpy(bytes.data(), &info, sizeof info);
    QFile f(dir.filePath(name));
    // A short write ends the run, because a partial archive would make later checks fail for
    // reasons that have nothing to do with reports.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(f.fileName()));
    return f.fileName();
}

} // namespace

// Each slot named *_data supplies the rows for the slot of the same name, and QTest runs every row
// as a separate case.
class TestReports : public QObject
{
    Q_OBJECT
private slots:
    void dataFeedNameRules_data();
    void dataFeedNameRules();
    void dataFeedEndsAfterTheReportedRows();
    void dataSetColumnsAreTheTables();
    void layoutChoice_data();
    void layoutChoice();
    void pagination_data();
    void pagination();
    void footerAndTitleFollowThePage();
    void longCommentGrowsItsRow();
    void rowTallerThanAPageGoesOnOverTheNextPages();
    void longCommentsArePrintedWhole_data();
    void longCommentsArePrintedWhole();
    void tablesSpanTheirPages();
    void captionsAndNamesAreWholeInTheirCells_data();
    void captionsAndNamesAreWholeInTheirCells();
    void commentLinesBreakAlikeInEveryFormat_data();
    void commentLinesBreakAlikeInEveryFormat();
    void graphScaleSteps_data();
    void graphScaleSteps();
    void paintedPageHasInkWhereTheTableIs();
    void singleLayoutDrawsTheGraphPicture();
    void pdfHasThePagesAndTheTitle_data();
    void pdfHasThePagesAndTheTitle();
    void pdfIntoAMissingFolderFailsAndWritesNothing();
    void letterheadOnAndOff_data();
    void letterheadOnAndOff();
    void cliReport_data();
    void cliReport();
    void cliSingleReportPaintsTheGraph_data();
    void cliSingleReportPaintsTheGraph();
    void cliReportNamesTheInstrumentAndTakesTheLetterhead_data();
    void cliReportNamesTheInstrumentAndTakesTheLetterhead();
    void cliSaysWhenCommentsAreCut_data();
    void cliSaysWhenCommentsAreCut();
};

// Each row gives the language, the first result of the range, the record number after First, a
// field name and the text the feed must give back. The rows show the naming rules: Title and Data
// take a column number, TitleComment and DataComment take the comment, and any other form gives
// "Unknown field".
void TestReports::dataFeedNameRules_data()
{
    QTest::addColumn<int>("lang");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("recNo");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    Fixture f(5); // only for the expected cell texts; the test fills its own
    QTest::newRow("title en") << int(enUS) << 1 << 0 << "msgReportTitle"
                              << "Measured values of air permeability";
    QTest::newRow("title ru") << int(ruRU) << 1 << 0 << "msgReportTitle"
                              << u"Измеренные значения воздухопроницаемости"_qs;
    QTest::newRow("date prefix") << int(enUS) << 1 << 0 << "msgReportDate"
                                 << "report created on";
    QTest::newRow("comment header ru")
        << int(ruRU) << 1 << 0 << "TitleComment" << u"Комментарий"_qs;
    QTest::newRow("Title3") << int(enUS) << 1 << 0 << "Title3"
                            << "W";
    QTest::newRow("Title10") << int(enUS) << 1 << 0 << "Title10" << u"t, °C"_qs;
    // A column number past those the grid has gives empty text, not "Unknown field".
    QTest::newRow("Title11 declared, no column") << int(enUS) << 1 << 0 << "Title11"
                                                 << "";
    // The range starts at result 3 and record 1 is its second row, so Data2 reads result 4's
    // number.
    QTest::newRow("Data2 from first line 3") << int(enUS) << 3 << 1 << "Data2"
                                             << "4";
    QTest::newRow("DataComment") << int(enUS) << 3 << 1 << "DataComment"
                                 << "note 4";
    // With the range starting at 5 of 5 results, record 1 lies past the last result, so the
    // comment comes back empty.
    QTest::newRow("DataComment past the last") << int(enUS) << 5 << 1 << "DataComment"
                                               << "";
    QTest::newRow("unknown") << int(enUS) << 1 << 0 << "Foo"
                             << "Unknown field";
    // Names are matched case-sensitively, must have a number right after the prefix, and match the
    // prefix only at the start.
    QTest::newRow("case matters") << int(enUS) << 1 << 0 << "title3"
                                  << "Unknown field";
    QTest::newRow("no number") << int(enUS) << 1 << 0 << "TitleX"
                               << "Unknown field";
    QTest::newRow("prefix not at the start") << int(enUS) << 1 << 0 << "xData1"
                                             << "Unknown field";
}

void TestReports::dataFeedNameRules()
{
    QFETCH(int, lang);
    QFETCH(int, first);
    QFETCH(int, recNo);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    Fixture f(5, TLang(lang));
    // Each row builds its own fixture in its own language, and the range holds two rows starting
    // at `first`.
    TReportDataSet d = f.dataSet(first, 2, TLang(lang));
    // First puts the set at the start of the range; RecNo then picks the row the value is read
    // from.
    d.frxUlmarDataSetFirst();
    d.RecNo = recNo;
    QVariant v;
    // The value comes back through the QVariant out parameter and is compared as text.
    d.frxUlmarDataSetGetValue(name, v);
    QCOMPARE(v.toString(), expected);
}

void TestReports::dataFeedEndsAfterTheReportedRows()
{
    Fixture f(10);
    // The range is results 3 to 7 of 10, so the loop must stop after five rows even though results
    // 8 to 10 exist.
    TReportDataSet d = f.dataSet(3, 5);
    d.frxUlmarDataSetFirst();
    QStringList numbers;
    bool eof = false;
    // EOF is checked before each read, so an empty range would add nothing. The check after the
    // fifth next() ends the loop once row 7 is past.
    for (d.frxUlmarDataSetCheckEOF(eof); !eof; d.frxUlmarDataSetCheckEOF(eof)) {
        numbers << d.value(QStringLiteral("Data2"));
        d.next();
    }
    QCOMPARE(numbers, QStringList({"3", "4", "5", "6", "7"}));
}

// The typed columns an export reads: the table's, the instrument where it has one, then the
// comment, each with the texts its fields give.
void TestReports::dataSetColumnsAreTheTables()
{
    Fixture f(3, ruRU);
    const QList<EResultColumn> record = ColumnsFor(cuRecord);
    // The first pass uses the grid as the fixture fills it. The second pass adds an instrument
    // column, which must come after the result columns and before the comment.
    for (const bool instruments : {false, true}) {
        if (instruments)
            FillInstrumentColumn(f.grid, {u"a"_qs, u"b"_qs, u"c"_qs}, ruRU);
        TReportDataSet d = f.dataSet(2, 2, ruRU);
        d.frxUlmarDataSetFirst();
        // next() after First moves to the range's second row, result 3, which the later checks
        // expect.
        d.next();
        const QList<EResultColumn> expected =
            record + (instruments ? QList<EResultColumn>{rcInstrument, rcComment}
                                  : QList<EResultColumn>{rcComment});
        QCOMPARE(d.columns(), expected);
        for (int c = 0; c < expected.size(); ++c) {
            // Every column but the comment is numbered from 0 (Title0, Data0 and on); the comment
            // always goes by "Comment", wherever it falls.
            const QString field = c + 1 == expected.size() ? u"Comment"_qs : QString::number(c);
            QCOMPARE(d.caption(expected[c]), d.value(u"Title"_qs + field));
            QCOMPARE(d.text(expected[c]), d.value(u"Data"_qs + field));
        }
        QCOMPARE(d.text(rcComment), u"note 3"_qs);
        QCOMPARE(d.caption(rcComment), u"Комментарий"_qs);
        QCOMPARE(d.text(rcInstrument), instruments ? u"c"_qs : QString());
        // The typed value of the number column is the result's number as a qint64. rcImported,
        // which is not among this table's columns, gives an invalid QVariant.
        QCOMPARE(d.columnValue(rcNumber), QVariant(qint64(3)));
        QCOMPARE(d.columnValue(rcImported), QVariant());
    }
}

void TestReports::layoutChoice_data()
{
    // Each row gives the result count, the selected rows, whether Selected report was used rather
    // than Print, the answer to the selection question and whether comments print. It then gives
    // the kind, first row, count and question expected.
    QTest::addColumn<int>("results");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("bottom");
    QTest::addColumn<bool>("selectedReport"); // else Print
    QTest::addColumn<bool>("answer");         // to the selection question
    QTest::addColumn<bool>("comments");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("asked");

    const int table = int(TReportKind::Table);
    // A one-row selection with Print counts as no selection: the whole table prints and nothing is
    // asked.
    QTest::newRow("one row, Print: whole table, no question")
        << 10 << 4 << 4 << false << true << false << table << 1 << 10 << false;
    QTest::newRow("one result, Print: single layout")
        << 1 << 1 << 1 << false << true << false << int(TReportKind::Single) << 1 << 1 << false;
    // A wider selection with Print asks the question. Yes keeps rows 3 to 7 (first 3, count 5),
    // and No prints all ten rows.
    QTest::newRow("rows 3-7, Yes")
        << 10 << 3 << 7 << false << true << false << table << 3 << 5 << true;
    QTest::newRow("rows 3-7, No: all rows")
        << 10 << 3 << 7 << false << false << false << table << 1 << 10 << true;
    QTest::newRow("Selected report, one row")
        << 10 << 4 << 4 << true << true << false << int(TReportKind::Single) << 4 << 1 << false;
    QTest::newRow("Selected report, rows 3-7, comments")
        << 10 << 3 << 7 << true << true << true << int(TReportKind::TableWithComments) << 3 << 5
        << false;
    QTest::newRow("print comments, Print")
        << 10 << 1 << 1 << false << true << true << int(TReportKind::TableWithComments) << 1 << 10
        << false;
    QTest::newRow("one result, comments: still single")
        << 1 << 1 << 1 << false << true << true << int(TReportKind::Single) << 1 << 1 << false;
    // Rows 8 to 14 of 10 results are cut to 8 to 10, a count of 3.
    QTest::newRow("selection past the results is cut")
        << 10 << 8 << 14 << true << true << false << table << 8 << 3 << false;
    // An empty table still shows one empty row below its header.
    QTest::newRow("no results: nothing to print")
        << 0 << 1 << 1 << false << true << false << int(TReportKind::None) << 0 << 0 << false;
}

void TestReports::layoutChoice()
{
    QFETCH(int, results);
    QFETCH(int, top);
    QFETCH(int, bottom);
    QFETCH(bool, selectedReport);
    QFETCH(bool, answer);
    QFETCH(bool, comments);
    QFETCH(int, kind);
    QFETCH(int, first);
    QFETCH(int, count);
    QFETCH(bool, asked);

    // The grid's row count is a header row plus one row per result, with one empty row when there
    // are none: 2 for 0 results, 11 for 10.
    const int tableRows = std::max(results, 1) + 1;
    bool wasAsked = false;
    // The lambda stands in for the question asked with Print. Its comma expression records that it
    // was asked, then returns the row's answer.
    const TReportRange range = selectedReport ? selectedRows({top, bottom})
                                              : printRows({top, bottom}, tableRows,
                                                          [&] { return wasAsked = true, answer; });
    QCOMPARE(wasAsked, asked);
    // The choice sees only counts: how many results there are, and the range's first row and
    // count.
    const TReportChoice c = chooseReport(results, range.First, range.Count, comments, enUS);
    QCOMPARE(int(c.kind), kind);
    QCOMPARE(c.First, first);
    QCOMPARE(c.Count, count);
    // Only the None kind carries a status text; every other kind leaves it empty.
    QCOMPARE(c.status, kind == int(TReportKind::None) ? u"Nothing to print"_qs : QString());
}

void TestReports::pagination_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QList<int>>("perPage");

    // Portrait: 277 mm less title 19, header 15 (its cells are taller than the band) and
    // footer 6 leave 47 rows of 5 mm on page 1, 256 mm or 51 rows on the others.
    const int table = int(TReportKind::Table);
    QTest::newRow("table, one page full") << table << 47 << QList<int>{47};
    QTest::newRow("table, one over") << table << 48 << QList<int>{47, 1};
    QTest::newRow("table, three pages") << table << 47 + 51 + 1 << QList<int>{47, 51, 1};
    // Landscape: 195 mm less 19, 15 and 6 leave 31 rows; 174 mm or 34 rows later.
    const int comment = int(TReportKind::TableWithComments);
    QTest::newRow("comments, two pages") << comment << 31 + 34 << QList<int>{31, 34};
    QTest::newRow("comments, three pages") << comment << 31 + 34 + 2 << QList<int>{31, 34, 2};
    QTest::newRow("single") << int(TReportKind::Single) << 1 << QList<int>{1};
}

void TestReports::pagination()
{
    QFETCH(int, kind);
    QFETCH(int, rows);
    QFETCH(QList<int>, perPage);
    Fixture f(rows);
    TReportDataSet d = f.dataSet(1, rows);
    // layoutFor maps a kind to its layout, so the test follows the same choice the program makes.
    TReportEngine e(layoutFor(TReportKind(kind)), d);
    e.paginate();
    QList<int> got;
    int next = 0;
    // The pages must cover the rows in order with no gap and no overlap: each page's firstRec is
    // where the page before it stopped.
    for (int i = 0; i < e.pageCount(); ++i) {
        QCOMPARE(e.page(i).firstRec, next);
        next += e.page(i).recCount;
        got << e.page(i).recCount;
        // Only the last page of a Single report carries the detail part; every other page, and
        // every other kind, has none.
        QCOMPARE(e.page(i).detail, kind == int(TReportKind::Single) && i == e.pageCount() - 1);
    }
    QCOMPARE(got, perPage);
}

void TestReports::footerAndTitleFollowThePage()
{
    // 99 rows make three portrait pages: 47 + 51 + 1.
    Fixture f(99);
    TReportDataSet d = f.dataSet(1, 99);
    // A fixed time makes the date line's text known in advance.
    TReportEngine e(frxReportOS(), d, QDateTime(QDate(2026, 3, 5), QTime(7, 9, 30)));
    e.paginate();
    QCOMPARE(e.pageCount(), 3);
    const QString footer = e.layout().band(TBandKind::PageFooter)->objects.first().text;
    // The footer's text is expanded per page, so page index 0 gives "1 / 3" and index 2 gives "3 /
    // 3".
    QCOMPARE(e.expand(footer, 0), u"1 / 3"_qs);
    QCOMPARE(e.expand(footer, 2), u"3 / 3"_qs);
    const QString date = e.layout().band(TBandKind::ReportTitle)->objects.at(1).text;
    QCOMPARE(e.expand(date, 0), u"( report created on 05.03.2026, 07:09:30)"_qs);

    // The title is printed on page 1 only: the header's top frame line lies under the
    // title band there (10 + 19 mm) and at the top margin on the next page.
    const QImage p1 = paintedPage(e, 0);
    const QImage p2 = paintedPage(e, 1);
    const QRectF titleText(60, 10, 90, 5);
    QVERIFY(inkIn(p1, titleText) > 0);
    // The strip is 0.5 mm high at the top margin. Over 150 dark pixels means a line runs across
    // much of its 180 mm, about 709 pixels, of width.
    QVERIFY(inkIn(p2, QRectF(12, 9.8, 180, 0.5)) > 150); // header's top line
    // On page 1 the same strip stays empty, because there the header sits under the title at 29
    // mm, where the strip at 28.8 mm finds its line.
    QCOMPARE(inkIn(p1, QRectF(12, 9.8, 180, 0.5)), 0);
    QVERIFY(inkIn(p1, QRectF(12, 28.8, 180, 0.5)) > 150);
}

void TestReports::longCommentGrowsItsRow()
{
    Fixture f(40);
    // Many lines in 82 mm.
    f.results[2].UserComment = CommentLinesToString({QStringLiteral("word ").repeated(120)});
    TReportDataSet d = f.dataSet(1, 40);
    TReportEngine e(frxReportOS_comment(), d);
    // The third row's height comes from its comment wrapped into the comment cell; the other rows
    // keep the 5 mm band height.
    const double tall = e.rowHeight(2);
    QVERIFY2(tall > 20, qPrintable(QString::number(tall)));
    QCOMPARE(e.rowHeight(1), 5.0);
    e.paginate();
    // The room of page 1 (155 mm) holds the tall row and as many 5 mm rows as fit beside it.
    const int expected = 1 + int((155 - tall) / 5);
    // For example, a 30 mm row leaves 125 mm, room for 25 more rows, so page 1 would hold 26.
    QCOMPARE(e.page(0).recCount, expected);

    // The whole row grows: the frame of column 0 reaches down to the comment's bottom.
    const QImage img = paintedPage(e, 0);
    // The row's top: 5 mm above the title, the 19 mm title, the 15 mm header, and rows 0 and 1 at
    // 5 mm each, 49 mm in all.
    const double rowTop = 5 + 19 + 15 + 2 * 5;
    // A 0.5 mm strip on column 0's left edge, from 1 mm into the row to 1 mm before its end. An
    // unbroken line gives about one dark pixel per pixel row, (tall - 2) mm × 3.94, less 2 for
    // rounding.
    QVERIFY(inkIn(img, QRectF(9.8, rowTop + 1, 0.5, tall - 2)) > int((tall - 2) / 25.4 * kDpi) - 2);
}

void TestReports::rowTallerThanAPageGoesOnOverTheNextPages()
{
    Fixture f(3);
    // 20,000 words make row 1 far taller than any page.
    f.results[1].UserComment = CommentLinesToString({QStringLiteral("word ").repeated(20000)});
    TReportDataSet d = f.dataSet(1, 3);
    TReportEngine e(frxReportOS_comment(), d);
    e.paginate();
    const double tall = e.rowHeight(1);
    // Each page after the first gives the row at most 174 mm, so more than 20 × 174 mm needs more
    // than 20 pages.
    QVERIFY(tall > 20 * 174);
    QVERIFY(e.pageCount() > 20);
    // Row 1 starts on page 1 under row 0 and goes on over every later page, each page
    // taking it up where the one before left it; row 2 follows it on the last page.
    QCOMPARE(e.page(0).firstRec, 0);
    QCOMPARE(e.page(0).recCount, 2);
    // lastTo gives how far into its last row a page printed. A positive value here means row 1 was
    // cut at the end of page 1.
    double upTo = e.page(0).lastTo;
    QVERIFY(upTo > 0);
    int words = 0;
    for (int i = 0; i < e.pageCount(); ++i) {
        const TReportPage pg = e.page(i);
        if (i > 0) {
            QCOMPARE(pg.firstRec, 1);
            // Each later page takes row 1 up exactly where the page before cut it, so no line of
            // the comment is printed twice or skipped.
            QCOMPARE(pg.firstFrom, upTo);
            upTo = pg.lastTo;
        }
        for (const TPrintedLine& l : e.pageLines(i)) {
            // Counting "word" in every printed line and summing over all pages checks that all
            // 20,000 reach the paper.
            const int n = int(l.text.count(QLatin1String("word")));
            // Nothing runs into the footer (landscape: 210 - 10 - 6 mm).
            if (n > 0)
                QVERIFY2(l.topLeft.y() + 3 < 194, qPrintable(QString::number(l.topLeft.y())));
            words += n;
        }
    }
    QCOMPARE(e.page(e.pageCount() - 1).recCount, 2);
    // -1 on the last page means its last row, row 2, ended there, with nothing carried over.
    QCOMPARE(e.page(e.pageCount() - 1).lastTo, -1.0);
    QCOMPARE(words, 20000);
}

void TestReports::longCommentsArePrintedWhole_data()
{
    // Each row changes the comment's length, the language and the unit, so page ends fall at
    // different places inside the comment and beside different names and labels.
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("lang");
    QTest::addColumn<int>("unit");
    const int comments = int(TReportKind::TableWithComments);
    const int single = int(TReportKind::Single);
    QTest::newRow("comments 2800 en") << comments << 2800 << int(enUS) << int(puKPa);
    QTest::newRow("comments 3000 ru") << comments << 3000 << int(ruRU) << int(puMmRtSt);
    QTest::newRow("single 1300 en") << single << 1300 << int(enUS) << int(puATM);
    QTest::newRow("single 1840 ru") << single << 1840 << int(ruRU) << int(puKgCm2);
    QTest::newRow("single 2070 en") << single << 2070 << int(enUS) << int(puMmRtSt);
    QTest::newRow("single 3000 ru") << single << 3000 << int(ruRU) << int(puKPa);
}

void TestReports::longCommentsArePrintedWhole()
{
    QFETCH(int, kind);
    QFETCH(int, length);
    QFETCH(int, lang);
    QFETCH(int, unit);
    const TLang l = TLang(lang);
    // Thirty rows for the table kind, one for Single.
    const int rows = kind == int(TReportKind::Single) ? 1 : 30;
    Fixture f(rows, l);
    giveLongNames(f.results);
    // 45 sentences that fill exactly `length` characters, as the next line checks.
    const QString comment = sentences(45, length, l);
    QCOMPARE(comment.size(), length);
    // The long one near the end of page 1, where it cannot fit.
    const int rec = kind == int(TReportKind::Single) ? 0 : 25;
    f.results[rec].UserComment = CommentLinesToString({comment});
    // The long series gives the Single report's graph a full axis of labels, and the filter below
    // must not take those labels for comment words.
    giveLongSeries(f.results[rec]);
    FillBasicGrid(f.grid, f.results, l, EPressureUnits(unit));
    TReportDataSet d = f.dataSet(1, rows, l);
    TReportLayout layout = layoutFor(TReportKind(kind));
    // The Single layout needs its graph picture before the engine is built; reportGraph draws it
    // from result 0 in the row's unit.
    if (kind == int(TReportKind::Single))
        frxReportSinglePreview(layout, reportGraph(f.results[0], l, EPressureUnits(unit)));
    TReportEngine e(layout, d);
    e.paginate();
    QTemporaryDir dir;
    const QList<TPdfWord> words = pdfWords(writePdf(e, dir));

    // Every sentence, whole and in order, wherever a page ends inside it: the words of the
    // comment are read apart from the page numbers and the graph's labels between them.
    QStringList commentWords;
    // Only the comment's own words and the sentence numbers such as "12:" pass the filter, so page
    // numbers and graph labels that lie between parts of the comment drop out.
    static const QRegularExpression ofComment(
        QStringLiteral("^(air|воздух|Sentence|Предложение)[.]?$|^[0-9]+:$"));
    for (const TPdfWord& w : words)
        if (ofComment.match(w.text).hasMatch())
            commentWords.append(w.text);
    const QString text = commentWords.join(u' ');
    const QString head = l == ruRU ? u"Предложение %1:"_qs : u"Sentence %1:"_qs;
    qsizetype at = 0;
    // Each head must be found at or after the one before it, which proves the sentences are all
    // there and in order.
    for (int i = 1; i <= 45; ++i) {
        const qsizetype found = text.indexOf(head.arg(i), at);
        QVERIFY2(found >= 0, qPrintable(head.arg(i)));
        at = found;
    }
    // The comment's last 30 characters, padding included, must appear in the PDF's text with
    // spaces simplified, so the end of the comment is not lost.
    QVERIFY(pdfText(words).contains(comment.right(30).simplified()));
    // Nothing on the paper's edge or over the footer: above it only the report, in it only
    // the page number.
    const QSizeF paper = e.layout().paper;
    const QMarginsF m = e.layout().margins;
    // The footer band's top, in mm from the top of the paper: the paper's height less the bottom
    // margin and the footer's height.
    const double footerTop = paper.height() - m.bottom() - e.bandHeight(TBandKind::PageFooter);
    for (const TPdfWord& w : words) {
        // Allows 0.5 mm of slack at each side margin for glyph boxes.
        QVERIFY2(w.mm.left() >= m.left() - 0.5 && w.mm.right() <= paper.width() - m.right() + 0.5,
                 qPrintable(w.text));
        // A word that reaches below the footer's top must lie wholly inside the footer and be a
        // page number or the "/" between page numbers.
        if (w.mm.bottom() > footerTop)
            QVERIFY2(
                w.mm.top() >= footerTop &&
                    QRegularExpression(QStringLiteral("^[0-9]+$|^/$")).match(w.text).hasMatch(),
                qPrintable(QStringLiteral("%1 on page %2").arg(w.text).arg(w.page + 1)));
    }
    if (kind == int(TReportKind::Single)) {
        // The graph stays on the page of its row; the comment goes on after it.
        QVERIFY(e.page(0).detail);
        // detailFrom 0 means the detail starts from its own top on page 1, so the graph is not
        // split onto a later page.
        QCOMPARE(e.page(0).detailFrom, 0.0);
        QVERIFY(pdfText(words, 0).contains(Msg(msgAxisTime, l)));
        QVERIFY(pdfText(words, 0).contains(head.arg(1)));
    }
}

// The columns' widths fill each layout's table from margin to margin, its cells side by side
// in the columns' order.
void TestReports::tablesSpanTheirPages()
{
    // In each band, every object must start where the one before it ended, beginning at 0, so the
    // columns neither overlap nor leave gaps. Their widths must add up to the usable width between
    // the margins, which QCOMPARE checks with a tolerance for floating-point rounding.
    for (const TReportLayout& layout : {frxReportOS(), frxReportOS_comment(), frxReportSingle()}) {
        for (const TBandKind kind : {TBandKind::PageHeader, TBandKind::MasterData}) {
            const TReportBand* band = layout.band(kind);
            QVERIFY(band);
            double x = 0;
            for (const TReportObject& o : band->objects) {
                QCOMPARE(o.left, x);
                QVERIFY2(o.width > 0, qPrintable(layout.name + u' ' + o.name));
                x += o.width;
            }
            QCOMPARE(x, layout.usableWidth());
        }
    }
}

void TestReports::captionsAndNamesAreWholeInTheirCells_data()
{
    // Every combination of kind, language, unit and instrument column, 2 × 2 × 4 × 2 = 32 rows,
    // each named from the unit's English caption.
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("lang");
    QTest::addColumn<int>("unit");
    QTest::addColumn<bool>("instruments");
    for (TReportKind kind : {TReportKind::Table, TReportKind::TableWithComments})
        for (TLang lang : {ruRU, enUS})
            for (EPressureUnits unit : {puKPa, puATM, puKgCm2, puMmRtSt})
                for (bool instruments : {false, true})
                    QTest::addRow(
                        "%s %s %s%s", kind == TReportKind::Table ? "portrait" : "landscape",
                        lang == ruRU ? "ru" : "en", qPrintable(qelfmt::unitCaption(unit, enUS)),
                        instruments ? " instruments" : "")
                        << int(kind) << int(lang) << int(unit) << instruments;
}

void TestReports::captionsAndNamesAreWholeInTheirCells()
{
    QFETCH(int, kind);
    QFETCH(int, lang);
    QFETCH(int, unit);
    QFETCH(bool, instruments);
    const TLang l = TLang(lang);
    Fixture f(3, l);
    giveLongNames(f.results);
    FillBasicGrid(f.grid, f.results, l, EPressureUnits(unit));
    // A copy of the layout, so that widenTable can change it for this row alone.
    TReportLayout layout = layoutFor(TReportKind(kind));
    const double usable = layout.usableWidth();
    if (instruments) {
        // The widest names an instrument has, after the result columns.
        const QString wide = l == ruRU ? u"КЕЛ-1.3 № W888"_qs : u"QEL-1.3 № W888"_qs;
        FillInstrumentColumn(f.grid, {wide, wide, wide}, l);
        // The instrument column brings the grid to 12 columns.
        QCOMPARE(f.grid.colCount(), 12);
        // widenTable refits the layout to 12 columns; the checks after it require the last object
        // to end at the usable width.
        widenTable(layout, f.grid.colCount());
        // Still the page's width, the comment after the new column.
        const TReportBand* master = layout.band(TBandKind::MasterData);
        const TReportObject& last = master->objects.last();
        // The portrait table ends with the new 12th column, Data11, since fields count from 0. The
        // landscape table still ends with the comment.
        QCOMPARE(last.name, kind == int(TReportKind::Table) ? u"Data11"_qs : u"DataComment"_qs);
        QCOMPARE(last.left + last.width, usable);
    }
    TReportDataSet d = f.dataSet(1, 3, l);
    TReportEngine e(layout, d);
    e.paginate();
    QTemporaryDir dir;
    const QList<TPdfWord> words = pdfWords(writePdf(e, dir));
    // The page's cells: title and date, the captions, then the rows' cells.
    const QList<TReportCell> cells = e.pageCells(0);
    const int cols = f.grid.colCount();
    // The last caption cell must have text, which shows that the caption cells reach the grid's
    // last column.
    QCOMPARE(cells.at(2 + cols - 1).text.isEmpty(), false);
    for (int c = 0; c < cols; ++c) {
        const QString caption = f.grid.cell(c, 0);
        // Each caption, its words joined by spaces, must lie wholly inside its cell: not cut short
        // and not spilling into the next cell.
        QCOMPARE(wordsInside(words, 0, cells.at(2 + c).rect), caption);
    }
    // In the landscape layout every line of cells has one more cell, the comment, so the data rows
    // start one cell later and each row is one cell longer.
    const int first = 2 + cols + (kind == int(TReportKind::TableWithComments) ? 1 : 0);
    // first + perRow is the second data row, grid row 2, since grid row 0 holds the captions;
    // spaces are removed because a wrapped name may break anywhere.
    const int perRow = cols + (kind == int(TReportKind::TableWithComments) ? 1 : 0);
    // A name too wide even at 7 pt goes on in a second line of its cell.
    for (int c = 0; c < cols; ++c)
        QCOMPARE(wordsInside(words, 0, cells.at(first + perRow + c).rect).remove(u' '),
                 f.grid.cell(c, 2).remove(u' '));
    // No text smaller than 7 pt: its box is at least as tall as 7 pt type.
    for (const TPdfWord& w : words)
        QVERIFY2(w.mm.height() >= 7 * 25.4 / 72, qPrintable(w.text));
}

void TestReports::commentLinesBreakAlikeInEveryFormat_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("format");
    // Both kinds that print comments, each in the three formats that show the comment's line
    // break.
    for (TReportKind kind : {TReportKind::TableWithComments, TReportKind::Single})
        for (TExportFormat format : {TExportFormat::Pdf, TExportFormat::Html, TExportFormat::Text})
            QTest::addRow("%s %s", kind == TReportKind::Single ? "single" : "comments",
                          qPrintable(exportExtension(format)))
                << int(kind) << int(format);
}

void TestReports::commentLinesBreakAlikeInEveryFormat()
{
    QFETCH(int, kind);
    QFETCH(int, format);
    const int rows = kind == int(TReportKind::Single) ? 1 : 3;
    Fixture f(rows);
    // As the comment box stores two lines.
    f.results[0].UserComment = CommentLinesToString({u"First line, it's short"_qs, u"second"_qs});
    // The stored form quotes a line that holds an apostrophe, doubles the apostrophe, and joins
    // the lines with a carriage return.
    QCOMPARE(f.results[0].UserComment, u"'First line, it''s short'\rsecond"_qs);
    TReportDataSet d = f.dataSet(1, rows);
    TReportEngine e(layoutFor(TReportKind(kind)), d);
    e.paginate();
    QTemporaryDir dir;
    const QString path = dir.filePath(u"r."_qs + exportExtension(TExportFormat(format)));
    QString error;
    // exportReport picks the writer from the format, and the path's extension matches it.
    QVERIFY2(exportReport(e, TExportFormat(format), path, &error), qPrintable(error));
    if (format == int(TExportFormat::Pdf)) {
        // The second line starts under the first, at its left edge.
        const QList<TPdfWord> words = pdfWords(path);
        // Returns the box of the first word with exactly this text, or a null rectangle when no
        // word has it.
        const auto find = [&](const QString& t) {
            for (const TPdfWord& w : words)
                if (w.text == t)
                    return w.mm;
            return QRectF();
        };
        const QRectF first = find(u"First"_qs), second = find(u"second"_qs);
        QVERIFY(!first.isNull() && !second.isNull());
        QVERIFY(find(u"it's"_qs).isValid());
        // The second line's top is at or below the first line's bottom, with 0.5 mm of slack, and
        // their left edges lie within 0.5 mm of each other.
        QVERIFY(second.top() >= first.bottom() - 0.5);
        QVERIFY(std::abs(second.left() - first.left()) < 0.5);
        return;
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    if (format == int(TExportFormat::Html)) {
        // The HTML may write the apostrophe as a character reference or leave it as it is; in both
        // cases the line break is a <br/>.
        QVERIFY(text.contains(u"First line, it&#x27;s short<br/>second"_qs) ||
                text.contains(u"First line, it's short<br/>second"_qs));
        return;
    }
    const QStringList lines = text.split(u'\n');
    // The plain text may put other columns before the comment on the same line, so the pattern is
    // anchored only at the end.
    const qsizetype i = lines.indexOf(QRegularExpression(u".*First line, it's short$"_qs));
    QVERIFY2(i >= 0, qPrintable(text));
    QVERIFY(lines.value(i + 1).endsWith(u"second"_qs));
    // The second line starts in the same column as the first, so the comment's lines stay aligned
    // as one block.
    QCOMPARE(lines.value(i + 1).indexOf(u"second"_qs), lines[i].indexOf(u"First"_qs));
}

void TestReports::graphScaleSteps_data()
{
    QTest::addColumn<QList<QPointF>>("points");
    QTest::addColumn<QList<double>>("expected"); // xMin, xMax, xStep, yMin, yMax, yStep

    // With no points, both axes fall back to 0 to 1 in steps of 0.2. One point at time 0 and
    // pressure 100 widens pressure to 95 to 105 in steps of 2, while time stays 0 to 1.
    QTest::newRow("no points") << QList<QPointF>{} << QList<double>{0, 1, 0.2, 0, 1, 0.2};
    QTest::newRow("one point") << QList<QPointF>{{0, 100}} << QList<double>{0, 1, 0.2, 95, 105, 2};
    // Time runs from 0 to 65536 in steps of 10000. Pressure is widened by 5% of its span at each
    // end: (101.32 - 60.36) × 0.05 = 2.048, which gives 58.312 and 103.368 with steps of 10.
    QTest::newRow("65,537 points") << QList<QPointF>{{0, 101.32}, {65536, 60.36}}
                                   << QList<double>{0, 65536, 10000, 58.312, 103.368, 10};
}

void TestReports::graphScaleSteps()
{
    QFETCH(QList<QPointF>, points);
    QFETCH(QList<double>, expected);
    const TGraphScale s = graphScale(points);
    const QList<double> got{s.time.min,     s.time.max,     s.time.step,
                            s.pressure.min, s.pressure.max, s.pressure.step};
    // Each value must match within a relative 1e-9, which becomes an absolute 1e-9 for values
    // below 1, since the scale comes from floating-point arithmetic.
    for (int i = 0; i < 6; ++i)
        QVERIFY2(std::abs(got[i] - expected[i]) < 1e-9 * std::max(1.0, std::abs(expected[i])),
                 qPrintable(QStringLiteral("%1: %2").arg(i).arg(got[i])));
    // Every tick must lie within the axis range.
    for (const double t : s.time.ticks()) {
        QVERIFY(t >= s.time.min && t <= s.time.max);
        // Labels as the user writes numbers, with no thousands separator: "60000".
        QVERIFY2(!s.time.label(t).contains(QLocale().groupSeparator()) || t < 1000,
                 qPrintable(s.time.label(t)));
    }
}

void TestReports::paintedPageHasInkWhereTheTableIs()
{
    Fixture f(10);
    TReportDataSet d = f.dataSet(1, 10);
    TReportEngine e(frxReportOS(), d);
    e.paginate();
    const QImage img = paintedPage(e, 0);
    // The table starts under the 19 mm title, 10 mm from the top of the paper.
    const double tableTop = 10 + 19;
    // The table's bottom: 29 mm, plus the 15 mm header, plus ten 5 mm rows, 94 mm in all.
    const double tableBottom = tableTop + 15 + 10 * 5;
    // The table's box, from 10 mm to 205 mm across, must hold more than 2000 dark pixels of frame
    // lines and text.
    QVERIFY(inkIn(img, QRectF(10, tableTop, 195, tableBottom - tableTop)) > 2000);
    // Nothing in the margins beside the table, nor between its end and the footer.
    QCOMPARE(inkIn(img, QRectF(0, tableTop, 9.5, 200)), 0);
    // The right margin strip, 205.5 mm to the paper's 210 mm edge, over the whole page height.
    QCOMPARE(inkIn(img, QRectF(205.5, 0, 4.5, 297)), 0);
    // From 1 mm below the table down to 280 mm, just above the footer strip that the next line
    // checks.
    QCOMPARE(inkIn(img, QRectF(10, tableBottom + 1, 195, 280 - tableBottom)), 0);
    QVERIFY(inkIn(img, QRectF(10, 281, 195, 6)) > 0); // "1 / 1"
}

void TestReports::singleLayoutDrawsTheGraphPicture()
{
    Fixture f(3);
    f.results[1].UserComment = CommentLinesToString({QStringLiteral("graph comment")});
    TReportDataSet d = f.dataSet(2, 1);
    TReportLayout layout = frxReportSingle();
    // A plain blue picture lets one pixel's colour show where the picture was drawn.
    QImage graph(400, 300, QImage::Format_RGB32);
    graph.fill(Qt::blue);
    frxReportSinglePreview(layout, graph);
    TReportEngine e(layout, d);
    e.paginate();
    QCOMPARE(e.pageCount(), 1);
    QCOMPARE(e.expand(QStringLiteral("[BasicGrid.\"DataComment\"]"), 0), u"graph comment"_qs);
    const QImage img = paintedPage(e, 0);
    // The picture box starts 2 mm under the row (10 + 19 + 15 + 5); 4:3 fits 102 x 85 as
    // 102 x 76.5, centred on the 195 mm band.
    const double top = 10 + 19 + 15 + 5 + 2;
    // The picture's centre. x is 10 + 97.5 mm, the middle of the band, or 423 pixels; y is 38 mm
    // into the picture box, 51 + 38 = 89 mm, or 350 pixels.
    const QPoint centre(qRound((10 + 97.5) / 25.4 * kDpi), qRound((top + 38) / 25.4 * kDpi));
    QCOMPARE(img.pixelColor(centre), QColor(Qt::blue));
    // At 40 mm the point lies left of the picture, whose 102 mm width, centred on the band, starts
    // at 10 + (195 - 102) / 2 = 56.5 mm.
    QCOMPARE(img.pixelColor(QPoint(qRound(40 / 25.4 * kDpi), centre.y())), QColor(Qt::white));
    // 96 mm below the box's top, past the picture, the comment's text leaves ink.
    QVERIFY(inkIn(img, QRectF(10, top + 96, 82, 5)) > 0); // the comment under it
}

void TestReports::pdfHasThePagesAndTheTitle_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("lang");
    QTest::addColumn<int>("pages");
    QTest::addColumn<bool>("landscape");
    QTest::newRow("table en") << int(TReportKind::Table) << 99 << int(enUS) << 3 << false;
    QTest::newRow("comments ru") << int(TReportKind::TableWithComments) << 40 << int(ruRU) << 2
                                 << true;
    QTest::newRow("single") << int(TReportKind::Single) << 1 << int(enUS) << 1 << false;
}

void TestReports::pdfHasThePagesAndTheTitle()
{
    QFETCH(int, kind);
    QFETCH(int, rows);
    QFETCH(int, lang);
    QFETCH(int, pages);
    QFETCH(bool, landscape);
    Fixture f(rows, TLang(lang));
    TReportDataSet d = f.dataSet(1, rows, TLang(lang));
    TReportEngine e(layoutFor(TReportKind(kind)), d);
    e.paginate();
    QCOMPARE(e.pageCount(), pages);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.pdf"));
    QString error;
    QVERIFY2(exportPdf(e, path, &error), qPrintable(error));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray pdf = file.readAll();
    QVERIFY(pdf.startsWith("%PDF-"));
    // Each page object is counted by this exact spelling and line ending. The page tree's /Count
    // must give the same total.
    QCOMPARE(int(pdf.count("/Type /Page\n")), pages);
    QVERIFY(pdf.contains("/Count " + QByteArray::number(pages)));
    // A4 in points, in the layout's orientation.
    const QRegularExpressionMatch box =
        QRegularExpression(QStringLiteral("/MediaBox \\[0 0 ([0-9.]+) ([0-9.]+)\\]"))
            .match(QString::fromLatin1(pdf));
    QVERIFY(box.hasMatch());
    const QSizeF points(box.captured(1).toDouble(), box.captured(2).toDouble());
    QCOMPARE(points, landscape ? QSizeF(842, 595) : QSizeF(595, 842));
    // The document title, as the PDF keeps it: UTF-16 big-endian after a byte-order mark.
    const QString title = e.title();
    QByteArray utf16("\xFE\xFF");
    // Each UTF-16 code unit becomes its high byte followed by its low byte, so 'A' (0x0041) gives
    // 0x00 0x41.
    for (const QChar c : title)
        utf16 += char(c.unicode() >> 8), utf16 += char(c.unicode() & 0xFF);
    QVERIFY(pdf.contains(utf16));
}

void TestReports::pdfIntoAMissingFolderFailsAndWritesNothing()
{
    Fixture f(3);
    TReportDataSet d = f.dataSet(1, 3);
    TReportEngine e(frxReportOS(), d);
    e.paginate();
    QTemporaryDir dir;
    // The folder named missing is never created, so the file cannot be opened for writing.
    const QString path = dir.filePath(QStringLiteral("missing/report.pdf"));
    QString error;
    QVERIFY(!exportPdf(e, path, &error));
    QVERIFY(!error.isEmpty());
    // The failed export leaves no file behind, not even an empty one.
    QVERIFY(!QFile::exists(path));
}

void TestReports::letterheadOnAndOff_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("logo");
    QTest::addColumn<double>("shift"); // mm the title moves down
    QTest::addColumn<int>("added");    // objects the title band gains

    QTest::newRow("none") << QStringList() << false << 0.0 << 0;
    // Blank and empty lines count as no letterhead: no height and no added objects.
    QTest::newRow("blank lines are none") << QStringList{u"  "_qs, QString()} << false << 0.0 << 0;
    // Three 5 mm lines and a 4 mm gap; a 15 mm logo beside two lines sets the height.
    QTest::newRow("three lines") << QStringList{u"ООО Лаборатория"_qs, u"[Page] Address"_qs,
                                                u"Lab 3"_qs, u"dropped"_qs}
                                 << false << 19.0 << 3;
    // A fourth line is dropped, so three lines add three objects. A logo with two lines also adds
    // three (the logo and two lines), and a logo alone adds one.
    QTest::newRow("logo and two lines")
        << QStringList{u"Org"_qs, u"[Page] Address"_qs} << true << 19.0 << 3;
    QTest::newRow("logo only") << QStringList() << true << 19.0 << 1;
}

void TestReports::letterheadOnAndOff()
{
    QFETCH(QStringList, lines);
    QFETCH(bool, logo);
    QFETCH(double, shift);
    QFETCH(int, added);
    // The letterhead starts as the row's lines with an empty logo; a logo is added only for the
    // rows that ask for one.
    TLetterhead head{lines, {}};
    if (logo) {
        head.logo = QImage(200, 100, QImage::Format_RGB32);
        head.logo.fill(Qt::black);
    }
    // The height taken follows from the lines and the logo alone.
    QCOMPARE(letterheadHeight(head), shift);
    // Round trip of the logo as the settings file keeps it.
    QCOMPARE(logoFromPng(logoToPng(head.logo)).size(), head.logo.size());

    // Every kind of layout must move its title down by the same height and gain the same number of
    // objects.
    for (TReportKind kind :
         {TReportKind::Table, TReportKind::TableWithComments, TReportKind::Single}) {
        const TReportLayout plain = layoutFor(kind);
        TReportLayout l = plain;
        applyLetterhead(l, head);
        const TReportBand& before = *plain.band(TBandKind::ReportTitle);
        const TReportBand& after = *l.band(TBandKind::ReportTitle);
        QCOMPARE(after.height, before.height + shift);
        QCOMPARE(l.findObject(u"Title"_qs)->top, before.objects[0].top + shift);
        QCOMPARE(after.objects.size(), before.objects.size() + added);
        // Nothing but the title band changes.
        for (int b = 0; b < l.bands.size(); ++b)
            if (l.bands[b].kind != TBandKind::ReportTitle)
                QCOMPARE(l.bands[b].objects.size(), plain.bands[b].objects.size());
    }

    // Printed: the lines as typed (no field filled in), ink at the top, and the first page
    // holds fewer rows by the height taken.
    Fixture f(200);
    TReportDataSet d = f.dataSet(1, 200);
    TReportLayout l = frxReportOS();
    applyLetterhead(l, head);
    TReportEngine e(l, d);
    e.paginate();
    // Page 1 loses whole rows to the height taken: 19 mm is ceil(3.8) = 4 rows of 5 mm, which
    // leaves 43. Page 2 keeps 51 because the title prints on page 1 only.
    QCOMPARE(e.page(0).recCount, 47 - int(std::ceil(shift / 5)));
    QCOMPARE(e.page(1).recCount, 51);
    const QImage img = paintedPage(e, 0);
    // The box runs from the top margin down to 4 mm short of the letterhead's height, 15 mm for a
    // 19 mm letterhead. With no letterhead it is 1 mm high and must stay empty.
    const int topInk = inkIn(img, QRectF(10, 10, 195, std::max(shift - 4, 1.0)));
    QCOMPARE(topInk > 0, shift > 0);
    // Brackets in a typed line are not fields.
    if (const TReportObject* line2 = l.findObject(u"LetterheadLine2"_qs)) {
        // literal marks the line to print as typed, so "[Page]" is not expanded as a field.
        QVERIFY(line2->literal);
        QCOMPARE(line2->text, u"[Page] Address"_qs);
    }
}

void TestReports::cliReport_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("outName");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("files"); // written; none on an error
    QTest::addColumn<int>("pages");         // of a PDF
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("process"); // run as the program, else its command in this process

    // 200 rows: 47 + 3 * 51 portrait; 31 + 5 * 34 covers them in landscape.
    QTest::newRow("all rows en") << QStringList{} << "r.pdf" << 0 << QStringList{"r.pdf"} << 4 << ""
                                 << true;
    // The extension is matched regardless of case, so r.PDF is written as a PDF.
    QTest::newRow("all rows ru, comments, atm")
        << QStringList{"--lang", "ru", "--comments", "--unit", "atm"} << "r.PDF" << 0
        << QStringList{"r.PDF"} << 6 << "" << false;
    QTest::newRow("rows 3-7") << QStringList{"--rows", "3-7"} << "r.pdf" << 0
                              << QStringList{"r.pdf"} << 1 << "" << false;
    QTest::newRow("one row: single with graph")
        << QStringList{"--rows", "5-5"} << "r.pdf" << 0 << QStringList{"r.pdf"} << 1 << "" << false;
    // Every format in both languages.
    for (const char* lang : {"en", "ru"}) {
        // Each text format writes a single file, whatever the number of pages.
        for (const char* ext : {"html", "txt", "csv", "xlsx"})
            QTest::addRow("%s %s", ext, lang)
                << QStringList{"--lang", lang} << QStringLiteral("r.%1").arg(ext) << 0
                << QStringList{QStringLiteral("r.%1").arg(ext)} << 0 << "" << false;
        // Each image format writes one file per page, numbered from 1 before the extension: r_1 to
        // r_4 for the four portrait pages.
        for (const char* ext : {"bmp", "jpg", "gif"}) {
            QStringList pages;
            for (int i = 1; i <= 4; ++i)
                pages.append(QStringLiteral("r_%1.%2").arg(i).arg(ext));
            QTest::addRow("%s %s", ext, lang)
                << QStringList{"--lang", lang} << QStringLiteral("r.%1").arg(ext) << 0 << pages << 0
                << "" << false;
        }
    }
    // A report of one page written as an image keeps the given name with no number.
    QTest::newRow("one row as a gif is one file")
        << QStringList{"--rows", "5-5"} << "r.gif" << 0 << QStringList{"r.gif"} << 0 << "" << false;
    // An unsupported extension fails with code 2 and writes nothing. This row runs the built
    // program, so the program's own argument handling is checked too.
    QTest::newRow("docx") << QStringList{} << "r.docx" << 2 << QStringList{} << 0
                          << "qel-cli: unsupported report format: .docx" << true;
    QTest::newRow("no extension") << QStringList{} << "report" << 2 << QStringList{} << 0
                                  << "qel-cli: unsupported report format: ." << false;
    QTest::newRow("rows reversed") << QStringList{"--rows", "7-3"} << "r.pdf" << 2 << QStringList{}
                                   << 0 << "qel-cli: --rows must be A-B with 1 <= A <= B" << false;
    // A range that reaches past the last result fails with code 1, and the message gives the
    // count, 200.
    QTest::newRow("rows past the results")
        << QStringList{"--rows", "150-201"} << "r.pdf" << 1 << QStringList{} << 0
        << "qel-cli: --rows reach past the last result (200)" << false;
    // A path that cannot be written fails with code 1. The empty error column makes the test check
    // the message's form rather than a fixed text.
    QTest::newRow("into a missing folder")
        << QStringList{} << "missing/r.csv" << 1 << QStringList{} << 0 << "" << true;
}

void TestReports::cliReport()
{
    QFETCH(QStringList, options);
    QFETCH(QString, outName);
    QFETCH(int, exitCode);
    QFETCH(QStringList, files);
    QFETCH(int, pages);
    QFETCH(QString, error);
    QFETCH(bool, process);

    Fixture f(200);
    // Every result gets a short four-sample series at one a second, so the one-row Single report
    // has a graph to draw.
    for (TCalcQEL& r : f.results)
        r = TResultBuilder(r).samples({100, 90, 80, 70}).series(4, 1);
    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("in.qel1x"));
    QFile in(input);
    QVERIFY(in.open(QIODevice::WriteOnly));
    in.write(testsupport::archiveFileBytes(f.results));
    in.close();
    const QString out = dir.filePath(outName);

    const QStringList args = QStringList{"report", input, "--out", out} + options;
    QString stderrText;
    // process picks between the built program and the in-process command; both must give the same
    // exit code and stderr.
    QCOMPARE(process ? runCli(dir, args, &stderrText) : runCommand(dir, args, &stderrText),
             exitCode);
    // An error without a fixed text, such as a write failure, is checked by its form: a single
    // line that starts "qel-cli: <out>: ".
    if (exitCode != 0 && error.isEmpty()) {
        // One line naming the file.
        QVERIFY(stderrText.startsWith(QStringLiteral("qel-cli: ") + out + QStringLiteral(": ")));
        QVERIFY(!stderrText.contains(u'\n'));
    } else {
        QCOMPARE(stderrText, error);
    }
    // entryList sorts by name, so the page images come in order from r_1 to r_4. The input archive
    // is removed so that only what the command wrote remains, and QDir::Files leaves out folders
    // such as config.
    QStringList written = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    written.removeOne(QStringLiteral("in.qel1x"));
    QCOMPARE(written, files);

    // Russian is recognised by the "ru" argument in the row's options.
    const bool ru = options.contains(QStringLiteral("ru"));
    const QByteArray title = Msg(msgReportTitle, ru ? ruRU : enUS).toUtf8();
    for (const QString& name : files) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const QString ext = QFileInfo(name).suffix().toLower();
        if (ext == QLatin1String("pdf")) {
            QCOMPARE(int(bytes.count("/Type /Page\n")), pages);
        } else if (ext == QLatin1String("html") || ext == QLatin1String("txt")) {
            QVERIFY(bytes.contains(title));
            // grid.cell(0, 200) is the first cell of the 200th result's row, since row 0 holds the
            // captions. Finding it shows that the last row was written.
            QVERIFY(bytes.contains(f.grid.cell(0, 200).toUtf8()));
        } else if (ext == QLatin1String("csv")) {
            // The CSV starts with the UTF-8 byte-order mark and has one CRLF-ended line per result
            // plus the caption line, 201 lines in all.
            QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
            QVERIFY(bytes.contains(ColumnCaption(rcComment, ru ? ruRU : enUS, puKPa).toUtf8()));
            QCOMPARE(int(bytes.count("\r\n")), 201);
        } else if (ext == QLatin1String("xlsx")) {
            // An xlsx file is a ZIP container, so it begins with a ZIP local file header.
            QVERIFY(bytes.startsWith("PK\x03\x04"));
        } else {
            // Each page image is 1240 × 1754 pixels, which is A4 at 150 dpi: 210 / 25.4 × 150 ≈
            // 1240 and 297 / 25.4 × 150 ≈ 1754.
            QCOMPARE(QImage::fromData(bytes).size(), QSize(1240, 1754));
        }
    }
}

void TestReports::cliSingleReportPaintsTheGraph_data()
{
    QTest::addColumn<int>("lang");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("samples");
    // Each of the four units in both languages with the longest series, plus no series at all in
    // both languages.
    for (const char* unit : {"kpa", "atm", "kgf", "mmhg"}) {
        QTest::addRow("65,535 samples en %s", unit)
            << int(enUS) << QString::fromLatin1(unit) << 65535;
        QTest::addRow("65,535 samples ru %s", unit)
            << int(ruRU) << QString::fromLatin1(unit) << 65535;
    }
    QTest::newRow("no series en") << int(enUS) << u"kpa"_qs << 0;
    QTest::newRow("no series ru") << int(ruRU) << u"kpa"_qs << 0;
}

void TestReports::cliSingleReportPaintsTheGraph()
{
    QFETCH(int, lang);
    QFETCH(QString, unit);
    QFETCH(int, samples);
    const TLang l = TLang(lang);
    // The unit's position in the list is taken as its EPressureUnits value, so the list must
    // follow the enum's order.
    const EPressureUnits u = EPressureUnits(QStringList{"kpa", "atm", "kgf", "mmhg"}.indexOf(unit));
    Fixture f(1);
    if (samples > 0)
        giveLongSeries(f.results[0]);
    QTemporaryDir dir;
    const QString in = writeArchive(dir, u"in.qel1x"_qs, f.results);
    const QString out = dir.filePath(u"r.pdf"_qs);
    QCOMPARE(runCommand(dir, {"report", in, "--out", out, "--lang", l == ruRU ? "ru" : "en",
                              "--unit", unit}),
             0);
    const QList<TPdfWord> words = pdfWords(out);
    // The last word being on page 0 means the whole Single report, graph included, fits on one
    // page.
    QCOMPARE(words.last().page, 0);
    // Without blanks: the PDF's text keeps the words of a title but not always its spaces.
    auto bare = [](QString t) {
        // Removes ordinary blanks and the no-break spaces U+00A0 and U+202F, which number
        // formatting can put between digits.
        t.remove(QRegularExpression(QStringLiteral("[\\s\\x{00A0}\\x{202F}]")));
        return t;
    };
    const QString text = bare(pdfText(words));
    // The window's graph is filled from the same result, language and unit, so its titles and
    // points are what the report's graph must show.
    TRecordingSeries graph;
    FillGraph(graph, f.results[0], l, u);
    QVERIFY2(text.contains(bare(graph.title)), qPrintable(graph.title));
    // Without a series, the report shows the no-series message and no axis titles.
    if (samples == 0) {
        QVERIFY(text.contains(bare(Msg(msgNoSeries, l))));
        QVERIFY(!text.contains(bare(graph.bottomTitle)));
        return;
    }
    QVERIFY2(text.contains(bare(graph.leftTitle)), qPrintable(graph.leftTitle));
    QVERIFY(text.contains(bare(graph.bottomTitle)));
    // The ticks of the window's graph, labelled as it labels them.
    const TGraphScale scale = graphScale(graph.points);
    // At least five ticks are required, so the labels checked are more than just the ends of the
    // axis.
    QVERIFY(scale.time.ticks().size() >= 5);
    for (const double t : scale.time.ticks())
        QVERIFY2(text.contains(bare(scale.time.label(t))), qPrintable(scale.time.label(t)));
    for (const double t : scale.pressure.ticks())
        QVERIFY2(text.contains(bare(scale.pressure.label(t))), qPrintable(scale.pressure.label(t)));
}

void TestReports::cliReportNamesTheInstrumentAndTakesTheLetterhead_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<int>("files");          // 2: the second from another instrument
    QTest::addColumn<QString>("letterhead"); // "ini": QEL.ini; "file": --letterhead
    QTest::addColumn<QString>("expected");   // found in the PDF
    QTest::addColumn<QString>("absent");

    QTest::newRow("one instrument en") << "en" << 1 << "" << u"Instrument: QEL-1.2 № A005"_qs << "";
    QTest::newRow("one instrument ru") << "ru" << 1 << "" << u"Прибор: КЕЛ-1.2 № A005"_qs << "";
    // When the results come from two instruments, the report names none of them.
    QTest::newRow("two instruments: none named") << "en" << 2 << ""
                                                 << "" << u"Instrument:"_qs;
    QTest::newRow("letterhead of QEL.ini")
        << "en" << 1 << "ini" << u"Laboratory of Concrete"_qs << "";
    // --letterhead takes another settings file's letterhead in place of the one in QEL.ini.
    QTest::newRow("letterhead of another file")
        << "ru" << 2 << "file" << u"Другая лаборатория"_qs << u"Laboratory of Concrete"_qs;
}

void TestReports::cliReportNamesTheInstrumentAndTakesTheLetterhead()
{
    QFETCH(QString, lang);
    QFETCH(int, files);
    QFETCH(QString, letterhead);
    QFETCH(QString, expected);
    QFETCH(QString, absent);
    QTemporaryDir dir;
    // The folder that QEL_CONFIG_DIR points at must exist before QEL.ini can be written into it.
    QVERIFY(QDir(dir.path()).mkpath(u"config"_qs));
    // Writes a two-line letterhead under ReportHeader; sync puts it on disk before the command
    // reads it.
    auto writeIni = [](const QString& path, const QString& line) {
        QSettings ini(path, QSettings::IniFormat);
        ini.setValue(u"ReportHeader/Line1"_qs, line);
        ini.setValue(u"ReportHeader/Line2"_qs, u"Street 1"_qs);
        ini.sync();
    };
    // QEL.ini gets a letterhead in both the ini and file rows. other.ini is written in every row
    // but is only read when it is passed.
    if (!letterhead.isEmpty())
        writeIni(dir.filePath(u"config/QEL.ini"_qs), u"Laboratory of Concrete"_qs);
    const QString other = dir.filePath(u"other.ini"_qs);
    writeIni(other, u"Другая лаборатория"_qs);

    Fixture f(4);
    // Results 0 and 1 go into one archive. When two files are asked for, results 2 and 3 go into a
    // second archive from the same model with another serial.
    QStringList args{"report", writeArchive(dir, u"a.qel1x"_qs, f.results.mid(0, 2))};
    if (files == 2)
        args << writeArchive(dir, u"b.qel1x"_qs, f.results.mid(2), dev12, (2 << 11) | 7);
    const QString out = dir.filePath(u"r.pdf"_qs);
    args << "--out" << out << "--lang" << lang;
    if (letterhead == QLatin1String("file"))
        args << "--letterhead" << other;
    QString err;
    QCOMPARE(runCommand(dir, args, &err), 0);
    const QString text = pdfText(pdfWords(out));
    if (!expected.isEmpty())
        QVERIFY2(text.contains(expected), qPrintable(text.left(300)));
    if (!absent.isEmpty())
        QVERIFY(!text.contains(absent));

    // A letterhead file that is not there: said, and no report.
    QCOMPARE(runCommand(dir,
                        {"report", args[1], "--out", dir.filePath(u"x.pdf"_qs), "--letterhead",
                         dir.filePath(u"missing.ini"_qs)},
                        &err),
             1);
    // The message names the missing file, and no report is written.
    QVERIFY(err.contains(u"missing.ini"_qs));
    QVERIFY(!QFile::exists(dir.filePath(u"x.pdf"_qs)));
}

void TestReports::cliSaysWhenCommentsAreCut_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<int>("overlong");
    QTest::addColumn<QString>("said");
    // With no overlong comment, nothing is written to stderr.
    QTest::newRow("none") << u"en"_qs << 0 << QString();
    // The message agrees in number: "comment was" for one, "comments were" for more, and the
    // Russian text takes its own plural form.
    QTest::newRow("en one") << u"en"_qs << 1 << u"1 comment was cut to the cell limit"_qs;
    QTest::newRow("en two") << u"en"_qs << 2 << u"2 comments were cut to the cell limit"_qs;
    QTest::newRow("ru two") << u"ru"_qs << 2 << u"2 комментария обрезаны до предела ячейки"_qs;
}

// A workbook's comment too long for a cell is cut, and the command says so; the export
// still succeeds.
void TestReports::cliSaysWhenCommentsAreCut()
{
    QFETCH(QString, lang);
    QFETCH(int, overlong);
    QFETCH(QString, said);
    QTemporaryDir dir;
    Fixture f(3);
    // Each of the first `overlong` results gets a 40,000-character comment, more than a cell
    // takes.
    for (int i = 0; i < overlong; ++i)
        f.results[i].UserComment = QString(40000, u'x');
    const QString out = dir.filePath(u"r.xlsx"_qs);
    QString err;
    QCOMPARE(runCommand(dir,
                        {"report", writeArchive(dir, u"a.qel1x"_qs, f.results), "--out", out,
                         "--lang", lang},
                        &err),
             0);
    QVERIFY(QFile::exists(out));
    // The note is one line: the program's prefix, the output path, then the count.
    if (said.isEmpty())
        QCOMPARE(err, QString());
    else
        QCOMPARE(err, u"qel-cli: "_qs + out + u": "_qs + said);
}

// QTEST_MAIN creates the application object and runs every slot of TestReports. The moc include
// supplies the generated code for the Q_OBJECT class defined in this .cpp.
QTEST_MAIN(TestReports)
#include "tst_reports.moc"
