// qel-cli stats and series over archive files: the figures read back from JSON and checked
// against values worked out here, the series CSV counted, and the usage errors.
#include "TestSupport.h"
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

struct Result
{
    int exitCode = -1;
    QString out;
    QString err;
};

Result runCli(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(QEL_CLI), args);
    Result r;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

TCalcQEL result(uint16_t num, int minute, const QString& object, float m, uint8_t mode, float h,
                int samples)
{
    TCalcQEL c;
    TArchQEL& r = c.ArchRes;
    r.Base.Num = num;
    r.Base.DateTime = {24, 6, 1, 12, int8_t(minute)};
    const QByteArray name = qelfmt::encodeName(object);
    std::memcpy(r.QelObj.Name, name.constData(), size_t(std::min<qsizetype>(name.size(), 15)));
    r.M = m;
    r.MeasMode = mode;
    r.H = h;
    r.AirCode = 10132;
    r.Temperature = 20.5f;
    r.SampleFreq = 10;
    r.SampleCount = uint16_t(samples);
    for (int i = 0; i < samples; ++i)
        c.Samples.append(uint16_t(5000 + i));
    return c;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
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
    void seriesOfOneAndOfAll();
    void usageErrors_data();
    void usageErrors();

private:
    QTemporaryDir fDir;
    QString fFile;
};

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

void TestCliStats::statsJsonPerObject()
{
    const Result r = runCli({"stats", fFile, "--by", "object", "--json"});
    QCOMPARE(r.exitCode, 0);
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
    const QStringList lines = r.out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 6);
    QVERIFY2(lines[0].startsWith(u"Величина\tn\tСреднее\tСКО"_qs), qPrintable(lines[0]));
    // The same file twice is each measurement once.
    QVERIFY2(lines[1].startsWith(u"m, с/см³\t5\t"_qs), qPrintable(lines[1]));
    QVERIFY2(lines[4].startsWith(u"Pатм, атм\t5\t"_qs), qPrintable(lines[4]));
}

void TestCliStats::seriesOfOneAndOfAll()
{
    const QString one = fDir.filePath(QStringLiteral("one.csv"));
    Result r = runCli({"series", fFile, "--index", "1", "--out", one, "--unit", "mmhg"});
    QCOMPARE(r.exitCode, 0);
    QFile f(one);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    QList<QByteArray> lines = bytes.mid(3).split('\n');
    QCOMPARE(lines.takeLast(), QByteArray());
    // Index 1 is №4 with 3 samples, after the header.
    QCOMPARE(lines.size(), 1 + 3);
    QVERIFY2(lines[3].startsWith("01.06.2024") && lines[3].contains("12:03"), lines[3].constData());

    const QString all = fDir.filePath(QStringLiteral("all.csv"));
    r = runCli({"series", fFile, "--all", "--out", all});
    QCOMPARE(r.exitCode, 0);
    QFile g(all);
    QVERIFY(g.open(QIODevice::ReadOnly));
    QCOMPARE(g.readAll().count('\n'), 1 + 25 + 0 + 12 + 3 + 7);
}

void TestCliStats::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("stats without a file") << QStringList{"stats"} << 2;
    QTest::newRow("stats by nothing known") << QStringList{"stats", "F", "--by", "colour"} << 2;
    QTest::newRow("stats of a missing file") << QStringList{"stats", "/nonexistent.qel1x"} << 1;
    QTest::newRow("series without --out") << QStringList{"series", "F", "--all"} << 2;
    QTest::newRow("series with both")
        << QStringList{"series", "F", "--all", "--index", "0", "--out", "x.csv"} << 2;
    QTest::newRow("series past the end")
        << QStringList{"series", "F", "--index", "5", "--out", "OUT"} << 1;
    QTest::newRow("series into no folder")
        << QStringList{"series", "F", "--all", "--out", "/nonexistent/x.csv"} << 1;
}

void TestCliStats::usageErrors()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    args.replaceInStrings(QRegularExpression(QStringLiteral("^F$")), fFile);
    args.replaceInStrings(QRegularExpression(QStringLiteral("^OUT$")),
                          fDir.filePath(QStringLiteral("never.csv")));
    const Result r = runCli(args);
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY(!r.err.isEmpty());
    QVERIFY(r.out.isEmpty());
    QVERIFY(!QFile::exists(fDir.filePath(QStringLiteral("never.csv"))));
}

QTEST_GUILESS_MAIN(TestCliStats)
#include "tst_cli_stats.moc"
