// The small pieces of the main window: the comment text form, the fitting of table columns,
// the pressure graph, the first-start language question and the catalogue editors.
#include "CutTexts.h"
#include "RecordingPrompter.h"
#include "ResultBuilder.h"
#include "TestSupport.h"
#include "data/Catalogues.h"
#include "data/CommentText.h"
#include "data/Formats.h"
#include "data/GraphScale.h"
#include "data/StringGrid.h"
#include "data/Views.h"
#include "device/QelBase.h"
#include "i18n/Messages.h"
#include "windows/ChartSink.h"
#include "windows/GridFit.h"
#include "windows/HelpWindow.h"
#include "windows/LangForm.h"
#include "windows/Materials.h"
#include "windows/Objects.h"
#include "windows/ReportHeader.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLegend>
#include <QLineEdit>
#include <QLineSeries>
#include <QMouseEvent>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QValueAxis>

namespace {

// Gives one picture file and records the errors shown.
class PicturePrompter : public testsupport::TRecordingPrompter
{
public:
    QString pictureFileName(QWidget*) override { return picture; }
    QString picture;
};

// A grid of the given rows, row 0 being the captions.
void fillGrid(TStringGrid& grid, const QList<QStringList>& rows)
{
    // The column count comes from the first row: a later row that is shorter gives empty cells
    // through value(), and one that is longer is cut to that count. With no rows the grid is 0 by
    // 0.
    const int cols = rows.isEmpty() ? 0 : int(rows.front().size());
    // setSize takes the column count before the row count, in the same order as setCell takes the
    // column before the row.
    grid.setSize(cols, int(rows.size()));
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < cols; ++c)
            grid.setCell(c, r, rows[r].value(c));
}

// Replaces font metrics, so the expected widths can be worked by hand. For example, "defg"
// measures 28, and with the fitter's 15 of padding its column is 43 wide.
int sevenPerChar(const QString& text)
{
    return 7 * int(text.size());
}

// Clears the sink first, so each fill replaces the points the sink holds instead of adding to
// them. The points reach the drawn series only at a later resetZoom or setAxisTitles.
void fill(TChartSink& sink, const QList<QPointF>& points)
{
    sink.clear();
    for (const QPointF& p : points)
        sink.addPoint(p.x(), p.y());
}

// Each point must lie inside both axis ranges. Each range must also have some width when the
// series is empty or flat, so with no points only min < max is checked.
void checkAxesCover(TChartSink& sink, const QList<QPointF>& points)
{
    const QValueAxis* x = sink.view()->timeAxis();
    const QValueAxis* y = sink.view()->pressureAxis();
    QVERIFY(x->min() < x->max());
    QVERIFY(y->min() < y->max());
    for (const QPointF& p : points) {
        QVERIFY2(x->min() <= p.x() && p.x() <= x->max(), qPrintable(QString::number(p.x())));
        QVERIFY2(y->min() <= p.y() && p.y() <= y->max(), qPrintable(QString::number(p.y())));
    }
}

// Sends the event straight to the target, giving the held buttons apart from the button that
// changed. This lets a move carry the middle button as held, which the drag test needs.
void sendMouse(QWidget* target, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons,
               QPoint pos)
{
    // The global position is mapped from the local one, so handlers that read either one see the
    // same point.
    QMouseEvent event(type, QPointF(pos), target->mapToGlobal(QPointF(pos)), button, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Two equal pressures and then a rise, so the range being fitted has both a flat stretch and a
// slope.
const QList<QPointF> kThreePoints{{0, 12.5}, {1, 12.5}, {2, 30.25}};

// Answers the write question of a catalogue editor as scripted (Cancel when out of answers)
// and keeps every question asked, by either kind of box.
class ThreeWayPrompter : public testsupport::TRecordingPrompter
{
public:
    // Records the plain yes/no question as well and always answers no. A test that expects no
    // question then fails on the recorded text.
    bool ask(QWidget*, const QString&, const QString& question) override
    {
        questions.append(question);
        return false;
    }
    TAnswer askYesNoCancel(QWidget*, const QString&, const QString& question) override
    {
        questions.append(question);
        // Answers are used in the order they were queued, each one once. An empty queue gives
        // Cancel, which keeps the editor open.
        return answers.isEmpty() ? TAnswer::Cancel : answers.takeFirst();
    }
    QList<TAnswer> answers;
    QStringList questions;
};

// A catalogue editor shown over a device object without an instrument that holds the
// factory catalogues; the backups go to a folder of the test's own.
struct EditorRig
{
    // The variable is set before the form is made, so writes back up into this rig's own temporary
    // folder. The device is reset to its default materials and objects, so each test starts from
    // the same names.
    explicit EditorRig(TCatalogueEditor::TKind kind, TLang lang = enUS)
    {
        qputenv("QEL_CONFIG_DIR", cfg.path().toLocal8Bit());
        dev->SetLang(lang);
        dev->ResetMaterials();
        dev->ResetObjects();
        if (kind == TCatalogueEditor::ckMaterials)
            form = std::make_unique<TMatForm>(&prompter, &main);
        else
            form = std::make_unique<TObjForm>(&prompter, &main);
        // The form's texts follow the given language, which the status checks against Msg(...,
        // lang) rely on.
        form->ApplyLanguage(lang);
    }
    // Unsets the variable so that later code does not look for a folder that QTemporaryDir removes
    // along with the rig.
    ~EditorRig() { qunsetenv("QEL_CONFIG_DIR"); }
    // Loads the device's catalogues into the form and waits until the form is really on screen, so
    // keys reach a visible grid. It returns false on timeout.
    bool show()
    {
        form->showFor(dev);
        return QTest::qWaitForWindowExposed(form.get());
    }
    // Grid row 0 holds the captions, so model row n shows catalogue entry n in grid row n + 1. For
    // example, model row 4 is read back as cell(0, 5) and written to MatCfg[4].
    TStringGrid& grid() { return form->editor().grid(); }
    // Opens the editor of a name cell (model row: grid row - 1).
    QLineEdit* editName(int row)
    {
        QTableView* v = form->grid();
        const QModelIndex i = grid().index(row, TCatalogueEditor::kNameColumn);
        // The cell is made current before it is opened, as a click would do, so later keys act
        // from this row.
        v->setCurrentIndex(i);
        v->edit(i);
        // Gives null when no editor opened or when the editor is not a line edit; every caller
        // checks the result with QVERIFY.
        return qobject_cast<QLineEdit*>(v->indexWidget(i));
    }
    // The room left for a name is shown in the form's status bar, so the tests read it from there.
    QString status() const { return form->statusBar()->currentMessage(); }

    QTemporaryDir cfg;
    ThreeWayPrompter prompter;
    QWidget main;
    // Each rig has a fresh device. The form edits its MatCfg or ObjCfg, which the tests read back
    // after a write.
    std::shared_ptr<TQelBase> dev = std::make_shared<TQelBase>();
    // Declared last, so it is destroyed first, before the widget and the device it was shown over.
    std::unique_ptr<TCatalogueForm> form;
};

// Types text into a widget key by key, as a keyboard in any layout does.
void typeText(QWidget* w, const QString& text)
{
    // Walks code points, not UTF-16 units, so a character outside the basic plane, such as an
    // emoji, goes out as one key event carrying both halves of its surrogate pair.
    for (const uint c : text.toUcs4()) {
        const char32_t cp = c;
        const QString one = QString::fromUcs4(&cp, 1);
        // Key_unknown with the text set makes the widget insert the text itself, whatever key code
        // a layout would give, so Cyrillic letters and symbols arrive as they would from a
        // keyboard.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, one);
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, one);
        QApplication::sendEvent(w, &release);
    }
}

} // namespace

// Lets TAnswer be used as a QTest data column and as a QFETCH type.
Q_DECLARE_METATYPE(TAnswer)

class TestWidgets : public QObject
{
    Q_OBJECT
private slots:
    // For each slot with a _data twin, QTest fills a table first and then runs the slot once per
    // row, which fetches the columns by name.
    void commentLinesJoinIntoOneString_data();
    void commentLinesJoinIntoOneString();
    void commentStringSplitsIntoLines_data();
    void commentStringSplitsIntoLines();
    void commentRoundTripKeepsEveryNonEmptyLine_data();
    void commentRoundTripKeepsEveryNonEmptyLine();

    void columnWidthsFitTextsAndStretchOneColumn_data();
    void columnWidthsFitTextsAndStretchOneColumn();
    void fitGridColumnsFillsTheViewport();
    void slicedFitEndsWithTheSameWidths();

    void fillReachesSeriesAtEitherClosingCall_data();
    void fillReachesSeriesAtEitherClosingCall();
    void secondFillReplacesPoints();
    void emptyFillLeavesEmptySeriesAndSaneAxes();
    void resetZoomUndoesZoomAndScroll();
    void middleDragScrollsWithoutZooming();
    void rightClickZoomsOutOrOpensTheMenu();
    void zoomIsResetByDoubleClickEscapeAndHome_data();
    void zoomIsResetByDoubleClickEscapeAndHome();
    void ticksStayFewForEverySeries_data();
    void ticksStayFewForEverySeries();
    void longSeriesIsDrawnFromItsColumnExtremes();
    void grabbedImageShowsTheLine();
    void tickLabelsAreWholeAtAnyWidth_data();
    void tickLabelsAreWholeAtAnyWidth();
    void graphFollowsALightOrDarkPalette();

    void radioClickChoosesLanguageAndCloses_data();
    void radioClickChoosesLanguageAndCloses();
    void closingWithoutChoiceLeavesRussian();

    void reportHeaderEditsTheLetterhead();
    void missingGuideIsSaidInTheHelpWindow_data();
    void missingGuideIsSaidInTheHelpWindow();

    void catalogueExitAsksAsTheCloseBoxDoes_data();
    void catalogueExitAsksAsTheCloseBoxDoes();
    void catalogueAsksOnlyAfterARealChange_data();
    void catalogueAsksOnlyAfterARealChange();
    void catalogueNameTakesOnlyTheBytesThatFit_data();
    void catalogueNameTakesOnlyTheBytesThatFit();
    void catalogueLongNameReadStaysWholeUntilChanged_data();
    void catalogueLongNameReadStaysWholeUntilChanged();
};

// Lines are joined with carriage returns. A line holding an apostrophe, a space, a tab or a
// control character is wrapped in apostrophes, with each inner apostrophe doubled. An empty line
// is written as '' only when it is the only line; among others it is nothing between two
// separators, so two empty lines give a single "\r".
void TestWidgets::commentLinesJoinIntoOneString_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("text");

    QTest::newRow("no lines") << QStringList{} << QString();
    QTest::newRow("one empty line") << QStringList{QString()} << QStringLiteral("''");
    QTest::newRow("empty line among others")
        << QStringList{"a", "", "b c"} << QStringLiteral("a\r\r'b c'");
    QTest::newRow("two empty lines") << QStringList{"", ""} << QStringLiteral("\r");
    QTest::newRow("plain words") << QStringList{"Бетон!", "B25"} << QStringLiteral("Бетон!\rB25");
    QTest::newRow("apostrophe doubled") << QStringList{"it's"} << QStringLiteral("'it''s'");
    QTest::newRow("lone apostrophe") << QStringList{"'"} << QStringLiteral("''''");
    QTest::newRow("tab") << QStringList{"a\tb"} << QStringLiteral("'a\tb'");
    QTest::newRow("control U+0001")
        << QStringList{QStringLiteral("x\x01")} << QStringLiteral("'x\x01'");
    QTest::newRow("carriage return") << QStringList{"a\rb", "c"} << QStringLiteral("'a\rb'\rc");
    QTest::newRow("leading space") << QStringList{" a"} << QStringLiteral("' a'");
    QTest::newRow("U+0021 plain") << QStringList{"!x!"} << QStringLiteral("!x!");
}

void TestWidgets::commentLinesJoinIntoOneString()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, text);
    QCOMPARE(CommentLinesToString(lines), text);
}

// Spaces, tabs, carriage returns, line feeds and control characters all separate tokens, and a run
// of them counts as one, so unquoted empty lines vanish. An apostrophe opens a quoted token only
// at the start of a token, a doubled apostrophe inside stands for one, and an unclosed quote runs
// to the end, separators included.
void TestWidgets::commentStringSplitsIntoLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("empty") << QString() << QStringList{};
    // Only separators, so there is no token and no line.
    QTest::newRow("separators only") << QStringLiteral(" \r\t\n") << QStringList{};
    QTest::newRow("two apostrophes") << QStringLiteral("''") << QStringList{QString()};
    QTest::newRow("empty line dropped") << QStringLiteral("a\r\r'b c'") << QStringList{"a", "b c"};
    QTest::newRow("separator runs and edges")
        << QStringLiteral(" \t\ra \x01\x02 b\r ") << QStringList{"a", "b"};
    QTest::newRow("space splits unquoted") << QStringLiteral("b c") << QStringList{"b", "c"};
    // Inside the quotes, the first pair gives the apostrophe of "it's", "s" follows, the next pair
    // gives a trailing apostrophe, and the last apostrophe closes the token: "it's'".
    QTest::newRow("doubled apostrophes") << QStringLiteral("'it''s'''") << QStringList{"it's'"};
    QTest::newRow("unterminated quote")
        << QStringLiteral("x\r'abc def\rg") << QStringList{"x", "abc def\rg"};
    // A closing apostrophe ends its token even with no separator after it, so the "c" that follows
    // is a token of its own.
    QTest::newRow("quote ends its token") << QStringLiteral("'a b'c") << QStringList{"a b", "c"};
    QTest::newRow("apostrophe inside a word") << QStringLiteral("a'b c") << QStringList{"a'b", "c"};
    QTest::newRow("quoted carriage return") << QStringLiteral("'a\rb'") << QStringList{"a\rb"};
    QTest::newRow("empty quoted among others")
        << QStringLiteral("a\r''\rb") << QStringList{"a", "", "b"};
}

void TestWidgets::commentStringSplitsIntoLines()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    QCOMPARE(CommentStringToLines(text), lines);
}

// Only lists that survive the join and the split: non-empty lines, or one lone empty line. An
// empty line among others would be lost.
void TestWidgets::commentRoundTripKeepsEveryNonEmptyLine_data()
{
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("one empty line") << QStringList{QString()};
    // Each entry is quoted for its own reason: an apostrophe, a space, a tab, a carriage return
    // with a line feed, or a control character. The lone apostrophe and the doubled one test the
    // doubling rule, and "plain" takes the unquoted path.
    QTest::newRow("mixed") << QStringList{"it's",
                                          "a b",
                                          "\tx",
                                          "plain",
                                          "'",
                                          "''",
                                          "a\r\nb",
                                          QStringLiteral("\x1f"),
                                          "Проба №3, t=20 °C"};
}

void TestWidgets::commentRoundTripKeepsEveryNonEmptyLine()
{
    QFETCH(QStringList, lines);
    QCOMPARE(CommentStringToLines(CommentLinesToString(lines)), lines);
}

void TestWidgets::columnWidthsFitTextsAndStretchOneColumn_data()
{
    QTest::addColumn<QList<QStringList>>("rows");
    QTest::addColumn<int>("clientWidth");
    QTest::addColumn<QList<int>>("widths");
    QTest::addColumn<QList<int>>("stretch"); // none: the default column

    // 7 px a character plus 15 of padding; the captions count like any cell.
    const QList<QStringList> four{{"ab", "c", "", "defg"}, {"a", "bcd", "x", ""}};
    // 29 + 36 + 22 + 43 = 130
    QTest::newRow("4 columns stretch column 1")
        << four << 200 << QList<int>{29, 36 + 200 - 130 - 5, 22, 43} << QList<int>{};
    // Three one-letter captions measure 22 each, 66 in all. The 100 px client leaves 34, and after
    // 4 for the grid lines of three columns, column 1 grows by 30 to 52.
    QTest::newRow("3 columns stretch column 1")
        << QList<QStringList>{{"a", "b", "c"}} << 100 << QList<int>{22, 22 + 100 - 66 - 4, 22}
        << QList<int>{};
    // With the client exactly as wide as the texts, nothing is left once the grid lines are
    // counted, so each column keeps its text width.
    QTest::newRow("no spare width") << four << 130 << QList<int>{29, 36, 22, 43} << QList<int>{};
    QTest::newRow("narrower than the texts")
        << four << 50 << QList<int>{29, 36, 22, 43} << QList<int>{};
    // 134 - 130 leaves 4 pixels, fewer than the 5 taken by the grid lines of four columns, so no
    // column is stretched and none is narrowed.
    QTest::newRow("spare less than the grid lines")
        << four << 134 << QList<int>{29, 36, 22, 43} << QList<int>{};

    // Eleven single-letter captions (22 each) and a row whose column 4 is 10 characters
    // long (85): 10 * 22 + 85 = 305.
    QList<QStringList> eleven{{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "A"},
                              {"", "", "", "", "0123456789", "", "", "", "", "", ""}};
    // Each column fits its one-letter caption (7 + 15 = 22), except column 4, whose ten-character
    // cell gives 70 + 15 = 85.
    QList<int> elevenFit(11, 22);
    elevenFit[4] = 85;
    QList<int> elevenStretched = elevenFit;
    // Eleven columns take 12 pixels of grid lines, so column 3, the default stretch column for
    // this count, gets 1000 - 305 - 12 = 683 more.
    elevenStretched[3] += 1000 - 305 - 12;
    QTest::newRow("11 columns stretch column 3")
        << eleven << 1000 << elevenStretched << QList<int>{};
    QTest::newRow("11 columns, no spare width") << eleven << 305 << elevenFit << QList<int>{};
    // The results table gives the spare width to Object and Material, the odd pixel first.
    QList<int> shared = elevenFit;
    // 683 over two columns is 341 each with 1 left over, and the extra pixel goes to the first one
    // listed, column 4.
    shared[4] += 342;
    shared[5] += 341; // 1000 - 305 - 12 = 683
    QTest::newRow("11 columns share with 4 and 5") << eleven << 1000 << shared << QList<int>{4, 5};
    QTest::newRow("stretch columns without spare width")
        << eleven << 305 << elevenFit << QList<int>{4, 5};
    // Eleven columns have no column 40, so column 4 is the only stretch column and takes all 683.
    QList<int> outside = elevenFit;
    outside[4] += 683;
    QTest::newRow("a stretch column that is not there is left out")
        << eleven << 1000 << outside << QList<int>{4, 40};

    QList<QStringList> five{{"a", "b", "c", "d", "e"}};
    // Five captions of 22 make 110, and 200 - 110 - 6 leaves 84 for column 3.
    QTest::newRow("5 columns stretch column 3")
        << five << 200 << QList<int>{22, 22, 22, 22 + 200 - 110 - 6, 22} << QList<int>{};
    // With two columns and no stretch list, an empty list comes back and no width is fitted.
    QTest::newRow("2 columns keep their widths")
        << QList<QStringList>{{"a", "b"}} << 500 << QList<int>{} << QList<int>{};
    QTest::newRow("no columns") << QList<QStringList>{} << 500 << QList<int>{} << QList<int>{};
}

void TestWidgets::columnWidthsFitTextsAndStretchOneColumn()
{
    QFETCH(QList<QStringList>, rows);
    QFETCH(int, clientWidth);
    QFETCH(QList<int>, widths);
    QFETCH(QList<int>, stretch);
    TStringGrid grid;
    fillGrid(grid, rows);
    // The measure is sevenPerChar, so the fitter's padding and grid-line counts are checked in
    // whole pixels.
    QCOMPARE(FitColumnWidths(grid, sevenPerChar, clientWidth, stretch), widths);
}

void TestWidgets::fitGridColumnsFillsTheViewport()
{
    TStringGrid grid;
    fillGrid(grid, {{"Дата", "Время", "№", "W", "Объект", "Материал", "m", "a", "h", "P", "t"},
                    {"01.02.2024", "10:05", "17", "W3", "Мост", "Бетон", "12,5", "0,080", "—",
                     "101,32", "20,5"}});
    QTableView view;
    view.setModel(&grid);
    view.resize(1400, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    // Fits the header of the shown view to its viewport, measuring with the view's font.
    FitGridColumns(&view, grid);

    const QFontMetrics metrics(view.font());
    // A client width of 0 leaves nothing to spare, so this gives the plain text widths that each
    // column is compared with.
    const QList<int> fit = FitColumnWidths(
        grid, [&](const QString& t) { return metrics.horizontalAdvance(t); }, 0);
    QHeaderView* header = view.horizontalHeader();
    QCOMPARE(header->count(), 11);
    int total = 0;
    for (int c = 0; c < 11; ++c) {
        total += header->sectionSize(c);
        // Column 3, the default stretch column for eleven columns, is the only one allowed to
        // differ.
        if (c != 3)
            QCOMPARE(header->sectionSize(c), fit[c]);
    }
    QVERIFY(header->sectionSize(3) > fit[3]);
    // All sections together fill the viewport less 12, one pixel for each of the twelve grid lines
    // around eleven columns.
    QCOMPARE(total, view.viewport()->width() - 12);
}

void TestWidgets::slicedFitEndsWithTheSameWidths()
{
    // More rows than one slice; the widest text sits in the last slice.
    TStringGrid grid;
    // Two full slices plus ten rows force a third slice, so the widest cell is met only in the
    // last one.
    const int rows = TColumnFitter::kRowsPerSlice * 2 + 10;
    grid.setSize(11, rows);
    for (int c = 0; c < 11; ++c)
        grid.setCell(c, 0, QStringLiteral("c%1").arg(c));
    for (int r = 1; r < rows; ++r)
        for (int c = 0; c < 11; ++c)
            grid.setCell(c, r, QString::number(r % 97));
    grid.setCell(5, rows - 1, QStringLiteral("the widest text of all"));
    QTableView view;
    view.setModel(&grid);
    view.resize(600, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    TColumnFitter fitter(&view, grid);
    // start() measures in slices run from the event loop and returns at once. waitUntil spins the
    // loop for up to five seconds until the fitter is done.
    fitter.start();
    QVERIFY(fitter.busy()); // the window gets its events between the slices
    QVERIFY(testsupport::waitUntil([&] { return !fitter.busy(); }, 5000));
    const QFontMetrics metrics(view.font());
    // The expected widths are the one-pass fit with the same font and the real viewport width, so
    // the sliced fit must reach the same widths, stretch included.
    const QList<int> fit = FitColumnWidths(
        grid, [&](const QString& t) { return metrics.horizontalAdvance(t); },
        view.viewport()->width());
    for (int c = 0; c < 11; ++c)
        QCOMPARE(view.horizontalHeader()->sectionSize(c), fit[c]);

    // A refill during a fit starts it again on the new rows.
    fitter.start();
    // The change is made as a refill between beginFill and endFill while the fit started just
    // before is still running.
    grid.beginFill();
    grid.setCell(5, rows - 1, QStringLiteral("x"));
    grid.endFill();
    QVERIFY(testsupport::waitUntil([&] { return !fitter.busy(); }, 5000));
    // Column 5 ends narrower than before, which can only happen if the short text replaced the
    // long one in the measuring.
    QVERIFY(view.horizontalHeader()->sectionSize(5) < fit[5]);
}

// Either closing call alone, or both as the window calls them, must hand the points to the series.
void TestWidgets::fillReachesSeriesAtEitherClosingCall_data()
{
    QTest::addColumn<bool>("viaZoom");
    QTest::addColumn<bool>("viaTitles");
    QTest::newRow("resetZoom") << true << false;
    QTest::newRow("setAxisTitles") << false << true;
    QTest::newRow("both, as the graph is filled") << true << true;
}

void TestWidgets::fillReachesSeriesAtEitherClosingCall()
{
    QFETCH(bool, viaZoom);
    QFETCH(bool, viaTitles);
    TChartSink sink;
    QLineSeries* series = sink.view()->series();
    // pointsReplaced counts bulk hand-overs, and pointAdded would count points appended one at a
    // time.
    QSignalSpy replaced(series, &QXYSeries::pointsReplaced);
    QSignalSpy added(series, &QXYSeries::pointAdded);

    fill(sink, kThreePoints);
    // The sink holds the points at once, before any closing call.
    QCOMPARE(sink.points(), kThreePoints);
    if (viaZoom)
        sink.resetZoom();
    if (viaTitles)
        sink.setAxisTitles(QStringLiteral("Pressure, kPa"), QStringLiteral("Time, s"));

    QCOMPARE(series->points(), kThreePoints);
    QCOMPARE(replaced.count(), 1); // one hand-over, not a point at a time
    QCOMPARE(added.count(), 0);
    if (viaTitles) {
        QCOMPARE(sink.leftTitle(), QStringLiteral("Pressure, kPa"));
        QCOMPARE(sink.bottomTitle(), QStringLiteral("Time, s"));
    }
    if (viaZoom)
        checkAxesCover(sink, kThreePoints);
}

void TestWidgets::secondFillReplacesPoints()
{
    TChartSink sink;
    fill(sink, kThreePoints);
    sink.resetZoom();
    const QList<QPointF> second{{0, 700}, {1, 650}};
    // The second series lies far above the first, so axes kept from the first fit would miss it.
    fill(sink, second);
    sink.resetZoom();
    sink.setAxisTitles(QStringLiteral("Давление, мм рт. ст."), QStringLiteral("Время, с"));
    QCOMPARE(sink.view()->series()->points(), second);
    QCOMPARE(sink.points(), second);
    checkAxesCover(sink, second);
    QVERIFY(sink.view()->pressureAxis()->min() > 100); // fitted anew, not kept from the first
}

void TestWidgets::emptyFillLeavesEmptySeriesAndSaneAxes()
{
    TChartSink sink;
    fill(sink, kThreePoints);
    sink.resetZoom();
    // The sink is cleared and refitted, and the axes must still have a range.
    sink.clear();
    sink.resetZoom();
    QVERIFY(sink.view()->series()->points().isEmpty());
    QVERIFY(sink.points().isEmpty());
    checkAxesCover(sink, {});

    // A single sample: flat and at one instant, still a drawable range.
    const QList<QPointF> one{{0, 42}};
    // A single point has no spread in time or in pressure, so the fit must widen both ranges
    // itself.
    fill(sink, one);
    sink.resetZoom();
    checkAxesCover(sink, one);
}

void TestWidgets::resetZoomUndoesZoomAndScroll()
{
    TChartSink sink;
    // A fixed size gives the chart a plot area to zoom into, even though the view is never shown.
    sink.view()->resize(400, 300);
    fill(sink, kThreePoints);
    sink.resetZoom();
    const QValueAxis* x = sink.view()->timeAxis();
    const QValueAxis* y = sink.view()->pressureAxis();
    // The ranges of the first fit, which the later reset must give again.
    const qreal x0 = x->min(), x1 = x->max(), y0 = y->min(), y1 = y->max();

    QChart* chart = sink.view()->chart();
    const QRectF plot = chart->plotArea();
    // Zooms into a quarter-sized rectangle at the centre and then scrolls, so both the zoom and an
    // offset have to be undone.
    chart->zoomIn(QRectF(plot.center(), plot.size() / 4));
    chart->scroll(30, -20);
    QVERIFY(chart->isZoomed());
    QVERIFY(x->max() - x->min() < x1 - x0);

    // Refilling with the same points and resetting must give the same ranges, whatever zoom was
    // left behind.
    fill(sink, kThreePoints);
    sink.resetZoom();
    QVERIFY(!sink.view()->isZoomed());
    QCOMPARE(x->min(), x0);
    QCOMPARE(x->max(), x1);
    QCOMPARE(y->min(), y0);
    QCOMPARE(y->max(), y1);
}

void TestWidgets::middleDragScrollsWithoutZooming()
{
    TChartSink sink;
    TPressChartView* view = sink.view();
    view->resize(400, 300);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view));
    fill(sink, kThreePoints);
    sink.resetZoom();
    const QValueAxis* x = view->timeAxis();
    const QValueAxis* y = view->pressureAxis();
    // The start and span of each axis before the drag. The spans must survive the drag.
    const qreal xMin = x->min(), xSpan = x->max() - x->min();
    const qreal yMin = y->min(), ySpan = y->max() - y->min();

    QWidget* port = view->viewport();
    // The drag starts at the plot's centre, so moving 40 right and 30 down stays inside the plot
    // area.
    const QPoint from = view->chart()->plotArea().center().toPoint();
    const QPoint to = from + QPoint(40, 30);
    sendMouse(port, QEvent::MouseButtonPress, Qt::MiddleButton, Qt::MiddleButton, from);
    sendMouse(port, QEvent::MouseMove, Qt::NoButton, Qt::MiddleButton, to);
    sendMouse(port, QEvent::MouseButtonRelease, Qt::MiddleButton, Qt::NoButton, to);

    // The plot follows the pointer: right shows earlier times, down higher pressures.
    QVERIFY2(x->min() < xMin, qPrintable(QString::number(x->min())));
    QVERIFY2(y->min() > yMin, qPrintable(QString::number(y->min())));
    // Equal spans show that the drag shifted the ranges without rescaling them.
    QVERIFY(qFuzzyCompare(x->max() - x->min(), xSpan));
    QVERIFY(qFuzzyCompare(y->max() - y->min(), ySpan));
}

namespace {
// Shows a sink's view at the size of the window's graph panel, the line fitted.
bool showFitted(TChartSink& sink, const QList<QPointF>& points)
{
    // The view must be exposed before the fit, so the plot area has its laid-out size. On timeout
    // the caller's QVERIFY fails.
    sink.view()->resize(467, 300);
    sink.view()->show();
    if (!QTest::qWaitForWindowExposed(sink.view()))
        return false;
    fill(sink, points);
    sink.resetZoom();
    return true;
}

qreal span(const QValueAxis* axis)
{
    return axis->max() - axis->min();
}

// A left drag over the middle of the plot: the rubber band zooms in.
void zoomIntoTheMiddle(TPressChartView* view)
{
    const QRectF plot = view->chart()->plotArea();
    // An 80 by 60 pixel box around the plot's centre. Pressing the left button, moving and
    // releasing draws it as the rubber band.
    const QPoint from = (plot.center() - QPointF(40, 30)).toPoint();
    const QPoint to = (plot.center() + QPointF(40, 30)).toPoint();
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(view->viewport(), to);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, to);
}

// At most this many tick intervals on an axis: a few tens, never the millions that a step
// left over from another range gives.
void checkFewTicks(const QValueAxis* axis, const char* where)
{
    // The count is the span divided by the step, so a step far too small for the range gives a
    // huge count. n > 0 also rejects a negative step, and a zero step gives an infinite count that
    // fails the bound.
    const double n = span(axis) / axis->tickInterval();
    QVERIFY2(n > 0 && n <= 25, qPrintable(QStringLiteral("%1: %2 ticks over %3 to %4")
                                              .arg(QLatin1String(where))
                                              .arg(n)
                                              .arg(axis->min())
                                              .arg(axis->max())));
}
} // namespace

void TestWidgets::rightClickZoomsOutOrOpensTheMenu()
{
    TChartSink sink;
    TPressChartView* view = sink.view();
    QVERIFY(showFitted(sink, kThreePoints));
    QSignalSpy menu(view, &QWidget::customContextMenuRequested);
    // With the custom policy, a request for a menu shows up as the signal the spy counts.
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    QWidget* port = view->viewport();
    const qreal whole = span(view->timeAxis());
    const QPoint middle = view->chart()->plotArea().center().toPoint();

    zoomIntoTheMiddle(view);
    QVERIFY(view->isZoomed());
    const qreal zoomed = span(view->timeAxis());
    // The 80-pixel band is far narrower than the 467-wide view, so the zoomed span must be well
    // under half of the whole.
    QVERIFY(zoomed < whole / 2);

    // Zoomed: the right button doubles the spans, and asks for no menu.
    QTest::mouseClick(port, Qt::RightButton, {}, middle);
    // The context-menu event is sent by hand after the click, so the test checks how the view
    // answers the request itself.
    QContextMenuEvent byMouse(QContextMenuEvent::Mouse, middle, port->mapToGlobal(middle));
    QApplication::sendEvent(port, &byMouse);
    QVERIFY(qFuzzyCompare(span(view->timeAxis()), 2 * zoomed));
    QCOMPARE(menu.count(), 0);
    // Out past the whole series, the whole series fitted; then the button is the menu's.
    for (int i = 0; i < 8 && view->isZoomed(); ++i)
        QTest::mouseClick(port, Qt::RightButton, {}, middle);
    QVERIFY(!view->isZoomed());
    QCOMPARE(span(view->timeAxis()), whole);
    // When the view is not zoomed, the right button leaves the ranges alone, and the same menu
    // event now raises the request once.
    QTest::mouseClick(port, Qt::RightButton, {}, middle);
    QApplication::sendEvent(port, &byMouse);
    QCOMPARE(span(view->timeAxis()), whole);
    QCOMPARE(menu.count(), 1);
}

void TestWidgets::zoomIsResetByDoubleClickEscapeAndHome_data()
{
    QTest::addColumn<int>("how"); // 0 double click, else the key
    QTest::newRow("double click") << 0;
    QTest::newRow("Escape") << int(Qt::Key_Escape);
    QTest::newRow("Home") << int(Qt::Key_Home);
}

void TestWidgets::zoomIsResetByDoubleClickEscapeAndHome()
{
    QFETCH(int, how);
    TChartSink sink;
    TPressChartView* view = sink.view();
    QVERIFY(showFitted(sink, kThreePoints));
    const qreal x0 = view->timeAxis()->min(), x1 = view->timeAxis()->max();
    zoomIntoTheMiddle(view);
    QVERIFY(span(view->timeAxis()) < x1 - x0);
    // A left double click inside the plot, or the key sent to the view itself, must bring back the
    // fitted range.
    if (how == 0)
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {},
                           view->chart()->plotArea().center().toPoint());
    else
        QTest::keyClick(view, Qt::Key(how));
    QVERIFY(!view->isZoomed());
    QCOMPARE(view->timeAxis()->min(), x0);
    QCOMPARE(view->timeAxis()->max(), x1);
}

void TestWidgets::ticksStayFewForEverySeries_data()
{
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("rate");
    // Five sample counts times four rates give twenty rows, from an empty series up to 65535
    // samples and including a rate of 0.
    for (const int n : {0, 1, 2, 1000, 65535})
        for (const int rate : {0, 1, 10, 65535})
            QTest::addRow("%d samples at %d/s", n, rate) << n << rate;
}

// Every series a working instrument can send is drawn with a bounded number of ticks, when
// it is fitted, zoomed into, zoomed out of and fitted again, in every unit; a step that was
// set after the range used to lay out hundreds of thousands of ticks and hang the window.
void TestWidgets::ticksStayFewForEverySeries()
{
    QFETCH(int, samples);
    QFETCH(int, rate);
    TCalcQEL r = TResultBuilder().series(samples, rate);
    // The length of Samples is made exactly the row's count before the values are set.
    r.Samples.resize(samples);
    for (int i = 0; i < samples; ++i)
        r.Samples[i] = uint16_t(10130 - (i * 7) % 3000);
    TChartSink sink;
    TPressChartView* view = sink.view();
    // The view is shown and fitted with no points first, so each FillGraph call below refits an
    // existing range.
    QVERIFY(showFitted(sink, {}));
    for (const EPressureUnits unit : {puKPa, puATM, puKgCm2, puMmRtSt}) {
        // Each unit gives a different pressure range, so the pressure step is fitted anew in each
        // pass. Home at the end of each pass undoes the zoom before the next unit.
        FillGraph(sink, r, enUS, unit);
        checkFewTicks(view->timeAxis(), "fitted");
        checkFewTicks(view->pressureAxis(), "fitted");
        zoomIntoTheMiddle(view);
        checkFewTicks(view->timeAxis(), "zoomed");
        // A right click while zoomed zooms back out.
        QTest::mouseClick(view->viewport(), Qt::RightButton, {},
                          view->chart()->plotArea().center().toPoint());
        checkFewTicks(view->timeAxis(), "zoomed out");
        QTest::keyClick(view, Qt::Key_Home);
        checkFewTicks(view->timeAxis(), "reset");
        checkFewTicks(view->pressureAxis(), "reset");
        QVERIFY(!view->grab().isNull()); // painted, not only laid out
    }
}

// A series far longer than the plot is wide draws each pixel column's lowest and highest
// point, so the line looks the same; zoomed in, the stretch shown is drawn point for point.
void TestWidgets::longSeriesIsDrawnFromItsColumnExtremes()
{
    QList<QPointF> points;
    // 65537 points. (i * 7919) % 1000 keeps each y between 0 and 999; at i = 40000 it is 0, and
    // with the added 5000 that point is the only one above 999, so the y range runs exactly from 0
    // to 5000.
    for (int i = 0; i <= 65536; ++i)
        points.append(QPointF(i, (i * 7919) % 1000 + (i == 40000 ? 5000 : 0)));
    TChartSink sink;
    TPressChartView* view = sink.view();
    QVERIFY(showFitted(sink, points));
    QCOMPARE(sink.points(), points); // what copying the graph's values reads stays whole
    const QList<QPointF> drawn = view->series()->points();
    // The plot's width in pixels is its column count. The bound allows four points per column,
    // counting at least 200 columns, plus two more.
    const int columns = int(view->chart()->plotArea().width());
    QVERIFY2(drawn.size() <= 4 * qMax(columns, 200) + 2, qPrintable(QString::number(drawn.size())));
    // The lowest and highest y of a list. The drawn series must share both with the data, so no
    // extreme is thinned away.
    auto yRange = [](const QList<QPointF>& ps) {
        const auto [lo, hi] =
            std::minmax_element(ps.cbegin(), ps.cend(),
                                [](const QPointF& a, const QPointF& b) { return a.y() < b.y(); });
        return qMakePair(lo->y(), hi->y());
    };
    QCOMPARE(yRange(drawn), yRange(points)); // the one spike at 40,000 s is kept
    QCOMPARE(drawn.first(), points.first());
    QCOMPARE(drawn.last(), points.last());
    // The drawn points must stay in time order, so the line never turns back.
    QVERIFY(std::is_sorted(drawn.cbegin(), drawn.cend(),
                           [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); }));

    // Zoomed to 100 s around the spike: every point of them.
    view->setRanges(39950, 40050, -100, 6000);
    // The series is rebuilt after the range change, so the check retries until it has at most 103
    // points.
    QTRY_VERIFY(view->series()->points().size() <= 103);
    const QList<QPointF> near = view->series()->points();
    // All 101 points inside the range must be drawn, the spike among them.
    QVERIFY(near.size() >= 101);
    QVERIFY(near.contains(QPointF(40000, points[40000].y())));
}

void TestWidgets::grabbedImageShowsTheLine()
{
    TChartSink sink;
    sink.view()->resize(400, 300);
    fill(sink, {{0, 0}, {10, 100}});
    sink.resetZoom();
    sink.setAxisTitles(QStringLiteral("Pressure, kPa"), QStringLiteral("Time, s"));
    // Converted to RGB32 so that pixelColor reads plain opaque colours.
    const QImage image = sink.grabImage().convertToFormat(QImage::Format_RGB32);
    // The image is in device pixels, so on a scaled screen it is the widget size times the ratio.
    QCOMPARE(image.size(), sink.view()->size() * sink.view()->devicePixelRatio());

    const QColor line = sink.view()->series()->color();
    int hits = 0;
    for (int yy = 0; yy < image.height(); ++yy)
        for (int xx = 0; xx < image.width(); ++xx) {
            const QColor c = image.pixelColor(xx, yy);
            // A pixel counts as part of the line when its red, green and blue together differ from
            // the line colour by less than 30.
            if (qAbs(c.red() - line.red()) + qAbs(c.green() - line.green()) +
                    qAbs(c.blue() - line.blue()) <
                30)
                ++hits;
        }
    // A diagonal across the plot is well over a hundred pixels of the line's colour.
    QVERIFY2(hits > 100, qPrintable(QString::number(hits)));
    QCOMPARE(image.pixelColor(8, 8), QColor(Qt::white)); // the background
}

void TestWidgets::tickLabelsAreWholeAtAnyWidth_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QList<QPointF>>("points");
    // Three runs: 13 seconds, 65535 seconds, and under a second in steps of 1/16 s. Each one calls
    // for a different size of step.
    const QList<QPointF> shortRun{{0, 15.2}, {1, 15.2}, {13, 22.9}};
    const QList<QPointF> longRun{{0, 101.325}, {65535, 20.5}};
    const QList<QPointF> fast{{0, 760.1}, {0.0625, 759.4}, {0.375, 745.25}};
    const QList<QPair<const char*, QList<QPointF>>> runs{
        {"13 s", shortRun}, {"65,535 s", longRun}, {"0.375 s", fast}};
    // Three sizes times three runs give nine rows, from a panel narrower than the window's to a
    // wide graph.
    for (const QSize size : {QSize(220, 260), QSize(285, 420), QSize(1200, 700)})
        for (const auto& [name, points] : runs)
            QTest::addRow("%dx%d, %s", size.width(), size.height(), name) << size << points;
}

// However narrow the graph, its tick labels are whole numbers, never "1..." or "...": the
// step widens until every label has room; a wide graph keeps the usual step.
void TestWidgets::tickLabelsAreWholeAtAnyWidth()
{
    QFETCH(QSize, size);
    QFETCH(QList<QPointF>, points);
    TChartSink sink;
    TPressChartView* view = sink.view();
    view->resize(size);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view));
    fill(sink, points);
    sink.resetZoom();
    sink.setAxisTitles(QStringLiteral("Давление, мм рт. ст."), QStringLiteral("Время, с"));
    // cutChartTexts lists the labels drawn cut short. The check retries while the axes are laid
    // out again, and a failure shows the cut texts joined.
    QTRY_VERIFY2(testsupport::cutChartTexts(view).isEmpty(),
                 qPrintable(testsupport::cutChartTexts(view).join(u" | ")));
    // Only a graph at least 1000 wide is held to the plain NiceStep of its span. Narrower graphs
    // may widen the step.
    if (size.width() >= 1000)
        QCOMPARE(view->timeAxis()->tickInterval(), NiceStep(span(view->timeAxis())));
    // Zooming changes the range and so the step, and the labels must be whole again afterwards.
    zoomIntoTheMiddle(view);
    QTRY_VERIFY2(testsupport::cutChartTexts(view).isEmpty(),
                 qPrintable(testsupport::cutChartTexts(view).join(u" | ")));
}

// The graph is drawn in the palette's colours: white with dark texts in a light style, the
// dark ground with light texts in a dark one, and back; the curves stay apart from the
// ground and from one another.
void TestWidgets::graphFollowsALightOrDarkPalette()
{
    TChartSink sink;
    TPressChartView* view = sink.view();
    QVERIFY(showFitted(sink, kThreePoints));
    TOverlay overlay;
    // kMaxCurves overlay curves, each with its own name and each one unit higher than the one
    // before.
    for (int i = 0; i < kMaxCurves; ++i)
        overlay.curves.append({QStringLiteral("№ %1").arg(i + 1), {{0, 10.0 + i}, {5, 20.0 + i}}});
    sink.setOverlay(overlay);
    QChart* chart = view->chart();
    const auto check = [&](bool dark) {
        // Lightness runs from 0 to 255, so a light style must give a pure white ground.
        const int ground = chart->backgroundBrush().color().lightness();
        QVERIFY2(dark ? ground < 80 : ground == 255, qPrintable(QString::number(ground)));
        // The view behind the chart must match the chart's ground, or a band of another colour
        // would show around the plot.
        QCOMPARE(view->backgroundBrush().color(), chart->backgroundBrush().color());
        for (const QColor& text :
             {view->timeAxis()->labelsColor(), view->pressureAxis()->labelsColor(),
              view->timeAxis()->titleBrush().color(), chart->titleBrush().color(),
              chart->legend()->labelColor()})
            QVERIFY2(qAbs(text.lightness() - ground) > 140, qPrintable(text.name()));
        const QColor grid = view->timeAxis()->gridLinePen().color();
        QVERIFY(grid != chart->backgroundBrush().color());
        QSet<QRgb> colours;
        // The main series is left out. Each overlay curve needs a colour of its own, and in the
        // dark style it must be clearly lighter than the ground.
        for (QAbstractSeries* s : chart->series())
            if (auto* line = qobject_cast<QLineSeries*>(s); line && line != view->series()) {
                colours.insert(line->pen().color().rgb());
                if (dark)
                    QVERIFY2(line->pen().color().lightness() > ground + 50,
                             qPrintable(line->pen().color().name()));
            }
        QCOMPARE(colours.size(), kMaxCurves);
        const QImage image = sink.grabImage();
        // The grabbed picture itself, not only the brush, must show the ground near its corner.
        QCOMPARE(image.pixelColor(4, 4), chart->backgroundBrush().color());
    };
    check(false);

    const QPalette light = QApplication::palette();
    // The guard puts the light palette back however the test ends, so later tests draw with the
    // usual colours.
    const auto restore = qScopeGuard([&] { QApplication::setPalette(light); });
    QPalette dark = light;
    // A dark window and base with light texts, as a dark style has.
    dark.setColor(QPalette::Window, QColor(45, 45, 48));
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        dark.setColor(role, QColor(220, 220, 220));
    QApplication::setPalette(dark);
    // The chart follows the palette later, so the wait retries until its ground has turned dark.
    QTRY_VERIFY(chart->backgroundBrush().color().lightness() < 128);
    check(true);

    QApplication::setPalette(light);
    QTRY_VERIFY(chart->backgroundBrush().color().lightness() >= 128);
    check(false);
}

void TestWidgets::radioClickChoosesLanguageAndCloses_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("lang");
    QTest::newRow("Русский") << QStringLiteral("sRadioButton1") << 0;
    QTest::newRow("English") << QStringLiteral("sRadioButton2") << 1;
}

void TestWidgets::radioClickChoosesLanguageAndCloses()
{
    QFETCH(QString, button);
    QFETCH(int, lang);
    TLanguageForm form;
    form.Lang = 1 - lang; // the click decides, whatever was there
    auto* chosen = form.findChild<QRadioButton*>(button);
    QVERIFY(chosen);
    const QList<QRadioButton*> radios = form.findChildren<QRadioButton*>();
    QCOMPARE(radios.size(), 2);
    for (const QRadioButton* r : radios)
        QVERIFY(!r->isChecked());

    bool shown = false;
    // Runs once exec() has started its loop: it records that the dialog is showing, then clicks
    // the radio button, which must accept and close the dialog.
    QTimer::singleShot(0, &form, [&] {
        shown = form.isVisible();
        QTest::mouseClick(chosen, Qt::LeftButton);
    });
    // exec() returns only when the dialog ends, so Accepted shows that the click alone ended it.
    QCOMPARE(form.exec(), int(QDialog::Accepted));
    QVERIFY(shown);
    QVERIFY(!form.isVisible());
    QCOMPARE(form.Lang, lang);
}

void TestWidgets::closingWithoutChoiceLeavesRussian()
{
    TLanguageForm form;
    // Closed from inside its own loop with no click at all, the dialog must end as rejected.
    QTimer::singleShot(0, &form, [&] { form.close(); });
    QCOMPARE(form.exec(), int(QDialog::Rejected));
    QCOMPARE(form.Lang, 0);
}

void TestWidgets::missingGuideIsSaidInTheHelpWindow_data()
{
    QTest::addColumn<int>("lang");
    QTest::newRow("ru") << int(ruRU);
    QTest::newRow("en") << int(enUS);
}

void TestWidgets::missingGuideIsSaidInTheHelpWindow()
{
    QFETCH(int, lang);
    // An empty folder, so the guide file is never found.
    QTemporaryDir empty;
    THelpWindow help;
    help.showGuide(empty.path(), TLang(lang));
    QVERIFY(help.isVisible());
    const QString path = QDir::toNativeSeparators(
        QDir(empty.path()).filePath(THelpWindow::guideFileName(TLang(lang))));
    // The browser shows the language's message followed by the full path it looked for, with
    // native separators.
    QCOMPARE(help.browser()->toPlainText(), Msg(msgHelpMissing, TLang(lang)) + path);
}

void TestWidgets::reportHeaderEditsTheLetterhead()
{
    QTemporaryDir dir;
    // A picture larger than a logo may be, so loading it must scale it down.
    const QString good = dir.filePath(QStringLiteral("logo.png"));
    QImage big(1200, 300, QImage::Format_RGB32);
    big.fill(Qt::darkBlue);
    QVERIFY(big.save(good));
    // A file named as a PNG but holding text, which no image reader accepts.
    const QString bad = dir.filePath(QStringLiteral("broken.png"));
    QFile f(bad);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("not a picture");
    f.close();

    PicturePrompter prompter;
    TReportHeaderForm form(&prompter);
    TGuiConfig cfg;
    cfg.ReportHeaderLines = {QStringLiteral("Old org")};
    form.load(cfg);
    QCOMPARE(form.lineEdit(0)->text(), QStringLiteral("Old org"));
    QVERIFY(form.logoPng().isEmpty());

    // A picture that cannot be read is said and changes nothing; a good one is kept small.
    prompter.picture = bad;
    form.ButtonLogoClick();
    // One error is shown, it names the bad file, and the logo stays empty.
    QCOMPARE(prompter.errors.size(), 1);
    QVERIFY(prompter.errors[0].contains(bad));
    QVERIFY(form.logoPng().isEmpty());
    prompter.picture = good;
    form.ButtonLogoClick();
    QCOMPARE(logoFromPng(form.logoPng()).size(), QSize(kLogoMaxPixels, 150));

    // On store, spaces around a line are trimmed, and an empty line between filled ones is kept as
    // an empty string.
    form.lineEdit(0)->setText(QStringLiteral("  ООО «Лаборатория»  "));
    form.lineEdit(1)->clear();
    form.lineEdit(2)->setText(QStringLiteral("Lab 2"));
    form.store(cfg);
    QCOMPARE(cfg.ReportHeaderLines, QStringList({QStringLiteral("ООО «Лаборатория»"), QString(),
                                                 QStringLiteral("Lab 2")}));
    const TLetterhead head = letterheadOf(cfg);
    QVERIFY(!head.isEmpty());
    QCOMPARE(head.logo.size(), QSize(kLogoMaxPixels, 150));

    // Removing the logo and the lines leaves the reports without a letterhead.
    form.ButtonNoLogoClick();
    form.lineEdit(0)->clear();
    form.lineEdit(2)->clear();
    form.store(cfg);
    QVERIFY(cfg.ReportHeaderLines.isEmpty());
    QVERIFY(letterheadOf(cfg).isEmpty());
    // Removing the logo and storing raise no error; the count is still the one from the broken
    // file.
    QCOMPARE(prompter.errors.size(), 1);
}

void TestWidgets::catalogueExitAsksAsTheCloseBoxDoes_data()
{
    QTest::addColumn<int>("way");
    QTest::addColumn<TAnswer>("answer");
    // The Exit action, the window's close and Escape in the grid, each with each answer: nine
    // rows.
    const char* ways[] = {"Exit", "close box", "Escape"};
    const std::pair<const char*, TAnswer> answers[] = {
        {"Yes", TAnswer::Yes}, {"No", TAnswer::No}, {"Cancel", TAnswer::Cancel}};
    for (int way = 0; way < 3; ++way)
        for (const auto& [name, answer] : answers)
            QTest::addRow("%s, %s", ways[way], name) << way << answer;
}

void TestWidgets::catalogueExitAsksAsTheCloseBoxDoes()
{
    QFETCH(int, way);
    QFETCH(TAnswer, answer);
    EditorRig r(TCatalogueEditor::ckMaterials);
    QVERIFY(r.show());
    // A copy of the whole materials block, compared byte for byte at the end to show that nothing
    // was written.
    const TMatBlock before = r.dev->MatCfg;
    // Model row 4 is catalogue entry 4. Setting its name makes a change, so leaving must ask.
    QVERIFY(r.grid().setData(r.grid().index(4, 0), QStringLiteral("Bridge"), Qt::EditRole));
    r.prompter.answers = {answer};
    switch (way) {
    case 0:
        r.form->findChild<QAction*>(QStringLiteral("ActionCancel"))->trigger();
        break;
    case 1:
        r.form->close();
        break;
    default:
        QTest::keyClick(r.form->grid(), Qt::Key_Escape);
        break;
    }
    // Each of the three ways asks the same single question, about writing to the device.
    QCOMPARE(r.prompter.questions, QStringList{Msg(msgWriteToDevice, enUS)});
    // Cancel keeps the editor open. Yes and No both close it, and only Yes writes and sets
    // ExecResult.
    QCOMPARE(r.form->isVisible(), answer == TAnswer::Cancel);
    QCOMPARE(r.form->editor().ExecResult, answer == TAnswer::Yes);
    QCOMPARE(qelcat::shownName(r.dev->MatCfg[4].Name),
             answer == TAnswer::Yes ? QStringLiteral("Bridge") : QStringLiteral("Material 4"));
    if (answer != TAnswer::Cancel)
        return;
    // Back to editing with the edit in place; the next Exit asks again.
    QCOMPARE(r.grid().cell(0, 5), QStringLiteral("Bridge"));
    r.prompter.answers = {TAnswer::No};
    r.form->findChild<QAction*>(QStringLiteral("ActionCancel"))->trigger();
    QCOMPARE(r.prompter.questions.size(), 2);
    QVERIFY(!r.form->isVisible());
    // No on the second exit leaves the device's materials block unchanged, byte for byte.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(r.dev->MatCfg.data()), kMatCfgSize),
             QByteArray(reinterpret_cast<const char*>(before.data()), kMatCfgSize));
}

void TestWidgets::catalogueAsksOnlyAfterARealChange_data()
{
    QTest::addColumn<TCatalogueEditor::TKind>("kind");
    QTest::newRow("objects") << TCatalogueEditor::ckObjects;
    QTest::newRow("materials") << TCatalogueEditor::ckMaterials;
}

void TestWidgets::catalogueAsksOnlyAfterARealChange()
{
    QFETCH(TCatalogueEditor::TKind, kind);
    EditorRig r(kind);
    QVERIFY(r.show());
    // The first name cell opens for typing; moving on with the arrows leaves it as it was.
    QLineEdit* edit = r.editName(1);
    QVERIFY(edit);
    // Down inside the open editor leaves the cell with its text unchanged and moves on; the second
    // Down moves on in the grid.
    QTest::keyClick(edit, Qt::Key_Down);
    QTest::keyClick(r.form->grid(), Qt::Key_Down);
    // A letter typed and taken back is no change either.
    edit = r.editName(3);
    QVERIFY(edit);
    // End, a letter and Backspace bring the text back to what it was before Return commits it.
    QTest::keyClick(edit, Qt::Key_End);
    typeText(edit, QStringLiteral("x"));
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClick(edit, Qt::Key_Return);
    // Yes is queued so that a question asked wrongly would write. The checks that follow expect no
    // question and no write.
    r.prompter.answers = {TAnswer::Yes};
    r.form->close();
    QVERIFY(r.prompter.questions.isEmpty());
    QVERIFY(!r.form->isVisible());
    // ExecResult stays false because nothing was written.
    QVERIFY(!r.form->editor().ExecResult);

    // A letter that stays is a change: the close asks.
    QVERIFY(r.show());
    edit = r.editName(3);
    QVERIFY(edit);
    const QString was = edit->text();
    QTest::keyClick(edit, Qt::Key_End);
    typeText(edit, QStringLiteral("x"));
    QTest::keyClick(edit, Qt::Key_Return);
    // The committed text reaches the model after a delay, so the check retries. Grid row 4 is
    // model row 3.
    QTRY_COMPARE(r.grid().cell(0, 4), was + u'x');
    r.prompter.answers = {TAnswer::No};
    r.form->close();
    QCOMPARE(r.prompter.questions, QStringList{Msg(msgWriteToDevice, enUS)});
    QVERIFY(!r.form->isVisible());
}

void TestWidgets::catalogueNameTakesOnlyTheBytesThatFit_data()
{
    QTest::addColumn<TCatalogueEditor::TKind>("kind");
    QTest::addColumn<TLang>("lang");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept"); // what the cell takes
    const QString latin = QStringLiteral("Aerated D500 XL and more");
    const QString cyrillic = QStringLiteral("Керамзитобетон2 и ещё");
    const auto mat = TCatalogueEditor::ckMaterials;
    const auto obj = TCatalogueEditor::ckObjects;
    // Each Latin letter, and in this code page each Cyrillic one, takes one byte, so 14 characters
    // fill the 14 bytes whatever the interface language.
    QTest::newRow("materials, Latin, English") << mat << enUS << latin << latin.left(14);
    QTest::newRow("materials, Cyrillic, Russian") << mat << ruRU << cyrillic << cyrillic.left(14);
    QTest::newRow("materials, Cyrillic, English") << mat << enUS << cyrillic << cyrillic.left(14);
    QTest::newRow("objects, Latin, Russian") << obj << ruRU << latin << latin.left(14);
    QTest::newRow("objects, Cyrillic, English") << obj << enUS << cyrillic << cyrillic.left(14);
    // What the code page lacks shows as the byte it will be stored as.
    QTest::newRow("materials, beyond the code page")
        << mat << enUS << QStringLiteral("a≥b😀 ABCDEFGHIJKLMN") << QStringLiteral("a?b? ABCDEFGHI");
}

void TestWidgets::catalogueNameTakesOnlyTheBytesThatFit()
{
    QFETCH(TCatalogueEditor::TKind, kind);
    QFETCH(TLang, lang);
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    EditorRig r(kind, lang);
    QVERIFY(r.show());
    const int limit = 14; // a typed name, in either catalogue
    QLineEdit* edit = r.editName(2);
    QVERIFY(edit);
    const QString before = edit->text(); // a default name: "Material 2", "Колонна", ...
    QCOMPARE(r.status(),
             Msg(msgNameRoom, lang).arg(limit - qelfmt::encodeName(before).size()).arg(limit));
    // Everything is selected, so typing replaces the name; characters past the 14th byte are
    // refused one by one.
    edit->selectAll();
    typeText(edit, typed);
    QCOMPARE(edit->text(), kept);
    // Once a keystroke has been refused, the status says the name is full instead of counting
    // room.
    QCOMPARE(r.status(), Msg(msgNameFull, lang).arg(limit));
    QTest::keyClick(edit, Qt::Key_Backspace);
    // Removing the last character frees one byte. Typing it again leaves no room but keeps the
    // room message, since nothing was refused.
    QCOMPARE(r.status(), Msg(msgNameRoom, lang).arg(1).arg(limit));
    typeText(edit, kept.right(1));
    QCOMPARE(r.status(), Msg(msgNameRoom, lang).arg(0).arg(limit));
    QTest::keyClick(edit, Qt::Key_Return);
    QTRY_COMPARE(r.grid().cell(0, 3), kept);
    // Written whole: the zero byte follows the name inside the field.
    r.prompter.answers = {TAnswer::Yes};
    r.form->close();
    QVERIFY(!r.form->isVisible());
    // The entry's Name in either catalogue. The 15 bytes read are the 14 of the name and the zero
    // after them.
    const char* field =
        kind == TCatalogueEditor::ckMaterials ? r.dev->MatCfg[2].Name : r.dev->ObjCfg[2].Name;
    QCOMPARE(QByteArray(field, limit + 1), qelfmt::encodeName(kept) + '\0');
}

void TestWidgets::catalogueLongNameReadStaysWholeUntilChanged_data()
{
    QTest::addColumn<TLang>("lang");
    QTest::addColumn<QString>("name"); // 15 bytes, as the instrument may hold an object's
    QTest::newRow("Cyrillic, Russian") << ruRU << QStringLiteral("Перекрытие №12а");
    QTest::newRow("Latin, English") << enUS << QStringLiteral("Foundation slab");
}

void TestWidgets::catalogueLongNameReadStaysWholeUntilChanged()
{
    QFETCH(TLang, lang);
    QFETCH(QString, name);
    EditorRig r(TCatalogueEditor::ckObjects, lang);
    // The 15 bytes are copied with no zero among them, so the whole field is name.
    std::memcpy(r.dev->ObjCfg[4].Name, qelfmt::encodeName(name).constData(), 15);
    QVERIFY(r.show());
    QLineEdit* edit = r.editName(4);
    QVERIFY(edit);
    QCOMPARE(edit->text(), name);
    // A name read in whole shows as filling the room: 0 of 14 left.
    QCOMPARE(r.status(), Msg(msgNameRoom, lang).arg(0).arg(14));
    QTest::keyClick(edit, Qt::Key_End);
    typeText(edit, QStringLiteral("x")); // refused: 16 bytes
    QCOMPARE(edit->text(), name);
    QTest::keyClick(edit, Qt::Key_Return);
    // Nothing changed: no question, and a write of another row sends these 15 bytes back.
    r.prompter.answers = {TAnswer::Yes};
    r.form->close();
    QVERIFY(r.prompter.questions.isEmpty());
    QVERIFY(r.show());
    // A change to another row marks the catalogue changed, so Save writes and entry 4 goes out
    // with the rest.
    QVERIFY(r.grid().setData(r.grid().index(0, 0), QStringLiteral("Bridge"), Qt::EditRole));
    r.form->findChild<QAction*>(QStringLiteral("ActionSave"))->trigger();
    QVERIFY(r.form->editor().ExecResult);
    // Entry 4 goes back as the same 15 bytes it was read with, with no zero forced into them.
    QCOMPARE(QByteArray(r.dev->ObjCfg[4].Name, 15), qelfmt::encodeName(name));
    // Shortened, it is a name typed, which keeps its zero byte.
    QVERIFY(r.show());
    edit = r.editName(4);
    QVERIFY(edit);
    QTest::keyClick(edit, Qt::Key_End);
    // One character fewer makes 14 bytes, the limit for a typed name, so it is stored as a typed
    // name.
    QTest::keyClick(edit, Qt::Key_Backspace);
    QCOMPARE(edit->text(), name.left(14));
    QTest::keyClick(edit, Qt::Key_Return);
    QTRY_COMPARE(r.grid().cell(0, 5), name.left(14));
    r.form->findChild<QAction*>(QStringLiteral("ActionSave"))->trigger();
    // The field now holds the 14 name bytes and then the zero byte.
    QCOMPARE(QByteArray(r.dev->ObjCfg[4].Name, 15), qelfmt::encodeName(name.left(14)) + '\0');
}

// Builds the QApplication that the widgets need and runs every slot of TestWidgets.
QTEST_MAIN(TestWidgets)
#include "tst_widgets.moc"
