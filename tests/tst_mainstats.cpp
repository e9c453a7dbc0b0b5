// The main window's figures, compared curves and series of the selected results, on an
// archive file opened at start, in both languages.
#include "FakePortSource.h"
#include "RecordingPrompter.h"
#include "TestSupport.h"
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
#include <QItemSelectionModel>
#include <QMimeData>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

namespace {

class StatsPrompter : public testsupport::TRecordingPrompter
{
public:
    QString csvFileName(QWidget*, const QString&) override { return csvName; }
    QString csvName;
};

TCalcQEL result(int minute, const char* object, float m, int samples)
{
    TCalcQEL c;
    TArchQEL& r = c.ArchRes;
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
    for (int i = 0; i < samples; ++i)
        c.Samples.append(uint16_t(3000 + 10 * minute + i));
    return c;
}

struct Window
{
    explicit Window(TLang lang)
    {
        qputenv("QEL_CONFIG_DIR", dir.path().toLocal8Bit());
        QSettings ini(dir.filePath(QStringLiteral("QEL.ini")), QSettings::IniFormat);
        ini.setValue(QStringLiteral("Settings/Language"), int(lang));
        ini.setValue(QStringLiteral("Settings/AutoClock"), 0);
        // Off: its import beside the window would add to the status at a moment of its own.
        ini.setValue(QStringLiteral("Library/Keep"), 0);
        ini.sync();
        // Newest first in the window: Dam (minute 4) is row 0.
        results = {result(0, "Bridge", 0.5f, 30), result(1, "Bridge", 1.0f, 40),
                   result(2, "Bridge", 1.5f, 50), result(3, "Dam", 2.0f, 60),
                   result(4, "Dam", 0.0f, 70)};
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
    void seriesOfTheSelection();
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
    w.trigger("ActionCompareCurves"); // one row: nothing to compare
    QVERIFY(!chart->isOverlay());
    QCOMPARE(w.form->statusText(0), QStringLiteral("No results selected"));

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

QTEST_MAIN(TestMainStats)
#include "tst_mainstats.moc"
