// Archive download: against the stand-in on an in-process line for the walk as a whole, and
// with crafted replies for the counters and the clamping of odd replies.
#include "ResultBuilder.h"
#include "TestSupport.h"
#include "data/ArchiveFile.h"
#include "device/QelBase.h"
#include "sim/QelSim.h"
#include "sim/SimArchive.h"

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstring>

using namespace qelproto;

namespace {

using testsupport::EventRecorder;
using testsupport::identify;

bool sameResult(const TCalcQEL& a, const TCalcQEL& b)
{
    return SameRecord(a, b) && a.Samples == b.Samples;
}

int ceilDiv(int a, int b)
{
    return (a + b - 1) / b;
}

// Replies as the instrument frames them, with a check or, as some instruments send them,
// without one.
QByteArray headReply(uint16_t head, uint16_t count, const TArchQEL& rec, bool check = true)
{
    QByteArray body(4, '\0');
    put16(body.data(), head);
    put16(body.data() + 2, count);
    body.append(reinterpret_cast<const char*>(&rec), sizeof rec);
    return check ? buildFrame(dcArchHead, body) : buildUncheckedFrame(dcArchHead, body);
}

QByteArray recordsReply(const QList<TArchQEL>& recs, int claimed = -1)
{
    QByteArray body(4, '\0');
    body[0] = char(claimed < 0 ? recs.size() : claimed);
    for (const TArchQEL& r : recs)
        body.append(reinterpret_cast<const char*>(&r), sizeof r);
    return buildFrame(dcArchBlock, body);
}

QByteArray samplesReply(const QList<uint16_t>& samples, int claimed = -1)
{
    QByteArray body(4, '\0');
    put16(body.data() + 2, uint16_t(claimed < 0 ? samples.size() : claimed));
    body.append(reinterpret_cast<const char*>(samples.constData()), samples.size() * 2);
    return buildFrame(dcArchSamples, body);
}

TResultBuilder resultWith(uint16_t absIndex, uint16_t sampleCount)
{
    return TResultBuilder()
        .absIndex(absIndex)
        .number(uint16_t(absIndex + 1))
        .series(sampleCount, 10)
        .padding(0x5A); // padding travels unchanged
}

TArchQEL record(uint16_t absIndex, uint16_t sampleCount)
{
    return resultWith(absIndex, sampleCount).record();
}

QList<int> requestedSampleOffsets(const TQelSim& sim)
{
    QList<int> offsets;
    for (const QByteArray& r : sim.requests())
        if (uint8_t(r[3]) == dcArchSamples)
            offsets.append(le16(r.constData() + 6));
    return offsets;
}

// An honest stand-in sends nothing after its last reply, so the end of a download need not
// wait long for late copies; the tests of late copies keep the real wait.
constexpr int kHonestQuietMs = 5;

// Runs the event loop until everything the stand-in will send has been sent and handled.
// The in-process line hands bytes on through posted events only, and the stand-in keeps
// what is not yet due in its output: once that is empty and a few rounds of events change
// nothing on the line, nothing more is on its way in either direction.
bool lineSettles(const TQelSim& sim, int ms = 10000)
{
    const QDeadlineTimer deadline(ms);
    QTimer wake; // the blocking wait below looks at the deadline now and then
    wake.start(50);
    qint64 written = -1;
    qsizetype requests = -1;
    for (int still = 0; still < 5;) {
        if (deadline.hasExpired())
            return false;
        if (sim.pendingOutput() > 0 || sim.heldReplies() > 0) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            still = 0;
            continue;
        }
        QCoreApplication::processEvents();
        if (sim.bytesWritten() == written && sim.requests().size() == requests) {
            ++still;
        } else {
            written = sim.bytesWritten();
            requests = sim.requests().size();
            still = 0;
        }
    }
    return true;
}

} // namespace

class TstDownload : public QObject
{
    Q_OBJECT
private slots:
    void wholeArchiveArrivesIntact_data();
    void wholeArchiveArrivesIntact();
    void downloadAppendsAfterResultsHeld();
    void singleRecordGoesStraightToSamples_data();
    void singleRecordGoesStraightToSamples();
    void seriesComesInPartsWithOneProgressStep();
    void emptyRecordsReplyEndsWithoutSeries();
    void busyInstrumentStopsTheDownload();
    void emptyArchiveEndsAtTheHead();
    void oddRepliesAreClamped();
    void emptySamplesReplyMovesOn();
    void downloadPastTheLimitIsRefused();

    void staleRepliesNeverReachAnotherResult();
    void secondReadDuringADownloadIsIgnored();
    void strayRepliesWithNoDownloadChangeNothing();
    void changingTheResultsEndsTheDownload_data();
    void changingTheResultsEndsTheDownload();
    void readStartedDuringAChangeFitsTheChangedResults_data();
    void readStartedDuringAChangeFitsTheChangedResults();
    void framesAfterAnEndedDownloadAreHandledAtOnce();
    void outcomeTellsWhatArrived_data();
    void outcomeTellsWhatArrived();

    void samplesReplyIsReadWhole_data();
    void samplesReplyIsReadWhole();
    void lateCopiesNeverShiftTheSeries_data();
    void lateCopiesNeverShiftTheSeries();
    void repliesOutOfStepForGoodEndTheRead();
    void headNamingAnotherRecordIsAFailedRead_data();
    void headNamingAnotherRecordIsAFailedRead();
    void earlyEndTellsWhatArrived_data();
    void earlyEndTellsWhatArrived();
    void damagedSamplesRepliesAreAskedForAgain_data();
    void damagedSamplesRepliesAreAskedForAgain();
};

void TstDownload::wholeArchiveArrivesIntact_data()
{
    QTest::addColumn<int>("results");
    QTest::addColumn<int>("samplesEach"); // 0: varied
    QTest::addColumn<int>("recordsPerReply");
    QTest::addColumn<int>("samplesPerReply");
    QTest::addColumn<bool>("split");
    QTest::addColumn<bool>("noCheck"); // replies end with their last sample
    const int most = TQelSim::kMaxSamplesPerReply;
    QTest::newRow("defaults") << 20 << 0 << 16 << 500 << false << false;
    QTest::newRow("two records, 200 samples") << 5 << 1000 << 2 << 200 << false << false;
    QTest::newRow("largest records replies") << 40 << 0 << 255 << 3000 << false << false;
    QTest::newRow("12,000 samples a reply") << 3 << 30000 << 2 << 12000 << false << false;
    QTest::newRow("largest samples replies") << 2 << 65535 << 1 << most << true << false;
    QTest::newRow("one record each, odd parts, in pieces") << 6 << 301 << 1 << 37 << true << false;
    QTest::newRow("in pieces") << 12 << 0 << 3 << 1000 << true << false;
    QTest::newRow("empty series") << 4 << 0 << 2 << 100 << false << false; // SampleCount 0
    QTest::newRow("no check, 200 samples") << 5 << 1000 << 2 << 200 << false << true;
    QTest::newRow("no check, odd parts, in pieces") << 6 << 301 << 1 << 37 << true << true;
    QTest::newRow("no check, 12,000 samples a reply") << 2 << 24001 << 2 << 12000 << false << true;
}

void TstDownload::wholeArchiveArrivesIntact()
{
    QFETCH(int, results);
    QFETCH(int, samplesEach);
    QFETCH(int, recordsPerReply);
    QFETCH(int, samplesPerReply);
    QFETCH(bool, split);
    QFETCH(bool, noCheck);
    TQelSim sim;
    QList<TCalcQEL> arch = makeArchive(results, 3, samplesEach, 65530); // AbsIndex wraps
    if (QByteArray(QTest::currentDataTag()) == "empty series") {
        for (TCalcQEL& r : arch)
            r = TResultBuilder(r).series(0, r.sampleFreq()).samples({});
    }
    sim.setArchive(arch);
    sim.setRecordsPerReply(recordsPerReply);
    sim.setSamplesPerReply(samplesPerReply);
    QCOMPARE(sim.samplesPerReply(), samplesPerReply);
    sim.setSplit(split, 11);
    if (split)
        sim.setSplitLimits(samplesPerReply > 1000 ? 20000 : 300, 1);
    sim.setNoCheck(noCheck);
    sim.setLine(TQelSim::linePipe);
    QVERIFY(sim.start());

    TQelBase dev;
    dev.setQuietTimeout(kHonestQuietMs);
    EventRecorder rec(dev);
    QVERIFY(identify(dev, rec, sim.slavePath()));
    dev.ReadArchive();
    QVERIFY(rec.waitFor(otArchReadComplete, 60000));
    QCOMPARE(rec.count(otArchReadComplete), 1);
    QCOMPARE(rec.ops.last(), otArchReadComplete);

    QCOMPARE(dev.archive().size(), arch.size());
    for (int i = 0; i < arch.size(); ++i)
        QVERIFY2(sameResult(dev.archive()[i], arch[i]), qPrintable(QString::number(i)));
    QCOMPARE(dev.GetLoadProgress().Total, 2 * results);
    QCOMPARE(dev.GetLoadProgress().Current, 2 * results);
    QCOMPARE(dev.GetArchTotal(), uint16_t(results));
    QCOMPARE(dev.GetArchCount(), uint16_t(results));
    QCOMPARE(dev.archLastReaded(), uint16_t(results));
    QVERIFY(dev.GetReadOutcome().complete());

    // Stop and wait: exactly one request per reply the walk needs.
    int samplesRequests = 0;
    for (const TCalcQEL& r : arch)
        samplesRequests += qMax(1, ceilDiv(r.sampleCount(), samplesPerReply));
    QCOMPARE(sim.requestCount(dcArchHead), 1);
    QCOMPARE(sim.requestCount(dcArchBlock), ceilDiv(results - 1, recordsPerReply));
    QCOMPARE(sim.requestCount(dcArchSamples), samplesRequests);
    // Progress: after every records reply that leaves records due, at the start of the
    // series and after every series.
    QCOMPARE(rec.count(otArchReadContinue),
             ceilDiv(results - 1, recordsPerReply) - 1 + 1 + results);
}

void TstDownload::downloadAppendsAfterResultsHeld()
{
    TQelSim first, second;
    first.setArchive(makeArchive(10, 1));
    const QList<TCalcQEL> three = makeArchive(3, 2, 0, 500);
    second.setArchive(three);
    second.setRecordsPerReply(1);
    first.setLine(TQelSim::linePipe);
    QVERIFY(first.start());
    second.setLine(TQelSim::linePipe);
    QVERIFY(second.start());

    TQelBase dev;
    dev.setQuietTimeout(kHonestQuietMs);
    QList<QPair<int, int>> totalsSeen; // (GetArchTotal, GetArchCount) at each step
    EventRecorder rec(dev, [&](TOperationType op) {
        if (op == otArchReadContinue)
            totalsSeen.append({dev.GetArchTotal(), dev.GetArchCount()});
    });
    QVERIFY(dev.Connect(first.slavePath()));
    dev.ReadArchive();
    QVERIFY(rec.waitFor(otArchReadComplete));
    rec.ops.clear();
    totalsSeen.clear();

    QVERIFY(dev.Connect(second.slavePath()));
    dev.ReadArchive();
    QVERIFY(rec.waitFor(otArchReadComplete));
    QCOMPARE(dev.archive().size(), 13);
    for (int i = 0; i < 3; ++i)
        QVERIFY(sameResult(dev.archive()[10 + i], three[i]));
    // During the records phase only the instrument's records count; afterwards all.
    QCOMPARE(totalsSeen.first(), (QPair<int, int>(3, 2)));
    QCOMPARE(totalsSeen.last(), (QPair<int, int>(13, 13)));
    QCOMPARE(dev.GetLoadProgress().Total, 6);
    QCOMPARE(dev.GetLoadProgress().Current, 6);
    QCOMPARE(dev.archLastReaded(), uint16_t(3));
    QCOMPARE(dev.GetArchTotal(), uint16_t(13));
    QCOMPARE(dev.GetArchCount(), uint16_t(13));
    // The series were asked for the three new records only.
    QList<int> asked;
    for (const QByteArray& r : second.requests())
        if (uint8_t(r[3]) == dcArchSamples && le16(r.constData() + 6) == 0)
            asked.append(le16(r.constData() + 4));
    QCOMPARE(asked, (QList<int>{500, 501, 502}));
}

void TstDownload::singleRecordGoesStraightToSamples_data()
{
    QTest::addColumn<int>("held");
    QTest::newRow("nothing held") << 0;
    QTest::newRow("results held") << 4;
}

void TstDownload::singleRecordGoesStraightToSamples()
{
    QFETCH(int, held);
    TQelSim before, sim;
    before.setArchive(makeArchive(held, 5));
    sim.setArchive(makeArchive(1, 6, 120, 77));
    before.setLine(TQelSim::linePipe);
    QVERIFY(before.start());
    sim.setLine(TQelSim::linePipe);
    QVERIFY(sim.start());
    TQelBase dev;
    dev.setQuietTimeout(kHonestQuietMs);
    TArchLoadProgress atStart{};
    EventRecorder rec(dev, [&](TOperationType op) {
        if (op == otArchReadContinue && atStart.Total == 0)
            atStart = dev.GetLoadProgress();
    });
    if (held > 0) {
        QVERIFY(dev.Connect(before.slavePath()));
        dev.ReadArchive();
        QVERIFY(rec.waitFor(otArchReadComplete));
        rec.ops.clear();
        atStart = {};
    }
    QVERIFY(dev.Connect(sim.slavePath()));
    dev.ReadArchive();
    QVERIFY(rec.waitFor(otArchReadComplete));
    QCOMPARE(sim.requestCount(dcArchBlock), 0);
    QCOMPARE(atStart.Current, 1);
    QCOMPARE(atStart.Total, 2);
    QCOMPARE(dev.archLastReaded(), uint16_t(1));
    QCOMPARE(dev.archive().size(), held + 1);
    QCOMPARE(dev.archive().last().Samples, sim.archive().first().Samples);
}

void TstDownload::seriesComesInPartsWithOneProgressStep()
{
    TQelSim sim;
    sim.setArchive(makeArchive(1, 8, 1000));
    sim.setSamplesPerReply(200);
    sim.setLine(TQelSim::linePipe);
    QVERIFY(sim.start());
    TQelBase dev;
    dev.setQuietTimeout(kHonestQuietMs);
    EventRecorder rec(dev);
    QVERIFY(dev.Connect(sim.slavePath()));
    dev.ReadArchive();
    QVERIFY(rec.waitFor(otArchReadComplete));
    QCOMPARE(requestedSampleOffsets(sim), (QList<int>{0, 200, 400, 600, 800}));
    QCOMPARE(rec.count(otArchReadContinue), 2); // the start of the series and its end
    QCOMPARE(dev.archive().first().Samples.size(), 1000);
}

void TstDownload::emptyRecordsReplyEndsWithoutSeries()
{
    TQelSim sim;
    sim.setArchive(makeArchive(5, 9));
    sim.setRecordsPerReply(0);
    sim.setLine(TQelSim::linePipe);
    QVERIFY(sim.start());
    TQelBase dev;
    EventRecorder rec(dev);
    QVERIFY(dev.Connect(sim.slavePath()));
    dev.ReadArchive();
    QVERIFY(rec.waitFor(otArchReadComplete));
    QCOMPARE(sim.requestCount(dcArchSamples), 0);
    QCOMPARE(dev.archive().size(), 1);
    QVERIFY(dev.archive().first().Samples.isEmpty());
    QCOMPARE(dev.archLastReaded(), uint16_t(0));
}

void TstDownload::busyInstrumentStopsTheDownload()
{
    TQelSim sim;
    sim.setBusy(true);
    sim.setLine(TQelSim::linePipe);
    QVERIFY(sim.start());
    TQelBase dev;
    EventRecorder rec(dev);
    QVERIFY(dev.Connect(sim.slavePath()));
    dev.ReadArchive();
    QVERIFY(rec.waitFor(otMeasIsGoing));
    QVERIFY(lineSettles(sim));
    QCOMPARE(sim.requestCount(dcArchHead), 1);
    QCOMPARE(sim.requests().size(), 2); // identity and head, nothing more
    QVERIFY(!rec.ops.contains(otArchReadComplete));
    QVERIFY(dev.archive().isEmpty());
}

void TstDownload::emptyArchiveEndsAtTheHead()
{
    TQelSim sim;
    sim.setArchive({});
    sim.setLine(TQelSim::linePipe);
    QVERIFY(sim.start());
    TQelBase dev;
    EventRecorder rec(dev);
    QVERIFY(dev.Connect(sim.slavePath()));
    dev.ReadArchive();
    QVERIFY(rec.waitFor(otArchReadComplete));
    QVERIFY(dev.archive().isEmpty());
    QCOMPARE(sim.requests().size(), 2);
}

void TstDownload::oddRepliesAreClamped()
{
    // The replies drive the walk.
    TQelBase dev;
    dev.setQuietTimeout(kHonestQuietMs);
    testsupport::QuietPort port(dev);
    QVERIFY(port.ok());
    EventRecorder rec(dev);
    dev.ReadArchive();
    dev.ComPortRxBuf(headReply(10, 3, record(10, 4)), 0);
    // Claims 200 records but holds two; the total allows two more: both taken.
    dev.ComPortRxBuf(recordsReply({record(11, 4), record(12, 6)}, 200), 1);
    QCOMPARE(dev.archive().size(), 3);
    // A stray records reply past the total adds nothing.
    dev.ComPortRxBuf(recordsReply({record(13, 4)}), 2);
    QCOMPARE(dev.archive().size(), 3);
    // Samples: more than the record holds, and a count beyond the frame.
    dev.ComPortRxBuf(samplesReply({1, 2, 3, 4, 5, 6, 7}), 3);
    QCOMPARE(dev.archive()[0].Samples, (QList<uint16_t>{1, 2, 3, 4}));
    // A count beyond the frame reads only the samples the frame holds: its check bytes
    // are not samples. The rest of the series comes with the next part.
    dev.ComPortRxBuf(samplesReply({9, 8}, 5000), 4);
    QCOMPARE(dev.archive()[1].Samples.size(), 4);
    QCOMPARE(dev.archive()[1].Samples.mid(0, 2), (QList<uint16_t>{9, 8}));
    dev.ComPortRxBuf(samplesReply({7, 6}), 5);
    QCOMPARE(dev.archive()[1].Samples, (QList<uint16_t>{9, 8, 7, 6}));
    dev.ComPortRxBuf(samplesReply({1, 2, 3, 4, 5, 6}), 5);
    QCOMPARE(dev.archive()[2].Samples, (QList<uint16_t>{1, 2, 3, 4, 5, 6}));
    QVERIFY(rec.waitFor(otArchReadComplete));
    QCOMPARE(rec.count(otArchReadComplete), 1);
    const TArchQEL r12 = record(12, 6);
    QVERIFY(SameRecord(RecordOf(dev.archive()[2]), r12)); // padding kept
    // Nothing is due any more: a stray samples reply changes nothing.
    dev.ComPortRxBuf(samplesReply({1}), 7);
    QCOMPARE(rec.count(otArchReadComplete), 1);
}

void TstDownload::emptySamplesReplyMovesOn()
{
    TQelBase dev;
    dev.setQuietTimeout(kHonestQuietMs);
    testsupport::QuietPort port(dev);
    QVERIFY(port.ok());
    EventRecorder rec(dev);
    dev.ReadArchive();
    dev.ComPortRxBuf(headReply(1, 2, record(1, 10)), 0);
    dev.ComPortRxBuf(recordsReply({record(2, 3)}), 1);
    dev.ComPortRxBuf(samplesReply({5, 5, 5}), 2);
    dev.ComPortRxBuf(samplesReply({}), 3); // the instrument has no more of this series
    QCOMPARE(dev.archive()[0].Samples, (QList<uint16_t>{5, 5, 5}));
    dev.ComPortRxBuf(samplesReply({1, 2, 3}), 4);
    QCOMPARE(dev.archive()[1].Samples, (QList<uint16_t>{1, 2, 3}));
    QVERIFY(rec.waitFor(otArchReadComplete));
    QCOMPARE(rec.count(otArchReadComplete), 1);
}

void TstDownload::downloadPastTheLimitIsRefused()
{
    TQelBase dev;
    dev.setQuietTimeout(kHonestQuietMs);
    testsupport::QuietPort port(dev);
    QVERIFY(port.ok());
    EventRecorder rec(dev);
    dev.ReadArchive();
    dev.ComPortRxBuf(headReply(1, 1, record(1, 1)), 0);
    dev.ComPortRxBuf(samplesReply({42}), 1);
    QVERIFY(rec.waitFor(otArchReadComplete));
    QCOMPARE(dev.archive().size(), 1);

    dev.ReadArchive();
    dev.ComPortRxBuf(headReply(7, 65535, record(7, 1)), 2);
    QCOMPARE(rec.ops.last(), otArchTooLarge);
    QCOMPARE(dev.archive().size(), 1);
    QCOMPARE(dev.archive()[0].Samples, QList<uint16_t>{42});
    QCOMPARE(dev.GetArchTotal(), uint16_t(1));
    QCOMPARE(dev.GetArchCount(), uint16_t(1));
    // Replies that follow a refused head find nothing due.
    dev.ComPortRxBuf(recordsReply({record(8, 1)}), 3);
    QCOMPARE(dev.archive().size(), 1);
}

void TstDownload::staleRepliesNeverReachAnotherResult()
{
    // A loaded result whose series was cut short (SampleCount 10, two held) sits where the
    // download's cursor pointed before the list was sorted. Nothing may be copied into it.
    TQelBase dev;
    testsupport::QuietPort port(dev);
    QVERIFY(port.ok());
    EventRecorder rec(dev);
    const TCalcQEL cut = resultWith(900, 10)
                             .at({30, 1, 1, 0, 0}) // newer than the downloaded ones
                             .samples({1, 2});
    QVERIFY(testsupport::loadResults(dev, {cut}));

    dev.ReadArchive();
    dev.ComPortRxBuf(headReply(1, 2, record(1, 3)), 0);
    dev.ComPortRxBuf(recordsReply({record(2, 3)}), 1);
    dev.ComPortRxBuf(samplesReply({5}), 2);             // part of the first series
    dev.ComPortRxBuf(headReply(1, 0, record(1, 3)), 3); // no head is due: ignored
    QVERIFY(dev.IsReading());
    dev.RemoveDuplicates(); // sorts: the cut result is first now; the download ends
    QVERIFY(!dev.IsReading());
    QCOMPARE(rec.count(otArchReadComplete), 1);
    port.requests();
    dev.ComPortRxBuf(samplesReply({7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}), 4);
    QCOMPARE(dev.archive()[0].Samples, (QList<uint16_t>{1, 2}));
    QCOMPARE(port.requests(), QByteArray()); // and nothing more was asked
}

void TstDownload::secondReadDuringADownloadIsIgnored()
{
    TQelSim sim;
    const QList<TCalcQEL> arch = makeArchive(20, 5);
    sim.setArchive(arch);
    sim.setRecordsPerReply(4);
    sim.setLine(TQelSim::linePipe);
    QVERIFY(sim.start());
    TQelBase dev;
    dev.setQuietTimeout(kHonestQuietMs);
    int progress = 0;
    EventRecorder rec(dev, [&](TOperationType op) {
        if (op == otArchReadContinue && ++progress == 2)
            dev.ReadArchive();
    });
    QVERIFY(identify(dev, rec, sim.slavePath()));
    dev.ReadArchive();
    QVERIFY(rec.waitFor(otArchReadComplete));
    QCOMPARE(rec.count(otArchReadComplete), 1);
    QCOMPARE(sim.requestCount(dcArchHead), 1);
    QVERIFY(dev.GetReadOutcome().complete());
    QCOMPARE(dev.RemoveDuplicates(), (TArchDupStat{0, 20, 20}));
    QCOMPARE(dev.archive().size(), arch.size());
    for (const TCalcQEL& r : arch) {
        const auto it = std::find_if(dev.archive().cbegin(), dev.archive().cend(),
                                     [&](const TCalcQEL& d) { return sameResult(d, r); });
        QVERIFY(it != dev.archive().cend());
    }
}

void TstDownload::strayRepliesWithNoDownloadChangeNothing()
{
    TQelBase dev;
    testsupport::QuietPort port(dev);
    QVERIFY(port.ok());
    EventRecorder rec(dev);
    const TCalcQEL held = resultWith(3, 5).samples({1, 2, 3, 4, 5});
    QVERIFY(testsupport::loadResults(dev, {held}));
    port.requests();
    dev.ComPortRxBuf(samplesReply({57005, 57005, 57005}), 0);
    dev.ComPortRxBuf(recordsReply({record(4, 1)}), 1);
    dev.ComPortRxBuf(headReply(4, 1, record(4, 1)), 2);
    QCOMPARE(dev.archive().size(), 1);
    QCOMPARE(dev.archive()[0].Samples, (QList<uint16_t>{1, 2, 3, 4, 5}));
    QCOMPARE(port.requests(), QByteArray());
    QVERIFY(rec.ops.isEmpty());
}

void TstDownload::changingTheResultsEndsTheDownload_data()
{
    QTest::addColumn<int>("removed"); // from the front, on the first progress step
    QTest::addColumn<int>("atStep");
    QTest::newRow("some, during the records") << 2 << 1;
    QTest::newRow("all, during the records") << 1000 << 1;
    QTest::newRow("some, during the series") << 2 << 6;
    QTest::newRow("all, during the series") << 1000 << 6;
}

void TstDownload::changingTheResultsEndsTheDownload()
{
    QFETCH(int, removed);
    QFETCH(int, atStep);
    TQelSim sim;
    sim.setArchive(makeArchive(12, 9));
    sim.setRecordsPerReply(3);
    sim.setLine(TQelSim::linePipe);
    QVERIFY(sim.start());
    TQelBase dev;
    dev.setQuietTimeout(kHonestQuietMs);
    int step = 0;
    EventRecorder rec(dev, [&](TOperationType op) {
        if (op == otArchReadContinue && ++step == atStep)
            dev.RemoveResults(0, removed, false);
    });
    QVERIFY(identify(dev, rec, sim.slavePath()));
    dev.ReadArchive();
    QVERIFY(rec.waitFor(otArchReadComplete));
    QVERIFY(!dev.IsReading());
    QVERIFY(!dev.GetReadOutcome().complete());
    const int requests = int(sim.requests().size());
    // Nothing more is asked for, and late replies find nothing due.
    QVERIFY(lineSettles(sim));
    QCOMPARE(int(sim.requests().size()), requests);
    QCOMPARE(rec.count(otArchReadComplete), 1);
    // The complete event came before the removal's own.
    QCOMPARE(rec.ops.indexOf(otArchReadComplete) < rec.ops.indexOf(otResultDelete), true);
}

void TstDownload::readStartedDuringAChangeFitsTheChangedResults_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("nested"); // the new read gets past its head in a nested loop
    QTest::newRow("removal") << "remove" << false;
    QTest::newRow("duplicates removed") << "dedupe" << false;
    QTest::newRow("file opened") << "load" << false;
    QTest::newRow("removal, read past its head") << "remove" << true;
    QTest::newRow("file opened, read past its head") << "load" << true;
}

// A callback told that a change of the results ended the read starts another one at once;
// the change is then made under the new read, whose records must still land after the
// results as they are when its head arrives, each with its own series. A new read that got
// further (a modal window's loop) counted on the old results and ends.
void TstDownload::readStartedDuringAChangeFitsTheChangedResults()
{
    QFETCH(QString, change);
    QFETCH(bool, nested);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("held.qel1x"));
    TQelInfo info{};
    info.DevType = dev12;
    SaveArchiveFile(file, info, makeArchive(5, 3, 20, 700), enUS);

    TQelSim sim;
    const QList<TCalcQEL> arch = makeArchive(12, 9, 30);
    sim.setArchive(arch);
    sim.setRecordsPerReply(3);
    sim.setSamplesPerReply(16);
    sim.setLine(TQelSim::linePipe);
    QVERIFY(sim.start());
    TQelBase dev;
    dev.setQuietTimeout(kHonestQuietMs);
    QVERIFY(dev.LoadFromFile(file));
    QVERIFY(dev.LoadFromFile(file)); // ten held, five of them copies

    bool changed = false;
    bool changing = false;
    qsizetype sizeAfterChange = -1;
    QEventLoop* nestedLoop = nullptr;
    EventRecorder rec(dev, [&](TOperationType op) {
        if (op == otArchReadContinue && nestedLoop)
            nestedLoop->quit();
        if (op == otArchReadComplete && changing) {
            changing = false;
            dev.ReadArchive(); // told of the end in the middle of the change
            if (nested) {
                QEventLoop loop;
                QTimer::singleShot(10000, &loop, &QEventLoop::quit); // a bound, not a wait
                nestedLoop = &loop;
                loop.exec();
                nestedLoop = nullptr;
            }
        }
        if (op != otArchReadContinue || changed)
            return;
        changed = changing = true;
        if (change == QLatin1String("remove"))
            dev.RemoveResults(0, 3, false);
        else if (change == QLatin1String("dedupe"))
            dev.RemoveDuplicates();
        else
            QVERIFY(dev.LoadFromFile(file));
        sizeAfterChange = dev.archive().size();
    });
    QVERIFY(identify(dev, rec, sim.slavePath()));
    dev.ReadArchive();
    QVERIFY(rec.waitFor(otArchReadComplete));
    QVERIFY(changed);
    QCOMPARE(rec.count(otArchReadComplete), nested ? 2 : 1);
    QCOMPARE(dev.IsReading(), !nested);
    if (nested)
        dev.ReadArchive();
    rec.ops.clear();
    QVERIFY(rec.waitFor(otArchReadComplete));

    QVERIFY(dev.GetReadOutcome().complete());
    QCOMPARE(dev.archive().size(), sizeAfterChange + arch.size());
    for (qsizetype i = 0; i < arch.size(); ++i)
        QVERIFY2(sameResult(dev.archive()[sizeAfterChange + i], arch[i]),
                 qPrintable(QString::number(i)));
    QCOMPARE(dev.archLastReaded(), uint16_t(arch.size()));
    QCOMPARE(int(dev.GetArchTotal()), int(dev.archive().size()));
    QCOMPARE(int(dev.GetArchCount()), int(dev.archive().size()));
}

// A callback that ends the download ends nothing else: the frames that came with the reply
// are handled then, not when the next bytes arrive.
void TstDownload::framesAfterAnEndedDownloadAreHandledAtOnce()
{
    TQelBase dev;
    testsupport::QuietPort port(dev);
    QVERIFY(port.ok());
    EventRecorder rec(dev, [&](TOperationType op) {
        if (op == otArchReadContinue)
            dev.RemoveResults(0, 1, false);
    });
    dev.ReadArchive();
    port.requests();
    dev.ComPortRxBuf(headReply(0, 1, record(0, 4)) + buildFrame(dcClockWrite, {}), 0);
    QCOMPARE(rec.ops, (QList<TOperationType>{otArchReadContinue, otArchReadComplete, otResultDelete,
                                             otClockWrite}));
    QVERIFY(!dev.IsReading());
}

void TstDownload::outcomeTellsWhatArrived_data()
{
    QTest::addColumn<int>("announced"); // -1: what is held
    QTest::addColumn<bool>("emptySamples");
    QTest::addColumn<bool>("repeat");
    QTest::addColumn<TArchReadOutcome>("outcome");
    QTest::addColumn<bool>("intact");
    QTest::newRow("honest") << -1 << false << false << TArchReadOutcome{6, 6, 0, true} << true;
    QTest::newRow("head over-announces")
        << 9 << false << false << TArchReadOutcome{9, 6, 6, true} << false;
    QTest::newRow("samples without samples")
        << -1 << true << false << TArchReadOutcome{6, 6, 6, true} << false;
    QTest::newRow("every reply twice")
        << -1 << false << true << TArchReadOutcome{6, 6, 0, true} << true;
}

void TstDownload::outcomeTellsWhatArrived()
{
    QFETCH(int, announced);
    QFETCH(bool, emptySamples);
    QFETCH(bool, repeat);
    QFETCH(TArchReadOutcome, outcome);
    QFETCH(bool, intact);
    TQelSim sim;
    const QList<TCalcQEL> arch = makeArchive(6, 4);
    sim.setArchive(arch);
    sim.setRecordsPerReply(2);
    sim.setSamplesPerReply(7);
    sim.setAnnouncedCount(announced);
    sim.setEmptySamples(emptySamples);
    sim.setRepeatReplies(repeat);
    sim.setLine(TQelSim::linePipe);
    QVERIFY(sim.start());
    TQelBase dev;
    if (!repeat)
        dev.setQuietTimeout(kHonestQuietMs);
    EventRecorder rec(dev);
    QVERIFY(identify(dev, rec, sim.slavePath()));
    dev.ReadArchive();
    QVERIFY(rec.waitFor(otArchReadComplete));
    QCOMPARE(dev.GetReadOutcome(), outcome);
    QCOMPARE(dev.GetReadOutcome().complete(), intact);
    if (intact) {
        QCOMPARE(dev.archive().size(), arch.size());
        for (int i = 0; i < arch.size(); ++i)
            QVERIFY2(sameResult(dev.archive()[i], arch[i]), qPrintable(QString::number(i)));
    }
}

void TstDownload::samplesReplyIsReadWhole_data()
{
    QTest::addColumn<bool>("check");
    QTest::addColumn<int>("carried");
    QTest::addColumn<int>("claimed");
    QTest::addColumn<int>("read");
    QTest::newRow("check, even") << true << 4 << 4 << 4;
    QTest::newRow("check, odd") << true << 5 << 5 << 5;
    QTest::newRow("no check, even") << false << 4 << 4 << 4;
    QTest::newRow("no check, odd") << false << 5 << 5 << 5;
    QTest::newRow("no check, none") << false << 0 << 0 << 0;
    QTest::newRow("check, claims more, even") << true << 4 << 500 << 4;
    QTest::newRow("no check, claims more, even") << false << 4 << 500 << 4;
    QTest::newRow("no check, claims one more") << false << 4 << 5 << 4;
    // The frame is padded to a multiple of 4: with a lying count the padding cannot be
    // told from a sample.
    QTest::newRow("check, claims more, odd") << true << 5 << 500 << 6;
    QTest::newRow("no check, claims more, odd") << false << 5 << 500 << 6;
    QTest::newRow("claims fewer") << true << 6 << 3 << 3;
}

// Whether a reply ends with a check is the instrument's affair: every sample it carries
// is read, and only a count beyond the frame is cut, by the check when there is one.
void TstDownload::samplesReplyIsReadWhole()
{
    QFETCH(bool, check);
    QFETCH(int, carried);
    QFETCH(int, claimed);
    QFETCH(int, read);
    TQelBase dev;
    dev.setQuietTimeout(kHonestQuietMs);
    testsupport::QuietPort port(dev);
    QVERIFY(port.ok());
    EventRecorder rec(dev);
    dev.ReadArchive();
    dev.ComPortRxBuf(headReply(3, 1, record(3, 100), check), 0);
    port.requests();

    QList<uint16_t> samples;
    for (int i = 0; i < carried; ++i)
        samples.append(uint16_t(1000 + i));
    QByteArray body(4, '\0');
    put16(body.data() + 2, uint16_t(claimed));
    body.append(reinterpret_cast<const char*>(samples.constData()), samples.size() * 2);
    const QByteArray reply =
        check ? buildFrame(dcArchSamples, body) : buildUncheckedFrame(dcArchSamples, body);
    QCOMPARE(reply.size() % 4, 0);
    QCOMPARE(endsWithCheck(reply), check);
    dev.ComPortRxBuf(reply, 1);

    const QList<uint16_t>& got = dev.archive()[0].Samples;
    if (read == 0) {
        // None read: the instrument has no more, and the series is cut short.
        QVERIFY(rec.waitFor(otArchReadComplete));
        QVERIFY(got.isEmpty());
        QCOMPARE(dev.GetReadOutcome(), (TArchReadOutcome{1, 1, 1, true}));
        return;
    }
    QCOMPARE(got.size(), 100);
    QCOMPARE(got.mid(0, qMin(read, carried)), samples.mid(0, qMin(read, carried)));
    for (int i = carried; i < read; ++i)
        QCOMPARE(got[i], uint16_t(0)); // the padding
    // The next part is asked for right after the samples read.
    QCOMPARE(port.requests(), archSamplesReq(3, uint16_t(read)));
}

void TstDownload::lateCopiesNeverShiftTheSeries_data()
{
    QTest::addColumn<bool>("backToBack");
    QTest::addColumn<int>("lateMs");
    QTest::addColumn<bool>("split");
    QTest::newRow("back to back") << true << 0 << false;
    QTest::newRow("back to back, in pieces") << true << 0 << true;
    QTest::newRow("30 ms late") << false << 30 << false;
    QTest::newRow("2 ms late, in pieces") << false << 2 << true;
}

// A samples reply names nothing of its request: a copy that comes after the next request
// has gone out would pass for its answer, and every later series would be shifted by one.
void TstDownload::lateCopiesNeverShiftTheSeries()
{
    QFETCH(bool, backToBack);
    QFETCH(int, lateMs);
    QFETCH(bool, split);
    TQelSim sim;
    // Two parts to a series: a copy may pass for the next part of its series or for the
    // first part of the next series.
    const QList<TCalcQEL> arch = makeArchive(5, 12, 400);
    sim.setArchive(arch);
    sim.setRecordsPerReply(2);
    sim.setSamplesPerReply(200);
    sim.setRepeatReplies(backToBack);
    sim.setLateCopyMs(lateMs);
    sim.setSplit(split, 5);
    sim.setSplitLimits(150, 1);
    sim.setLine(TQelSim::linePipe);
    QVERIFY(sim.start());
    TQelBase dev;
    EventRecorder rec(dev);
    QVERIFY(identify(dev, rec, sim.slavePath()));
    dev.ReadArchive();
    QVERIFY(rec.waitFor(otArchReadComplete, 30000));
    QCOMPARE(rec.count(otArchReadComplete), 1);
    QCOMPARE(dev.GetReadOutcome(), (TArchReadOutcome{5, 5, 0, true}));
    QCOMPARE(dev.archive().size(), arch.size());
    for (int i = 0; i < arch.size(); ++i)
        QVERIFY2(sameResult(dev.archive()[i], arch[i]), qPrintable(QString::number(i)));
    QCOMPARE(dev.GetLoadProgress().Current, 10);
    // Copies that came after the end change nothing.
    QVERIFY(lineSettles(sim));
    QCOMPARE(rec.count(otArchReadComplete), 1);
    QVERIFY(sameResult(dev.archive().last(), arch.last()));
}

// Three copies of every reply: the replies cannot be brought into step. The read ends as
// not read completely, and no series holds samples of another.
void TstDownload::repliesOutOfStepForGoodEndTheRead()
{
    TQelSim sim;
    const QList<TCalcQEL> arch = makeArchive(4, 13, 600);
    sim.setArchive(arch);
    sim.setSamplesPerReply(100);
    sim.setRepeatReplies(true);
    sim.setLateCopyMs(3);
    sim.setLine(TQelSim::linePipe);
    QVERIFY(sim.start());
    TQelBase dev;
    EventRecorder rec(dev);
    QVERIFY(identify(dev, rec, sim.slavePath()));
    dev.ReadArchive();
    QVERIFY(rec.waitFor(otArchReadComplete, 30000));
    const TArchReadOutcome outcome = dev.GetReadOutcome();
    QVERIFY(!outcome.complete());
    QVERIFY(!outcome.Finished);
    QCOMPARE(outcome.Received, 4);
    QCOMPARE(dev.archive().size(), arch.size());
    int notWhole = 0;
    for (int i = 0; i < arch.size(); ++i) {
        const TCalcQEL& r = dev.archive()[i];
        if (r.Samples.isEmpty())
            ++notWhole;
        else
            QVERIFY2(sameResult(r, arch[i]), qPrintable(QString::number(i)));
    }
    QVERIFY(notWhole > 0);
    QCOMPARE(outcome.Incomplete, notWhole);
}

void TstDownload::headNamingAnotherRecordIsAFailedRead_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("recordIndex");
    QTest::addColumn<TArchReadOutcome>("outcome");
    QTest::newRow("another record") << 30 << 6 << TArchReadOutcome{30, 0, 0, false};
    QTest::newRow("empty archive, its record") << 0 << 5 << TArchReadOutcome{0, 0, 0, true};
    QTest::newRow("empty archive, another record") << 0 << 6 << TArchReadOutcome{0, 0, 0, true};
}

// Only the read itself counts as new: three results loaded before must not pass for what
// the instrument gave.
void TstDownload::headNamingAnotherRecordIsAFailedRead()
{
    QFETCH(int, count);
    QFETCH(int, recordIndex);
    QFETCH(TArchReadOutcome, outcome);
    TQelBase dev;
    testsupport::QuietPort port(dev);
    QVERIFY(port.ok());
    EventRecorder rec(dev);
    QList<TCalcQEL> held;
    for (uint16_t i = 0; i < 3; ++i)
        held.append(resultWith(100 + i, 2).samples({1, 2}));
    QVERIFY(testsupport::loadResults(dev, held));
    QCOMPARE(dev.archLastReaded(), uint16_t(3));
    dev.ReadArchive();
    port.requests();
    dev.ComPortRxBuf(headReply(5, uint16_t(count), record(uint16_t(recordIndex), 4)), 0);
    QVERIFY(rec.waitFor(otArchReadComplete));
    QCOMPARE(dev.GetReadOutcome(), outcome);
    QVERIFY(!dev.IsReading());
    QCOMPARE(dev.archive().size(), 3);
    QCOMPARE(port.requests(), QByteArray()); // nothing more asked for
    QCOMPARE(dev.archLastReaded(), uint16_t(0));
    QCOMPARE(dev.RemoveDuplicates(), (TArchDupStat{0, 3, 0}));
}

void TstDownload::earlyEndTellsWhatArrived_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("atStep"); // progress event the cut comes at
    QTest::addColumn<TOperationType>("endEvent");
    QTest::addColumn<TArchReadOutcome>("outcome");
    // Six records, two to a records reply: the first progress step holds three of them,
    // the third begins the series, each later one ends a series.
    const TArchReadOutcome inRecords{6, 3, 3, false};
    const TArchReadOutcome inSeries{6, 6, 4, false};
    QTest::newRow("unplugged, records") << "unplug" << 1 << otDevDisconnected << inRecords;
    QTest::newRow("unplugged, series") << "unplug" << 5 << otDevDisconnected << inSeries;
    QTest::newRow("no answer, records") << "silent" << 1 << otNoAnswer << inRecords;
    QTest::newRow("no answer, series") << "silent" << 5 << otNoAnswer << inSeries;
    QTest::newRow("busy, series") << "busy" << 5 << otMeasIsGoing << inSeries;
    QTest::newRow("line errors, records") << "flip" << 1 << otLineError << inRecords;
    QTest::newRow("line errors, series") << "flip" << 5 << otLineError << inSeries;
    QTest::newRow("results changed, records") << "remove" << 1 << otArchReadComplete << inRecords;
    QTest::newRow("results changed, series") << "remove" << 5 << otArchReadComplete << inSeries;
    QTest::newRow("another port, records") << "connect" << 1 << otArchReadComplete << inRecords;
    QTest::newRow("another port, series") << "connect" << 5 << otArchReadComplete << inSeries;
}

// However a read is cut off, its outcome says what came: the records received of those
// announced, and every one of them whose series is not whole, asked for or not.
void TstDownload::earlyEndTellsWhatArrived()
{
    QFETCH(QString, how);
    QFETCH(int, atStep);
    QFETCH(TOperationType, endEvent);
    QFETCH(TArchReadOutcome, outcome);
    TQelSim sim, other;
    sim.setArchive(makeArchive(6, 14, 150));
    sim.setRecordsPerReply(2);
    sim.setSamplesPerReply(50);
    sim.setLine(TQelSim::linePipe);
    QVERIFY(sim.start());
    other.setLine(TQelSim::linePipe);
    QVERIFY(other.start());
    TQelBase dev;
    dev.setNoAnswerTimeout(300);
    int step = 0;
    EventRecorder rec(dev, [&](TOperationType op) {
        if (op != otArchReadContinue || ++step != atStep)
            return;
        if (how == QLatin1String("unplug"))
            sim.unplug();
        else if (how == QLatin1String("silent")) {
            // Stop and wait: no reply is on its way now, so a short bound races none.
            sim.setSilent(true);
            dev.setNoAnswerTimeout(50);
        } else if (how == QLatin1String("busy"))
            sim.setBusy(true);
        else if (how == QLatin1String("flip"))
            sim.setFlipBits(TQelSim::flipAlways, atStep == 1 ? dcArchBlock : dcArchSamples);
        else if (how == QLatin1String("remove"))
            dev.RemoveResults(0, 1, false);
        else
            QVERIFY(dev.Connect(other.slavePath()));
    });
    QVERIFY(identify(dev, rec, sim.slavePath()));
    dev.ReadArchive();
    QVERIFY(rec.waitFor(endEvent));
    QVERIFY(!dev.IsReading());
    QCOMPARE(dev.GetReadOutcome(), outcome);
    QVERIFY(!dev.GetReadOutcome().complete());
    if (how == QLatin1String("connect")) {
        // The other instrument's chain runs: its identity is asked for and comes.
        QVERIFY(testsupport::waitUntil([&] { return rec.count(otDevConnect) == 2; }));
        QCOMPARE(other.requestCount(dcDevInfo), 1);
        QCOMPARE(rec.count(otArchReadComplete), 1);
    }
}

void TstDownload::damagedSamplesRepliesAreAskedForAgain_data()
{
    QTest::addColumn<int>("flip");
    QTest::addColumn<bool>("noCheck");
    QTest::addColumn<bool>("whole");           // the read completes
    QTest::addColumn<int>("samplesRequests");  // 9 when every reply is taken at once
    QTest::addColumn<QList<int>>("flippedAt"); // samples read with their bit flipped
    QTest::addColumn<int>("flippedSeries");    // in this many series from the first
    const QList<int> none;
    QTest::newRow("check, one reply") << int(TQelSim::flipOnce) << false << true << 10 << none << 0;
    QTest::newRow("check, every reply")
        << int(TQelSim::flipAlways) << false << false << 1 + kMaxResends << none << 0;
    QTest::newRow("check, every check")
        << int(TQelSim::flipCheck) << false << false << 1 + kMaxResends << none << 0;
    // Without a check nothing tells a damaged reply: it is read whole, as it came.
    QTest::newRow("no check, one reply")
        << int(TQelSim::flipOnce) << true << true << 9 << QList<int>{0} << 1;
    QTest::newRow("no check, every reply")
        << int(TQelSim::flipAlways) << true << true << 9 << QList<int>{0, 40, 80} << 3;
    QTest::newRow("no check, every check")
        << int(TQelSim::flipCheck) << true << true << 9 << none << 0;
}

// An instrument that ends its replies with a check has one whose check fails asked for
// again; what failed is never stored. Three series of 100 samples, 40 to a reply.
void TstDownload::damagedSamplesRepliesAreAskedForAgain()
{
    QFETCH(int, flip);
    QFETCH(bool, noCheck);
    QFETCH(bool, whole);
    QFETCH(int, samplesRequests);
    QFETCH(QList<int>, flippedAt);
    QFETCH(int, flippedSeries);
    TQelSim sim;
    const QList<TCalcQEL> arch = makeArchive(3, 21, 100);
    sim.setArchive(arch);
    sim.setSamplesPerReply(40);
    sim.setNoCheck(noCheck);
    sim.setFlipBits(TQelSim::TFlip(flip));
    sim.setLine(TQelSim::linePipe);
    QVERIFY(sim.start());
    TQelBase dev;
    dev.setQuietTimeout(kHonestQuietMs);
    EventRecorder rec(dev);
    QVERIFY(identify(dev, rec, sim.slavePath()));
    QCOMPARE(dev.repliesChecked(), !noCheck);
    dev.ReadArchive();
    QVERIFY(rec.waitFor(whole ? otArchReadComplete : otLineError, 30000));
    QCOMPARE(sim.requestCount(dcArchSamples), samplesRequests);
    QVERIFY(!dev.IsReading());
    if (!whole) {
        QCOMPARE(rec.count(otLineError), 1);
        QVERIFY(!rec.ops.contains(otArchReadComplete));
        QCOMPARE(dev.GetReadOutcome(), (TArchReadOutcome{3, 3, 3, false}));
        QVERIFY(dev.archive()[0].Samples.isEmpty());
        return;
    }
    QVERIFY(!rec.ops.contains(otLineError));
    QVERIFY(dev.GetReadOutcome().complete());
    QCOMPARE(dev.archive().size(), arch.size());
    for (int i = 0; i < arch.size(); ++i) {
        QList<uint16_t> expected = arch[i].Samples;
        if (i < flippedSeries) {
            for (const int at : flippedAt)
                expected[at] ^= 1;
        }
        QCOMPARE(dev.archive()[i].Samples, expected);
    }
}

QTEST_GUILESS_MAIN(TstDownload)
#include "tst_download.moc"
