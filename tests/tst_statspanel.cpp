// The statistics panel shows and copies the figures' cells; the find bar counts what it
// shows in both languages and gives its text up on Escape.
#include "data/ResultCodec.h"
#include "data/Statistics.h"
#include "windows/FindBar.h"
#include "windows/StatisticsPanel.h"

#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTextDocument>

namespace {

QList<TCalcQEL> results()
{
    // Three results with m 0.5, 1.5 and 2.5, h 0, 1 and 2, and AirCode 10000 to 10002.
    QList<TCalcQEL> out;
    for (int i = 0; i < 3; ++i) {
        TCalcQEL c;
        EditRecord(c, [&](TArchQEL& a) {
            a.M = 0.5f + float(i);
            a.MeasMode = 1;
            a.H = float(i);
            a.AirCode = uint16_t(10000 + i);
            a.Temperature = 20.0f;
        });
        out.append(c);
    }
    return out;
}

} // namespace

class TestStatsPanel : public QObject
{
    Q_OBJECT
private slots:
    void panelShowsAndCopiesTheCells();
    void findBarCounts_data();
    void findBarCounts();
    void escapeClearsTheFind();
};

void TestStatsPanel::panelShowsAndCopiesTheCells()
{
    const QList<TStatGroup> g = ResultStatistics(results(), TStatGrouping::None, puKPa);
    TStatisticsPanel panel;
    panel.setFigures(g, TStatGrouping::None, ruRU, puKPa, QStringLiteral("3"));
    const QList<QStringList> cells = StatisticsCells(g, TStatGrouping::None, ruRU, puKPa);
    QTableWidget* t = panel.table();
    // Row 0 of the cells becomes the horizontal header, so the table holds one row fewer than the
    // cells.
    QCOMPARE(t->rowCount(), int(cells.size()) - 1);
    QCOMPARE(t->columnCount(), int(cells[0].size()));
    for (int c = 0; c < t->columnCount(); ++c)
        QCOMPARE(t->horizontalHeaderItem(c)->text(), cells[0][c]);
    for (int r = 1; r < cells.size(); ++r)
        for (int c = 0; c < cells[r].size(); ++c)
            QCOMPARE(t->item(r - 1, c)->text(), cells[r][c]);

    // The test takes ownership of the returned data and deletes it.
    std::unique_ptr<QMimeData> mime(panel.mime());
    QCOMPARE(mime->text(), StatisticsText(g, TStatGrouping::None, ruRU, puKPa));
    // The HTML as a rich-text reader sees it: a table of the same cells.
    QTextDocument doc;
    doc.setHtml(mime->html());
    // The first caption and the last cell bound the table, so both must survive the HTML as plain
    // text.
    QVERIFY(doc.toPlainText().contains(cells[1][0]));
    QVERIFY(doc.toPlainText().contains(cells.last().last()));

    // Shown again with fewer groups: no row of the old figures stays.
    panel.setFigures({}, TStatGrouping::Object, enUS, puKPa, QString());
    QCOMPARE(t->rowCount(), 0);
    QCOMPARE(t->horizontalHeaderItem(0)->text(), QStringLiteral("Object"));
}

void TestStatsPanel::findBarCounts_data()
{
    QTest::addColumn<int>("shown");
    QTest::addColumn<int>("total");
    QTest::addColumn<QString>("ru");
    QTest::addColumn<QString>("en");
    // The noun agrees with the total, not with the shown count: a total of 21 or 1 takes
    // "результата", while 60 or 3 takes "результатов"; English is singular only for a total of 1.
    QTest::newRow("many") << 12 << 60 << u"12 из 60 результатов"_qs << u"12 of 60 results"_qs;
    QTest::newRow("21") << 5 << 21 << u"5 из 21 результата"_qs << u"5 of 21 results"_qs;
    QTest::newRow("one") << 1 << 1 << u"1 из 1 результата"_qs << u"1 of 1 result"_qs;
    QTest::newRow("few") << 0 << 3 << u"0 из 3 результатов"_qs << u"0 of 3 results"_qs;
}

void TestStatsPanel::findBarCounts()
{
    QFETCH(int, shown);
    QFETCH(int, total);
    QFETCH(QString, ru);
    QFETCH(QString, en);
    TFindBar bar;
    // The same bar is reused, so each setCount must rebuild the text for its language.
    bar.setCount(shown, total, ruRU);
    QCOMPARE(bar.countText(), ru);
    bar.setCount(shown, total, enUS);
    QCOMPARE(bar.countText(), en);
}

void TestStatsPanel::escapeClearsTheFind()
{
    TFindBar bar;
    QSignalSpy changed(&bar, &TFindBar::findChanged);
    QSignalSpy closed(&bar, &TFindBar::closed);
    bar.open();
    // The bar must be active for the key clicks to reach its edit.
    QVERIFY(QTest::qWaitForWindowActive(&bar));
    QTest::keyClicks(bar.edit(), "dam");
    // Each typed character emits findChanged once, so three letters give three signals.
    QCOMPARE(changed.size(), 3);
    QCOMPARE(changed.last().at(0).toString(), QStringLiteral("dam"));
    // Escape must close the bar once, empty the text, announce the empty find and hide the bar.
    QTest::keyClick(bar.edit(), Qt::Key_Escape);
    QCOMPARE(closed.size(), 1);
    QVERIFY(bar.text().isEmpty());
    QCOMPARE(changed.last().at(0).toString(), QString());
    QVERIFY(bar.isHidden());
}

// The widgets need a full application object.
QTEST_MAIN(TestStatsPanel)
#include "tst_statspanel.moc"
