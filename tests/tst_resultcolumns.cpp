// The one table of result columns: captions, kinds of value, the values and the texts of
// results at the edges of their fields, and the table they fill.
#include "ResultBuilder.h"
#include "data/Formats.h"
#include "data/ResultColumns.h"
#include "data/StringGrid.h"
#include "data/Views.h"

#include <QDate>
#include <QLocale>
#include <QRegularExpression>
#include <QTest>
#include <QTime>

#include <bit>
#include <limits>

// Lets EResultColumn serve as a QTest data column and be fetched with QFETCH.
Q_DECLARE_METATYPE(EResultColumn)

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// Texts expect this em dash where a value is not shown, e.g. h when the mode has none.
const QString kDash = QStringLiteral("\u2014");
// The four pressure units, in the same order as the unit captions checked in captionsAndKinds.
const QList<EPressureUnits> kUnits{puKPa, puATM, puKgCm2, puMmRtSt};

TResultBuilder typical()
{
    // at takes the year counted from 2000, then month, day, hour and minute: {24, 3, 5, 7, 9}
    // reads as 05.03.2024 07:09.
    return TResultBuilder()
        .number(12)
        .at({24, 3, 5, 7, 9})
        .object(u"Мост №1")
        .material(u"Бетон B25")
        .measMode(1)
        .air(10132)
        .temperature(21.45f)
        .m(0.75f)
        .h(1.234f)
        .w(8);
}

// Names that fill their fields, the largest counters, the earliest date the field holds.
TCalcQEL extreme()
{
    // Year -128 gives 1872; 65535 and 4294967295 are the 16-bit and 32-bit maxima; the material's
    // 16 bytes come out as 15 characters.
    return TResultBuilder()
        .number(65535)
        .at({-128, 12, 31, 23, 59})
        .objectBytes("\xC6\xD8\xD9\xC6\xD8\xD9\xC6\xD8\xD9\xC6\xD8\xD9\xC6\xD8\xD9")
        .materialBytes("0123456789abcdef")
        .measMode(2)
        .air(65535)
        .temperature(-40.05f)
        .m(9999.94f)
        .h(0.005f)
        .w(4294967295u);
}

// Values that show no number: NaN, infinities, too many digits, a date no calendar has.
TCalcQEL unfit()
{
    // Month 13, day 32, hour 24 and minute 60 still print as given, but they yield no date or time
    // value.
    return TResultBuilder().at({24, 13, 32, 24, 60}).measMode(1).temperature(kInf).m(kNaN).h(-kInf);
}

QString withSep(QString text, QChar sep)
{
    // Every point is replaced, so expected texts passed here must hold only the decimal point.
    return text.replace(u'.', sep);
}

} // namespace

class TestResultColumns : public QObject
{
    Q_OBJECT
private slots:
    // Each test starts under the C locale, whose separator is a point; tests that switch to
    // Russian rely on this reset before the next one.
    void init() { QLocale::setDefault(QLocale::c()); }
    void cleanupTestCase() { QLocale::setDefault(QLocale::system()); }

    void captionsAndKinds();
    void valuesAndTexts_data();
    void valuesAndTexts();
    void textsTakeTheUsersSeparator();
    void numbersAreWhatTheirTextsSay();
    void tableShowsTheColumnsTexts_data();
    void tableShowsTheColumnsTexts();
};

void TestResultColumns::captionsAndKinds()
{
    const QList<TResultColumn>& columns = ResultColumns();
    // Ids run from 0 to 14 in order, so a column's entry can be taken as ResultColumns()[id], as
    // valuesAndTexts does.
    QCOMPARE(columns.size(), 15);
    for (int c = 0; c < columns.size(); ++c)
        QCOMPARE(int(columns[c].id), c);
    QCOMPARE(RecordColumnCount(), 11);
    QCOMPARE(ColumnsFor(cuStatistics),
             (QList<EResultColumn>{rcM, rcA, rcH, rcPatm, rcTemperature}));
    // The table adds instrument and comment after the 11 record columns.
    QCOMPARE(ColumnsFor(cuTable).mid(11), (QList<EResultColumn>{rcInstrument, rcComment}));
    QCOMPARE(ColumnsFor(cuLibrary).size(), 14);
    // A name says one column in each JSON.
    QStringList json, statsJson;
    for (const TResultColumn& c : columns) {
        if (c.json)
            json.append(QString::fromLatin1(c.json));
        if (c.statsJson)
            statsJson.append(QString::fromLatin1(c.statsJson));
    }
    // removeDuplicates returns how many names it dropped, so 0 means every name is unique.
    QCOMPARE(json.removeDuplicates(), 0);
    // There are as many statistics names as there are statistics columns.
    QCOMPARE(statsJson.size(), int(ColumnsFor(cuStatistics).size()));
    QCOMPARE(statsJson.removeDuplicates(), 0);

    // Captions are listed by column id; the Patm caption ends in ", " and takes the unit's name,
    // e.g. "Patm, kPa".
    const QStringList ru{u"Дата"_qs,         u"Время"_qs,       u"№"_qs,        u"W"_qs,
                         u"Объект"_qs,       u"Материал"_qs,    u"m, с/см³"_qs, u"a, см³/с"_qs,
                         u"h, см"_qs,        u"Pатм, "_qs,      u"t, °C"_qs,    u"Прибор"_qs,
                         u"Импортирован"_qs, u"Комментарий"_qs, u"Оценка"_qs};
    const QStringList en{u"Date"_qs,     u"Time"_qs,     u"№"_qs,        u"W"_qs,
                         u"Object"_qs,   u"Material"_qs, u"m, s/cm³"_qs, u"a, cm³/s"_qs,
                         u"h, cm"_qs,    u"Patm, "_qs,   u"t, °C"_qs,    u"Instrument"_qs,
                         u"Imported"_qs, u"Comment"_qs,  u"Verdict"_qs};
    const QStringList unitsRu{u"кПа"_qs, u"атм"_qs, u"кгс/см²"_qs, u"мм рт.ст."_qs};
    const QStringList unitsEn{u"kPa"_qs, u"atm"_qs, u"kgf/cm²"_qs, u"mmHg"_qs};
    for (int u = 0; u < kUnits.size(); ++u) {
        for (int c = 0; c < columns.size(); ++c) {
            const auto id = EResultColumn(c);
            QCOMPARE(ColumnCaption(id, ruRU, kUnits[u]),
                     ru[c] + (id == rcPatm ? unitsRu[u] : u""_qs));
            QCOMPARE(ColumnCaption(id, enUS, kUnits[u]),
                     en[c] + (id == rcPatm ? unitsEn[u] : u""_qs));
        }
    }

    using K = EColumnType;
    // Kind, decimals and digits are listed by column id: m is Real with 1 decimal and 4 digits,
    // while a has 3 decimals and 2 digits.
    const QList<K> kinds{K::Date, K::Time, K::Integer, K::Text, K::Text, K::Text, K::Real, K::Real,
                         K::Real, K::Real, K::Real,    K::Text, K::Text, K::Text, K::Text};
    const QList<int> decimals{0, 0, 0, 0, 0, 0, 1, 3, 2, 2, 1, 0, 0, 0, 0};
    const QList<int> digits{0, 0, 0, 0, 0, 0, 4, 2, 4, 4, 3, 0, 0, 0, 0};
    for (int c = 0; c < columns.size(); ++c) {
        QCOMPARE(columns[c].type, kinds[c]);
        QCOMPARE(columns[c].decimals, decimals[c]);
        QCOMPARE(columns[c].digits, digits[c]);
    }
}

void TestResultColumns::valuesAndTexts_data()
{
    QTest::addColumn<TCalcQEL>("result");
    QTest::addColumn<int>("unit");
    QTest::addColumn<EResultColumn>("column");
    QTest::addColumn<QString>("text"); // with a decimal point
    QTest::addColumn<QVariant>("value");

    const TCalcQEL a = typical();
    const TCalcQEL x = extreme();
    const TCalcQEL u = unfit();
    const auto row = [](const char* tag, const TCalcQEL& r, EPressureUnits unit, EResultColumn c,
                        const QString& text, const QVariant& value) {
        QTest::newRow(tag) << r << int(unit) << c << text << value;
    };
    row("date", a, puKPa, rcDate, u"05.03.2024"_qs, QDate(2024, 3, 5));
    row("time", a, puKPa, rcTime, u"07:09"_qs, QTime(7, 9));
    row("number", a, puKPa, rcNumber, u"12"_qs, qint64(12));
    row("W", a, puKPa, rcW, u"W8"_qs, u"W8"_qs);
    row("object", a, puKPa, rcObject, u"Мост №1"_qs, u"Мост №1"_qs);
    row("material", a, puKPa, rcMaterial, u"Бетон B25"_qs, u"Бетон B25"_qs);
    // 0.75 rounded to one decimal goes up to 0.8; the value must be the double 0.8, because it is
    // compared bit for bit below.
    row("m, half up", a, puKPa, rcM, u"0.8"_qs, 0.8);
    // a is the reciprocal of m in these rows: 1/0.75 ≈ 1.33, kept to two significant digits, is
    // 1.3, printed with a's three decimals.
    row("a, two digits", a, puKPa, rcA, u"1.300"_qs, 1.3);
    row("h", a, puKPa, rcH, u"1.23"_qs, 1.23);
    // One air reading in four units: 101.30 kPa, 1.00 atm, 1.03 kgf/cm² and 760.00 mmHg.
    row("Patm kPa", a, puKPa, rcPatm, u"101.30"_qs, 101.3);
    row("Patm atm", a, puATM, rcPatm, u"1.00"_qs, 1.0);
    row("Patm kgf/cm2", a, puKgCm2, rcPatm, u"1.03"_qs, 1.03);
    row("Patm mmHg", a, puMmRtSt, rcPatm, u"760.00"_qs, 760.0);
    row("t", a, puKPa, rcTemperature, u"21.5"_qs, 21.5);

    row("earliest date", x, puKPa, rcDate, u"31.12.1872"_qs, QDate(1872, 12, 31));
    row("last minute", x, puKPa, rcTime, u"23:59"_qs, QTime(23, 59));
    row("largest number", x, puKPa, rcNumber, u"65535"_qs, qint64(65535));
    row("largest W", x, puKPa, rcW, u"W4294967295"_qs, u"W4294967295"_qs);
    row("15-byte object", x, puKPa, rcObject, u"ЖШЩЖШЩЖШЩЖШЩЖШЩ"_qs, u"ЖШЩЖШЩЖШЩЖШЩЖШЩ"_qs);
    // Sixteen bytes are given and fifteen are kept.
    row("material cut to 15", x, puKPa, rcMaterial, u"0123456789abcde"_qs, u"0123456789abcde"_qs);
    // Past m's four digits the text turns scientific, and the value follows the text: 10000, not
    // 9999.94.
    row("m rounds to 5 digits", x, puKPa, rcM, u"1.000E+04"_qs, 10000.0);
    row("a of a large m", x, puKPa, rcA, u"0.000"_qs, 0.0);
    // 0.005f is stored just below 0.005, so rounding to two decimals gives 0.00.
    row("h just below a half", x, puKPa, rcH, u"0.00"_qs, 0.0);
    row("largest air, kPa", x, puKPa, rcPatm, u"655.30"_qs, 655.3);
    row("largest air, mmHg", x, puMmRtSt, rcPatm, u"4916.00"_qs, 4916.0);
    row("negative t", x, puKPa, rcTemperature, u"-40.0"_qs, -40.0);

    // Impossible dates and times and non-finite numbers keep a text but have no value.
    row("no such date", u, puKPa, rcDate, u"32.13.2024"_qs, QVariant());
    row("no such time", u, puKPa, rcTime, u"24:60"_qs, QVariant());
    row("m NaN", u, puKPa, rcM, u"NAN"_qs, QVariant());
    row("a of NaN", u, puKPa, rcA, u"NAN"_qs, QVariant());
    // An infinite h is not defined and shows the dash, while an infinite t prints INF.
    row("h infinite", u, puKPa, rcH, kDash, QVariant());
    row("t infinite", u, puKPa, rcTemperature, u"INF"_qs, QVariant());
    // Air 0 is still a number: it shows 0.00 with the value 0.0.
    row("zero air", u, puKPa, rcPatm, u"0.00"_qs, 0.0);
    // Empty names give an empty string as the value, not a null variant.
    row("empty names", u, puKPa, rcObject, QString(), QString());

    // An m of zero or minus zero leaves a undefined.
    row("a of m 0", TResultBuilder(a).m(0.0f), puKPa, rcA, kDash, QVariant());
    row("a of m -0", TResultBuilder(a).m(-0.0f), puKPa, rcA, kDash, QVariant());
    // -0.04 rounded to one decimal shows 0.0; the bitwise compare demands +0.0, not -0.0.
    row("negative m", TResultBuilder(a).m(-0.04f), puKPa, rcM, u"0.0"_qs, 0.0);
    // a shows two significant digits: from 99.5 on in scientific notation, still a number.
    row("a below 99.5", TResultBuilder(a).m(1 / 99.4f), puKPa, rcA, u"99.000"_qs, 99.0);
    // 1/(1/99.6f) ≈ 99.6, which rounds to two significant digits as 100 and is shown as 1.0E+02
    // with the value 100.
    row("a of 99.5", TResultBuilder(a).m(1 / 99.6f), puKPa, rcA, u"1.0E+02"_qs, 100.0);
    row("a of 250", TResultBuilder(a).m(0.004f), puKPa, rcA, u"2.5E+02"_qs, 250.0);
    // 1/-0.0008 is -1250, which rounds away from zero to -1300.
    row("a of -1250", TResultBuilder(a).m(-0.0008f), puKPa, rcA, u"-1.3E+03"_qs, -1300.0);
    // Mode 0 has no h, so h shows the dash whatever its stored value.
    row("h not measured", TResultBuilder(a).measMode(0), puKPa, rcH, kDash, QVariant());
}

void TestResultColumns::valuesAndTexts()
{
    QFETCH(TCalcQEL, result);
    QFETCH(int, unit);
    QFETCH(EResultColumn, column);
    QFETCH(QString, text);
    QFETCH(QVariant, value);

    // Only numbers take the separator; dates keep their points.
    const bool number = ResultColumns()[column].type == EColumnType::Real;
    for (const QChar sep : {QChar(u'.'), QChar(u',')})
        QCOMPARE(ColumnText(column, result, EPressureUnits(unit), enUS, sep),
                 number ? withSep(text, sep) : text);
    // Russian gives the same text as English for the same separator.
    QCOMPARE(ColumnText(column, result, EPressureUnits(unit), ruRU, u','),
             number ? withSep(text, u',') : text);

    const QVariant got = ColumnValue(column, result, EPressureUnits(unit));
    // Nullness must agree first, and a null expected value ends the check.
    QCOMPARE(got.isNull(), value.isNull());
    if (value.isNull())
        return;
    // Types must match, so a qint64 number or a QDate can't pass as another type.
    QCOMPARE(got.typeId(), value.typeId());
    // Doubles compare by their bits, so 0.0 against -0.0 or a difference in the last bit fails.
    if (value.typeId() == QMetaType::Double)
        QCOMPARE(std::bit_cast<quint64>(got.toDouble()), std::bit_cast<quint64>(value.toDouble()));
    else
        QCOMPARE(got, value);
}

// The user's separator unless one is given; the language changes no text.
void TestResultColumns::textsTakeTheUsersSeparator()
{
    const TCalcQEL r = typical();
    // With no separator given, ColumnText takes the default locale's separator: a point under C,
    // which init sets.
    QCOMPARE(ColumnText(rcM, r, puKPa, enUS), u"0.8"_qs);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    // Only the default locale changed, so the comma comes from it and not from the language.
    QCOMPARE(ColumnText(rcM, r, puKPa, enUS), u"0,8"_qs);
    QCOMPARE(ColumnText(rcPatm, r, puMmRtSt, ruRU), u"760,00"_qs);
    // An explicit separator wins over the locale.
    QCOMPARE(ColumnText(rcM, r, puKPa, enUS, u'.'), u"0.8"_qs);
}

// Over values of every size and sign, each number column's value is exactly what its text
// reads as, in fixed or scientific notation, and there is no value where the text is no
// number.
void TestResultColumns::numbersAreWhatTheirTextsSay()
{
    // Matches fixed or scientific text with a point; NAN, INF and the dash fail it, and for those
    // the value must be null.
    static const QRegularExpression plain(u"^-?\\d+\\.\\d+(E[-+]\\d+)?$"_qs);
    quint32 seed = 7;
    QStringList wrong;
    // The loop stops after ten mismatches so the failure message stays short.
    for (int i = 0; i < 20000 && wrong.size() < 10; ++i) {
        // A linear congruential step that wraps modulo 2^32; the fixed seed repeats the same
        // values on every run.
        seed = seed * 1664525u + 1013904223u;
        // Exponents from about 1e-7 to 1e8, both signs.
        const float v =
            std::bit_cast<float>((seed & 0x807FFFFFu) | ((0x68u + (seed >> 8) % 0x34u) << 23));
        const TCalcQEL r =
            TResultBuilder().measMode(1).m(v).h(v).temperature(v).air(uint16_t(seed >> 16));
        for (const EResultColumn c : {rcM, rcA, rcH, rcPatm, rcTemperature}) {
            for (const EPressureUnits unit : kUnits) {
                const QString text = ColumnText(c, r, unit, enUS, u'.');
                const QVariant value = ColumnValue(c, r, unit);
                bool ok = plain.match(text).hasMatch();
                // Only text of that shape is parsed; any other text leaves ok false, and then the
                // value must be null.
                const double read = ok ? text.toDouble(&ok) : 0;
                const bool same =
                    ok ? !value.isNull() && std::bit_cast<quint64>(value.toDouble()) ==
                                                std::bit_cast<quint64>(read)
                       : value.isNull();
                if (!same)
                    wrong << QString::number(v, 'g', 9) + u' ' + text + u" -> "_qs +
                                 value.toString();
                // Only Patm depends on the unit, so the other columns are checked in the first
                // unit only.
                if (c != rcPatm)
                    break;
            }
        }
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u"; ")));
}

void TestResultColumns::tableShowsTheColumnsTexts_data()
{
    QTest::addColumn<int>("lang");
    QTest::addColumn<int>("unit");
    // Eight rows: each language paired with each of the four units.
    for (const TLang lang : {ruRU, enUS})
        for (const EPressureUnits unit : kUnits)
            QTest::addRow("%s %d", lang == ruRU ? "ru" : "en", int(unit)) << int(lang) << int(unit);
}

// The table is filled from the columns, its repeated days, minutes and names included.
void TestResultColumns::tableShowsTheColumnsTexts()
{
    QFETCH(int, lang);
    QFETCH(int, unit);
    // With a Russian default locale, texts use a comma both in the grid and in the expected
    // ColumnText calls.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    const TLang l = TLang(lang);
    const EPressureUnits u = EPressureUnits(unit);
    // Repeated results, and one that differs only in minute and object, must still show their full
    // texts, since each row is compared with its own ColumnText.
    QList<TCalcQEL> results{typical(),
                            extreme(),
                            unfit(),
                            typical(),
                            TResultBuilder(typical()).at({24, 3, 5, 7, 10}).object(u"Мост №2"),
                            extreme()};
    TStringGrid grid;
    FillBasicGrid(grid, results, l, u);
    QCOMPARE(grid.colCount(), RecordColumnCount());
    // One header row comes first, then one row per result.
    QCOMPARE(grid.rowCountAll(), int(results.size()) + 1);
    QCOMPARE(grid.unit(), u);
    for (const EResultColumn c : ColumnsFor(cuRecord)) {
        // cell takes the column first, and row 0 holds the captions.
        QCOMPARE(grid.cell(c, 0), ColumnCaption(c, l, u));
        for (int r = 0; r < results.size(); ++r)
            QCOMPARE(grid.cell(c, r + 1), ColumnText(c, results[r], u, l));
    }
}

QTEST_GUILESS_MAIN(TestResultColumns)
#include "tst_resultcolumns.moc"
