// The report preview: its model without widgets, and the window on the offscreen platform.
#include "RecordingPrompter.h"
#include "ResultBuilder.h"
#include "data/CommentText.h"
#include "data/StringGrid.h"
#include "data/Views.h"
#include "reports/PreparedReport.h"
#include "reports/ReportGraph.h"
#include "windows/ChartSink.h"
#include "windows/Prompter.h"
#include "windows/ReportPreviewForm.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPrinter>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QValueAxis>

namespace {

// Table layout: 47 rows on page 1, 51 on each later page.
constexpr int kFirstPageRows = 47;
// These counts must follow the table layout of the report; pageOfRecord and the fixture sizes
// depend on them.
constexpr int kPageRows = 51;

// `n` results numbered from 1, the table filled from them; `marked` results carry the
// comment "marker".
struct Fixture
{
    // Every result gets the same time, air pressure and m; only the number, i + 1, and the marked
    // comment differ.
    explicit Fixture(int n, const QList<int>& marked = {})
    {
        for (int i = 0; i < n; ++i) {
            TCalcQEL c =
                TResultBuilder().number(uint16_t(i + 1)).at({24, 3, 5, 7, 9}).air(10132).m(0.75f);
            // The indices in marked are 0-based, so index 5 is result number 6.
            if (marked.contains(i))
                c.UserComment = CommentLinesToString({QStringLiteral("a marker here")});
            results.append(c);
        }
        // The grid is filled in English with pressures in kPa, so the tests search English cell
        // texts.
        FillBasicGrid(grid, results, enUS, puKPa);
    }
    std::unique_ptr<TPreparedReport> report(TReportKind kind, int first = 1, int count = -1)
    {
        TReportChoice c;
        c.kind = kind;
        c.First = first;
        // A negative count takes every result.
        c.Count = count < 0 ? int(results.size()) : count;
        return std::make_unique<TPreparedReport>(grid, results, c, enUS);
    }
    QList<TCalcQEL> results;
    TStringGrid grid;
};

class ScriptedPrompter : public testsupport::TRecordingPrompter
{
public:
    bool printSetup(QWidget*, QPrinter& printer, int pageCount) override
    {
        // Records how many pages the window offered, before any choice.
        pagesOffered = pageCount;
        // An empty printFile stands for the user cancelling the print dialog.
        if (printFile.isEmpty())
            return false;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(printFile);
        // From and to are set only for a page range; the other ranges ignore them.
        printer.setPrintRange(range);
        if (range == QPrinter::PageRange)
            printer.setFromTo(fromPage, toPage);
        return true;
    }
    std::optional<TExportTarget> exportFileName(QWidget*, const QString& name, TLang) override
    {
        // Keeps the name the window suggested. The returned optional is empty unless a target was
        // set, which stands for no file chosen.
        suggested = name;
        return exportTarget;
    }

    QString printFile;
    QPrinter::PrintRange range = QPrinter::AllPages;
    int fromPage = 0;
    int toPage = 0;
    int pagesOffered = 0;
    std::optional<TExportTarget> exportTarget;
    QString suggested;
};

int pdfPages(const QString& path)
{
    QFile f(path);
    // −1 for a file that cannot be opened, so a missing PDF never equals an expected count.
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // The lookahead keeps /Pages tree nodes out, so only page objects are counted.
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?!s)"));
    // Latin-1 maps each byte to one character, so binary streams do not disturb the count.
    return int(QString::fromLatin1(f.readAll()).count(page));
}

void trigger(QWidget& w, const char* name)
{
    // Actions are found by object name. A failed QVERIFY2 here returns from this helper only, and
    // the calling test goes on.
    auto* a = w.findChild<QAction*>(QString::fromLatin1(name));
    QVERIFY2(a, name);
    a->trigger();
}

// Pixels of the marking colour in what the view shows.
int markedPixels(TReportPageView* view)
{
    // grab paints the viewport into a pixmap, so only what the view shows is counted.
    const QImage img = view->viewport()->grab().toImage();
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // A pixel counts when it is strongly red, mid green and nearly free of blue.
            n += c.red() > 200 && c.green() > 90 && c.green() < 150 && c.blue() < 40;
        }
    return n;
}

// The page that holds record `rec` of the table layout.
int pageOfRecord(int rec)
{
    // Records are 0-based. Record 46 is on page 0; record 179 gives 1 + (179 − 47) / 51 = 3, the
    // fourth page.
    return rec < kFirstPageRows ? 0 : 1 + (rec - kFirstPageRows) / kPageRows;
}

} // namespace

class TstReportPreview : public QObject
{
    Q_OBJECT
private slots:
    void zoomModes_data();
    void zoomModes();
    void findGoesOnFromTheLastHitAndWraps();
    void windowShowsThePagesInViewOnly();
    void pageNavigationAndThePageBox();
    void keyboardTurnsPagesFindsAndCloses();
    void findInTheWindowJumpsAndMarks();
    void printToAPdfThroughTheSeam_data();
    void printToAPdfThroughTheSeam();
    void cancelStopsALongPrintOrExport_data();
    void cancelStopsALongPrintOrExport();
    void exportThroughTheWindow();
    void exportOutcomeTellsOfCutComments_data();
    void exportOutcomeTellsOfCutComments();
    void exportTellsOfCutComments();
    void oneWindowTitledAndTranslated();
    void reportGraphHasTheWindowGraphsScale_data();
    void reportGraphHasTheWindowGraphsScale();
};

void TstReportPreview::zoomModes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QSizeF>("viewport");
    QTest::addColumn<double>("expected");

    // A4 portrait at 96 dpi is 793.7 x 1122.5 pixels at 100 %; 12 pixels stay free around it.
    const double w = 210 / 25.4 * 96;
    const double h = 297 / 25.4 * 96;
    QTest::newRow("whole page, tall view fits the width")
        << int(TZoomMode::WholePage) << QSizeF(600, 2000) << (600 - 24) / w;
    QTest::newRow("whole page, wide view fits the height")
        << int(TZoomMode::WholePage) << QSizeF(2000, 600) << (600 - 24) / h;
    QTest::newRow("page width ignores the height")
        << int(TZoomMode::PageWidth) << QSizeF(1000, 300) << (1000 - 24) / w;
    QTest::newRow("a tiny view stops at the least zoom")
        << int(TZoomMode::WholePage) << QSizeF(30, 30) << TReportPreviewModel::kMinZoom;
}

void TstReportPreview::zoomModes()
{
    QFETCH(int, mode);
    QFETCH(QSizeF, viewport);
    QFETCH(double, expected);
    Fixture f(10);
    auto report = f.report(TReportKind::Table);
    TReportPreviewModel m(report->engine());
    // Before any mode is set, the factor is 1 whatever the viewport.
    QCOMPARE(m.zoomFactor(viewport, 96), 1.0);
    m.setZoomMode(TZoomMode(mode));
    QVERIFY(qAbs(m.zoomFactor(viewport, 96) - expected) < 1e-9);

    // Steps go on from the factor in force and end at the limits.
    m.zoomIn(viewport, 96);
    // A zoom step leaves the fitting mode and starts from the fitted factor.
    QCOMPARE(m.zoomMode(), TZoomMode::Factor);
    QVERIFY(m.zoomFactor(viewport, 96) > expected);
    m.setZoomFactor(1);
    m.zoomIn(viewport, 96);
    // From 1, one step in gives 1.25; two steps out give 0.75.
    QCOMPARE(m.zoomFactor(viewport, 96), 1.25);
    m.zoomOut(viewport, 96);
    m.zoomOut(viewport, 96);
    QCOMPARE(m.zoomFactor(viewport, 96), 0.75);
    m.setZoomFactor(100);
    // A factor above the limit is clamped to kMaxZoom, and a further step stays there.
    QCOMPARE(m.zoomFactor(viewport, 96), TReportPreviewModel::kMaxZoom);
    m.zoomIn(viewport, 96);
    QCOMPARE(m.zoomFactor(viewport, 96), TReportPreviewModel::kMaxZoom);
}

void TstReportPreview::findGoesOnFromTheLastHitAndWraps()
{
    // Comments on page 1, page 3 and twice on the last page of the comment layout
    // (31 rows on page 1, 34 later).
    Fixture f(31 + 34 * 4, {5, 31 + 34 + 3, 31 + 34 * 3 + 1, 31 + 34 * 3 + 2});
    auto report = f.report(TReportKind::TableWithComments);
    TReportPreviewModel m(report->engine());
    // 167 results make 31 + 4·34 rows, five pages in the comment layout.
    QCOMPARE(m.pageCount(), 5);
    // The search starts from the current page, page 1, so the hit on page 0 comes only after
    // wrapping.
    m.setCurrentPage(1);

    QList<int> pages;
    for (int i = 0; i < 5; ++i) {
        // The search ignores case: "MARKER" finds "a marker here".
        const std::optional<TFindHit> hit = m.findNext(QStringLiteral("MARKER"));
        QVERIFY(hit);
        QCOMPARE(hit->cell.text, u"a marker here"_qs);
        QCOMPARE(m.currentPage(), hit->place.page);
        QCOMPARE(m.marked()->place, hit->place);
        pages << hit->place.page;
    }
    // Two hits on page 4 come one after the other, then the search wraps to page 0 and back to
    // page 2.
    QCOMPARE(pages, (QList<int>{2, 4, 4, 0, 2}));
    // The mark lies in the comment column of its row, right of the eleven table columns.
    const std::optional<TFindHit> hit = m.findNext(QStringLiteral("marker"), TReportPlace{0, -1});
    QVERIFY(hit && hit->place.page == 0);
    QCOMPARE(hit->cell.rect.left(), 10.0 + 195);
    QCOMPARE(hit->cell.rect.width(), 82.0);

    // A single occurrence is found again after a full round.
    const std::optional<TFindHit> title = m.findNext(QStringLiteral("values of air"));
    QVERIFY(title && title->place.page == 0);
    const std::optional<TFindHit> again = m.findNext(QStringLiteral("values of air"));
    QVERIFY(again && again->place == title->place);

    // A search that finds nothing also clears the previous mark.
    QVERIFY(!m.findNext(QStringLiteral("no such text")));
    QVERIFY(!m.marked());
    QVERIFY(!m.findNext(QString()));
    // A search that is stopped finds nothing.
    int searched = 0;
    // The callback receives a count; returning false stops the search, which then reports no hit.
    QVERIFY(!m.findNext(QStringLiteral("zzz"), [&](int n) {
        searched = n;
        return n < 2;
    }));
    QCOMPARE(searched, 2);
}

void TstReportPreview::windowShowsThePagesInViewOnly()
{
    // Far more pages than a view holds: painting them all would show.
    Fixture f(kFirstPageRows + kPageRows * 200);
    ScriptedPrompter prompter;
    TReportPreviewForm form(&prompter);
    QVERIFY(form.Execute(f.report(TReportKind::Table)));
    QCOMPARE(form.model()->pageCount(), 201);
    // grab forces the view to paint now, so paintedPages counts a real paint.
    form.pageView()->viewport()->grab();
    const int painted = form.pageView()->paintedPages();
    QVERIFY2(painted >= 1 && painted <= 3, qPrintable(QString::number(painted)));
    // No language has been applied, so the status is in Russian.
    QCOMPARE(form.statusText(), u"Страница 1 из 201"_qs);
    trigger(form, "ActionLast");
    form.pageView()->viewport()->grab();
    // Jumping to the last page paints only the few pages then in view.
    QVERIFY(form.pageView()->paintedPages() - painted <= 3);
}

void TstReportPreview::pageNavigationAndThePageBox()
{
    // 47 + 51·4 results make five pages.
    Fixture f(kFirstPageRows + kPageRows * 4); // five pages
    ScriptedPrompter prompter;
    TReportPreviewForm form(&prompter);
    form.ApplyLanguage(enUS);
    form.Execute(f.report(TReportKind::Table));
    TReportPreviewModel* m = form.model();
    // A page counts as current only if the model, the 1-based page box, the view and the status
    // all agree.
    const auto at = [&](int page) {
        return m->currentPage() == page && form.pageBox()->value() == page + 1 &&
               form.pageView()->pageInView() == page &&
               form.statusText() == QStringLiteral("Page %1 of 5").arg(page + 1);
    };
    QVERIFY(at(0));
    // Prior on the first page and Next on the last page leave the page unchanged.
    trigger(form, "ActionPrior");
    QVERIFY(at(0));
    trigger(form, "ActionNext");
    QVERIFY(at(1));
    trigger(form, "ActionLast");
    QVERIFY(at(4));
    trigger(form, "ActionNext");
    QVERIFY(at(4));
    trigger(form, "ActionFirst");
    QVERIFY(at(0));
    // The page box is 1-based: 3 selects page index 2.
    form.pageBox()->setValue(3);
    QVERIFY(at(2));
    QCOMPARE(form.pageBox()->maximum(), 5);

    // Scrolling by hand turns the page box too.
    QScrollBar* bar = form.pageView()->verticalScrollBar();
    // Scrolling the bar to a page's top makes that page current, as the buttons do.
    bar->setValue(form.pageView()->pageTop(3));
    QVERIFY(at(3));

    // Zoom modes through the window: the page fits the view, or its width fills it.
    trigger(form, "ActionWholePage");
    const QSize vp = form.pageView()->viewport()->size();
    QSize page = form.pageView()->pageSizePx();
    QVERIFY(page.width() <= vp.width() && page.height() <= vp.height());
    // Whole page fills one side to within 26 pixels: the 24 of free margin plus rounding.
    QVERIFY(page.width() >= vp.width() - 26 || page.height() >= vp.height() - 26);
    QVERIFY(at(3)); // the page stays in view through a change of zoom
    trigger(form, "ActionPageWidth");
    page = form.pageView()->pageSizePx();
    // Page width leaves exactly the 24 free pixels, give or take one for rounding.
    QVERIFY(qAbs(page.width() - (vp.width() - 24)) <= 1);
    trigger(form, "ActionZoom100");
    QCOMPARE(form.pageView()->zoom(), 1.0);
    trigger(form, "ActionZoomIn");
    QCOMPARE(form.pageView()->zoom(), 1.25);
    trigger(form, "ActionZoomOut");
    trigger(form, "ActionZoomOut");
    QCOMPARE(form.pageView()->zoom(), 0.75);
    QVERIFY(at(3));
}

void TstReportPreview::keyboardTurnsPagesFindsAndCloses()
{
    Fixture f(kFirstPageRows + kPageRows * 4);
    ScriptedPrompter prompter;
    TReportPreviewForm form(&prompter);
    form.Execute(f.report(TReportKind::Table));
    // The window must be active, or the key clicks would not reach the view.
    QApplication::setActiveWindow(&form);
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QWidget* view = form.pageView();
    QTest::keyClick(view, Qt::Key_PageDown);
    QTest::keyClick(view, Qt::Key_PageDown);
    QCOMPARE(form.model()->currentPage(), 2);
    QTest::keyClick(view, Qt::Key_PageUp);
    QCOMPARE(form.model()->currentPage(), 1);
    QTest::keyClick(view, Qt::Key_End);
    QCOMPARE(form.model()->currentPage(), 4);
    QTest::keyClick(view, Qt::Key_Home);
    QCOMPARE(form.model()->currentPage(), 0);
    QTest::keyClick(view, Qt::Key_Plus, Qt::ControlModifier);
    QCOMPARE(form.pageView()->zoom(), 1.25);
    QTest::keyClick(view, Qt::Key_Minus, Qt::ControlModifier);
    QCOMPARE(form.pageView()->zoom(), 1.0);

    QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(form.findBox()->hasFocus());
    // "Measured" occurs only in the title on page 0.
    QTest::keyClicks(form.findBox(), QStringLiteral("Measured"));
    QTest::keyClick(form.findBox(), Qt::Key_Return);
    QVERIFY(form.model()->marked());
    QTest::keyClick(view, Qt::Key_F3);
    // F3 repeats the search; the title, its single hit, is found again on page 0.
    QCOMPARE(form.model()->marked()->place.page, 0); // the title only: found again

    QTest::keyClick(view, Qt::Key_Escape);
    // Escape closes the window, which is then hidden.
    QVERIFY(!form.isVisible());
}

void TstReportPreview::findInTheWindowJumpsAndMarks()
{
    Fixture f(kFirstPageRows + kPageRows * 4);
    ScriptedPrompter prompter;
    TReportPreviewForm form(&prompter);
    form.ApplyLanguage(enUS);
    form.Execute(f.report(TReportKind::Table));
    TReportPageView* view = form.pageView();
    // Nothing is marked yet, so no pixel has the marking colour.
    QCOMPARE(markedPixels(view), 0);

    // The number of result 180 (record 179) stands on page 4 and nowhere else.
    form.findBox()->setText(QStringLiteral("180"));
    trigger(form, "ActionFindNext");
    QVERIFY(form.model()->marked());
    // Record 179 lies on page index 3, and the page box shows 4.
    QCOMPARE(form.model()->currentPage(), pageOfRecord(179));
    QCOMPARE(form.pageBox()->value(), pageOfRecord(179) + 1);
    QCOMPARE(form.model()->marked()->cell.text, u"180"_qs);
    // The hit is painted with the marking colour where the view shows it.
    QVERIFY(markedPixels(view) > 100);

    form.findBox()->setText(QStringLiteral("no such text"));
    trigger(form, "ActionFindNext");
    QVERIFY(!form.model()->marked());
    QCOMPARE(form.statusText(), u"Text \"no such text\" not found"_qs);
    QCOMPARE(markedPixels(view), 0);
    // A search that fails clears the mark but does not move the page.
    QCOMPARE(form.model()->currentPage(), pageOfRecord(179));
}

void TstReportPreview::printToAPdfThroughTheSeam_data()
{
    QTest::addColumn<int>("range");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("pages");
    QTest::newRow("all pages") << int(QPrinter::AllPages) << 0 << 0 << 5;
    QTest::newRow("pages 2 to 3") << int(QPrinter::PageRange) << 2 << 3 << 2;
    // Pages 4 to 9 of five are cut at the last page: pages 4 and 5, two pages.
    QTest::newRow("past the last page") << int(QPrinter::PageRange) << 4 << 9 << 2;
    // Only the current page, page 1 after opening, is printed.
    QTest::newRow("current page") << int(QPrinter::CurrentPage) << 0 << 0 << 1;
}

void TstReportPreview::printToAPdfThroughTheSeam()
{
    QFETCH(int, range);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, pages);
    Fixture f(kFirstPageRows + kPageRows * 4);
    QTemporaryDir dir;
    ScriptedPrompter prompter;
    prompter.printFile = dir.filePath(QStringLiteral("print.pdf"));
    prompter.range = QPrinter::PrintRange(range);
    prompter.fromPage = from;
    prompter.toPage = to;
    TReportPreviewForm form(&prompter);
    form.ApplyLanguage(enUS);
    form.Execute(f.report(TReportKind::Table));
    trigger(form, "ActionPrint");
    // All five pages are offered whatever range is chosen afterwards.
    QCOMPARE(prompter.pagesOffered, 5);
    QCOMPARE(pdfPages(prompter.printFile), pages);
    QCOMPARE(form.statusText(), QStringLiteral("Pages printed: %1").arg(pages));
    QVERIFY(prompter.errors.isEmpty());
    // After printing, the window is no longer busy and its progress dialog is gone.
    QVERIFY(!form.busy() && !form.progressDialog());

    // A cancelled print dialog prints nothing.
    QFile::remove(prompter.printFile);
    // An empty file name makes printSetup return false, which stands for a cancelled dialog.
    prompter.printFile.clear();
    trigger(form, "ActionPrint");
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("print.pdf"))));
}

void TstReportPreview::cancelStopsALongPrintOrExport_data()
{
    QTest::addColumn<bool>("print");
    QTest::newRow("print") << true;
    QTest::newRow("export") << false;
}

void TstReportPreview::cancelStopsALongPrintOrExport()
{
    QFETCH(bool, print);
    // 47 + 51·11 results make 12 pages.
    Fixture f(kFirstPageRows + kPageRows * 11); // 12 pages
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("long.pdf"));
    ScriptedPrompter prompter;
    prompter.printFile = file;
    prompter.exportTarget = TExportTarget{file, TExportFormat::Pdf};
    TReportPreviewForm form(&prompter);
    form.ApplyLanguage(enUS);
    form.Execute(f.report(TReportKind::Table));
    // Cancel as the progress dialog's button does, once a few pages are done; meanwhile
    // the window turns its pages.
    int steps = 0;
    int lastDone = 0;
    // Runs during the work each time the window reports pages done; it checks that the window
    // stays busy throughout.
    connect(&form, &TReportPreviewForm::workProgress, &form, [&](int done, int) {
        ++steps;
        lastDone = done;
        QVERIFY(form.busy());
        if (done == 3) {
            QVERIFY(form.progressDialog());
            // Turning a page while the work runs checks that the window still takes commands.
            trigger(form, "ActionNext");
            form.progressDialog()->cancel();
        }
    });
    trigger(form, print ? "ActionPrint" : "ActionExport");
    QCOMPARE(lastDone, 3);
    // Four progress reports arrive, the last with 3 pages done, and none after the cancel.
    QCOMPARE(steps, 4);
    // The Next triggered during the work took effect: page 0 became page 1.
    QCOMPARE(form.model()->currentPage(), 1);
    // A cancelled job leaves no partial file behind.
    QVERIFY(!QFile::exists(file));
    QCOMPARE(form.statusText(), print ? u"Printing cancelled"_qs : u"Export cancelled"_qs);
    QVERIFY(prompter.errors.isEmpty());
    QVERIFY(!form.busy() && !form.progressDialog());
    // The window takes the next command.
    disconnect(&form, &TReportPreviewForm::workProgress, nullptr, nullptr);
    trigger(form, print ? "ActionPrint" : "ActionExport");
    // With the handler gone, the same command writes all 12 pages.
    QCOMPARE(pdfPages(file), 12);
}

void TstReportPreview::exportThroughTheWindow()
{
    // 60 results fill page 1 with 47 rows and page 2 with 13.
    Fixture f(60);
    QTemporaryDir dir;
    ScriptedPrompter prompter;
    TReportPreviewForm form(&prompter);
    form.ApplyLanguage(enUS);
    form.Execute(f.report(TReportKind::Table));

    const QString file = dir.filePath(QStringLiteral("out.pdf"));
    prompter.exportTarget = TExportTarget{file, TExportFormat::Pdf};
    trigger(form, "ActionExport");
    // The suggested name is the report title plus the extension of the chosen format.
    QCOMPARE(prompter.suggested, u"Measured values of air permeability.pdf"_qs);
    QCOMPARE(pdfPages(file), 2);
    QCOMPARE(form.statusText(), u"Report exported: "_qs + QDir::toNativeSeparators(file));

    // Pictures: one file per page, the first and the last named.
    const QString gif = dir.filePath(QStringLiteral("page.gif"));
    prompter.exportTarget = TExportTarget{gif, TExportFormat::Gif};
    trigger(form, "ActionExport");
    // A picture export writes one file per page, numbered from 1 after an underscore.
    QCOMPARE(QImage(dir.filePath(QStringLiteral("page_2.gif"))).size(), QSize(1240, 1754));
    QCOMPARE(form.statusText(), u"Report exported: "_qs +
                                    QDir::toNativeSeparators(dir.filePath(u"page_1.gif"_qs)) +
                                    u" … page_2.gif"_qs);

    // A folder that does not exist: an error box, and no file.
    const QString bad = dir.filePath(QStringLiteral("missing/out.pdf"));
    prompter.exportTarget = TExportTarget{bad, TExportFormat::Pdf};
    trigger(form, "ActionExport");
    // The failure is reported through the prompter exactly once.
    QCOMPARE(prompter.errors.size(), 1);
    QVERIFY(prompter.errors.first().startsWith(u"The report was not exported: "_qs));
    QVERIFY(!QFile::exists(bad));

    // A name without an extension takes the filter's; an extension names the format.
    QCOMPARE(exportTargetFor(u"/x/report"_qs, TExportFormat::Pdf).path, u"/x/report.pdf"_qs);
    // An extension given in the name, in any case, chooses the format over the filter.
    QCOMPARE(int(exportTargetFor(u"/x/report.PDF"_qs, TExportFormat::Csv).format),
             int(TExportFormat::Pdf));
    // Slash, colon and question mark each become an underscore.
    QCOMPARE(exportSuggestedName(u"a/b: c?"_qs, TExportFormat::Pdf), u"a_b_ c_.pdf"_qs);
}

void TstReportPreview::exportOutcomeTellsOfCutComments_data()
{
    QTest::addColumn<int>("lang");
    QTest::addColumn<int>("cut");
    QTest::addColumn<QString>("told");
    // With no comment cut, no suffix is added.
    QTest::newRow("en none") << int(enUS) << 0 << QString();
    QTest::newRow("en 1") << int(enUS) << 1 << u"; 1 comment was cut to the cell limit"_qs;
    QTest::newRow("en 3") << int(enUS) << 3 << u"; 3 comments were cut to the cell limit"_qs;
    QTest::newRow("ru 1") << int(ruRU) << 1 << u"; 1 комментарий обрезан до предела ячейки"_qs;
    // 21 ends in 1, so it takes the same Russian form as 1.
    QTest::newRow("ru 21") << int(ruRU) << 21 << u"; 21 комментарий обрезан до предела ячейки"_qs;
    QTest::newRow("ru 3") << int(ruRU) << 3 << u"; 3 комментария обрезаны до предела ячейки"_qs;
    // 12 ends in 12, so it takes the form for many, not the form for 2 to 4.
    QTest::newRow("ru 12") << int(ruRU) << 12 << u"; 12 комментариев обрезано до предела ячейки"_qs;
}

void TstReportPreview::exportOutcomeTellsOfCutComments()
{
    QFETCH(int, lang);
    QFETCH(int, cut);
    QFETCH(QString, told);
    const TExportTarget target{u"/tmp/r.xlsx"_qs, TExportFormat::Xlsx};
    TExportNotes notes;
    notes.cutComments = cut;
    const QString text = ExportOutcomeText(true, false, target, 1, {}, TLang(lang), notes);
    // The outcome is the exported message with the native path, followed by the suffix for cut
    // comments.
    QCOMPARE(text, Msg(msgExported, TLang(lang)).arg(QDir::toNativeSeparators(target.path)) + told);
}

// A workbook's comment too long for a cell: the status says it was cut.
void TstReportPreview::exportTellsOfCutComments()
{
    Fixture f(3);
    // 40000 characters exceed the 32,767 a workbook cell holds.
    f.results[1].UserComment = QString(40000, u'x');
    QTemporaryDir dir;
    ScriptedPrompter prompter;
    TReportPreviewForm form(&prompter);
    form.ApplyLanguage(enUS);
    form.Execute(f.report(TReportKind::Table));
    const QString file = dir.filePath(QStringLiteral("out.xlsx"));
    prompter.exportTarget = TExportTarget{file, TExportFormat::Xlsx};
    trigger(form, "ActionExport");
    QCOMPARE(form.statusText(), u"Report exported: "_qs + QDir::toNativeSeparators(file) +
                                    u"; 1 comment was cut to the cell limit"_qs);
    QVERIFY(prompter.errors.isEmpty());
}

void TstReportPreview::oneWindowTitledAndTranslated()
{
    Fixture f(60);
    ScriptedPrompter prompter;
    TReportPreviewForm form(&prompter);
    form.Execute(f.report(TReportKind::Table));
    // The window title is the report's title.
    QCOMPARE(form.windowTitle(), u"Measured values of air permeability"_qs);
    auto* print = form.findChild<QAction*>(u"ActionPrint"_qs);
    // Before ApplyLanguage, the texts are Russian.
    QCOMPARE(print->text(), u"Печать..."_qs);
    // A printer, from the desktop's theme or drawn where there is none.
    QCOMPARE(print->icon().name(), u"document-print"_qs);
    QVERIFY(!print->icon().pixmap(24).isNull());
    form.ApplyLanguage(enUS);
    QCOMPARE(print->text(), u"Print..."_qs);
    QCOMPARE(form.lang(), enUS);
    form.ApplyLanguage(ruRU);
    QCOMPARE(print->text(), u"Печать..."_qs);

    // A second report takes the place of the first, from its first page.
    form.pageBox()->setValue(2);
    QVERIFY(form.Execute(f.report(TReportKind::TableWithComments)));
    QCOMPARE(form.report()->kind(), TReportKind::TableWithComments);
    QCOMPARE(form.model()->currentPage(), 0);
    // The page box range follows the new report's page count.
    QCOMPARE(form.pageBox()->maximum(), form.model()->pageCount());
}

void TstReportPreview::reportGraphHasTheWindowGraphsScale_data()
{
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("unit");
    // The longest series in every pressure unit.
    for (EPressureUnits unit : {puKPa, puATM, puKgCm2, puMmRtSt})
        QTest::addRow("65,535 at 1/s, unit %d", int(unit)) << 65535 << 1 << int(unit);
    QTest::newRow("250 at 10/s") << 250 << 10 << int(puKPa);
    QTest::newRow("one sample") << 1 << 1 << int(puKPa);
    QTest::newRow("flat") << 40 << 1 << int(puATM);
}

void TstReportPreview::reportGraphHasTheWindowGraphsScale()
{
    QFETCH(int, samples);
    QFETCH(int, rate);
    QFETCH(int, unit);
    TCalcQEL r = TResultBuilder().series(samples, rate);
    for (int i = 0; i < samples; ++i)
        r.Samples.append(rate == 1 && samples == 40 ? 10132 : uint16_t(10132 - i / 7));
    TChartSink window;
    // The chart window and a recording series are filled from the same result, so their scales can
    // be compared.
    FillGraph(window, r, enUS, EPressureUnits(unit));
    TRecordingSeries series;
    FillGraph(series, r, enUS, EPressureUnits(unit));
    // The scale computed for the report from the recorded points must match the window's axes in
    // range and tick step.
    const TGraphScale s = graphScale(series.points);
    const QValueAxis* x = window.view()->timeAxis();
    const QValueAxis* y = window.view()->pressureAxis();
    QCOMPARE(s.time.min, x->min());
    QCOMPARE(s.time.max, x->max());
    QCOMPARE(s.time.step, x->tickInterval());
    QCOMPARE(s.pressure.min, y->min());
    QCOMPARE(s.pressure.max, y->max());
    QCOMPARE(s.pressure.step, y->tickInterval());
    // Formatting 1.0 with the axis label format and with the scale's decimals shows the two use
    // the same number of decimal places.
    QCOMPARE(QString::asprintf(qPrintable(x->labelFormat()), 1.0),
             QString::asprintf("%.*f", s.time.decimals, 1.0));
    QCOMPARE(QString::asprintf(qPrintable(y->labelFormat()), 1.0),
             QString::asprintf("%.*f", s.pressure.decimals, 1.0));
}

QTEST_MAIN(TstReportPreview)
#include "tst_reportpreview.moc"
