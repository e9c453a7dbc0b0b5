// Several results over one another: at most ten curves, each named in the legend by date,
// time and №, on one time axis; their values copied one column per curve; the single
// result's graph back after them.
#include "CutTexts.h"
#include "data/Curves.h"
#include "data/ResultCodec.h"
#include "data/Views.h"
#include "windows/ChartSink.h"

#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QTest>
#include <QValueAxis>

namespace {

TCalcQEL result(uint16_t num, int minute, int rate, int count, uint16_t base)
{
    TCalcQEL c;
    EditRecord(c, [&](TArchQEL& a) {
        a.Base.Num = num;
        a.Base.DateTime = {25, 1, 2, 3, int8_t(minute)};
        a.SampleFreq = uint16_t(rate);
        a.SampleCount = uint16_t(count);
    });
    for (int i = 0; i < count; ++i)
        c.Samples.append(uint16_t(base + (i % 100)));
    return c;
}

QList<QLineSeries*> lineSeries(TChartSink& sink)
{
    QList<QLineSeries*> out;
    for (QAbstractSeries* s : sink.view()->chart()->series())
        if (auto* l = qobject_cast<QLineSeries*>(s))
            out.append(l);
    return out;
}

} // namespace

class TestCurves : public QObject
{
    Q_OBJECT
private slots:
    void overlayTakesAtMostTenResults();
    void valuesGoOneColumnPerCurve();
    void chartShowsEachCurveInTheLegend();
    void longCurvesAreThinnedEachAlone();
    void legendNamesAreWholeAtAnyWidth_data();
    void legendNamesAreWholeAtAnyWidth();
};

void TestCurves::overlayTakesAtMostTenResults()
{
    QList<TCalcQEL> results;
    for (int i = 0; i < 12; ++i)
        results.append(result(uint16_t(i + 1), i, 10, 30 + i, 1000));
    const QList<int> rows{11, 0, -1, 40, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const TOverlay o = MakeOverlay(results, rows, ruRU, puKPa);
    QCOMPARE(o.curves.size(), kMaxCurves);
    QCOMPARE(o.leftOut, 2);
    QCOMPARE(o.curves[0].name, QStringLiteral("02.01.2025 03:11 № 12"));
    QCOMPARE(o.curves[1].name, QStringLiteral("02.01.2025 03:00 № 1"));
    QCOMPARE(o.leftTitle, QStringLiteral("Давление, кПа"));
    QCOMPARE(o.bottomTitle, QStringLiteral("Время, с"));
    // Each curve is drawn as the result's own graph is.
    TRecordingSeries single;
    FillGraph(single, results[11], ruRU, puKPa);
    QCOMPARE(o.curves[0].points, single.points);
}

void TestCurves::valuesGoOneColumnPerCurve()
{
    const QList<TCalcQEL> results{result(1, 0, 10, 25, 1000), result(2, 1, 1, 1, 65535)};
    const TOverlay o = MakeOverlay(results, {0, 1}, enUS, puATM);
    const QString text = OverlayText(o, u',');
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    // Points: the first curve 0..3, the second, of one sample at 1/s, 0 and 1.
    QCOMPARE(lines.first(), QStringLiteral("Time, s\t02.01.2025 03:00 № 1\t02.01.2025 03:01 № 2"));
    QCOMPARE(lines.last(), QString());
    QCOMPARE(lines.size(), 1 + o.curves[0].points.size() + 1);
    QCOMPARE(o.curves[0].points.size(), 4);
    QCOMPARE(o.curves[1].points.size(), 2);
    for (int i = 1; i < lines.size() - 1; ++i) {
        const QStringList cells = lines[i].split(u'\t');
        QCOMPARE(cells.size(), 3);
        QCOMPARE(cells[0], QString::number(i - 1));
        QString first = cells[1];
        QCOMPARE(first.replace(u',', u'.').toDouble(), o.curves[0].points[i - 1].y());
        if (i - 1 < 2) {
            QString second = cells[2];
            QCOMPARE(second.replace(u',', u'.').toDouble(), o.curves[1].points[i - 1].y());
        } else {
            QVERIFY(cells[2].isEmpty());
        }
    }
}

void TestCurves::chartShowsEachCurveInTheLegend()
{
    QList<TCalcQEL> results;
    for (int i = 0; i < 3; ++i)
        results.append(result(uint16_t(10 + i), i, 10, 40 * (i + 1), uint16_t(2000 * (i + 1))));
    TChartSink sink;
    FillGraph(sink, results[0], enUS, puKPa);
    QCOMPARE(lineSeries(sink).size(), 1);
    QVERIFY(sink.legendNames().isEmpty());

    sink.setOverlay(MakeOverlay(results, {0, 1, 2}, enUS, puKPa));
    QVERIFY(sink.isOverlay());
    const QList<QLineSeries*> series = lineSeries(sink);
    QCOMPARE(series.size(), 4); // the single result's, empty and unnamed, and three curves
    QCOMPARE(sink.legendNames(),
             (QStringList{u"02.01.2025 03:00 № 10"_qs, u"02.01.2025 03:01 № 11"_qs,
                          u"02.01.2025 03:02 № 12"_qs}));
    // Shown, the legend lays every name out.
    sink.view()->resize(900, 500);
    sink.view()->show();
    QVERIFY(QTest::qWaitForWindowExposed(sink.view()));
    const auto shownNames = [&sink] {
        QStringList names;
        for (QLegendMarker* m : sink.view()->chart()->legend()->markers())
            if (m->isVisible())
                names.append(m->label());
        return names;
    };
    QTRY_COMPARE(shownNames(), sink.legendNames());
    QSet<QRgb> colours;
    for (QLineSeries* s : series.mid(1))
        colours.insert(s->pen().color().rgb());
    QCOMPARE(colours.size(), 3);
    QVERIFY(series[0]->points().isEmpty());
    // One time axis for all: it reaches the longest curve's end and the highest pressure.
    QVERIFY(sink.view()->timeAxis()->max() >= 13);
    QVERIFY(sink.view()->pressureAxis()->max() >= double(ConvertPressure(puKPa, 6099)));
    QVERIFY(sink.view()->pressureAxis()->min() <= double(ConvertPressure(puKPa, 2000)));
    QCOMPARE(sink.leftTitle(), QStringLiteral("Pressure, kPa"));
    QVERIFY(!sink.grabImage().isNull());

    // One row again: the single graph, no legend.
    FillGraph(sink, results[1], enUS, puKPa);
    QVERIFY(!sink.isOverlay());
    QCOMPARE(lineSeries(sink).size(), 1);
    QVERIFY(sink.legendNames().isEmpty());
    QCOMPARE(sink.title(), QStringLiteral("02.01.2025 03:01 № 11"));
    QVERIFY(!sink.view()->series()->points().isEmpty());
}

void TestCurves::longCurvesAreThinnedEachAlone()
{
    // Ten results of 65,535 samples at 1/s: 655,370 points in all.
    QList<TCalcQEL> results;
    for (int i = 0; i < kMaxCurves; ++i)
        results.append(result(uint16_t(i), i, 1, 65535, uint16_t(100 * i)));
    QList<int> rows;
    for (int i = 0; i < kMaxCurves; ++i)
        rows.append(i);
    TChartSink sink;
    sink.setOverlay(MakeOverlay(results, rows, enUS, puKPa));
    const QList<QLineSeries*> series = lineSeries(sink);
    QCOMPARE(series.size(), 1 + kMaxCurves);
    for (QLineSeries* s : series.mid(1)) {
        QVERIFY(s->count() > 0);
        QVERIFY2(s->count() <= 4 * 4000 + 2, QByteArray::number(s->count()));
    }
    QCOMPARE(sink.overlay().curves[9].points.size(), 65537);
}

QTEST_MAIN(TestCurves)
#include "tst_curves.moc"

void TestCurves::legendNamesAreWholeAtAnyWidth_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("curves");
    // The graph of the smallest main window, with as many curves as its legend has room for
    // under the plot; wider graphs with every curve there can be.
    const QList<QPair<QSize, int>> cases{{QSize(285, 420), 2},  {QSize(285, 420), 6},
                                         {QSize(520, 420), 2},  {QSize(520, 420), kMaxCurves},
                                         {QSize(1300, 600), 2}, {QSize(1300, 600), kMaxCurves}};
    for (const auto& [size, n] : cases)
        QTest::addRow("%dx%d, %d curves", size.width(), size.height(), n) << size << n;
}

// Beside a wide plot or under a narrow one, every name of the legend is shown whole and
// clear of the plot, and the plot keeps room for the curves.
void TestCurves::legendNamesAreWholeAtAnyWidth()
{
    QFETCH(QSize, size);
    QFETCH(int, curves);
    QList<TCalcQEL> results;
    QList<int> rows;
    for (int i = 0; i < curves; ++i) {
        results.append(result(uint16_t(31 + i), 10 + i, 10, 130, uint16_t(1500 + 200 * i)));
        rows.append(i);
    }
    TChartSink sink;
    TPressChartView* view = sink.view();
    view->resize(size);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view));
    sink.setOverlay(MakeOverlay(results, rows, ruRU, puKPa));
    QChart* chart = view->chart();
    // Once laid out.
    QTRY_VERIFY(!chart->legend()->geometry().intersects(chart->plotArea()));
    QTRY_VERIFY2(testsupport::cutChartTexts(view).isEmpty(),
                 qPrintable(testsupport::cutChartTexts(view).join(u" | ")));
    const QStringList shown = testsupport::chartTexts(view);
    for (const QString& name : sink.legendNames())
        QVERIFY2(shown.contains(name), qPrintable(name));
    QVERIFY(chart->plotArea().width() >= 100);
    QVERIFY(chart->plotArea().height() >= 60);

    // Back to one result: no legend, the plot has the room again.
    FillGraph(sink, results[0], ruRU, puKPa);
    QTRY_VERIFY(chart->plotArea().height() > size.height() / 2);
}
