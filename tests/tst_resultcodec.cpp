// A result's record and its decoded values: each model's codec reads every field where its
// layout keeps it, the values' defined flags follow what the table shows, and a changed
// value goes back into the record without touching its other bytes.
#include "ResultBuilder.h"
#include "data/ResultCodec.h"

#include <QTest>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TArchQEL fullRecord()
{
    TArchQEL a;
    // Every byte distinct, padding included, so that a field read from the wrong place shows.
    auto* bytes = reinterpret_cast<unsigned char*>(&a);
    for (size_t i = 0; i < sizeof a; ++i)
        bytes[i] = static_cast<unsigned char>(i * 7 + 3);
    return a;
}

} // namespace

class TstResultCodec : public QObject
{
    Q_OBJECT

private slots:
    void decodesEveryFieldOfEachModel_data()
    {
        QTest::addColumn<int>("model");
        QTest::newRow("dev12") << int(dev12);
        QTest::newRow("dev13") << int(dev13);
        QTest::newRow("unknown") << int(devUnknown);
    }
    void decodesEveryFieldOfEachModel()
    {
        QFETCH(int, model);
        const TArchQEL a = fullRecord();
        const QByteArray bytes(reinterpret_cast<const char*>(&a), sizeof a);
        TCalcQEL r;
        r.Instrument.DevType = uint8_t(model);
        QVERIFY(DecodeResult(r.model(), bytes, r));
        QCOMPARE(EncodeResult(r), bytes);
        QCOMPARE(r.num(), a.Base.Num);
        QCOMPARE(r.absIndex(), a.Base.AbsIndex);
        const TArchBase base = r.base();
        QCOMPARE(std::memcmp(&base, &a.Base, sizeof base), 0);
        const TQelDateTime dt = r.dateTime();
        QCOMPARE(std::memcmp(&dt, &a.Base.DateTime, sizeof dt), 0);
        QCOMPARE(std::memcmp(r.objectBytes(), a.QelObj.Name, 15), 0);
        QCOMPARE(std::memcmp(r.materialBytes(), a.QelMat.Name, 16), 0);
        QCOMPARE(r.materialId(), a.MatID);
        QCOMPARE(r.measMode(), a.MeasMode);
        QCOMPARE(r.sampleCount(), a.SampleCount);
        QCOMPARE(r.sampleFreq(), a.SampleFreq);
        QCOMPARE(r.testTime(), a.TestTime);
        QCOMPARE(r.startCode(), a.StartCode);
        QCOMPARE(r.stopCode(), a.StopCode);
        QCOMPARE(r.airCode(), a.AirCode);
        QCOMPARE(r.crc(), a.crc);
        QCOMPARE(r.w(), a.W);
        QCOMPARE(r.sensorType(), a.SensorType);
        const float t = r.temperature(), m = r.m(), h = r.h();
        QCOMPARE(std::memcmp(&t, reinterpret_cast<const char*>(&a) + 64, 4), 0);
        QCOMPARE(std::memcmp(&m, reinterpret_cast<const char*>(&a) + 72, 4), 0);
        QCOMPARE(std::memcmp(&h, reinterpret_cast<const char*>(&a) + 76, 4), 0);

        // A record of another size is none; the result stays as it was.
        QVERIFY(!DecodeResult(r.model(), bytes.first(87), r));
        QVERIFY(!DecodeResult(r.model(), bytes + '\0', r));
        QCOMPARE(EncodeResult(r), bytes);
    }

    // What the table shows of m, a, h and t, as the flags tell it.
    void definedValues_data()
    {
        QTest::addColumn<float>("m");
        QTest::addColumn<int>("mode");
        QTest::addColumn<float>("h");
        QTest::addColumn<float>("t");
        QTest::addColumn<float>("shownM");
        QTest::addColumn<bool>("a");
        QTest::addColumn<bool>("hDefined");
        QTest::addColumn<bool>("tDefined");
        QTest::newRow("all") << 2.5f << 1 << 3.0f << 20.0f << 2.5f << true << true << true;
        QTest::newRow("no h in the mode")
            << 2.5f << 0 << 3.0f << 20.0f << 2.5f << true << false << true;
        QTest::newRow("h not a number")
            << 2.5f << 1 << kNaN << kNaN << 2.5f << true << false << false;
        QTest::newRow("m zero") << 0.0f << 1 << kInf << -kInf << 0.0f << false << false << false;
        QTest::newRow("m negative zero")
            << -0.0f << 1 << 1.0f << 1.0f << 0.0f << false << true << true;
        QTest::newRow("m not a number")
            << kNaN << 1 << 1.0f << 1.0f << 0.0f << false << true << true;
        QTest::newRow("m infinite") << -kInf << 1 << 1.0f << 1.0f << 0.0f << false << true << true;
    }
    void definedValues()
    {
        QFETCH(float, m);
        QFETCH(int, mode);
        QFETCH(float, h);
        QFETCH(float, t);
        QFETCH(float, shownM);
        QFETCH(bool, a);
        QFETCH(bool, hDefined);
        QFETCH(bool, tDefined);
        const TCalcQEL r = TResultBuilder().m(m).measMode(uint8_t(mode)).h(h).temperature(t);
        QCOMPARE(r.mValue(), shownM);
        QCOMPARE(r.aDefined(), a);
        QCOMPARE(r.hDefined(), hDefined);
        QCOMPARE(r.temperatureDefined(), tDefined);
    }

    // setM writes m where the result's layout keeps it and leaves every other byte, the
    // padding included, as loaded.
    void changedValueKeepsTheRestOfTheRecord()
    {
        const TArchQEL a = fullRecord();
        QByteArray bytes(reinterpret_cast<const char*>(&a), sizeof a);
        TCalcQEL r;
        r.Instrument.DevType = dev13;
        QVERIFY(DecodeResult(r.model(), bytes, r));
        r.setM(0.0f);
        QCOMPARE(r.m(), 0.0f);
        const float zero = 0.0f;
        bytes.replace(72, 4, reinterpret_cast<const char*>(&zero), 4);
        QCOMPARE(EncodeResult(r), bytes);
        // Results differ by their padding too: a file keeps it.
        TCalcQEL other = r;
        QVERIFY(other == r);
        EditRecord(other, [](TArchQEL& x) { x.Pad2[0] ^= 1; });
        QCOMPARE(other.m(), r.m());
        QVERIFY(!(other == r));
    }
};

QTEST_GUILESS_MAIN(TstResultCodec)
#include "tst_resultcodec.moc"
