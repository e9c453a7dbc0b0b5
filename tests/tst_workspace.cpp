// The workspace without a window: the connection chain, merging, deleting, reads that
// overlap, and the instrument that stops answering or goes away, against the stand-in on
// a pty.
#include "ResultBuilder.h"
#include "TestSupport.h"
#include "app/LibraryService.h"
#include "app/Workspace.h"
#include "data/ArchiveFile.h"
#include "data/Merge.h"
#include "i18n/Messages.h"
#include "sim/QelSim.h"
#include "sim/SimArchive.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <cstring>

namespace {

QList<int> requestCodes(const TQelSim& sim)
{
    QList<int> codes;
    for (const QByteArray& r : sim.requests())
        codes.append(uint8_t(r[3]));
    return codes;
}

QString readDone(int dup, int unique, int added)
{
    return ArchReadText({dup, unique, added}, enUS);
}

QString incomplete(int received, int announced, int series)
{
    return QStringLiteral("The archive was not read completely: %1 of %2 results, %3 series "
                          "incomplete.")
        .arg(received)
        .arg(announced)
        .arg(series);
}

bool newestFirst(const TQelBase& dev)
{
    for (int i = 1; i < dev.archive().size(); ++i)
        if (TQelBase::CompareResults(dev.archive()[i - 1], dev.archive()[i]) >= 0)
            return false;
    return true;
}

// A workspace and one stand-in; questions are answered from `answers` (No when empty).
struct Rig
{
    explicit Rig(bool autoClock = false, int results = 12)
    {
        sim.setArchive(makeArchive(results, 21, 200));
        sim.setLine(TQelSim::linePipe); // the port itself is tested elsewhere
        started = sim.start();
        ws.setLang(enUS);
        ws.setQuietTimeout(5); // the stand-ins send nothing after their last reply
        ws.setAutoClock(autoClock);
        ws.setAsk([this](TWorkspace::TQuestion, const QString& text) {
            questions.append(text);
            return answers.isEmpty() ? false : answers.takeFirst();
        });
        QObject::connect(&ws, &TWorkspace::showResults, &ws, [this] { shown = true; });
        QObject::connect(&ws, &TWorkspace::hideResults, &ws, [this] { shown = false; });
        QObject::connect(&ws, &TWorkspace::progressChanged, &ws, [this](int done, int total) {
            progress.append({done, total});
        });
    }
    bool connect() { return ws.connectTo(sim.slavePath(), dev12); }
    bool waitStatus(const QString& text)
    {
        return testsupport::waitOn(&ws, &TWorkspace::statusChanged,
                                   [&] { return ws.statusText() == text; });
    }
    TQelBase& dev() { return *ws.device(); }

    TQelSim sim;
    bool started = false;
    TWorkspace ws;
    QList<bool> answers;
    QStringList questions;
    bool shown = false;
    QList<QPair<int, int>> progress;
};

} // namespace

class TstWorkspace : public QObject
{
    Q_OBJECT
private slots:
    void libraryOutcomeFollowsTheStatus_data();
    void libraryOutcomeFollowsTheStatus();
    void connectionChainReadsTheArchive_data();
    void connectionChainReadsTheArchive();
    void choosingAgainAsksWhetherToMerge_data();
    void choosingAgainAsksWhetherToMerge();
    void deleteAsksOnlyWhenItReachesTheInstrument_data();
    void deleteAsksOnlyWhenItReachesTheInstrument();
    void readDuringAReadIsIgnored();
    void measuringInstrumentKeepsTheViewsHidden();
    void measuringAnswerToACatalogueReadKeepsTheConnection_data();
    void measuringAnswerToACatalogueReadKeepsTheConnection();
    void silenceShowsWhatIsHeldNewestFirst();
    void unplugMidReadShowsWhatIsHeldNewestFirst();
    void failedConnectSaysPortBusy();
    void undoTakesBackLocalDeletionsAndCommentsOnly();
    void openFileMergesAndCounts();
    void damagedInstrumentBlockIsSaidInTheStatus();
    void anotherInstrumentChosenDuringAReadIsRead();
    void twoWorkspacesEachKeepTheirOwnInstrument();
    void eachResultKeepsItsInstrumentThroughMergesAndReads();
    void theResultsAreTheWorkspacesDocumentThroughReadsAndOpens();
};

void TstWorkspace::connectionChainReadsTheArchive_data()
{
    QTest::addColumn<bool>("autoClock");
    QTest::addColumn<QList<int>>("codes");
    QTest::newRow("clock, then read") << true << QList<int>{dcDevInfo, dcClockWrite, dcArchHead};
    QTest::newRow("read at once") << false << QList<int>{dcDevInfo, dcArchHead};
}

void TstWorkspace::connectionChainReadsTheArchive()
{
    QFETCH(bool, autoClock);
    QFETCH(QList<int>, codes);
    Rig r(autoClock);
    QVERIFY(r.started);
    QVERIFY(r.connect());
    QVERIFY(!r.shown);
    QVERIFY(r.waitStatus(readDone(0, 12, 12)));
    QCOMPARE(requestCodes(r.sim).mid(0, codes.size()), codes);
    QCOMPARE(r.sim.clockWrites(), autoClock ? 1 : 0);
    QCOMPARE(r.ws.status1Text(), QStringLiteral("QEL-1.2 № A005"));
    QVERIFY(r.shown);
    QVERIFY(newestFirst(r.dev()));
    QVERIFY(!r.ws.isReading());
    QVERIFY(!r.ws.readAfterClockWrite());
    // The progress counts results, up to all of those announced.
    QVERIFY(!r.progress.isEmpty());
    QCOMPARE(r.progress.last(), (QPair<int, int>{12, 12}));
    for (int i = 1; i < r.progress.size(); ++i)
        QVERIFY(r.progress[i].first >= r.progress[i - 1].first);
}

void TstWorkspace::choosingAgainAsksWhetherToMerge_data()
{
    QTest::addColumn<bool>("merge");
    QTest::newRow("yes") << true;
    QTest::newRow("no") << false;
}

void TstWorkspace::choosingAgainAsksWhetherToMerge()
{
    QFETCH(bool, merge);
    Rig r;
    QVERIFY(r.connect());
    QVERIFY(r.waitStatus(readDone(0, 12, 12)));
    QVERIFY(r.questions.isEmpty()); // nothing to merge into the first time
    const TQelBase* before = r.ws.device();
    r.answers = {merge};
    QSignalSpy shown(&r.ws, &TWorkspace::showResults);
    QVERIFY(r.connect());
    QCOMPARE(r.questions, QStringList{Msg(msgMergeResults, enUS)});
    QVERIFY(!r.shown);
    QVERIFY(shown.wait(10000));
    QCOMPARE(r.ws.statusText(), merge ? readDone(12, 12, 0) : readDone(0, 12, 12));
    QCOMPARE(r.ws.device() == before, merge);
    QCOMPARE(r.ws.isLoadTypeFile(), merge);
    QCOMPARE(r.dev().archive().size(), 12);
}

void TstWorkspace::deleteAsksOnlyWhenItReachesTheInstrument_data()
{
    QTest::addColumn<bool>("merged");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<int>("left"); // results in the workspace afterwards
    QTest::newRow("instrument, yes") << false << true << 9;
    QTest::newRow("instrument, no") << false << false << 12;
    QTest::newRow("local after a merge") << true << false << 9;
}

void TstWorkspace::deleteAsksOnlyWhenItReachesTheInstrument()
{
    QFETCH(bool, merged);
    QFETCH(bool, answer);
    QFETCH(int, left);
    Rig r;
    QVERIFY(r.connect());
    QVERIFY(r.waitStatus(readDone(0, 12, 12)));
    if (merged) {
        r.answers = {true};
        QVERIFY(r.connect());
        QVERIFY(r.waitStatus(readDone(12, 12, 0)));
    }
    r.questions.clear();
    r.answers = {answer};
    const uint16_t second = r.dev().archive()[1].absIndex();
    QCOMPARE(r.ws.removeResults(1, 3), left != 12);
    QCOMPARE(r.dev().archive().size(), left);
    if (merged) {
        QVERIFY(r.questions.isEmpty());
        QCOMPARE(r.ws.statusText(), Msg(msgResultsRemoved, enUS));
        QCOMPARE(r.sim.requestCount(dcResultDelete), 0);
        return;
    }
    QCOMPARE(r.questions, QStringList{QStringLiteral(
                              "Delete 3 results from the instrument? This cannot be undone.")});
    if (!answer) {
        QCOMPARE(r.sim.requestCount(dcResultDelete), 0);
        return;
    }
    QVERIFY(r.waitStatus(Msg(msgResultsRemoved, enUS)));
    const QByteArray req = r.sim.requests().last();
    QCOMPARE(uint8_t(req[3]), uint8_t(dcResultDelete));
    QCOMPARE(qelproto::le16(req.constData() + 4), second);
    QCOMPARE(qelproto::le16(req.constData() + 6), uint16_t(3));
}

void TstWorkspace::readDuringAReadIsIgnored()
{
    Rig r(false, 60);
    // The first records reply waits in the instrument: the presses fall inside the download.
    QObject::connect(&r.sim, &TQelSim::requestReceived, &r.sim, [&](int code) {
        if (code == dcArchBlock && r.sim.requestCount(dcArchBlock) == 1)
            r.sim.setHoldReplies(true);
    });
    QVERIFY(r.connect());
    QVERIFY(
        testsupport::waitOn(&r.sim, &TQelSim::replyHeld, [&] { return r.sim.heldReplies() > 0; }));
    QCOMPARE(r.sim.heldReplies(), 1);
    QVERIFY(!r.progress.isEmpty());
    QVERIFY(r.ws.isReading());
    for (int i = 0; i < 2; ++i) {
        r.ws.readArchive();
        QCOMPARE(r.ws.statusText(), Msg(msgArchReading, enUS));
    }
    QCOMPARE(r.sim.requestCount(dcArchHead), 1);
    r.sim.setHoldReplies(false);
    QVERIFY(r.waitStatus(readDone(0, 60, 60)));
    QCOMPARE(r.sim.requestCount(dcArchHead), 1);
    QCOMPARE(r.dev().archive().size(), 60);

    // Once it has ended, a read starts again.
    r.ws.readArchive();
    QVERIFY(r.waitStatus(readDone(60, 60, 0)));
    QCOMPARE(r.sim.requestCount(dcArchHead), 2);
}

void TstWorkspace::measuringInstrumentKeepsTheViewsHidden()
{
    Rig r(true);
    r.sim.setBusy(true);
    QSignalSpy stopped(&r.ws, &TWorkspace::progressStopped);
    QVERIFY(r.connect());
    QVERIFY(r.waitStatus(Msg(msgMeasIsGoing, enUS)));
    QCOMPARE(stopped.count(), 1); // the busy bar stops: nothing more is coming
    QCOMPARE(r.sim.clockWrites(), 1);
    QVERIFY(!r.shown);
    QVERIFY(!r.ws.isReading());
    r.sim.setBusy(false);
    r.ws.readArchive();
    QVERIFY(r.waitStatus(readDone(0, 12, 12)));
}

void TstWorkspace::measuringAnswerToACatalogueReadKeepsTheConnection_data()
{
    QTest::addColumn<bool>("materials");
    QTest::newRow("materials") << true;
    QTest::newRow("objects") << false;
}

// The instrument that says it measures has answered: the catalogue read waits no more, the
// connection stays, and the next requests go to the instrument.
void TstWorkspace::measuringAnswerToACatalogueReadKeepsTheConnection()
{
    QFETCH(bool, materials);
    Rig r;
    QVERIFY(r.connect());
    QVERIFY(r.waitStatus(readDone(0, 12, 12)));
    const QString name = r.ws.status1Text();
    QList<TOperationType> events;
    QObject::connect(&r.ws, &TWorkspace::completed, &r.ws,
                     [&events](TOperationType op) { events.append(op); });
    QSignalSpy lost(&r.ws, &TWorkspace::instrumentLost);
    const auto readCatalogue = [&r, materials] {
        if (materials)
            r.dev().ReadMaterials();
        else
            r.dev().ReadObjects();
    };
    r.sim.setBusy(true);
    readCatalogue();
    QVERIFY(r.waitStatus(Msg(msgMeasIsGoing, enUS)));
    QVERIFY(!r.dev().awaitingAnswer());

    // Were the no-answer time over now, nothing would be due to be reported.
    r.dev().setNoAnswerTimeout(0);
    r.answers = {true};
    QVERIFY(r.ws.removeResults(0, 1));
    QVERIFY(r.waitStatus(Msg(msgResultsRemoved, enUS)));
    QCOMPARE(r.sim.requestCount(dcResultDelete), 1);
    QCOMPARE(r.sim.archive().size(), 11);

    r.dev().setNoAnswerTimeout(kNoAnswerMs);
    r.sim.setBusy(false);
    readCatalogue();
    QVERIFY(r.waitStatus(Msg(materials ? msgMatRead : msgObjRead, enUS)));
    QCOMPARE(r.sim.requestCount(materials ? dcMatRead : dcObjRead), 2);
    QVERIFY(!events.contains(otNoAnswer));
    QCOMPARE(lost.count(), 0);
    QCOMPARE(r.ws.status1Text(), name);
    QCOMPARE(r.ws.connectedPort(), r.sim.slavePath());
}

void TstWorkspace::silenceShowsWhatIsHeldNewestFirst()
{
    Rig r(false, 12);
    r.ws.setNoAnswerTimeout(300);
    // The instrument stops answering once the records have come, before any series.
    QObject::connect(&r.sim, &TQelSim::requestReceived, &r.sim, [&r](int code) {
        if (code != dcArchSamples)
            return;
        r.sim.setSilent(true);
        // Stop and wait: no reply is on its way now, so a short bound races none.
        r.dev().setNoAnswerTimeout(50);
    });
    QSignalSpy lost(&r.ws, &TWorkspace::instrumentLost);
    QVERIFY(r.connect());
    // What the read left out is said, not only that the instrument fell silent.
    QVERIFY(r.waitStatus(Msg(msgNoAnswer, enUS) + QStringLiteral(". ") + incomplete(12, 12, 12)));
    QCOMPARE(r.ws.incompleteSeries(), 12);
    QVERIFY(r.shown);
    QCOMPARE(r.ws.status1Text(), Msg(msgNotConnected, enUS));
    QCOMPARE(r.dev().archive().size(), 12);
    QVERIFY(newestFirst(r.dev()));
    QVERIFY(!r.ws.isReading());
    QCOMPARE(lost.count(), 1);
    QVERIFY(r.ws.connectedPort().isEmpty());
}

void TstWorkspace::unplugMidReadShowsWhatIsHeldNewestFirst()
{
    Rig r(false, 12);
    QObject::connect(&r.sim, &TQelSim::requestReceived, &r.sim, [&r](int code) {
        if (code == dcArchSamples)
            r.sim.unplug();
    });
    QSignalSpy lost(&r.ws, &TWorkspace::instrumentLost);
    QVERIFY(r.connect());
    QVERIFY(lost.wait(10000));
    QCOMPARE(r.ws.statusText(),
             Msg(msgDevDisconnected, enUS) + QStringLiteral(". ") + incomplete(12, 12, 12));
    QCOMPARE(r.ws.incompleteSeries(), 12);
    QCOMPARE(r.ws.status1Text(), Msg(msgNotConnected, enUS));
    QVERIFY(r.shown);
    QVERIFY(r.ws.isLoadTypeFile());
    QCOMPARE(r.dev().archive().size(), 12);
    QVERIFY(newestFirst(r.dev()));
    // The list reporting the port gone afterwards changes nothing more.
    r.ws.instrumentGone();
    QCOMPARE(lost.count(), 1);
}

void TstWorkspace::failedConnectSaysPortBusy()
{
    Rig r;
    std::unique_ptr<ITransport> holder = MakeTransport(r.sim.slavePath());
    QVERIFY(holder->open(r.sim.slavePath()));
    QVERIFY(!r.connect());
    QCOMPARE(r.ws.statusText(), Msg(msgPortBusy, enUS));
    QCOMPARE(r.ws.status1Text(), QString()); // not changed
    QVERIFY(!r.shown);
    QVERIFY(r.ws.connectedPort().isEmpty());
    // The commands that need the instrument say again what failed, and wait for nothing.
    r.ws.readArchive();
    r.ws.synchronizeClock();
    QCOMPARE(r.ws.statusText(), Msg(msgPortBusy, enUS));
    QVERIFY(!r.ws.isReading());
    QCOMPARE(r.sim.requests().size(), 0);
}

void TstWorkspace::openFileMergesAndCounts()
{
    const QList<TCalcQEL> results = makeArchive(5, 3, 50);
    QTemporaryFile file;
    QVERIFY(file.open());
    file.write(testsupport::archiveFileBytes(results));
    file.flush();
    TWorkspace ws;
    ws.setLang(enUS);
    ws.setAsk(
        [](TWorkspace::TQuestion q, const QString&) { return q == TWorkspace::qMergeResults; });
    QVERIFY(ws.openFile(file.fileName()));
    QVERIFY(ws.isLoadTypeFile());
    QVERIFY(ws.openFile(file.fileName()));
    QCOMPARE(ws.statusText(), QStringLiteral("File opened: 5 duplicate, 5 unique, 0 new entries."));
    QCOMPARE(ws.device()->archive().size(), 5);
    QVERIFY(newestFirst(*ws.device()));
    QVERIFY(!ws.openFile(QStringLiteral("/nonexistent/x.qel1x")));
}

// A file of two instruments whose block is damaged opens with every result under the
// header's instrument, and the status says so after the counts; an intact one says nothing.
void TstWorkspace::damagedInstrumentBlockIsSaidInTheStatus()
{
    TQelInfo a{};
    a.DevType = dev12;
    a.SerialNumber = (1 << 11) | 5;
    TQelInfo b{};
    b.DevType = dev13;
    b.SerialNumber = (2 << 11) | 17;
    QList<TCalcQEL> results = makeArchive(4, 11, 20);
    for (qsizetype i = 0; i < results.size(); ++i)
        results[i].Instrument = i % 2 ? b : a;
    QTemporaryDir dir;
    const QString intact = dir.filePath(QStringLiteral("intact.qel1x"));
    SaveArchiveFile(intact, b, results, enUS);
    QFile in(intact);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QByteArray bytes = in.readAll();
    in.close();
    bytes[bytes.size() - 1] = char(~uchar(bytes[bytes.size() - 1])); // the block's check
    const QString damaged = dir.filePath(QStringLiteral("damaged.qel1x"));
    QFile out(damaged);
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size());
    out.close();

    for (const TLang lang : {enUS, ruRU}) {
        TWorkspace ws;
        ws.setLang(lang);
        QVERIFY(ws.openFile(intact));
        QCOMPARE(ws.statusText(), FileOpenedText({0, 4, 4}, lang));
        QCOMPARE(ws.instrumentNames().size(), 4);
        TWorkspace other;
        other.setLang(lang);
        QVERIFY(other.openFile(damaged));
        QCOMPARE(other.statusText(),
                 FileOpenedText({0, 4, 4}, lang) + u' ' + Msg(msgFileInstrumentsDamaged, lang));
        QVERIFY(other.instrumentNames().isEmpty()); // all of the header's instrument
        QCOMPARE(other.device()->archive().size(), 4);
        // Opened after it, an intact file says nothing of the damage.
        other.setAsk([](TWorkspace::TQuestion, const QString&) { return false; });
        QVERIFY(other.openFile(intact));
        QCOMPARE(other.statusText(), FileOpenedText({0, 4, 4}, lang));
    }
}

void TstWorkspace::twoWorkspacesEachKeepTheirOwnInstrument()
{
    // One reads from the stand-in while a second one, beside it, opens a file.
    Rig r;
    QVERIFY(r.started);
    QVERIFY(r.connect());
    QTemporaryFile file;
    QVERIFY(file.open());
    file.write(testsupport::archiveFileBytes(makeArchive(5, 3, 50)));
    file.flush();
    QList<TOperationType> otherEvents;
    {
        TWorkspace other;
        connect(&other, &TWorkspace::completed, &other,
                [&](TOperationType op) { otherEvents.append(op); });
        QVERIFY(other.openFile(file.fileName()));
        QVERIFY(other.device() && r.ws.device() && other.device() != r.ws.device());
        QVERIFY(r.waitStatus(readDone(0, 12, 12)));
        QCOMPARE(r.dev().archive().size(), 12);
        QCOMPARE(other.device()->archive().size(), 5);
        QCOMPARE(r.ws.connectedPort(), r.sim.slavePath());
        QVERIFY(otherEvents.isEmpty()); // the instrument's events are the first one's
    }
    // The second one going costs the first one neither its results nor its instrument.
    QCOMPARE(r.dev().archive().size(), 12);
    r.ws.synchronizeClock();
    QVERIFY(r.waitStatus(Msg(msgClockSynced, enUS)));
}

void TstWorkspace::eachResultKeepsItsInstrumentThroughMergesAndReads()
{
    Rig r; // the stand-in is QEL-1.2 № A005
    QVERIFY(r.started);
    const QString a = QStringLiteral("QEL-1.2 № A005");
    const QString b = QStringLiteral("QEL-1.3 № B017");
    const QString c = QStringLiteral("QEL-1.2 № C001");
    TQelInfo infoB{};
    infoB.DevType = dev13;
    infoB.SerialNumber = (2 << 11) | 17;
    TQelInfo infoC{};
    infoC.DevType = dev12;
    infoC.SerialNumber = (3 << 11) | 1;
    // Newer than anything the stand-in holds, so first in the table.
    QTemporaryFile file;
    QVERIFY(file.open());
    file.write(testsupport::archiveFileBytes(makeArchive(3, 7, 20, 0, QDate(2026, 1, 1)), infoB));
    file.flush();
    QVERIFY(r.ws.openFile(file.fileName()));
    QVERIFY(r.ws.instrumentNames().isEmpty()); // one instrument: no names

    // The instrument read into the same workspace: its results are its own.
    r.answers = {true};
    QSignalSpy shown(&r.ws, &TWorkspace::showResults);
    QVERIFY(r.connect());
    QVERIFY(shown.wait(10000));
    QStringList expected = QStringList(3, b) + QStringList(12, a);
    QCOMPARE(r.ws.instrumentNames(), expected);
    // The file merged again after the instrument told its identity: nothing changes hands.
    r.answers = {true};
    QVERIFY(r.ws.openFile(file.fileName()));
    QCOMPARE(r.ws.instrumentNames(), expected);
    // A packed field, copied before QCOMPARE binds a reference to it.
    const uint16_t serial = r.ws.instrumentOf(3).SerialNumber;
    QCOMPARE(serial, uint16_t((1 << 11) | 5));

    // Results gathered from a library: one file under one header, each result's own
    // instrument in the file's block.
    QTemporaryDir dir;
    const QString gathered = dir.filePath(QStringLiteral("gathered.qel1x"));
    QList<TCalcQEL> ofC = makeArchive(2, 9, 20, 0, QDate(2027, 1, 1));
    for (TCalcQEL& x : ofC)
        x.Instrument = infoC;
    SaveArchiveFile(gathered, infoB, ofC, enUS);
    r.answers = {true};
    QVERIFY(r.ws.openFile(gathered));
    expected = QStringList(2, c) + expected;
    QCOMPARE(r.ws.instrumentNames(), expected);
    // The report's line of the one instrument must not name the file's header alone.
    const QList<TQelInfo> sources = r.ws.sources();
    QVERIFY(std::any_of(sources.cbegin(), sources.cend(),
                        [&](const TQelInfo& s) { return SameInstrument(s, infoC); }));

    // C's result of the same minute and number as one of B's, measured apart: both stay,
    // each with its own instrument.
    const TCalcQEL ofB = makeArchive(3, 7, 20, 0, QDate(2026, 1, 1)).first();
    QTemporaryFile twin;
    QVERIFY(twin.open());
    twin.write(testsupport::archiveFileBytes({TResultBuilder(ofB).m(ofB.m() + 1.0f)}, infoC));
    twin.flush();
    const qsizetype held = r.dev().archive().size();
    r.answers = {true};
    QVERIFY(r.ws.openFile(twin.fileName()));
    QCOMPARE(r.dev().archive().size(), held + 1);
    const QStringList names = r.ws.instrumentNames();
    QStringList ofTheMinute;
    for (qsizetype i = 0; i < r.dev().archive().size(); ++i)
        if (CompareResults(r.dev().archive()[i], ofB) == 0)
            ofTheMinute.append(names.value(i));
    QCOMPARE(ofTheMinute, (QStringList{b, c}));

    // Saved and opened again, alone and merged into itself: every result stays its own
    // instrument's, the twins of one minute included.
    const QString saved = dir.filePath(QStringLiteral("saved.qel1x"));
    r.dev().SaveToFile(saved);
    r.answers = {false};
    QVERIFY(r.ws.openFile(saved));
    QCOMPARE(r.ws.instrumentNames(), names);
    r.answers = {true};
    QVERIFY(r.ws.openFile(saved));
    QCOMPARE(r.ws.openedStat().New, 0);
    QCOMPARE(r.ws.instrumentNames(), names);

    // A workspace of its own again: one instrument.
    r.answers = {false};
    QVERIFY(r.ws.openFile(twin.fileName()));
    QVERIFY(r.ws.instrumentNames().isEmpty());
}

namespace {
// Results and comments compared whole, record bytes included.
bool sameResults(const QList<TCalcQEL>& a, const QList<TCalcQEL>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!SameRecord(a[i], b[i]) || a[i].Samples != b[i].Samples ||
            a[i].UserComment != b[i].UserComment)
            return false;
    return true;
}
} // namespace

void TstWorkspace::undoTakesBackLocalDeletionsAndCommentsOnly()
{
    QTemporaryFile first, second;
    QVERIFY(first.open() && second.open());
    first.write(testsupport::archiveFileBytes(makeArchive(6, 3, 50)));
    second.write(testsupport::archiveFileBytes(makeArchive(2, 9, 50)));
    first.flush();
    second.flush();
    {
        TWorkspace ws;
        ws.setLang(enUS);
        ws.setAsk(
            [](TWorkspace::TQuestion q, const QString&) { return q == TWorkspace::qMergeResults; });
        QVERIFY(ws.openFile(first.fileName()));
        const QList<TCalcQEL> opened = ws.device()->archive();
        QSignalSpy edited(&ws, &TWorkspace::resultsEdited);

        QVERIFY(!ws.undo());
        QCOMPARE(ws.statusText(), QStringLiteral("Nothing to undo"));
        QVERIFY(ws.setComment(1, QStringLiteral("x")));
        QVERIFY(!ws.setComment(1, QStringLiteral("x"))); // the same text is no edit
        QVERIFY(ws.removeResults(2, 3));
        QCOMPARE(ws.device()->archive().size(), 3);

        QVERIFY(ws.undo());
        QCOMPARE(ws.statusText(), QStringLiteral("Undone: deletion of results (3)"));
        QCOMPARE(edited.takeLast(), (QVariantList{QVariant::fromValue(QList<int>{2, 3, 4}), 2}));
        QCOMPARE(ws.device()->archive().size(), 6);
        // Scattered results (a sorted view's rows): the undo brings back those and no other.
        QVERIFY(ws.removeResultSet({4, 1, 3}));
        QCOMPARE(ws.device()->archive().size(), 3);
        QVERIFY(ws.undo());
        QCOMPARE(edited.takeLast(), (QVariantList{QVariant::fromValue(QList<int>{1, 3, 4}), 1}));
        QVERIFY(ws.redo());
        QVERIFY(ws.undo());
        edited.clear();
        QVERIFY(ws.undo());
        QCOMPARE(ws.statusText(), QStringLiteral("Undone: comment edit"));
        QVERIFY(sameResults(ws.device()->archive(), opened));
        QVERIFY(!ws.isModified());

        QVERIFY(ws.redo());
        QCOMPARE(ws.device()->GetComment(1), QStringLiteral("x"));
        QVERIFY(ws.redo());
        QCOMPARE(ws.statusText(), QStringLiteral("Redone: deletion of results (3)"));
        QCOMPARE(ws.device()->archive().size(), 3);
        QVERIFY(!ws.redo());
        QCOMPARE(ws.statusText(), QStringLiteral("Nothing to redo"));

        // A new edit ends what could be redone; any other change of the results, the history.
        QVERIFY(ws.undo());
        QVERIFY(ws.setComment(0, QStringLiteral("y")));
        QVERIFY(!ws.canRedo());
        QVERIFY(ws.canUndo());
        QVERIFY(ws.openFile(second.fileName()));
        QVERIFY(!ws.canUndo());
        QVERIFY(!ws.undo());
        QCOMPARE(ws.device()->archive().size(), 8);

    } // one workspace at a time holds the results

    // A deletion that reached the instrument cannot be taken back.
    Rig r(false, 4);
    r.answers = {true};
    QVERIFY(r.connect());
    QVERIFY(r.waitStatus(readDone(0, 4, 4)));
    QVERIFY(r.ws.removeResults(0, 1));
    QVERIFY(!r.ws.canUndo());
    QVERIFY(!r.ws.undo());
    QCOMPARE(r.dev().archive().size(), 3);
}

// Merged into the workspace while the first instrument's read runs: that read ends, cut
// off, and the second instrument's chain runs to its own read.
void TstWorkspace::anotherInstrumentChosenDuringAReadIsRead()
{
    Rig r(true, 12);
    r.sim.setSamplesPerReply(20);
    r.sim.setReplyDelayMs(2); // slow enough that the choice falls inside the series
    TQelSim other;
    const QList<TCalcQEL> otherArch = makeArchive(7, 22, 100, 500);
    other.setArchive(otherArch);
    other.setLine(TQelSim::linePipe);
    QVERIFY(other.start());
    QVERIFY(r.connect());
    QVERIFY(testsupport::waitOn(&r.ws, &TWorkspace::progressChanged,
                                [&] { return r.dev().GetLoadProgress().Current > 13; }));
    QVERIFY(r.ws.isReading());
    QVERIFY(r.dev().IsReading());

    r.answers = {true}; // merge
    QVERIFY(r.ws.connectTo(other.slavePath(), dev12));
    QCOMPARE(r.questions.size(), 1);
    QVERIFY(!r.dev().IsReading());
    QVERIFY(!r.dev().GetReadOutcome().complete()); // the first read was cut off

    QVERIFY(r.waitStatus(readDone(0, 19, 7)));
    QCOMPARE(other.requestCount(dcDevInfo), 1);
    QCOMPARE(other.clockWrites(), 1);
    QCOMPARE(other.requestCount(dcArchHead), 1);
    QVERIFY(r.dev().GetReadOutcome().complete());
    QCOMPARE(r.dev().archive().size(), 19);
    for (const TCalcQEL& o : otherArch) {
        const int32_t at = r.dev().FindResult(o.base());
        QVERIFY(at >= 0);
        QCOMPARE(r.dev().archive()[at].Samples, o.Samples);
    }
    QCOMPARE(r.ws.connectedPort(), other.slavePath());
    QVERIFY(!r.ws.isReading());
}

void TstWorkspace::theResultsAreTheWorkspacesDocumentThroughReadsAndOpens()
{
    Rig r;
    QVERIFY(r.started);
    QVERIFY(r.connect());
    QVERIFY(r.waitStatus(readDone(0, 12, 12)));
    // The device object downloaded into the document the workspace owns.
    TResultsDocument* const doc = r.ws.document();
    TQelBase* const dev = r.ws.device();
    QVERIFY(doc && doc == dev->document().get());
    QCOMPARE(doc->size(), 12);

    // A file that cannot be read, meant for a new workspace, replaces neither.
    r.answers = {false};
    QVERIFY(!r.ws.openFile(QStringLiteral("/nonexistent/x.qel1x")));
    QVERIFY(!r.ws.lastError().isEmpty());
    QCOMPARE(r.ws.document(), doc);
    QCOMPARE(r.ws.device(), dev);
    QCOMPARE(doc->size(), 12);
    QCOMPARE(r.ws.connectedPort(), r.sim.slavePath());

    TQelInfo infoB{};
    infoB.DevType = dev13;
    infoB.SerialNumber = (2 << 11) | 17;
    QTemporaryFile file;
    QVERIFY(file.open());
    file.write(testsupport::archiveFileBytes(makeArchive(3, 7, 20, 0, QDate(2026, 1, 1)), infoB));
    file.flush();
    // Merged, the file's results join the same document.
    r.answers = {true};
    QVERIFY(r.ws.openFile(file.fileName()));
    QCOMPARE(r.ws.document(), doc);
    QCOMPARE(doc->size(), 15);

    // Opened into a new workspace, they are a document of their own, and its device object
    // is named by the file.
    r.answers = {false};
    QVERIFY(r.ws.openFile(file.fileName()));
    QVERIFY(r.ws.document() && r.ws.document() == r.ws.device()->document().get());
    QCOMPARE(r.ws.document()->size(), 3);
    QCOMPARE(r.ws.statusText(),
             QStringLiteral("File opened: 0 duplicate, 3 unique, 3 new entries."));
    QCOMPARE(r.ws.device()->GetDeviceName(), QStringLiteral("QEL-1.3 № B017"));
    QVERIFY(!r.ws.isModified());
    r.ws.closeWorkspace();
    QVERIFY(!r.ws.document() && !r.ws.device());
}

QTEST_GUILESS_MAIN(TstWorkspace)
// What the library kept follows the sentence the status showed, whatever its end.
void TstWorkspace::libraryOutcomeFollowsTheStatus_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("expected");
    const QString kept = TLibraryService::KeptText({3, 0, 0}, enUS);
    const QString read = ArchReadText({0, 3, 3}, enUS); // ends with a space
    QTest::newRow("nothing before") << QString() << kept;
    QTest::newRow("a sentence") << u"Ready."_qs << u"Ready. "_qs + kept;
    QTest::newRow("no full stop") << u"File saved"_qs << u"File saved. "_qs + kept;
    QTest::newRow("a read, its space") << read << read.trimmed() + u' ' + kept;
}

void TstWorkspace::libraryOutcomeFollowsTheStatus()
{
    QFETCH(QString, before);
    QFETCH(QString, expected);
    const QString kept = TLibraryService::KeptText({3, 0, 0}, enUS);
    QCOMPARE(TLibraryService::FollowingText(before, kept), expected);
}

#include "tst_workspace.moc"
