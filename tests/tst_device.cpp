// The device object over a real serial port, against the instrument stand-in on a pty.
#include "TestSupport.h"
#include "data/StringGrid.h"
#include "device/QelBase.h"
#include "sim/QelSim.h"
#include "sim/SimArchive.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <memory>

using testsupport::EventRecorder;
using testsupport::identify;

namespace {

// What names a result to the instrument and to the user, one text per result, sorted so that
// two holdings compare as sets and a difference reads plainly.
QStringList resultKeys(const QList<TCalcQEL>& results)
{
    QStringList keys;
    for (const TCalcQEL& r : results) {
        const TArchBase& b = r.base();
        keys.append(QStringLiteral("abs %1 num %2 %3-%4-%5 %6:%7")
                        .arg(b.AbsIndex)
                        .arg(b.Num)
                        .arg(2000 + b.DateTime.Year)
                        .arg(b.DateTime.Month)
                        .arg(b.DateTime.Day)
                        .arg(b.DateTime.Hour)
                        .arg(b.DateTime.Minute, 2, 10, QChar(u'0')));
    }
    keys.sort();
    return keys;
}

// Deletions made one after another, each (first table row - 1, number of rows).
using Deletions = QList<QPair<int, int>>;

} // namespace

class TstDevice : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void displayNames_data();
    void displayNames();
    void connectIdentifiesInstrumentOverThePort_data();
    void connectIdentifiesInstrumentOverThePort();
    void portNameIsKnownOnlyWhileOpen();
    void connectToSamePortReopensAndKeepsModel();
    void bytesLeftFromBeforeTheOpenAreDropped();
    void connectToPortHeldByAnotherProgramFails();
    void connectToMissingPortFails();
    void clockIsSetFromThisComputer();
    void cataloguesAreReadIntoTheirBlocks();
    void requestOnClosedPortReportsDisconnect();
    void screenRequestIsSkippedWhileClosed();
    void unpluggedInstrumentClosesThePort();
    void silenceWhileAnAnswerIsDueIsReported_data();
    void silenceWhileAnAnswerIsDueIsReported();
    void deletedTableRowsLeaveTheOthersInBoth_data();
    void deletedTableRowsLeaveTheOthersInBoth();
    void damagedAnswersAreAskedForAgainButNeverADelete_data();
    void damagedAnswersAreAskedForAgainButNeverADelete();
    void checkFilledOnlyInIdentityRepliesIsLearnedPerCode_data();
    void checkFilledOnlyInIdentityRepliesIsLearnedPerCode();
    // Last: it collects the read that initTestCase started.
    void slowButSteadyInstrumentIsNotCutOff();

private:
    // A read from a slow instrument, on a thread of its own with its own stand-in.
    struct TSlowRead
    {
        bool connected = false;
        bool complete = false;
        qint64 took = -1;
        QList<TOperationType> ops;
        qsizetype results = -1;
    };
    std::unique_ptr<QThread> fSlowThread;
    TSlowRead fSlowRead;
};

void TstDevice::initTestCase()
{
    // The slow instrument's read lasts over a second, nearly all of it waiting for replies:
    // it starts now and runs beside the other tests, on a thread whose event loop nothing
    // else holds up, and its outcome is checked by the test declared last.
    fSlowThread.reset(QThread::create([this] {
        TQelSim sim;
        sim.setArchive(makeArchive(3, 4, 50));
        sim.setRecordsPerReply(1);
        sim.setReplyDelayMs(150);
        if (!sim.start())
            return;
        TQelBase dev;
        dev.setNoAnswerTimeout(400);
        EventRecorder rec(dev);
        if (!dev.Connect(sim.slavePath()))
            return;
        fSlowRead.connected = true;
        QElapsedTimer read;
        read.start();
        dev.ReadArchive(); // 7 replies, 150 ms each: over twice the bound in all
        fSlowRead.complete = rec.waitFor(otArchReadComplete, 10000);
        fSlowRead.took = read.elapsed();
        fSlowRead.ops = rec.ops;
        fSlowRead.results = dev.archive().size();
    }));
    fSlowThread->start();
}

void TstDevice::cleanupTestCase()
{
    fSlowThread->wait();
}

void TstDevice::displayNames_data()
{
    QTest::addColumn<int>("devType");
    QTest::addColumn<int>("serial");
    QTest::addColumn<int>("lang");
    QTest::addColumn<QString>("name");
    QTest::newRow("A005 en") << 1 << 2053 << int(enUS) << QStringLiteral("QEL-1.2 № A005");
    QTest::newRow("A005 ru") << 1 << 2053 << int(ruRU) << QStringLiteral("КЕЛ-1.2 № A005");
    QTest::newRow("four digits not cut")
        << 2 << 1234 << int(enUS) << QStringLiteral("QEL-1.3 №  1234");
    QTest::newRow("letter Y") << 1 << 2048 * 23 + 7 << int(enUS)
                              << QStringLiteral("QEL-1.2 № Y007");
    QTest::newRow("model 3 ru") << 2 << 2048 * 10 + 2047 << int(ruRU)
                                << QStringLiteral("КЕЛ-1.3 № K2047");
    QTest::newRow("no model") << 0 << 2053 << int(enUS) << QString();
    QTest::newRow("letter beyond the table")
        << 1 << 49152 << int(enUS) << QStringLiteral("QEL-1.2 № ?000");
    QTest::newRow("unknown model") << 7 << 5 << int(enUS) << QStringLiteral("QEL-1.? №  005");
}

void TstDevice::displayNames()
{
    QFETCH(int, devType);
    QFETCH(int, serial);
    QFETCH(int, lang);
    QFETCH(QString, name);
    TQelInfo info{};
    info.DevType = uint8_t(devType);
    info.SerialNumber = uint16_t(serial);
    QCOMPARE(DeviceDisplayName(info, TLang(lang)), name);
}

void TstDevice::connectIdentifiesInstrumentOverThePort_data()
{
    QTest::addColumn<bool>("split");
    QTest::addColumn<int>("delayMs");
    QTest::newRow("whole replies") << false << 0;
    QTest::newRow("replies in pieces") << true << 0;
    QTest::newRow("slow instrument") << false << 300;
}

void TstDevice::connectIdentifiesInstrumentOverThePort()
{
    QFETCH(bool, split);
    QFETCH(int, delayMs);
    TQelSim sim;
    sim.setSerialNumber(47111);
    sim.setDevType(2);
    sim.setSplit(split, 7);
    sim.setReplyDelayMs(delayMs);
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));

    TQelBase dev;
    dev.SetLang(enUS);
    EventRecorder rec(dev);
    QVERIFY(dev.Connect(sim.slavePath()));
    QCOMPARE(dev.GetDevType(), uint8_t(0)); // until the identity arrives
    QVERIFY(rec.waitFor(otDevConnect));
    QCOMPARE(rec.ops, QList<TOperationType>{otDevConnect});
    QCOMPARE(dev.GetDeviceName(), QStringLiteral("QEL-1.3 № Y007"));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(&dev.devInfo()), sizeof(TQelInfo)),
             QByteArray(reinterpret_cast<const char*>(&sim.info()), sizeof(TQelInfo)));
    QCOMPARE(sim.requestCount(dcDevInfo), 1);
}

void TstDevice::portNameIsKnownOnlyWhileOpen()
{
    TQelSim sim;
    QVERIFY(sim.start());
    TQelBase dev;
    QCOMPARE(dev.GetPortName(), QStringLiteral("COM?"));
    QCOMPARE(dev.GetDeviceName(), QString());
    QVERIFY(dev.Connect(sim.slavePath()));
    QCOMPARE(dev.GetPortName(), sim.slavePath());
    EventRecorder rec(dev);
    QVERIFY(rec.waitFor(otDevConnect));
    dev.Disconnect();
    QCOMPARE(dev.GetPortName(), QStringLiteral("COM?"));
    QCOMPARE(dev.GetDevType(), uint8_t(1)); // the identity stays
}

void TstDevice::connectToSamePortReopensAndKeepsModel()
{
    TQelSim sim;
    QVERIFY(sim.start());
    TQelBase dev;
    EventRecorder rec(dev);
    QVERIFY(identify(dev, rec, sim.slavePath()));
    rec.ops.clear();

    QVERIFY(dev.Connect(sim.slavePath()));
    QCOMPARE(dev.GetDevType(), uint8_t(1)); // kept: no trial open this time
    QVERIFY(rec.waitFor(otDevConnect));
    QCOMPARE(sim.requestCount(dcDevInfo), 2);
    QCOMPARE(dev.GetPortName(), sim.slavePath());
}

void TstDevice::bytesLeftFromBeforeTheOpenAreDropped()
{
    TQelSim sim;
    QVERIFY(sim.start());
    TQelBase dev;
    EventRecorder rec(dev);
    QVERIFY(identify(dev, rec, sim.slavePath()));
    dev.Disconnect();
    // A late answer arrives while the port is closed; it must not pass for a reply later.
    sim.queueRaw(qelproto::buildFrame(dcClockWrite, {}));
    QTest::qWait(50);
    rec.ops.clear();
    QVERIFY(identify(dev, rec, sim.slavePath()));
    QTest::qWait(50);
    QCOMPARE(rec.ops, QList<TOperationType>{otDevConnect});
}

void TstDevice::connectToPortHeldByAnotherProgramFails()
{
    TQelSim first, held;
    QVERIFY(first.start());
    QVERIFY(held.start());
    QProcess holder;
    holder.start(QStringLiteral(PORT_HOLDER), {held.slavePath()});
    QVERIFY(holder.waitForStarted());
    QVERIFY(holder.waitForReadyRead(5000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));

    TQelBase dev;
    EventRecorder rec(dev);
    QVERIFY(identify(dev, rec, first.slavePath()));
    QVERIFY(!dev.Connect(held.slavePath()));
    QCOMPARE(dev.GetDevType(), uint8_t(0));
    QCOMPARE(held.requestCount(dcDevInfo), 0);

    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(5000));
    // Released: now it opens.
    QVERIFY(identify(dev, rec, held.slavePath()));
}

void TstDevice::connectToMissingPortFails()
{
    TQelBase dev;
    EventRecorder rec(dev);
    QVERIFY(!dev.Connect(QStringLiteral("/dev/no-such-port-qel")));
    QVERIFY(!dev.Connect(QString()));
    QCOMPARE(dev.GetPortName(), QStringLiteral("COM?"));
}

void TstDevice::clockIsSetFromThisComputer()
{
    TQelSim sim;
    QVERIFY(sim.start());
    TQelBase dev;
    EventRecorder rec(dev);
    QVERIFY(identify(dev, rec, sim.slavePath()));
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    dev.SynchronyzeClock();
    QVERIFY(rec.waitFor(otClockWrite));
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    QCOMPARE(sim.clockWrites(), 1);
    QVERIFY2(sim.lastClock() >= before && sim.lastClock() <= after,
             qPrintable(sim.lastClock().toString(Qt::ISODate)));
}

void TstDevice::cataloguesAreReadIntoTheirBlocks()
{
    TQelSim sim;
    QByteArray mat(kMatCfgSize, '\0'), obj(kObjCfgSize, '\0');
    for (int i = 0; i < mat.size(); ++i)
        mat[i] = char(i * 13 + 5);
    for (int i = 0; i < obj.size(); ++i)
        obj[i] = char(i * 3 + 1);
    sim.setMaterials(mat);
    sim.setObjects(obj);
    QVERIFY(sim.start());
    TQelBase dev;
    EventRecorder rec(dev);
    QVERIFY(dev.Connect(sim.slavePath()));
    dev.ReadMaterials();
    dev.ReadObjects();
    QVERIFY(rec.waitFor(otMatRead));
    QVERIFY(rec.waitFor(otObjRead));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(dev.matCfg().data()), kMatCfgSize), mat);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(dev.objCfg().data()), kObjCfgSize), obj);
}

void TstDevice::requestOnClosedPortReportsDisconnect()
{
    TQelBase dev;
    EventRecorder rec(dev);
    dev.SynchronyzeClock();
    dev.ReadMaterials();
    QCOMPARE(rec.ops, (QList<TOperationType>{otDevDisconnected, otDevDisconnected}));
}

void TstDevice::screenRequestIsSkippedWhileClosed()
{
    TQelBase dev;
    EventRecorder rec(dev);
    QByteArray part(12, '\0');
    part[0] = char(0x80);
    part[1] = 10;
    part[3] = char(dcScreenShot);
    part[6] = 1;
    dev.ComPortRxBuf(part, 0);
    QCOMPARE(dev.screenEntries(), 1);
    dev.GetScreenShot();
    QCOMPARE(dev.screenEntries(), 0);
    QVERIFY(rec.ops.isEmpty());
}

void TstDevice::unpluggedInstrumentClosesThePort()
{
    TQelSim sim;
    QVERIFY(sim.start());
    TQelBase dev;
    EventRecorder rec(dev);
    QVERIFY(identify(dev, rec, sim.slavePath()));
    sim.unplug();
    QVERIFY(rec.waitFor(otDevDisconnected));
    QCOMPARE(dev.GetPortName(), QStringLiteral("COM?"));
}

void TstDevice::silenceWhileAnAnswerIsDueIsReported_data()
{
    QTest::addColumn<int>("request"); // 0 archive, 1 materials, 2 objects, 3 clock, 4 identity
    QTest::newRow("archive read") << 0;
    QTest::newRow("materials read") << 1;
    QTest::newRow("objects read") << 2;
    QTest::newRow("clock write") << 3;
    QTest::newRow("identity on connecting again") << 4;
}

void TstDevice::silenceWhileAnAnswerIsDueIsReported()
{
    QFETCH(int, request);
    TQelSim sim;
    QVERIFY(sim.start());
    TQelBase dev;
    EventRecorder rec(dev);
    QVERIFY(identify(dev, rec, sim.slavePath()));
    // A silent stand-in sends nothing at all, so a short bound races no reply.
    dev.setNoAnswerTimeout(50);
    sim.setSilent(true);
    switch (request) {
    case 0:
        dev.ReadArchive();
        break;
    case 1:
        dev.ReadMaterials();
        break;
    case 2:
        dev.ReadObjects();
        break;
    case 3:
        dev.SynchronyzeClock();
        break;
    default:
        QVERIFY(dev.Connect(sim.slavePath()));
        break;
    }
    QVERIFY(dev.awaitingAnswer());
    QVERIFY(rec.waitFor(otNoAnswer, 3000));
    QCOMPARE(rec.ops.count(otNoAnswer), 1);
    QVERIFY(!dev.awaitingAnswer()); // one report, then nothing is due
    // Answered requests leave nothing due: no report follows them.
    sim.setSilent(false);
    dev.setNoAnswerTimeout(kNoAnswerMs);
    rec.ops.clear();
    dev.SynchronyzeClock();
    QVERIFY(rec.waitFor(otClockWrite));
    QVERIFY(!dev.awaitingAnswer());
    QVERIFY(!rec.ops.contains(otNoAnswer));
}

void TstDevice::slowButSteadyInstrumentIsNotCutOff()
{
    QVERIFY(fSlowThread->wait(QDeadlineTimer(30000)));
    const TSlowRead& r = fSlowRead;
    QVERIFY(r.connected);
    QVERIFY(r.complete);
    QVERIFY(!r.ops.contains(otNoAnswer));
    QCOMPARE(r.results, 3);
    QVERIFY(r.took > 2 * 400); // the case is one the bound alone would cut off
}

void TstDevice::deletedTableRowsLeaveTheOthersInBoth_data()
{
    QTest::addColumn<Deletions>("deletions");
    QTest::newRow("rows 2-4") << Deletions{{1, 3}};
    QTest::newRow("newest row") << Deletions{{0, 1}};
    QTest::newRow("last rows") << Deletions{{9, 3}};
    // The second deletion names results whose numbers are no longer contiguous.
    QTest::newRow("again over the gap") << Deletions{{1, 3}, {0, 3}};
}

void TstDevice::deletedTableRowsLeaveTheOthersInBoth()
{
    QFETCH(Deletions, deletions);
    TQelSim sim;
    sim.setArchive(makeArchive(12, 5, 20));
    QVERIFY(sim.start());
    TQelBase dev;
    dev.setQuietTimeout(5); // the stand-in sends nothing after its last reply
    EventRecorder rec(dev);
    QVERIFY(identify(dev, rec, sim.slavePath()));
    dev.ReadArchive();
    QVERIFY(rec.waitFor(otArchReadComplete));
    dev.RemoveDuplicates(); // the table's order: newest first
    QCOMPARE(resultKeys(dev.archive()), resultKeys(sim.archive()));

    QList<TCalcQEL> table = dev.archive();
    for (const auto& [start, count] : deletions) {
        table.remove(start, count);
        rec.ops.clear();
        dev.RemoveResults(start, count, true);
        QVERIFY(rec.waitFor(otResultDelete));
        QCOMPARE(resultKeys(sim.archive()), resultKeys(table));
        QCOMPARE(resultKeys(dev.archive()), resultKeys(table));
    }
}

void TstDevice::damagedAnswersAreAskedForAgainButNeverADelete_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("flip");
    QTest::addColumn<TOperationType>("done");
    const struct
    {
        const char* name;
        uint8_t code;
        TOperationType done;
    } kinds[] = {
        {"identity", dcDevInfo, otDevConnect},
        {"materials read", dcMatRead, otMatRead},
        {"objects read", dcObjRead, otObjRead},
        {"materials write", dcMatWrite, otMatWrite},
        {"objects write", dcObjWrite, otObjWrite},
        {"clock write", dcClockWrite, otClockWrite},
        {"archive head", dcArchHead, otArchReadComplete},
        {"archive records", dcArchBlock, otArchReadComplete},
    };
    for (const auto& k : kinds) {
        QTest::addRow("%s, once", k.name) << int(k.code) << int(TQelSim::flipOnce) << k.done;
        QTest::addRow("%s, always", k.name) << int(k.code) << int(TQelSim::flipAlways) << k.done;
    }
    QTest::newRow("delete, once") << int(dcResultDelete) << int(TQelSim::flipOnce)
                                  << otResultDelete;
}

// Once the instrument has shown that its replies end with a check, an answer damaged on the
// line is asked for again, at most kMaxResends times; then the operation fails with its own
// event. A delete is never sent again: it may have deleted already.
void TstDevice::damagedAnswersAreAskedForAgainButNeverADelete()
{
    QFETCH(int, code);
    QFETCH(int, flip);
    QFETCH(TOperationType, done);
    TQelSim sim;
    sim.setArchive(makeArchive(5, 7, 30));
    sim.setRecordsPerReply(2);
    sim.setLine(TQelSim::linePipe);
    QVERIFY(sim.start());
    TQelBase dev;
    dev.setQuietTimeout(5); // damaged replies are never sent twice
    EventRecorder rec(dev);
    QVERIFY(identify(dev, rec, sim.slavePath()));
    QVERIFY(dev.repliesChecked());
    if (code == dcResultDelete) {
        dev.ReadArchive();
        QVERIFY(rec.waitFor(otArchReadComplete));
    }
    sim.setFlipBits(TQelSim::TFlip(flip), uint8_t(code));
    sim.clearRequests();
    rec.ops.clear();
    TStringGrid grid;
    QByteArray written; // the block a write sends
    switch (code) {
    case dcDevInfo:
        QVERIFY(dev.Connect(sim.slavePath())); // the same port: the same instrument
        break;
    case dcMatRead:
        dev.ReadMaterials();
        break;
    case dcObjRead:
        dev.ReadObjects();
        break;
    case dcMatWrite:
        dev.UpdateMaterialsGrid(grid);
        grid.setCell(0, 4, QStringLiteral("Gypsum"));
        dev.ApplyMaterials(grid);
        written = QByteArray(reinterpret_cast<const char*>(dev.matCfg().data()), kMatCfgSize);
        break;
    case dcObjWrite:
        dev.UpdateObjectsGrid(grid);
        grid.setCell(0, 4, QStringLiteral("Bridge"));
        dev.ApplyObjects(grid);
        written = QByteArray(reinterpret_cast<const char*>(dev.objCfg().data()), kObjCfgSize);
        break;
    case dcClockWrite:
        dev.SynchronyzeClock();
        break;
    case dcArchHead:
    case dcArchBlock:
        dev.ReadArchive();
        break;
    case dcResultDelete:
        dev.RemoveResults(0, 1, true);
        break;
    }
    const bool fails = flip == TQelSim::flipAlways || code == dcResultDelete;
    QVERIFY(rec.waitFor(fails ? otLineError : done));
    QCOMPARE(sim.flippedReplies(), code == dcResultDelete ? 1 : fails ? 1 + kMaxResends : 1);
    // Each damaged answer's request went out once more: five records take two records
    // requests.
    const int sound = code == dcArchBlock ? 2 : 1;
    QCOMPARE(sim.requestCount(code), sim.flippedReplies() + (fails ? 0 : sound));
    QCOMPARE(rec.count(otLineError), fails ? 1 : 0);
    QCOMPARE(rec.count(done), fails ? 0 : 1);
    QVERIFY(!dev.IsReading());
    // Nothing damaged is stored; a write whose answer was damaged took effect all the same.
    const QByteArray mat(reinterpret_cast<const char*>(dev.matCfg().data()), kMatCfgSize);
    const QByteArray obj(reinterpret_cast<const char*>(dev.objCfg().data()), kObjCfgSize);
    switch (code) {
    case dcDevInfo:
        QCOMPARE(dev.GetDevType(), uint8_t(dev12));
        break;
    case dcMatRead:
        QCOMPARE(mat, fails ? QByteArray(kMatCfgSize, '\0') : sim.materials());
        break;
    case dcObjRead:
        QCOMPARE(obj, fails ? QByteArray(kObjCfgSize, '\0') : sim.objects());
        break;
    case dcMatWrite:
        QCOMPARE(sim.materials(), written);
        break;
    case dcObjWrite:
        QCOMPARE(sim.objects(), written);
        break;
    case dcClockWrite:
        QCOMPARE(sim.clockWrites(), sim.requestCount(dcClockWrite));
        break;
    case dcArchHead:
    case dcArchBlock:
        if (fails)
            QVERIFY(!dev.GetReadOutcome().complete());
        else
            QCOMPARE(dev.archive().size(), 5);
        break;
    case dcResultDelete:
        QCOMPARE(sim.archive().size(), 4);
        QCOMPARE(dev.archive().size(), 4);
        break;
    }
}

void TstDevice::checkFilledOnlyInIdentityRepliesIsLearnedPerCode_data()
{
    QTest::addColumn<int>("code");            // of the request made
    QTest::addColumn<bool>("checkedBefore");  // a reply of the code has shown a valid check
    QTest::addColumn<bool>("flipCheck");      // the check of every reply of the code flipped
    QTest::addColumn<TOperationType>("done"); // how the request ends
    QTest::addColumn<int>("requests");        // of the code, once the checks are left blank
    QTest::newRow("clock") << int(dcClockWrite) << false << false << otClockWrite << 1;
    QTest::newRow("materials read") << int(dcMatRead) << false << false << otMatRead << 1;
    QTest::newRow("download") << int(dcArchHead) << false << false << otArchReadComplete << 1;
    QTest::newRow("clock, a check filled and wrong")
        << int(dcClockWrite) << false << true << otLineError << 1 + kMaxResends;
    QTest::newRow("clock, blank after a valid check")
        << int(dcClockWrite) << true << false << otLineError << 1 + kMaxResends;
}

// An instrument that fills the check of its identity replies only: its other replies are
// taken, a filled check that fails is asked for again, and a reply code that has shown a
// valid check is held to it.
void TstDevice::checkFilledOnlyInIdentityRepliesIsLearnedPerCode()
{
    QFETCH(int, code);
    QFETCH(bool, checkedBefore);
    QFETCH(bool, flipCheck);
    QFETCH(TOperationType, done);
    QFETCH(int, requests);
    TQelSim sim;
    const QList<TCalcQEL> arch = makeArchive(5, 7, 30);
    sim.setArchive(arch);
    sim.setRecordsPerReply(2);
    sim.setSamplesPerReply(10);
    sim.setCheckOnlyIdentity(!checkedBefore);
    if (flipCheck)
        sim.setFlipBits(TQelSim::flipCheck, uint8_t(code));
    sim.setLine(TQelSim::linePipe);
    QVERIFY(sim.start());
    TQelBase dev;
    dev.setQuietTimeout(5); // the stand-in sends nothing after its last reply
    EventRecorder rec(dev);
    QVERIFY(identify(dev, rec, sim.slavePath()));
    QVERIFY(dev.repliesChecked());
    const auto request = [&dev, code] {
        if (code == dcClockWrite)
            dev.SynchronyzeClock();
        else if (code == dcMatRead)
            dev.ReadMaterials();
        else
            dev.ReadArchive();
    };
    const auto ended = [&rec, done] {
        return rec.ops.contains(done) || rec.ops.contains(otLineError);
    };
    if (checkedBefore) {
        request();
        QVERIFY(testsupport::waitUntil([&rec] { return rec.ops.contains(otClockWrite); }));
        QVERIFY(dev.replyCodeChecked(uint8_t(code)));
        sim.setCheckOnlyIdentity(true);
        sim.clearRequests();
        rec.ops.clear();
    }
    request();
    QVERIFY(testsupport::waitUntil(ended));
    QCOMPARE(rec.ops.last(), done);
    QCOMPARE(rec.count(otLineError), done == otLineError ? 1 : 0);
    QCOMPARE(sim.requestCount(code), requests);
    QCOMPARE(dev.replyCodeChecked(uint8_t(code)), checkedBefore);
    if (code == dcMatRead)
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(dev.matCfg().data()), kMatCfgSize),
                 sim.materials());
    if (code == dcArchHead) {
        QVERIFY(dev.GetReadOutcome().complete());
        QCOMPARE(sim.requestCount(dcArchSamples), 5 * 3); // none asked for again
        QCOMPARE(resultKeys(dev.archive()), resultKeys(arch));
        for (int i = 0; i < arch.size(); ++i)
            QCOMPARE(dev.archive()[i].Samples, arch[i].Samples);
    }
}

QTEST_GUILESS_MAIN(TstDevice)
#include "tst_device.moc"
