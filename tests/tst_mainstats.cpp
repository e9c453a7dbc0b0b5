// The main window's figures, compared curves and series of the selected results, on an
// archive file opened at start, in both languages.
#include "FakePortSource.h"
#include "RecordingPrompter.h"
#include "TestSupport.h"
#include "XlsxReadBack.h"
#include "data/Curves.h"
#include "data/Formats.h"
#include "data/Statistics.h"
#include "windows/ChartSink.h"
#include "windows/General.h"
#include "windows/StatisticsPanel.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

namespace {

class StatsPrompter : public testsupport::TRecordingPrompter
{
public:
    QString csvFileName(QWidget*, const QString&) override { return csvName; }
    QString seriesXlsxFileName(QWidget*, const QString&) override { return xlsxName; }
    TSaveChoice askSaveChanges(QWidget*, const QString&, const QString&) override
    {
        return saveChoice;
    }
    QString csvName;
    QString xlsxName;
    TSaveChoice saveChoice = TSaveChoice::Cancel;
};

TCalcQEL result(int minute, const char* object, float m, int samples)
{
    TCalcQEL c;
    TArchQEL r{};
    r.Base.Num = uint16_t(minute + 1);
    r.Base.DateTime = {24, 6, 1, 12, int8_t(minute)};
    std::memcpy(r.QelObj.Name, object, std::strlen(object));
    r.M = m;
    r.MeasMode = 1;
    r.H = m * 2;
    r.AirCode = uint16_t(10000 + minute);
    r.Temperature = 20.0f + minute;
    r.SampleFreq = 10;
    r.SampleCount = uint16_t(samples);
    SetRecord(c, r);
    for (int i = 0; i < samples; ++i)
        c.Samples.append(uint16_t(3000 + 10 * minute + i));
    return c;
}

struct Window
{
    // `more` results of "Pier" follow, each a minute newer than the one before.
    explicit Window(TLang lang, int more = 0)
    {
        qputenv("QEL_CONFIG_DIR", dir.path().toLocal8Bit());
        // The library is off: its import beside the window would add to the status at a
        // moment of its own.
        testsupport::writeSettings(dir.filePath(QStringLiteral("QEL.ini")),
                                   {{QStringLiteral("Settings/Language"), int(lang)},
                                    {QStringLiteral("Settings/AutoClock"), 0},
                                    {QStringLiteral("Library/Keep"), 0}});
        // Newest first in the window: Dam (minute 4) is row 0.
        results = {result(0, "Bridge", 0.5f, 30), result(1, "Bridge", 1.0f, 40),
                   result(2, "Bridge", 1.5f, 50), result(3, "Dam", 2.0f, 60),
                   result(4, "Dam", 0.0f, 70)};
        for (int i = 0; i < more; ++i)
            results.append(result(5 + i, "Pier", 1.0f, 10 + i));
        const QString file = dir.filePath(QStringLiteral("a.qel1x"));
        QFile f(file);
        if (f.open(QIODevice::WriteOnly))
            f.write(testsupport::archiveFileBytes(results));
        f.close();
        prompter.language = lang;
        form = std::make_unique<TMainForm>(&ports, &prompter, file);
        form->show();
        shown = QTest::qWaitForWindowExposed(form.get());
        std::reverse(results.begin(), results.end());
    }
    ~Window()
    {
        form.reset();
        qunsetenv("QEL_CONFIG_DIR");
    }
    void select(int first, int last)
    {
        QTableView* t = form->basicGrid();
        QAbstractItemModel* m = t->model();
        t->selectionModel()->setCurrentIndex(m->index(first, 0), QItemSelectionModel::NoUpdate);
        t->selectionModel()->select(
            QItemSelection(m->index(first, 0), m->index(last, m->columnCount() - 1)),
            QItemSelectionModel::ClearAndSelect);
    }
    void trigger(const char* action)
    {
        QAction* a = form->findChild<QAction*>(QString::fromLatin1(action));
        QVERIFY2(a, action);
        a->trigger();
    }
    QTemporaryDir dir;
    TFakePortSource ports;
    StatsPrompter prompter;
    std::unique_ptr<TMainForm> form;
    QList<TCalcQEL> results; // in the window's order
    bool shown = false;
};

} // namespace

class TestMainStats : public QObject
{
    Q_OBJECT
private slots:
    void panelFollowsTheSelection_data();
    void panelFollowsTheSelection();
    void copyStatisticsGivesTextAndTable();
    void compareCurvesAndBack();
    void compareModeByCtrlClick();
    void seriesOfTheSelection();
    void seriesWorkbookOfTheSelection();
    void instrumentColumnForSeveralInstruments();
};

void TestMainStats::panelFollowsTheSelection_data()
{
    QTest::addColumn<int>("lang");
    QTest::newRow("ru") << int(ruRU);
    QTest::newRow("en") << int(enUS);
}

void TestMainStats::panelFollowsTheSelection()
{
    QFETCH(int, lang);
    Window w{TLang(lang)};
    QVERIFY(w.shown);
    QCOMPARE(w.form->workspace().device()->archive().size(), 5);
    TStatisticsPanel* panel = w.form->statisticsPanel();
    QVERIFY(panel->isHidden());
    w.trigger("ActionStatistics");
    QVERIFY(panel->isVisible());

    // One row selected: every result, of two objects, so grouped.
    w.select(0, 0);
    QCOMPARE(panel->cells(),
             StatisticsCells(ResultStatistics(w.results, TStatGrouping::Object, puKPa),
                             TStatGrouping::Object, TLang(lang), puKPa));
    // Rows 2 to 4: Bridge only, not grouped; m over 1.5, 1.0, 0.5.
    w.select(2, 4);
    const QList<TStatGroup> bridge =
        ResultStatistics(w.results, QList<int>{2, 3, 4}, TStatGrouping::None, puKPa);
    QCOMPARE(bridge[0].q[sqM].mean, 1.0);
    QCOMPARE(panel->cells(), StatisticsCells(bridge, TStatGrouping::None, TLang(lang), puKPa));
    // The other language: the same figures in its words.
    const TLang other = lang == ruRU ? enUS : ruRU;
    w.trigger(other == enUS ? "smEN" : "smRU");
    QCOMPARE(panel->cells(), StatisticsCells(bridge, TStatGrouping::None, other, puKPa));
    // Another unit: the pressures in it, the selection as it was.
    w.trigger("smMmHg");
    QCOMPARE(panel->cells(), StatisticsCells(ResultStatistics(w.results, QList<int>{2, 3, 4},
                                                              TStatGrouping::None, puMmRtSt),
                                             TStatGrouping::None, other, puMmRtSt));

    w.trigger("ActionStatistics");
    QVERIFY(panel->isHidden());
}

void TestMainStats::copyStatisticsGivesTextAndTable()
{
    Window w{enUS};
    QVERIFY(w.shown);
    w.select(3, 4);
    w.trigger("ActionCopyStatistics");
    const QList<TStatGroup> g =
        ResultStatistics(w.results, QList<int>{3, 4}, TStatGrouping::None, puKPa);
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    QCOMPARE(mime->text(), StatisticsText(g, TStatGrouping::None, enUS, puKPa));
    QVERIFY(mime->html().contains(QStringLiteral("<table")));
    QCOMPARE(w.form->statusText(0), QStringLiteral("Statistics copied"));
    // The panel stays as it was.
    QVERIFY(w.form->statisticsPanel()->isHidden());
}

void TestMainStats::compareCurvesAndBack()
{
    Window w{enUS};
    QVERIFY(w.shown);
    TChartSink* chart = w.form->chart();
    w.select(0, 0);
    w.trigger("ActionCompareCurves"); // one row: nothing to compare, and the status says why
    QVERIFY(!chart->isOverlay());
    QCOMPARE(w.form->statusText(0), QStringLiteral("Select at least two results to compare"));

    w.select(1, 3);
    w.trigger("ActionCompareCurves");
    QVERIFY(chart->isOverlay());
    QCOMPARE(chart->legendNames(),
             (QStringList{u"01.06.2024 12:03 № 4"_qs, u"01.06.2024 12:02 № 3"_qs,
                          u"01.06.2024 12:01 № 2"_qs}));
    // Copy graph values: one column per curve.
    w.trigger("ActionCopyDetails");
    const QStringList lines = QApplication::clipboard()->text().split(QStringLiteral("\r\n"));
    QCOMPARE(lines.first().split(u'\t').size(), 4);
    QCOMPARE(lines.first(), OverlayText(chart->overlay(), qelfmt::decimalSeparator())
                                .section(QStringLiteral("\r\n"), 0, 0));

    // One row again: its own graph.
    w.select(4, 4);
    QTRY_VERIFY(!chart->isOverlay());
    QCOMPARE(chart->title(), QStringLiteral("01.06.2024 12:00 № 1"));
}

void TestMainStats::compareModeByCtrlClick()
{
    Window w{enUS, 6}; // rows 0..10: minutes 10 down to 0
    QVERIFY(w.shown);
    TChartSink* chart = w.form->chart();
    QTableView* t = w.form->basicGrid();
    const auto click = [t](int row, Qt::KeyboardModifiers keys) {
        QTest::mouseClick(t->viewport(), Qt::LeftButton, keys,
                          t->visualRect(t->model()->index(row, 0)).center());
    };
    const auto title = [](int row) {
        const int minute = 10 - row;
        return QStringLiteral("01.06.2024 12:%1 № %2")
            .arg(minute, 2, 10, QChar(u'0'))
            .arg(minute + 1);
    };
    const auto titles = [&](const QList<int>& rows) {
        QStringList out;
        for (int r : rows)
            out << title(r);
        return out;
    };
    // The curves drawn: the single result's series stays, empty, under an overlay.
    const auto curves = [chart] { return chart->view()->chart()->series().size() - 1; };
    QAction* mode = w.form->findChild<QAction*>(QStringLiteral("ActionCompareMode"));
    QVERIFY(mode && mode->isCheckable() && !mode->shortcut().isEmpty());

    w.select(0, 0);
    // Out of compare mode a Ctrl+click is the table's: that row, on its own.
    click(2, Qt::ControlModifier);
    QVERIFY(!chart->isOverlay());
    QCOMPARE(chart->title(), title(2));
    click(0, Qt::NoModifier);
    QCOMPARE(chart->title(), title(0));

    w.trigger("ActionCompareMode");
    QVERIFY(mode->isChecked());
    QCOMPARE(w.form->statusText(0),
             QStringLiteral("Compare mode: Ctrl+click on a row adds its curve or takes it away"));
    // The row shown and each Ctrl+clicked one, in the order clicked; the selection stays.
    click(3, Qt::ControlModifier);
    QCOMPARE(chart->legendNames(), titles({0, 3}));
    QCOMPARE(curves(), 2);
    click(1, Qt::ControlModifier);
    QCOMPARE(chart->legendNames(), titles({0, 3, 1}));
    QCOMPARE(t->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(t->currentIndex().row(), 0);
    // Again on a row compared: its curve goes.
    click(3, Qt::ControlModifier);
    QCOMPARE(chart->legendNames(), titles({0, 1}));
    QCOMPARE(curves(), 2);
    // Down to one: the single view of the one left.
    click(0, Qt::ControlModifier);
    QVERIFY(!chart->isOverlay());
    QCOMPARE(curves(), 0);
    QCOMPARE(chart->title(), title(1));

    // Up to ten; the eleventh is refused and the status says why.
    for (int row = 2; row <= 10; ++row)
        click(row, Qt::ControlModifier);
    QCOMPARE(chart->legendNames(), titles({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    click(0, Qt::ControlModifier);
    QCOMPARE(curves(), 10);
    QCOMPARE(chart->legendNames(), titles({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    QCOMPARE(w.form->statusText(0),
             title(0) + QStringLiteral(" is not added: at most 10 curves are compared"));

    // Copy graph copies the curves over one another: the last one's colour is in it.
    w.trigger("ActionCopyGraph");
    const QImage picture = QApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);
    QVERIFY(!picture.isNull());
    const QRgb last = TChartSink::curveColour(9).rgb();
    bool found = false;
    for (int y = 0; y < picture.height() && !found; ++y)
        for (int x = 0; x < picture.width() && !found; ++x)
            found = picture.pixel(x, y) == last;
    QVERIFY(found);

    // A plain click on the current row: its own curve again.
    click(0, Qt::NoModifier);
    QVERIFY(!chart->isOverlay());
    QCOMPARE(chart->title(), title(0));
    // A new unit redraws the compared curves in it.
    click(4, Qt::ControlModifier);
    w.trigger("smAtm");
    QCOMPARE(chart->legendNames(), titles({0, 4}));
    QVERIFY(chart->overlay().leftTitle.contains(QStringLiteral("atm")));
    // Leaving compare mode: the current row's own curve.
    w.trigger("ActionCompareMode");
    QVERIFY(!mode->isChecked());
    QVERIFY(!chart->isOverlay());
    QCOMPARE(chart->title(), title(0));
    click(5, Qt::ControlModifier);
    QCOMPARE(chart->title(), title(5));
}

void TestMainStats::seriesOfTheSelection()
{
    Window w{ruRU};
    QVERIFY(w.shown);
    w.select(3, 4); // 40 and 30 samples
    w.prompter.csvName = w.dir.filePath(QStringLiteral("s.csv"));
    w.trigger("ActionExportSeries");
    QFile f(w.prompter.csvName);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    QCOMPARE(bytes.count('\n'), 1 + 40 + 30);
    QVERIFY(w.form->statusText(0).contains(QStringLiteral("s.csv")));

    // Cancelled: nothing written, nothing said.
    w.prompter.csvName.clear();
    const QString before = w.form->statusText(0);
    w.trigger("ActionExportSeries");
    QCOMPARE(w.form->statusText(0), before);
}

void TestMainStats::seriesWorkbookOfTheSelection()
{
    Window w{enUS};
    QVERIFY(w.shown);
    w.select(3, 4); // 40 and 30 samples
    w.prompter.xlsxName = w.dir.filePath(QStringLiteral("s.xlsx"));
    w.trigger("ActionExportSeriesXlsx");
    const QJsonArray sheets = xlsxback::readWorkbook(w.prompter.xlsxName);
    QCOMPARE(sheets.size(), 2);
    for (const auto& s : sheets) {
        const QJsonObject sheet = s.toObject();
        QCOMPARE(xlsxback::cellType(sheet, "B11"), u"n"_qs);
        QVERIFY(!xlsxback::cellValue(sheet, QStringLiteral("B40")).isEmpty());
    }
    QVERIFY(w.form->statusText(0).contains(QStringLiteral("s.xlsx")));
    QVERIFY(w.form->findChild<QAction*>(QStringLiteral("ActionExportSeriesXlsx"))
                ->text()
                .startsWith(u"Series (X"_qs));
}

void TestMainStats::instrumentColumnForSeveralInstruments()
{
    Window w{enUS};
    QVERIFY(w.shown);
    QAbstractItemModel* table = w.form->basicGrid()->model();
    const auto captions = [table] {
        QStringList out;
        for (int c = 0; c < table->columnCount(); ++c)
            out << table->headerData(c, Qt::Horizontal).toString();
        return out;
    };
    // One instrument: the table as always, the comments last.
    QCOMPARE(table->columnCount(), 12);
    QCOMPARE(captions().last(), QStringLiteral("Comment"));

    // Another instrument's file merged in: it adds minutes 5 and 6 and repeats minute 4,
    // which stays the first file's.
    TQelInfo other{};
    other.DevType = dev13;
    other.SerialNumber = (2 << 11) | 17;
    const QString b = w.dir.filePath(QStringLiteral("b.qel1x"));
    QFile f(b);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(testsupport::archiveFileBytes(
        {result(4, "Dam", 0.0f, 70), result(5, "Pier", 1.0f, 5), result(6, "Pier", 1.0f, 5)},
        other));
    f.close();
    const QString a = w.dir.filePath(QStringLiteral("a.qel1x"));
    QVERIFY(w.form->fileCommands().open({a, b}));
    QCOMPARE(table->rowCount(), 7);
    QCOMPARE(table->columnCount(), 13);
    QCOMPARE(captions().mid(11), (QStringList{u"Instrument"_qs, u"Comment"_qs}));
    const QString first = QStringLiteral("QEL-1.2 № \u0020005"); // serial 5 has no letter
    const QString second = u"QEL-1.3 № B017"_qs;
    const QStringList expected{second, second, first, first, first, first, first};
    for (int r = 0; r < 7; ++r)
        QCOMPARE(table->index(r, 11).data().toString(), expected[r]);
    // The copied table carries the column.
    w.trigger("ActionCopyTable");
    const QStringList lines = QApplication::clipboard()->text().split(QStringLiteral("\r\n"));
    QVERIFY2(lines[0].contains(QStringLiteral("\tInstrument\t")), qPrintable(lines[0]));
    QVERIFY2(lines[1].contains(u'\t' + second + u'\t'), qPrintable(lines[1]));

    // In Russian: the caption and the names in it.
    w.trigger("smRU");
    QCOMPARE(captions().mid(11), (QStringList{u"Прибор"_qs, u"Комментарий"_qs}));
    QCOMPARE(table->index(0, 11).data().toString(), u"КЕЛ-1.3 № B017"_qs);

    // A deletion and its undo: the names stay with their results.
    w.select(0, 0);
    w.trigger("ActionRemove");
    QCOMPARE(table->rowCount(), 6);
    QCOMPARE(table->index(0, 11).data().toString(), u"КЕЛ-1.3 № B017"_qs);
    QCOMPARE(table->index(1, 11).data().toString(), u"КЕЛ-1.2 № \u0020005"_qs);
    w.select(1, 5);
    w.trigger("ActionRemove"); // the first file's results: one instrument left
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(table->columnCount(), 12);
    w.trigger("ActionUndo");
    QCOMPARE(table->rowCount(), 6);
    QCOMPARE(table->columnCount(), 13);
    QCOMPARE(table->index(5, 11).data().toString(), u"КЕЛ-1.2 № \u0020005"_qs);

    // One file again, the changes let go: no instrument column.
    w.prompter.saveChoice = TSaveChoice::Discard;
    QVERIFY(w.form->fileCommands().open({b}));
    QCOMPARE(table->columnCount(), 12);
}

QTEST_MAIN(TestMainStats)
#include "tst_mainstats.moc"
