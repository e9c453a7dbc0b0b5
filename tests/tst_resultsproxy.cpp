// The table sorted and narrowed as the user asks: typed order in every column and both
// directions, "—" last, the results themselves never moved, the find in both alphabets.
#include "data/CommentColumn.h"
#include "data/Formats.h"
#include "data/ResultCodec.h"
#include "data/ResultsProxy.h"
#include "data/StringGrid.h"
#include "data/Views.h"

#include <QTest>

#include <cstring>
#include <limits>
#include <utility>

namespace {

// Quiet NaN for a measured value that has none. The expected orders put such results after the
// ones with numbers, in either direction.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// One result of the fixture as literal values, which fixture() copies into a TArchQEL. Going by
// the date and time orders the tests expect, the five numbers of when are year, month, day, hour
// and minute.
struct Row
{
    TQelDateTime when;
    uint16_t num;
    uint32_t w;
    const char16_t* object;
    const char16_t* material;
    float m;
    // Only row 1 has mode 0. The expected h orders place it with the NaN of row 4, after the rest.
    uint8_t mode;
    float h;
    uint16_t air;
    float t;
    // An empty text is a result without a comment. Those results keep list order after the
    // commented ones.
    const char16_t* comment;
};

// Zero-fills the whole field, then copies at most size bytes of the encoded name. A shorter name
// therefore ends in zero bytes, and a longer one is cut at size with no zero byte left.
void setName(char* dst, size_t size, const QString& text)
{
    const QByteArray bytes = qelfmt::encodeName(text);
    std::memset(dst, 0, size);
    std::memcpy(dst, bytes.constData(), std::min(size, size_t(bytes.size())));
}

// Chosen so that the texts order otherwise than the values: days before years, 10.0
// before 9.5, W10 before W9, and "—" among numbers.
QList<TCalcQEL> fixture()
{
    // A row's position here is its result index, the number every expected list in these tests
    // uses.
    const Row rows[] = {
        {{24, 3, 5, 10, 0}, 9, 10, u"Мост", u"beton", 10.0f, 1, 1.5f, 9900, 3.0f, u"Трещина"},
        {{23, 4, 1, 9, 30}, 10, 9, u"dam", u"Бетон", 9.5f, 0, 2.0f, 10130, -5.0f, u""},
        {{24, 12, 31, 8, 0},
         2,
         100,
         u"Arch",
         u"steel",
         0.0f,
         1,
         0.5f,
         10132,
         kNaN,
         u"crack in ARCH"},
        {{24, 3, 5, 9, 59}, 100, 1, u"мост", u"B", 0.25f, 1, 12.0f, 10000, 21.0f, u""},
        {{-1, 12, 31, 23, 59}, 1, 2, u"Zed", u"a", 2.0f, 1, kNaN, 9900, 3.0f, u""},
    };
    QList<TCalcQEL> out;
    for (const Row& r : rows) {
        TCalcQEL c;
        TArchQEL a{};
        a.Base.DateTime = r.when;
        a.Base.Num = r.num;
        a.W = r.w;
        setName(a.QelObj.Name, sizeof a.QelObj.Name, QString::fromUtf16(r.object));
        setName(a.QelMat.Name, sizeof a.QelMat.Name, QString::fromUtf16(r.material));
        a.M = r.m;
        a.MeasMode = r.mode;
        a.H = r.h;
        a.AirCode = r.air;
        a.Temperature = r.t;
        SetRecord(c, a);
        // The comment is set on the result itself after SetRecord, apart from the archive record.
        c.UserComment = QString::fromUtf16(r.comment);
        out.append(c);
    }
    return out;
}

// The fixture's first result with each m in turn: a = 1/m of 100, 10, 250, none (m = 0), 99
// and 1200, the ones of 99.5 and more written in scientific notation.
QList<TCalcQEL> largeFlows()
{
    QList<TCalcQEL> out;
    // With a = 1/m these give 100, 10, 250, none, about 99.01 and 1200. Because 0.0101 gives just
    // under 99.5, that result is written without an exponent.
    for (const float m : {0.01f, 0.1f, 0.004f, 0.0f, 0.0101f, 0.0008f}) {
        // A fresh fixture each turn, so every copy starts from result 0 and differs from it only
        // in m.
        TCalcQEL c = fixture().first();
        EditRecord(c, [&](TArchQEL& a) { a.M = m; });
        out.append(c);
    }
    return out;
}

// As the window shows it: the grid, its comment column, the proxy.
struct Table
{
    // Each layer is wired on the one below: grid, comment column over the grid, proxy over the
    // column. Both upper layers read results through a lambda on this Table, so a test that edits
    // results and refills the grid is seen by them without new wiring.
    explicit Table(QList<TCalcQEL> r = fixture()) : results(std::move(r))
    {
        FillBasicGrid(grid, results, enUS, puKPa);
        comments.setSourceModel(&grid);
        comments.setResults([this] { return &results; });
        proxy.setSourceModel(&comments);
        proxy.setResults([this] { return &results; });
    }
    // Declared before the grid and so built first, which lets the constructor body fill the grid
    // from it.
    QList<TCalcQEL> results;
    TStringGrid grid;
    TCommentColumn comments;
    TResultsProxy proxy;
};

// Every result's encoding followed by its comment as UTF-8. Equal snapshots before and after
// sorting show that the list of results was neither reordered nor changed.
QByteArray bytesOf(const QList<TCalcQEL>& results)
{
    QByteArray out;
    for (const TCalcQEL& c : results)
        out += EncodeResult(c) + c.UserComment.toUtf8();
    return out;
}

} // namespace

class TestResultsProxy : public QObject
{
    Q_OBJECT
private slots:
    void sortsByTypedValues_data();
    void sortsByTypedValues();
    void sortsScientificTextsAsNumbers();
    void sortSurvivesARefill();
    void findsInBothAlphabets_data();
    void findsInBothAlphabets();
    void emptyTableKeepsItsRow();
    void selectionIsOneBlockOrNone_data();
    void selectionIsOneBlockOrNone();
};

// Each list holds result indices in shown order, from the top row down.
void TestResultsProxy::sortsByTypedValues_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QList<int>>("ascending");
    QTest::addColumn<QList<int>>("descending");
    QTest::newRow("date") << 0 << QList<int>{4, 1, 3, 0, 2} << QList<int>{2, 0, 3, 1, 4};
    QTest::newRow("time") << 1 << QList<int>{2, 1, 3, 0, 4} << QList<int>{4, 0, 3, 1, 2};
    QTest::newRow("№") << 2 << QList<int>{4, 2, 0, 1, 3} << QList<int>{3, 1, 0, 2, 4};
    QTest::newRow("W") << 3 << QList<int>{3, 4, 1, 0, 2} << QList<int>{2, 0, 1, 4, 3};
    QTest::newRow("object") << 4 << QList<int>{2, 1, 4, 0, 3} << QList<int>{3, 0, 4, 1, 2};
    QTest::newRow("material") << 5 << QList<int>{4, 3, 0, 2, 1} << QList<int>{1, 2, 0, 3, 4};
    QTest::newRow("m") << 6 << QList<int>{2, 3, 4, 1, 0} << QList<int>{0, 1, 4, 3, 2};
    QTest::newRow("a, dash last") << 7 << QList<int>{0, 1, 4, 3, 2} << QList<int>{3, 4, 1, 0, 2};
    QTest::newRow("h, dashes last in own order")
        << 8 << QList<int>{2, 0, 3, 1, 4} << QList<int>{3, 0, 2, 1, 4};
    // 101.30 and 101.32 kPa both show as 101.3: a tie, as the user sees it.
    QTest::newRow("Patm, ties as shown in own order")
        << 9 << QList<int>{0, 4, 3, 1, 2} << QList<int>{1, 2, 3, 0, 4};
    QTest::newRow("t, NAN last") << 10 << QList<int>{1, 0, 4, 3, 2} << QList<int>{3, 0, 4, 1, 2};
    QTest::newRow("comment, none last")
        << 11 << QList<int>{2, 0, 1, 3, 4} << QList<int>{0, 2, 1, 3, 4};
}

void TestResultsProxy::sortsByTypedValues()
{
    QFETCH(int, column);
    QFETCH(QList<int>, ascending);
    QFETCH(QList<int>, descending);
    Table t;
    const QByteArray before = bytesOf(t.results);

    // Each direction from a different earlier order, which must not show through in ties.
    t.proxy.sort(column, Qt::AscendingOrder);
    QCOMPARE(t.proxy.shownResults(), ascending);
    t.proxy.sort(column, Qt::DescendingOrder);
    QCOMPARE(t.proxy.shownResults(), descending);
    t.proxy.sort(column, Qt::AscendingOrder);
    QCOMPARE(t.proxy.shownResults(), ascending);
    // Rows show their own result's texts.
    for (int r = 0; r < t.proxy.rowCount(); ++r)
        QCOMPARE(t.proxy.index(r, 2).data().toString(),
                 QString::number(t.results[ascending[r]].num()));
    // rowOfResult is the inverse of the shown order: the result shown third sits in row 2.
    QCOMPARE(t.proxy.rowOfResult(ascending[2]), 2);

    // Undoes any sort, so rows return to list order; the byte snapshot then shows that no sort
    // touched the list.
    t.proxy.setDefaultOrder();
    QCOMPARE(t.proxy.shownResults(), (QList<int>{0, 1, 2, 3, 4}));
    QCOMPARE(bytesOf(t.results), before);
}

void TestResultsProxy::sortsScientificTextsAsNumbers()
{
    Table t(largeFlows());
    // Grid row n + 1 shows result n below the header row. Rows 1, 3 and 6 are therefore results 0,
    // 2 and 5, with a of 100, 250 and 1200.
    for (const int row : {1, 3, 6})
        QVERIFY2(t.grid.cell(7, row).contains(u'E'), qPrintable(t.grid.cell(7, row)));
    t.proxy.sort(7, Qt::AscendingOrder);
    // By value: 10, about 99, 100, 250, 1200. Result 3, whose m of 0 gives no a, comes last here
    // and also last when descending.
    QCOMPARE(t.proxy.shownResults(), (QList<int>{1, 4, 0, 2, 5, 3}));
    t.proxy.sort(7, Qt::DescendingOrder);
    QCOMPARE(t.proxy.shownResults(), (QList<int>{5, 2, 0, 4, 1, 3}));
}

void TestResultsProxy::sortSurvivesARefill()
{
    Table t;
    // Sort and find are both set before the refill, which must keep both.
    t.proxy.sort(2, Qt::DescendingOrder);
    t.proxy.setFindText(QStringLiteral("e"));
    t.results.removeAt(1);
    EditRecord(t.results[0], [&](TArchQEL& a) { a.Base.Num = 1000; });
    // With result 1 removed, results 2, 3 and 4 become 1, 2 and 3, and result 0 now has number
    // 1000.
    FillBasicGrid(t.grid, t.results, enUS, puKPa);
    // After the refill: 0 (№1000, beton), 1 (№2, steel), 2 (№100, мост, B: no "e"), 3 (№1, Zed).
    QCOMPARE(t.proxy.shownResults(), (QList<int>{0, 1, 3}));
    QCOMPARE(t.proxy.index(0, 2).data().toString(), QStringLiteral("1000"));
    // Rows 2 and 0 show results 3 and 0. The repeated row and row 7, past the three shown rows,
    // add nothing, and the answer comes in index order.
    QCOMPARE(t.proxy.resultsInRows({2, 0, 2, 7}), (QList<int>{0, 3}));
    // Only rows 0 to 2 exist, so row 3 gives -1.
    QCOMPARE(t.proxy.resultAt(3), -1);
}

void TestResultsProxy::findsInBothAlphabets_data()
{
    QTest::addColumn<QString>("find");
    QTest::addColumn<QList<int>>("shown");
    // An empty find shows every result.
    QTest::newRow("empty") << QString() << QList<int>{0, 1, 2, 3, 4};
    QTest::newRow("Cyrillic object, any case") << u"МоСТ"_qs << QList<int>{0, 3};
    QTest::newRow("Cyrillic material") << u"бЕТОН"_qs << QList<int>{1};
    // The Latin BETON matches only "beton"; the Cyrillic "Бетон" is made of other characters.
    QTest::newRow("Latin material") << u"BETON"_qs << QList<int>{0};
    QTest::newRow("comment") << u"трещ"_qs << QList<int>{0};
    // Result 2 holds arch in both its object and its comment, yet it shows once.
    QTest::newRow("object or comment") << u"arch"_qs << QList<int>{2};
    QTest::newRow("nothing") << u"zzz"_qs << QList<int>{};
}

void TestResultsProxy::findsInBothAlphabets()
{
    QFETCH(QString, find);
    QFETCH(QList<int>, shown);
    Table t;
    t.proxy.setFindText(find);
    QCOMPARE(t.proxy.shownResults(), shown);
    // rowCount follows the find, while resultCount counts all five results whatever is found.
    QCOMPARE(t.proxy.rowCount(), shown.size());
    QCOMPARE(t.proxy.resultCount(), 5);
    // Sorting keeps the find.
    t.proxy.sort(2, Qt::DescendingOrder);
    // A sorted copy is compared because the sort changed the order but not which results show.
    QList<int> sorted = t.proxy.shownResults();
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(sorted, shown);
}

void TestResultsProxy::emptyTableKeepsItsRow()
{
    Table t;
    t.results.clear();
    FillBasicGrid(t.grid, t.results, enUS, puKPa);
    // With no results the proxy still has one row, yet shownResults is empty, so that row stands
    // for no result. A find then hides it.
    QCOMPARE(t.proxy.rowCount(), 1);
    QCOMPARE(t.proxy.shownResults(), QList<int>{});
    t.proxy.setFindText(QStringLiteral("x"));
    QCOMPARE(t.proxy.rowCount(), 0);
}

// A selection is one block when its result indices, in any order and with repeats, cover a run
// with no gap: {4, 4, 3} gives start 3 and count 2. A gap or an empty list gives start -1 and
// count 0.
void TestResultsProxy::selectionIsOneBlockOrNone_data()
{
    QTest::addColumn<QList<int>>("results");
    QTest::addColumn<int>("start"); // -1: not one block
    QTest::addColumn<int>("count");
    QTest::newRow("in order") << QList<int>{3, 4, 5} << 3 << 3;
    QTest::newRow("sorted otherwise") << QList<int>{5, 3, 4} << 3 << 3;
    QTest::newRow("twice over") << QList<int>{4, 4, 3} << 3 << 2;
    QTest::newRow("one") << QList<int>{0} << 0 << 1;
    QTest::newRow("a gap") << QList<int>{1, 3} << -1 << 0;
    QTest::newRow("none") << QList<int>{} << -1 << 0;
}

void TestResultsProxy::selectionIsOneBlockOrNone()
{
    QFETCH(QList<int>, results);
    QFETCH(int, start);
    QFETCH(int, count);
    int s = -1, c = 0;
    // ResultBlock returns true exactly in the rows that expect a block.
    QCOMPARE(ResultBlock(results, &s, &c), start >= 0);
    QCOMPARE(s, start);
    QCOMPARE(c, count);
}

QTEST_GUILESS_MAIN(TestResultsProxy)
#include "tst_resultsproxy.moc"
