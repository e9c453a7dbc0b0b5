// Figures of a series of tests, checked against values worked out here from lists of the
// values each quantity should take, and the texts made of them read back.
#include "data/Formats.h"
#include "data/ResultCodec.h"
#include "data/Statistics.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QRegularExpression>
#include <QTest>
#include <QXmlStreamReader>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Inputs that the figures must leave out or treat as zero. The rows below put them into m, h and
// t.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// The text writes this dash where a figure is undefined, as the rows of textShowsUndefinedAsDash
// and "nothing to show" expect.
const QString kDash = QStringLiteral("\u2014");

// The inputs of one result. object and day have defaults, so most rows fall into one group and
// share one date; mode goes to MeasMode and air to AirCode.
struct Spec
{
    float m;
    uint8_t mode;
    float h;
    uint16_t air;
    float t;
    QString object = QStringLiteral("A");
    int day = 1;
};

// Builds a result through SetRecord from a zeroed archive record. Only the day of the date varies,
// so grouping by day separates results by s.day alone.
TCalcQEL make(const Spec& s)
{
    TCalcQEL c;
    TArchQEL r{};
    r.Base.DateTime = {24, 5, int8_t(s.day), 10, 0};
    const QByteArray name = qelfmt::encodeName(s.object);
    // At most 15 bytes of the encoded name are copied, so a longer encoded name is cut short; the
    // rest of the zeroed field stays zero.
    std::memcpy(r.QelObj.Name, name.constData(), size_t(std::min<qsizetype>(name.size(), 15)));
    std::strncpy(r.QelMat.Name, "B25", sizeof r.QelMat.Name);
    r.M = s.m;
    r.MeasMode = s.mode;
    r.H = s.h;
    r.AirCode = s.air;
    r.Temperature = s.t;
    SetRecord(c, r);
    return c;
}

// Two passes in long double: the mean first, then the squares of the deviations from it.
struct Expected
{
    // n counts the values, and sd is the sample deviation with divisor n - 1.
    qint64 n = 0;
    long double mean = 0, sd = 0, min = 0, max = 0;
};
// With no values it returns n 0 and zeros; with one value sd is 0. Example: {0.5, 1.0} gives mean
// 0.75, sq = 0.0625 + 0.0625 = 0.125 and sd = sqrt(0.125 / 1) ≈ 0.3536.
Expected twoPass(const QList<long double>& xs)
{
    Expected e;
    e.n = xs.size();
    if (xs.isEmpty())
        return e;
    long double sum = 0;
    e.min = e.max = xs[0];
    for (long double x : xs) {
        sum += x;
        e.min = std::min(e.min, x);
        e.max = std::max(e.max, x);
    }
    e.mean = sum / xs.size();
    long double sq = 0;
    for (long double x : xs)
        sq += (x - e.mean) * (x - e.mean);
    e.sd = xs.size() > 1 ? std::sqrt(sq / (xs.size() - 1)) : 0;
    return e;
}

// A relative tolerance that becomes absolute below magnitude 1, because of max(1, |want|). For
// want 0 it accepts |got| <= rel.
bool near(double got, long double want, long double rel = 1e-9L)
{
    return std::fabs(static_cast<long double>(got) - want) <= rel * std::max(1.0L, std::fabs(want));
}

// The decimal points of numbers (a point between digits) as the user's locale writes them.
QString local(QString text)
{
    // Only a point with digits on both sides is replaced, so captions such as "Мин." or "Коэф.
    // вариации" keep their own points. QLocale() is the default locale, so the expected text
    // follows the machine running the test.
    static const QRegularExpression point(QStringLiteral("(\\d)\\.(\\d)"));
    return text.replace(point,
                        QStringLiteral("\\1") + QLocale().decimalPoint() + QStringLiteral("\\2"));
}

using Values = QList<long double>;

} // namespace

class TestStatistics : public QObject
{
    Q_OBJECT
private slots:
    void figuresOverDefinedValues_data();
    void figuresOverDefinedValues();
    void stableOverManyCloseValues();
    void groupsInOrderOfFirstResult();
    void textShowsUndefinedAsDash_data();
    void textShowsUndefinedAsDash();
    void figuresKeepTheirDigits_data();
    void figuresKeepTheirDigits();
    void figuresOfLargeFlowsAreNumbers();
    void htmlCarriesTheSameCells();
    void jsonGivesNullForUndefined();
};

// Each row gives the specs of one group of results and, for each quantity in enum order, the
// decimal values it should take.
void TestStatistics::figuresOverDefinedValues_data()
{
    QTest::addColumn<QList<Spec>>("specs");
    // m, the m of each a, h, Patm (kPa), t
    QTest::addColumn<QList<Values>>("want");

    // a leaves out m = 0, h leaves out mode 0 and h not finite, m not finite counts as 0
    // as the table shows it, t leaves out NaN.
    QTest::newRow("mixed") << QList<Spec>{{0.5f, 1, 1.25f, 10132, 20.0f},
                                          {0.75f, 1, 2.5f, 10000, 21.5f},
                                          {0.0f, 1, kNaN, 9900, kNaN},
                                          {kInf, 0, 3.0f, 10100, -4.0f},
                                          {2.0f, 2, kInf, 10132, 19.0f}}
                           << QList<Values>{{0.5L, 0.75L, 0.0L, 0.0L, 2.0L},
                                            {0.5L, 0.75L, 2.0L},
                                            {1.25L, 2.5L},
                                            {101.32L, 100.0L, 99.0L, 101.0L, 101.32L},
                                            {20.0L, 21.5L, -4.0L, 19.0L}};
    // One result at the largest AirCode, 65535, which should show as 655.35 kPa. A single value
    // leaves sd and cv undefined.
    QTest::newRow("one result") << QList<Spec>{{0.3f, 1, 0.7f, 65535, 0.0f}}
                                << QList<Values>{{0.3L}, {0.3L}, {0.7L}, {655.35L}, {0.0L}};
    // Mode 0 leaves h empty and m = 0 leaves a empty, so both must come out with n 0 and NaN
    // figures.
    QTest::newRow("no h, no a") << QList<Spec>{{0.0f, 0, 1.0f, 0, 5.0f}, {0.0f, 0, 2.0f, 0, 5.0f}}
                                << QList<Values>{{0.0L, 0.0L}, {}, {}, {0.0L, 0.0L}, {5.0L, 5.0L}};
}

void TestStatistics::figuresOverDefinedValues()
{
    QFETCH(QList<Spec>, specs);
    QFETCH(QList<Values>, want);
    QList<TCalcQEL> results;
    for (const Spec& s : specs)
        results.append(make(s));

    // With no grouping, every result must land in the one group.
    const QList<TStatGroup> groups = ResultStatistics(results, TStatGrouping::None, puKPa);
    QCOMPARE(groups.size(), 1);
    QCOMPARE(groups[0].results, specs.size());
    // want is indexed by the quantity enum, so its rows must stay in the order m, a, h, Patm, t.
    for (int q = 0; q < sqCount_; ++q) {
        const TStatFigures& f = groups[0].q[q];
        // The stored values are float32: compare to what the decimal values become there.
        Values xs;
        for (long double x : want[q]) {
            const long double stored = static_cast<long double>(float(x));
            // a is compared as 1 / stored m, so the want row for a holds m values: 0.5 gives a =
            // 2.
            xs.append(q == sqA ? 1.0L / stored : stored);
        }
        const Expected e = twoPass(xs);
        const QByteArray what = "quantity " + QByteArray::number(q);
        QVERIFY2(f.n == e.n, what);
        // An empty quantity must give NaN, not the zeros that twoPass returns for it.
        if (e.n == 0) {
            QVERIFY2(std::isnan(f.mean) && std::isnan(f.min) && std::isnan(f.max), what);
        } else {
            // Patm passes through the unit's float32 conversion.
            const long double rel = q == sqPatm ? 1e-6L : 1e-12L;
            QVERIFY2(near(f.mean, e.mean, rel), what);
            QVERIFY2(near(f.min, e.min, rel), what);
            QVERIFY2(near(f.max, e.max, rel), what);
        }
        // Below two values sd and cv must be NaN, where twoPass gives sd 0.
        if (e.n < 2) {
            QVERIFY2(std::isnan(f.sd) && std::isnan(f.cv), what);
        } else {
            // sd and cv get looser bounds than the mean because the deviation is derived from
            // differences of the stored values.
            const long double rel = q == sqPatm ? 1e-4L : 1e-9L;
            QVERIFY2(near(f.sd, e.sd, rel), what + " sd " + QByteArray::number(f.sd));
            // A zero mean leaves cv undefined: "no h, no a" has m {0, 0}, so its sd is 0 and cv
            // must be NaN. t {5, 5} instead gives cv 0.
            if (e.mean == 0)
                QVERIFY2(std::isnan(f.cv), what);
            else
                QVERIFY2(near(f.cv, e.sd / std::fabs(e.mean) * 100, rel), what);
        }
    }
}

// A one-pass sum of squares loses every digit of a small spread about a large mean.
void TestStatistics::stableOverManyCloseValues()
{
    TStatAccumulator acc;
    Values xs;
    for (int i = 0; i < 65535; ++i) {
        // Seven offsets of 0.001 about 1e9. Squares near 1e18 leave no room in a double for a
        // spread of 0.006.
        const double x = 1e9 + (i % 7) * 0.001;
        acc.add(x);
        xs.append(x);
    }
    const TStatFigures f = acc.figures();
    const Expected e = twoPass(xs);
    QCOMPARE(f.n, 65535);
    QVERIFY(near(f.mean, e.mean, 1e-15L));
    // sd must agree with the long double two-pass value to within one part in a million.
    QVERIFY2(std::fabs(f.sd - double(e.sd)) < 1e-6 * double(e.sd), QByteArray::number(f.sd));
}

void TestStatistics::groupsInOrderOfFirstResult()
{
    // Groups follow first appearance, not name order. "Мост" comes first (results 0 and 2, m mean
    // (1 + 3) / 2 = 2), then "Dam", then the empty name as a group of its own.
    const QList<TCalcQEL> results{make({1.0f, 1, 1.0f, 100, 1.0f, u"Мост"_qs, 2}),
                                  make({2.0f, 1, 1.0f, 100, 1.0f, u"Dam"_qs, 1}),
                                  make({3.0f, 1, 1.0f, 100, 1.0f, u"Мост"_qs, 1}),
                                  make({4.0f, 1, 1.0f, 100, 1.0f, QString(), 2})};
    QList<TStatGroup> g = ResultStatistics(results, TStatGrouping::Object, puKPa);
    QCOMPARE(g.size(), 3);
    QCOMPARE(g[0].key, u"Мост"_qs);
    QCOMPARE(g[0].results, 2);
    QCOMPARE(g[0].q[sqM].mean, 2.0);
    QCOMPARE(g[1].key, QStringLiteral("Dam"));
    QCOMPARE(g[2].key, QString());
    QCOMPARE(g[2].q[sqM].n, 1);

    // Only the listed indices count, and -1 and 99 fall outside four results. Index 3 (day 2)
    // comes first, so the group of day 2 leads with indices 3 and 0: m (4 + 1) / 2 = 2.5. Index 2
    // alone forms the group of day 1, and index 1 is left out.
    g = ResultStatistics(results, QList<int>{3, 2, -1, 99, 0}, TStatGrouping::Day, puKPa);
    QCOMPARE(g.size(), 2);
    QCOMPARE(g[0].key, QStringLiteral("02.05.2024"));
    QCOMPARE(g[0].q[sqM].n, 2);
    QCOMPARE(g[0].q[sqM].mean, 2.5);
    QCOMPARE(g[1].key, QStringLiteral("01.05.2024"));
    QCOMPARE(g[1].results, 1);

    // An empty list must give no group, not one group of zero results.
    QVERIFY(ResultStatistics({}, TStatGrouping::Object, puKPa).isEmpty());
}

void TestStatistics::textShowsUndefinedAsDash_data()
{
    QTest::addColumn<int>("lang");
    QTest::addColumn<QString>("want");
    // The column's decimals and three significant digits at least. m 0.5 and 1.0: mean
    // 0.750, sd 0.3536 -> 0.354, cv 47.14 %; a 2 and 1: sd 0.7071 -> 0.707; h only one value,
    // so no sd; Patm in atm (0.99995 -> 1.00); t 20.0 twice: sd 0, cv 0.
    QTest::newRow("ru") << int(ruRU)
                        << QStringLiteral(
                               "Величина\tn\tСреднее\tСКО\tКоэф. вариации, %\tМин.\tМакс.\r\n"
                               "m, с/см³\t2\t0.750\t0.354\t47.1\t0.500\t1.00\r\n"
                               "a, см³/с\t2\t1.500\t0.707\t47.1\t1.000\t2.000\r\n"
                               "h, см\t1\t1.25\t—\t—\t1.25\t1.25\r\n"
                               "Pатм, атм\t2\t1.00\t0.00\t0.0\t1.00\t1.00\r\n"
                               "t, °C\t2\t20.0\t0.0\t0.0\t20.0\t20.0\r\n");
    // The two rows differ only in captions and units; the numbers are laid out the same.
    QTest::newRow("en") << int(enUS)
                        << QStringLiteral("Quantity\tn\tMean\tSD\tCV, %\tMin\tMax\r\n"
                                          "m, s/cm³\t2\t0.750\t0.354\t47.1\t0.500\t1.00\r\n"
                                          "a, cm³/s\t2\t1.500\t0.707\t47.1\t1.000\t2.000\r\n"
                                          "h, cm\t1\t1.25\t—\t—\t1.25\t1.25\r\n"
                                          "Patm, atm\t2\t1.00\t0.00\t0.0\t1.00\t1.00\r\n"
                                          "t, °C\t2\t20.0\t0.0\t0.0\t20.0\t20.0\r\n");
}

void TestStatistics::textShowsUndefinedAsDash()
{
    QFETCH(int, lang);
    QFETCH(QString, want);
    // The second result has mode 0, so h counts only the first result while m counts both.
    const QList<TCalcQEL> results{make({0.5f, 1, 1.25f, 10132, 20.0f}),
                                  make({1.0f, 0, 9.0f, 10132, 20.0f})};
    const QList<TStatGroup> g = ResultStatistics(results, TStatGrouping::None, puATM);
    // Both the expected and produced texts use the locale's decimal point, so the check holds on
    // any machine.
    QCOMPARE(StatisticsText(g, TStatGrouping::None, TLang(lang), puATM), local(want));

    // Grouped: the group's caption leads, each line names its group.
    const QString grouped = StatisticsText(ResultStatistics(results, TStatGrouping::Day, puATM),
                                           TStatGrouping::Day, TLang(lang), puATM);
    // Both results share one day, so there is one group: a header and five quantity lines.
    // SkipEmptyParts drops the piece after the final CRLF.
    const QStringList lines = grouped.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 6);
    QCOMPARE(lines[0].section(u'\t', 0, 0),
             lang == ruRU ? QStringLiteral("Дата") : QStringLiteral("Date"));
    QCOMPARE(lines[5].section(u'\t', 0, 0), QStringLiteral("01.05.2024"));
    // A group of one result has no spread.
    const QList<TStatGroup> one =
        ResultStatistics({make({0.5f, 1, 1.25f, 10132, 20.0f})}, TStatGrouping::None, puKPa);
    const QStringList m = StatisticsText(one, TStatGrouping::None, TLang(lang), puKPa)
                              .split(QStringLiteral("\r\n"))[1]
                              .split(u'\t');
    // mid(1) skips the caption. With n 1, the sd and cv cells hold the dash while mean, min and
    // max show the one value.
    QCOMPARE(m.mid(1),
             (QStringList{QStringLiteral("1"), local(QStringLiteral("0.500")), kDash, kDash,
                          local(QStringLiteral("0.500")), local(QStringLiteral("0.500"))}));
}

void TestStatistics::figuresKeepTheirDigits_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("quantity");
    QTest::addColumn<QString>("want"); // with a decimal point
    // Stores the quantity as int, because the test reads the column back as int and converts it to
    // TStatQuantity.
    const auto row = [](const char* tag, double v, TStatQuantity q, const char* want) {
        QTest::newRow(tag) << v << int(q) << QString::fromUtf8(want);
    };
    row("a mean, not its shown 12", 11.75, sqA, "11.750");
    row("a sd, not its shown 20", 19.61, sqA, "19.610");
    row("a of 100 and more, not scientific", 101.0101, sqA, "101.010");
    row("Patm to its decimals", 101.351, sqPatm, "101.35");
    row("m to three significant digits", 9.7222, sqM, "9.72");
    row("m below 1", 0.75, sqM, "0.750");
    row("m large", 12345.678, sqM, "12345.7");
    // Three significant digits of 0.0001234 need six decimals, which gives 0.000123.
    row("small a spread", 0.0001234, sqA, "0.000123");
    // Rounding to three significant digits carries into a new leading digit, giving 0.100. The
    // digits are counted after the carry, so the result is not 0.0100.
    row("carry into a new digit", 0.099996, sqM, "0.100");
    row("Patm carry to 1", 0.99996, sqPatm, "1.00");
    row("negative t", -4.567, sqT, "-4.57");
    row("zero", 0.0, sqH, "0.00");
    // A value that would need more than six decimals falls back to the column's own decimals.
    row("below the sixth decimal", 1.2e-7, sqA, "0.000");
    row("nothing to show", std::numeric_limits<double>::quiet_NaN(), sqM, "\u2014");
}

// Figures are not values of one result: they keep the column's decimals and show at
// least three significant digits, whatever the column's own precision.
void TestStatistics::figuresKeepTheirDigits()
{
    QFETCH(double, value);
    QFETCH(int, quantity);
    QFETCH(QString, want);
    const int decimals = StatQuantityDecimals(TStatQuantity(quantity));
    // The third argument is the decimal separator. The comma form must differ from the point form
    // only in that character.
    QCOMPARE(StatFigureText(value, decimals, u'.'), want);
    QCOMPARE(StatFigureText(value, decimals, u','), QString(want).replace(u'.', u','));
}

// a of 99.5 and more, which the table writes in scientific notation, and pressures between
// their shown digits, in the cells every statistics text is made of.
void TestStatistics::figuresOfLargeFlowsAreNumbers()
{
    // a 11, 12.5 and 101.0101; Patm 101.30, 101.31 and 101.32 kPa.
    const QList<TCalcQEL> results{make({1 / 11.0f, 1, 1.0f, 10130, 20.0f}),
                                  make({0.08f, 1, 1.0f, 10131, 20.0f}),
                                  make({0.0099f, 1, 1.0f, 10132, 20.0f})};
    const QList<QStringList> cells = StatisticsCells(
        ResultStatistics(results, TStatGrouping::None, puKPa), TStatGrouping::None, enUS, puKPa);
    // One header row and one row per quantity; with no grouping there is no group column.
    QCOMPARE(cells.size(), 1 + sqCount_);
    // The largest a, 101.010, must stay a plain number with a's decimals.
    QCOMPARE(cells[1 + sqA].mid(1),
             (QStringList{u"3"_qs, local(u"41.503"_qs), local(u"51.540"_qs), local(u"124.2"_qs),
                          local(u"11.000"_qs), local(u"101.010"_qs)}));
    // Pressures one step of 0.01 apart give sd 0.0100 and cv about 0.00987 %, which only the
    // three-significant-digit rule keeps from showing as zero.
    QCOMPARE(cells[1 + sqPatm].mid(1),
             (QStringList{u"3"_qs, local(u"101.31"_qs), local(u"0.0100"_qs), local(u"0.00987"_qs),
                          local(u"101.30"_qs), local(u"101.32"_qs)}));
}

void TestStatistics::htmlCarriesTheSameCells()
{
    TCalcQEL odd = make({0.5f, 1, 1.25f, 10132, 20.0f});
    // Puts markup characters into the object name, so the HTML must escape them for the XML reader
    // to give them back as text.
    EditRecord(odd, [](TArchQEL& a) { std::memcpy(a.QelObj.Name, "<b>&\"x", 7); });
    const QList<TCalcQEL> results{odd, make({1.0f, 1, 2.0f, 10000, 21.0f, u"Z"_qs})};
    const QList<TStatGroup> g = ResultStatistics(results, TStatGrouping::Object, puMmRtSt);
    const QList<QStringList> cells = StatisticsCells(g, TStatGrouping::Object, enUS, puMmRtSt);

    // Reading the HTML with an XML reader requires well-formed markup.
    QXmlStreamReader xml(StatisticsHtml(g, TStatGrouping::Object, enUS, puMmRtSt));
    QList<QStringList> read;
    while (!xml.atEnd()) {
        xml.readNext();
        // Each tr opens a row, and each td or th adds its text to the last row.
        if (xml.isStartElement() && xml.name() == QLatin1String("tr"))
            read.append(QStringList());
        else if (xml.isStartElement() &&
                 (xml.name() == QLatin1String("td") || xml.name() == QLatin1String("th")))
            read.last().append(xml.readElementText());
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(read, cells);
    // A header, then sqCount_ rows for each of the two object groups.
    QCOMPARE(read.size(), 1 + 2 * sqCount_);
    // The first cell of the first group row is its key, read back character for character.
    QCOMPARE(read[1][0], QStringLiteral("<b>&\"x"));
}

void TestStatistics::jsonGivesNullForUndefined()
{
    // m = 0 with mode 0: a has no values, and m has one value, 0.
    const QList<TCalcQEL> results{make({0.0f, 0, 1.0f, 10132, 20.0f})};
    const QJsonObject o = StatisticsJson(ResultStatistics(results, TStatGrouping::None, puKPa),
                                         TStatGrouping::None, puKPa);
    // Through text and back, as a reader of the output sees it.
    const QJsonObject back = QJsonDocument::fromJson(QJsonDocument(o).toJson()).object();
    QCOMPARE(back.value("unit").toString(), QStringLiteral("kpa"));
    const QJsonObject q =
        back.value("groups").toArray().at(0).toObject().value("quantities").toObject();
    // An empty quantity keeps its count of 0, while its undefined figures, which JSON cannot write
    // as NaN, come back as null.
    QCOMPARE(q.value("a").toObject().value("n").toInt(), 0);
    QVERIFY(q.value("a").toObject().value("mean").isNull());
    QVERIFY(q.value("m").toObject().value("sd").isNull());
    QCOMPARE(q.value("m").toObject().value("mean").toDouble(), 0.0);
    // Patm max must equal the converted AirCode exactly, with no rounding in the output.
    QCOMPARE(q.value("Patm").toObject().value("max").toDouble(),
             double(ConvertPressure(puKPa, 10132)));
}

// The test needs no GUI, so a core application is enough.
QTEST_GUILESS_MAIN(TestStatistics)
#include "tst_statistics.moc"
