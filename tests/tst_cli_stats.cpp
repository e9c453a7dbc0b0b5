// qel-cli stats and series over archive files: the figures read back from JSON and checked
// against values worked out here, the series CSV counted, and the usage errors.
#include "CliProcess.h"
#include "TestSupport.h"
#include "XlsxReadBack.h"
#include "data/Formats.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstring>

namespace {

using Result = testsupport::TCliRun;

// Unlike the protocol tests, this passes the system environment unchanged and hands the helper a
// limit of 60000.
Result runCli(const QStringList& args)
{
    return testsupport::runCliProcess(QStringLiteral(QEL_CLI), args,
                                      QProcessEnvironment::systemEnvironment(), 60000);
}

// Builds a result from a raw record that is zeroed first. Only the minute varies in the timestamp,
// so the minute sets the order. Sample values run 5000, 5001, … up to the count.
TCalcQEL result(uint16_t num, int minute, const QString& object, float m, uint8_t mode, float h,
                int samples)
{
    TCalcQEL c;
    TArchQEL r{};
    r.Base.Num = num;
    r.Base.DateTime = {24, 6, 1, 12, int8_t(minute)};
    const QByteArray name = qelfmt::encodeName(object);
    // At most 15 bytes of the encoded name are copied. The rest of the field stays zero from r{}.
    std::memcpy(r.QelObj.Name, name.constData(), size_t(std::min<qsizetype>(name.size(), 15)));
    r.M = m;
    r.MeasMode = mode;
    r.H = h;
    // The pressure test reads this code as 101320 Pa.
    r.AirCode = 10132;
    r.Temperature = 20.5f;
    r.SampleFreq = 10;
    r.SampleCount = uint16_t(samples);
    // The record goes in before the samples are appended, and SampleCount equals the number
    // appended.
    SetRecord(c, r);
    for (int i = 0; i < samples; ++i)
        c.Samples.append(uint16_t(5000 + i));
    return c;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // False if the file can't be opened or the write is short.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

class TestCliStats : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void statsJsonPerObject();
    void statsTextInRussian();
    void statsPerInstrumentOfMergedFiles();
    void statsPressureInEachUnit_data();
    void statsPressureInEachUnit();
    void seriesOfOneAndOfAll();
    void seriesAsWorkbook();
    void usageErrors_data();
    void usageErrors();

private:
    // Every file of these tests goes under this directory.
    QTemporaryDir fDir;
    QString fFile;
};

// Minutes 0–4 follow the numbers, so merged order is №5 first. №3 has mode 0, so its h of 9.0 is
// left out of h. The sample counts 25, 0, 12, 3 and 7 are counted again in the series tests.
void TestCliStats::initTestCase()
{
    QVERIFY(fDir.isValid());
    fFile = fDir.filePath(QStringLiteral("a.qel1x"));
    // Newest first once merged: minute 4 (№5) down to minute 0 (№1).
    const QList<TCalcQEL> results{
        result(1, 0, u"Мост"_qs, 0.5f, 1, 1.0f, 25), result(2, 1, u"Dam"_qs, 1.5f, 1, 2.0f, 0),
        result(3, 2, u"Мост"_qs, 1.0f, 0, 9.0f, 12), result(4, 3, u"Мост"_qs, 0.0f, 1, 4.0f, 3),
        result(5, 4, u"Dam"_qs, 2.5f, 1, 3.0f, 7)};
    QVERIFY(writeFile(fFile, testsupport::archiveFileBytes(results)));
}

// Мост's m values 0.5, 1.0 and 0.0 give mean 0.5 and sample sd sqrt((0+0.25+0.25)/2) = 0.5, so cv
// = 0.5/0.5·100 = 100. For a, 1/m over non-zero m gives 2 and 1, so mean 1.5 and max 2. For h, 1
// and 4 give sd sqrt((2.25+2.25)/1) = sqrt(4.5).
void TestCliStats::statsJsonPerObject()
{
    const Result r = runCli({"stats", fFile, "--by", "object", "--json"});
    QCOMPARE(r.exitCode, 0);
    // Checking the parse error makes bad JSON fail here instead of leaving an empty object.
    QJsonParseError e{};
    const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8(), &e).object();
    QCOMPARE(e.error, QJsonParseError::NoError);
    QCOMPARE(o.value("by").toString(), QStringLiteral("object"));
    const QJsonArray groups = o.value("groups").toArray();
    QCOMPARE(groups.size(), 2);
    // The newest result (№5) is Dam's: its group comes first.
    QCOMPARE(groups[0].toObject().value("key").toString(), QStringLiteral("Dam"));
    QCOMPARE(groups[1].toObject().value("key").toString(), u"Мост"_qs);
    const QJsonObject most = groups[1].toObject().value("quantities").toObject();
    // Мост: m 0.5, 1.0, 0.0; a over m != 0: 2 and 1; h where the mode shows it: 1 and 4.
    const QJsonObject m = most.value("m").toObject();
    QCOMPARE(m.value("n").toInt(), 3);
    QCOMPARE(m.value("mean").toDouble(), 0.5);
    // sd is computed, so it is compared within 1e-12. The mean 0.5 is exact in binary.
    QVERIFY(std::fabs(m.value("sd").toDouble() - 0.5) < 1e-12);
    QCOMPARE(m.value("cv").toDouble(), 100.0);
    const QJsonObject a = most.value("a").toObject();
    QCOMPARE(a.value("n").toInt(), 2);
    QCOMPARE(a.value("mean").toDouble(), 1.5);
    QCOMPARE(a.value("max").toDouble(), 2.0);
    const QJsonObject h = most.value("h").toObject();
    QCOMPARE(h.value("n").toInt(), 2);
    QCOMPARE(h.value("min").toDouble(), 1.0);
    QVERIFY(std::fabs(h.value("sd").toDouble() - std::sqrt(4.5)) < 1e-12);
}

void TestCliStats::statsTextInRussian()
{
    const Result r = runCli({"stats", fFile, fFile, "--lang", "ru", "--unit", "atm"});
    QCOMPARE(r.exitCode, 0);
    // Text output ends its lines with CRLF. Six lines are a header and five quantity rows.
    const QStringList lines = r.out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 6);
    QVERIFY2(lines[0].startsWith(u"Величина\tn\tСреднее\tСКО"_qs), qPrintable(lines[0]));
    // The same file twice is each measurement once.
    QVERIFY2(lines[1].startsWith(u"m, с/см³\t5\t"_qs), qPrintable(lines[1]));
    QVERIFY2(lines[4].startsWith(u"Pатм, атм\t5\t"_qs), qPrintable(lines[4]));
    // a over 2, 0.667, 1 and 0.4: the figures with a's decimals, not rounded to the two
    // significant digits the table shows of one result.
    QCOMPARE(lines[2], QString(u"a, см³/с\t4\t1.017\t0.700\t68.9\t0.400\t2.000"_qs)
                           .replace(u'.', qelfmt::decimalSeparator()));
}

void TestCliStats::statsPerInstrumentOfMergedFiles()
{
    TQelInfo a{};
    a.DevType = dev12;
    // Per the comment beside it, (1 << 11) | 5 is shown as A005.
    a.SerialNumber = (1 << 11) | 5; // A005
    TQelInfo b{};
    b.DevType = dev13;
    b.SerialNumber = (2 << 11) | 17; // B017
    // №2 is in both files: one measurement, the first file's. The other file adds №3 and
    // is the newest, so its group comes first.
    const QString fa = fDir.filePath(QStringLiteral("inst-a.qel1x"));
    const QString fb = fDir.filePath(QStringLiteral("inst-b.qel1x"));
    QVERIFY(writeFile(fa, testsupport::archiveFileBytes({result(1, 0, u"Dam"_qs, 0.5f, 1, 1.0f, 5),
                                                         result(2, 1, u"Dam"_qs, 1.5f, 1, 2.0f, 5)},
                                                        a)));
    QVERIFY(writeFile(fb, testsupport::archiveFileBytes({result(2, 1, u"Dam"_qs, 1.5f, 1, 2.0f, 5),
                                                         result(3, 2, u"Dam"_qs, 4.0f, 1, 3.0f, 5)},
                                                        b)));
    // Given first, fa keeps №2, so A005 holds №1 and №2, with m mean (0.5+1.5)/2 = 1.0. B017 holds
    // only №3, the newest at minute 2, so its group comes first.
    const Result r = runCli({"stats", fa, fb, "--by", "instrument", "--json"});
    QCOMPARE(r.exitCode, 0);
    const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
    QCOMPARE(o.value("by").toString(), QStringLiteral("instrument"));
    const QJsonArray groups = o.value("groups").toArray();
    QCOMPARE(groups.size(), 2);
    QCOMPARE(groups[0].toObject().value("key").toString(), u"QEL-1.3 № B017"_qs);
    QCOMPARE(groups[0].toObject().value("results").toInt(), 1);
    QCOMPARE(groups[1].toObject().value("key").toString(), u"QEL-1.2 № A005"_qs);
    QCOMPARE(groups[1].toObject().value("results").toInt(), 2);
    const QJsonObject m = groups[1].toObject().value("quantities").toObject().value("m").toObject();
    QCOMPARE(m.value("mean").toDouble(), 1.0);

    // The text names the groups in the language asked for.
    const Result ru = runCli({"stats", fb, fa, "--by", "instrument", "--lang", "ru"});
    QCOMPARE(ru.exitCode, 0);
    const QStringList lines = ru.out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QVERIFY2(lines[0].startsWith(u"Прибор\tВеличина\t"_qs), qPrintable(lines[0]));
    // Given first, the other file keeps №2: two results each way round.
    QVERIFY2(lines[1].startsWith(u"КЕЛ-1.3 № B017\tm, с/см³\t2\t"_qs), qPrintable(lines[1]));
    QVERIFY2(lines.last().startsWith(u"КЕЛ-1.2 № A005\tt, °C\t1\t"_qs), qPrintable(lines.last()));
}

void TestCliStats::statsPressureInEachUnit_data()
{
    // Pascals per unit, as a barometer reads them.
    QTest::addColumn<QString>("unit");
    QTest::addColumn<double>("pascals");
    // Expected Patm is 101320 divided by these values; for atm that gives 101320/101325 ≈ 0.99995.
    QTest::newRow("kpa") << QStringLiteral("kpa") << 1000.0;
    QTest::newRow("atm") << QStringLiteral("atm") << 101325.0;
    QTest::newRow("kgf") << QStringLiteral("kgf") << 98066.5;
    QTest::newRow("mmhg") << QStringLiteral("mmhg") << 133.322;
}

void TestCliStats::statsPressureInEachUnit()
{
    QFETCH(QString, unit);
    QFETCH(double, pascals);
    const Result r = runCli({"stats", fFile, "--json", "--unit", unit});
    QCOMPARE(r.exitCode, 0);
    const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
    QCOMPARE(o.value("unit").toString(), unit);
    // Without --by, the first group holds all five results, hence n 5.
    const QJsonObject q = o.value("groups").toArray()[0].toObject().value("quantities").toObject();
    // Every result has the air code 10132: 101320 Pa.
    const double patm = 101320.0 / pascals;
    const QJsonObject p = q.value("Patm").toObject();
    QCOMPARE(p.value("n").toInt(), 5);
    // The relative tolerance of 1e-4 allows for rounding in the unit constants.
    QVERIFY2(std::fabs(p.value("mean").toDouble() - patm) < patm * 1e-4,
             qPrintable(QString::number(p.value("mean").toDouble())));
    QVERIFY(std::fabs(p.value("max").toDouble() - patm) < patm * 1e-4);
    // h is a length: the unit leaves it alone.
    QCOMPARE(q.value("h").toObject().value("max").toDouble(), 4.0);
}

void TestCliStats::seriesOfOneAndOfAll()
{
    const QString one = fDir.filePath(QStringLiteral("one.csv"));
    // Index 1 counts from the newest, where 0 is №5, so it selects №4 with 3 samples.
    Result r = runCli({"series", fFile, "--index", "1", "--out", one, "--unit", "mmhg"});
    QCOMPARE(r.exitCode, 0);
    QFile f(one);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The file starts with a UTF-8 byte order mark, which mid(3) strips.
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    QList<QByteArray> lines = bytes.mid(3).split('\n');
    // The file ends with a newline, so splitting leaves an empty last element.
    QCOMPARE(lines.takeLast(), QByteArray());
    // Index 1 is №4 with 3 samples, after the header.
    QCOMPARE(lines.size(), 1 + 3);
    // The last sample row carries №4's day and its minute 3.
    QVERIFY2(lines[3].startsWith("01.06.2024") && lines[3].contains("12:03"), lines[3].constData());

    const QString all = fDir.filePath(QStringLiteral("all.csv"));
    r = runCli({"series", fFile, "--all", "--out", all});
    QCOMPARE(r.exitCode, 0);
    QFile g(all);
    QVERIFY(g.open(QIODevice::ReadOnly));
    // One header line plus every sample: 1 + 47 = 48 lines. №2 adds none.
    QCOMPARE(g.readAll().count('\n'), 1 + 25 + 0 + 12 + 3 + 7);
}

void TestCliStats::seriesAsWorkbook()
{
    // A sheet per result, newest first as merged; №2 holds no samples.
    const QString all = fDir.filePath(QStringLiteral("all.XLSX"));
    const Result r = runCli({"series", fFile, "--all", "--out", all, "--lang", "en"});
    QCOMPARE(r.exitCode, 0);
    const QJsonArray sheets = xlsxback::readWorkbook(all);
    QCOMPARE(sheets.size(), 5);
    // Sample counts in sheet order, newest first: №5 through №1.
    const int held[] = {7, 3, 12, 0, 25};
    for (int i = 0; i < 5; ++i) {
        const QJsonObject s = sheets[i].toObject();
        // B3 holds the result's number, 5 down to 1.
        QCOMPARE(xlsxback::cellValue(s, QStringLiteral("B3")), QString::number(5 - i));
        QCOMPARE(xlsxback::cellValue(s, QStringLiteral("A4")), u"Object"_qs);
        // The identity's 8 rows and 15 cells (no material), the heading, two cells a sample.
        QCOMPARE(s.value(QLatin1String("cells")).toObject().size(), 15 + 2 + 2 * held[i]);
        if (held[i] > 0) {
            QCOMPARE(xlsxback::cellType(s, "B11"), u"n"_qs);
            QCOMPARE(xlsxback::cellValue(s, QStringLiteral("A12")).toDouble(), 0.1);
        }
    }
}

void TestCliStats::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    // Exit 2 for a bad command line and 1 for a failure while running: a missing file, an index
    // past the last of the five, an output folder that doesn't exist.
    QTest::newRow("stats without a file") << QStringList{"stats"} << 2;
    QTest::newRow("stats by nothing known") << QStringList{"stats", "F", "--by", "colour"} << 2;
    QTest::newRow("stats of a missing file") << QStringList{"stats", "/nonexistent.qel1x"} << 1;
    QTest::newRow("stats in no unit known") << QStringList{"stats", "F", "--unit", "psi"} << 2;
    QTest::newRow("series without --out") << QStringList{"series", "F", "--all"} << 2;
    QTest::newRow("series with both")
        << QStringList{"series", "F", "--all", "--index", "0", "--out", "x.csv"} << 2;
    QTest::newRow("series past the end")
        << QStringList{"series", "F", "--index", "5", "--out", "OUT"} << 1;
    QTest::newRow("series into no folder")
        << QStringList{"series", "F", "--all", "--out", "/nonexistent/x.csv"} << 1;
    QTest::newRow("workbook into no folder")
        << QStringList{"series", "F", "--all", "--out", "/nonexistent/x.xlsx"} << 1;
}

void TestCliStats::usageErrors()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    // Anchored patterns replace only whole arguments equal to F or OUT, never parts of options
    // such as --by.
    args.replaceInStrings(QRegularExpression(QStringLiteral("^F$")), fFile);
    args.replaceInStrings(QRegularExpression(QStringLiteral("^OUT$")),
                          fDir.filePath(QStringLiteral("never.csv")));
    const Result r = runCli(args);
    QCOMPARE(r.exitCode, exitCode);
    // Every row must report on stderr, print nothing on stdout, and never create never.csv.
    QVERIFY(!r.err.isEmpty());
    QVERIFY(r.out.isEmpty());
    QVERIFY(!QFile::exists(fDir.filePath(QStringLiteral("never.csv"))));
}

QTEST_GUILESS_MAIN(TestCliStats)
#include "tst_cli_stats.moc"
