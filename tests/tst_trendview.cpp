// The trend of m: its points, lines and marks against a model worked out here, the picture
// on the lines, PNG and SVG read back, and the library window's trend of its filter.
#include "ImportAs.h"
#include "RecordingPrompter.h"
#include "ResultBuilder.h"
#include "library/Library.h"
#include "windows/LibraryForm.h"
#include "windows/TrendView.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

namespace {

TCalcQEL result(int day, int num, const char16_t* object, float m)
{
    return TResultBuilder()
        .number(uint16_t(num))
        .at({24, 3, int8_t(day), 10, int8_t(num % 60)})
        .object(object)
        .m(m)
        .build();
}

// Four results of the bridge and two of the dam; one without a number m.
QList<TCalcQEL> sample()
{
    return {result(1, 1, u"Мост", 0.5f), result(3, 2, u"Мост", 1.5f),
            result(2, 3, u"Dam", 2.5f),  result(5, 4, u"Мост", 3.0f),
            result(4, 5, u"Dam", 1.0f),  result(6, 6, u"Мост", std::nanf(""))};
}

bool hasColour(const QImage& img, int y, const QColor& colour)
{
    for (int dy = -1; dy <= 1; ++dy)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixelColor(x, y + dy).rgb() == colour.rgb())
                return true;
    return false;
}

} // namespace

class TestTrendView : public QObject
{
    Q_OBJECT
private slots:
    void pointsLinesAndMarks();
    void pictureAndFiles();
    void libraryWindowTrend();

private:
    QTemporaryDir fDir;
};

void TestTrendView::pointsLinesAndMarks()
{
    const TRequirements req{{u"Мост"_qs, TRequirement{std::nullopt, 1.2}}};
    const TTrendData d = TrendData(sample(), req);
    // The model: the five numbers m, in time order, their mean and sample SD.
    const QList<double> ms{0.5, 2.5, 1.5, 1.0, 3.0};
    QCOMPARE(d.points.size(), ms.size());
    double mean = 0;
    for (double m : ms)
        mean += m / ms.size();
    double sq = 0;
    for (double m : ms)
        sq += (m - mean) * (m - mean);
    QCOMPARE(d.mean, mean);
    QCOMPARE(d.sd, std::sqrt(sq / (ms.size() - 1)));
    for (int i = 0; i < ms.size(); ++i)
        QCOMPARE(d.points[i].m, ms[i]);
    QVERIFY(std::is_sorted(d.points.begin(), d.points.end(),
                           [](const auto& a, const auto& b) { return a.at < b.at; }));
    // Only the bridge's 0.5 falls short; the dam has no requirement.
    QList<bool> marked;
    for (const TTrendPoint& p : d.points)
        marked << p.nonConforming;
    QCOMPARE(marked, (QList<bool>{true, false, false, false, false}));
    QCOMPARE(d.points[0].at, QDateTime(QDate(2024, 3, 1), QTime(10, 1)));

    // No requirement: nothing marked; one point: a mean and no SD; none: neither.
    for (const TTrendPoint& p : TrendData(sample(), {}).points)
        QVERIFY(!p.nonConforming);
    const TTrendData one = TrendData({result(1, 1, u"A", 2.0f)}, {});
    QCOMPARE(one.mean, 2.0);
    QVERIFY(std::isnan(one.sd));
    QVERIFY(std::isnan(TrendData({}, {}).mean));
}

void TestTrendView::pictureAndFiles()
{
    const TRequirements req{{u"Мост"_qs, TRequirement{std::nullopt, 1.2}}};
    const TTrendData d = TrendData(sample(), req);
    TTrendView view;
    view.setData(d, enUS);
    view.resize(900, 520);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    // The lines are where the mean and mean ± 2 SD fall, the mark where the point is.
    const QImage img = view.picture().convertToFormat(QImage::Format_RGB32);
    const QRectF area(QPointF(0, 0), QSizeF(img.size()));
    QVERIFY(
        hasColour(img, int(std::lround(view.plot()->yOf(d.mean, area))), TTrendPlot::meanColour()));
    QVERIFY(hasColour(img, int(std::lround(view.plot()->yOf(d.mean + 2 * d.sd, area))),
                      TTrendPlot::limitColour()));
    QVERIFY(hasColour(img, int(std::lround(view.plot()->yOf(d.mean - 2 * d.sd, area))),
                      TTrendPlot::limitColour()));
    QVERIFY(
        hasColour(img, int(std::lround(view.plot()->yOf(0.5, area))), TTrendPlot::markColour()));
    QVERIFY(
        hasColour(img, int(std::lround(view.plot()->yOf(2.5, area))), TTrendPlot::pointColour()));

    const QString png = fDir.filePath(QStringLiteral("t.png"));
    QVERIFY(view.savePng(png));
    const QImage back(png);
    QVERIFY(!back.isNull());
    QCOMPARE(back.size(), view.plot()->size());
    const QString svg = fDir.filePath(QStringLiteral("t.svg"));
    QVERIFY(view.saveSvg(svg));
    QFile f(svg);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().contains("<svg"));

    view.findChild<QPushButton*>(QStringLiteral("TrendCopy"))->click();
    QCOMPARE(QApplication::clipboard()->image().size(), view.plot()->size());
}

void TestTrendView::libraryWindowTrend()
{
    TLibrary lib;
    QVERIFY(lib.open(fDir.filePath(QStringLiteral("lib.sqlite")), enUS));
    TQelInfo info{};
    info.DevType = dev12;
    info.SerialNumber = 5;
    TLibraryImportCount c;
    QVERIFY(importAs(lib, info, sample(), QStringLiteral("a"), c));
    testsupport::TRecordingPrompter prompter;
    TLibraryForm w(lib, &prompter);
    w.ApplyLanguage(enUS);
    // The filter's results with a number m: the bridge's three.
    w.findChild<QLineEdit*>(QStringLiteral("LibObject"))->setText(u"мост"_qs);
    w.applyFilter();
    w.findChild<QPushButton*>(QStringLiteral("LibTrend"))->click();
    QVERIFY(w.trendView());
    const TTrendData& d = w.trendView()->plot()->data();
    QCOMPARE(d.points.size(), 3);
    QCOMPARE(d.mean, (0.5 + 1.5 + 3.0) / 3);
    QVERIFY(w.trendView()->isVisible());
}

QTEST_MAIN(TestTrendView)
#include "tst_trendview.moc"
