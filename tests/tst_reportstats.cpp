// The statistics block after a report's table: every cell printed, in order, over as many
// pages as it needs, and in the text export.
#include "ReportFixture.h"
#include "data/ResultCodec.h"
#include "data/Statistics.h"
#include "reports/ReportChoice.h"
#include "reports/ReportEngine.h"
#include "reports/ReportExport.h"
#include "reports/ReportStatistics.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

namespace {

// The printed lines of every page, top to bottom, left to right.
QStringList printedTexts(TReportEngine& e)
{
    QStringList out;
    for (int i = 0; i < e.pageCount(); ++i) {
        QList<TPrintedLine> lines = e.pageLines(i);
        // Lines are ordered by top edge, then by left edge; the stable sort keeps the engine's own
        // order for lines at the same position.
        std::stable_sort(lines.begin(), lines.end(),
                         [](const TPrintedLine& a, const TPrintedLine& b) {
                             // Tops closer than half a unit count as one row, so tops of 100.2 and
                             // 100.6 are ordered by x instead.
                             if (std::abs(a.topLeft.y() - b.topLeft.y()) > 0.5)
                                 return a.topLeft.y() < b.topLeft.y();
                             return a.topLeft.x() < b.topLeft.x();
                         });
        for (const TPrintedLine& l : lines)
            out.append(l.text);
    }
    return out;
}

// Each text of `want` found in `got` after the one before it.
bool inOrder(const QStringList& got, const QStringList& want, QString* missing)
{
    qsizetype at = 0;
    for (const QString& w : want) {
        // at only moves forward, so each wanted text must come after the previous match, and a
        // text wanted twice needs two occurrences.
        while (at < got.size() && got[at] != w)
            ++at;
        // The first text not found after its predecessor is handed back through missing, which
        // must not be null.
        if (at == got.size()) {
            *missing = w;
            return false;
        }
        ++at;
    }
    return true;
}

} // namespace

class TestReportStats : public QObject
{
    Q_OBJECT
private slots:
    void blockFollowsTheTable_data();
    void blockFollowsTheTable();
    void singleResultKeepsItsLayout();
};

void TestReportStats::blockFollowsTheTable_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("lang");
    QTest::addColumn<bool>("perResult"); // a group per result: a block longer than a page
    QTest::newRow("ru, one group") << 12 << int(ruRU) << false;
    QTest::newRow("en, over several pages") << 60 << int(enUS) << true;
}

void TestReportStats::blockFollowsTheTable()
{
    QFETCH(int, rows);
    QFETCH(int, lang);
    QFETCH(bool, perResult);
    Fixture f(rows, TLang(lang));
    for (int i = 0; i < rows; ++i) {
        // With perResult, i % rows is i itself, giving Obj0 to Obj59, one name per row; otherwise
        // i % 1 is 0 and every row is Obj0, one group.
        const QByteArray name = "Obj" + QByteArray::number(i % (perResult ? rows : 1));
        EditRecord(f.results[i], [&](TArchQEL& a) {
            std::memcpy(a.QelObj.Name, name.constData(), size_t(name.size()));
        });
        // m climbs by 0.01 per row, from 0.5 to 0.61 over 12 rows, so the figures differ from row
        // to row.
        EditRecord(f.results[i], [&](TArchQEL& a) { a.M = 0.5f + 0.01f * float(i); });
    }
    FillBasicGrid(f.grid, f.results, TLang(lang), puKPa);
    const TStatGrouping by = perResult ? TStatGrouping::Object : TStatGrouping::None;
    // The expected cells come from the same results, grouping and unit that the layout is given,
    // in kPa like the grid.
    const QList<QStringList> cells =
        StatisticsCells(ResultStatistics(f.results, by, puKPa), by, TLang(lang), puKPa);

    TReportDataSet d = f.dataSet(1, rows, TLang(lang));
    TReportLayout layout = frxReportOS();
    // The table alone is paginated before applyStatistics changes layout, which gives the page
    // count to compare against.
    TReportEngine plain(layout, d);
    plain.paginate();
    applyStatistics(layout, cells, TLang(lang));
    TReportEngine e(layout, d);
    e.paginate();
    QVERIFY(e.pageCount() >= plain.pageCount());
    // Sixty groups, one per result, must push the block over at least two extra pages.
    if (perResult)
        QVERIFY2(e.pageCount() >= plain.pageCount() + 2,
                 qPrintable(QString::number(e.pageCount())));

    // Every cell once, in reading order, after the table's last row.
    QStringList want{lang == enUS ? u"Statistics"_qs : u"Статистика"_qs};
    for (const QStringList& row : cells)
        for (const QString& cell : row)
            want.append(cell);
    const QStringList got = printedTexts(e);
    // The table's last row prints its number, e.g. "12", so the search for the block starts there.
    const qsizetype lastRow = got.indexOf(QString::number(rows));
    QVERIFY(lastRow >= 0);
    QString missing;
    QVERIFY2(inOrder(got.mid(lastRow), want, &missing), qPrintable(missing));

    // The text export carries the figures too.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.txt"));
    QString error;
    QVERIFY2(exportText(e, path, &error), qPrintable(error));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    QVERIFY(text.contains(want.first()));
    // The heading and the last cell of the last row stand for the whole block; value gives an
    // empty string if that row has no cells.
    QVERIFY(text.contains(cells.last().value(cells.last().size() - 1)));
}

void TestReportStats::singleResultKeepsItsLayout()
{
    TReportLayout layout = frxReportSingle();
    const qsizetype bands = layout.bands.size();
    // A single-result layout takes no statistics, so its band count stays as it was.
    applyStatistics(layout, {{QStringLiteral("x")}, {QStringLiteral("1")}}, enUS);
    QCOMPARE(layout.bands.size(), bands);
    TReportLayout table = frxReportOS();
    // A header row with no figure rows leaves the table layout with no Detail band.
    applyStatistics(table, {{QStringLiteral("x")}}, enUS); // a header without figures
    QVERIFY(!table.band(TBandKind::Detail));
}

QTEST_MAIN(TestReportStats)
#include "tst_reportstats.moc"
