// Finding instruments: the port filter, the change compare, identification over a pty and
// the port sources that report plugging.
#include "FakePortSource.h"
#include "PtyLink.h"
#include "app/PortSource.h"
#include "device/Discovery.h"
#include "sim/QelSim.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <memory>

namespace {

TPortInfo usbPort(const QString& name, quint16 vid, quint16 pid)
{
    TPortInfo p;
    p.Port = name;
    p.HasIds = true;
    p.Vid = vid;
    p.Pid = pid;
    return p;
}

TPortInfo forcedPort(const QString& name)
{
    TPortInfo p;
    p.Port = name;
    p.Forced = true;
    return p;
}

QStringList portNames(const QList<TPortInfo>& ports)
{
    QStringList names;
    for (const TPortInfo& p : ports)
        names.append(p.Port);
    return names;
}

} // namespace

class TstDiscovery : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void changeIsFoundAtFirstDifferenceOfSortedLists_data();
    void changeIsFoundAtFirstDifferenceOfSortedLists();
    void onlyInstrumentPortsAreEnumeratedInOrder();
    void identifyNamesTheInstrumentInTheLanguage_data();
    void identifyNamesTheInstrumentInTheLanguage();
    void identifyOfMissingPortGivesUnknownPort();
    void nestedIdentificationsEachGetTheirOwnInstrument();
    void fakeSourceSignalsPlugAndUnplug();
    void extraPortIsForcedWhileItExists();
    // Last: it collects the identification that initTestCase started.
    void silentInstrumentGivesPortWithoutNameWithinTheBound_data();
    void silentInstrumentGivesPortWithoutNameWithinTheBound();

private:
    // An identification of a silent instrument under the scan's own bound, on a thread of
    // its own with its own stand-in.
    struct TBoundRun
    {
        QString port;
        TQelPortAssoc result;
        qint64 took = -1;
        int requests = -1;
    };
    std::unique_ptr<QThread> fBoundThread;
    TBoundRun fBoundRun;
};

void TstDiscovery::initTestCase()
{
    // The scan's own bound is seconds of real waiting: it starts now and runs beside the
    // other tests, and its outcome is checked by the test declared last.
    fBoundThread.reset(QThread::create([this] {
        TQelSim sim;
        if (!sim.start())
            return;
        sim.setSilent(true);
        fBoundRun.port = sim.slavePath();
        QElapsedTimer t;
        t.start();
        // No bound is passed here, so the call waits for its default; the last test checks the
        // elapsed time against kIdentifyTimeoutMs.
        fBoundRun.result = IdentifyPort(sim.slavePath(), enUS);
        fBoundRun.took = t.elapsed();
        fBoundRun.requests = sim.requestCount(1);
    }));
    fBoundThread->start();
}

void TstDiscovery::cleanupTestCase()
{
    // Joins the worker even when the last test gave up waiting, so the thread never writes into
    // fBoundRun after this object is gone.
    fBoundThread->wait();
}

void TstDiscovery::changeIsFoundAtFirstDifferenceOfSortedLists_data()
{
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<int>("change");
    QTest::addColumn<QString>("port");

    // Sorted as text, COM12 comes before COM3: the difference is at position 0.
    QTest::newRow("COM12 gone") << QStringList{"COM3"} << QStringList{"COM3", "COM12"} << -1
                                << "COM12";
    QTest::newRow("COM3 gone") << QStringList{"COM12"} << QStringList{"COM12", "COM3"} << -1
                               << "COM3";
    // The counts are equal, so no change is reported even though the names differ.
    QTest::newRow("same count, other names")
        << QStringList{"COM4", "COM5"} << QStringList{"COM3", "COM5"} << 0 << "";
    QTest::newRow("both empty") << QStringList{} << QStringList{} << 0 << "";
    // Sorted, present is {"COM5", "COM6", "COM7"} against {"COM5", "COM7"}; the first difference
    // is at position 1, so COM6 came in.
    QTest::newRow("one came in the middle")
        << QStringList{"COM7", "COM5", "COM6"} << QStringList{"COM5", "COM7"} << +1 << "COM6";
    QTest::newRow("one came at the end")
        << QStringList{"COM5", "COM9"} << QStringList{"COM5"} << +1 << "COM9";
    QTest::newRow("first came") << QStringList{"/dev/ttyACM0"} << QStringList{} << +1
                                << "/dev/ttyACM0";
    // Sorted, listed is {"COM2", "COM8"}, and present has nothing at position 0, so the first gone
    // port reported is COM2.
    QTest::newRow("all gone") << QStringList{} << QStringList{"COM8", "COM2"} << -1 << "COM2";
    // Sorting ignores case, the compare does not.
    QTest::newRow("case-insensitive sort")
        << QStringList{"COM2", "com1"} << QStringList{"COM9"} << +1 << "com1";
    // Sorted, present is {"com5", "COM6"}; com5 and COM5 differ when compared exactly, so com5 is
    // reported, not COM6.
    QTest::newRow("exact compare")
        << QStringList{"com5", "COM6"} << QStringList{"COM5"} << +1 << "com5";
}

void TstDiscovery::changeIsFoundAtFirstDifferenceOfSortedLists()
{
    QFETCH(QStringList, present);
    QFETCH(QStringList, listed);
    QFETCH(int, change);
    QFETCH(QString, port);

    const TDeviceChange c = FindDeviceChange(present, listed);
    QCOMPARE(c.Change, change);
    QCOMPARE(c.Port, port);
}

void TstDiscovery::onlyInstrumentPortsAreEnumeratedInOrder()
{
    TPortInfo noIds;
    noIds.Port = QStringLiteral("COM1");
    // Only COM9, the forced pty and COM5 pass: COM2 has another product id, COM1 has no ids and
    // COM3 has another vendor id; the output keeps the input order.
    const QList<TPortInfo> ports{
        usbPort(QStringLiteral("COM9"), kQelVendorId, kQelProductId),
        usbPort(QStringLiteral("COM2"), kQelVendorId, 0x5740), // other product of the maker
        noIds,
        usbPort(QStringLiteral("COM3"), 0x1a86, kQelProductId),
        forcedPort(QStringLiteral("/dev/pts/4")),
        usbPort(QStringLiteral("COM5"), kQelVendorId, kQelProductId),
    };
    QCOMPARE(EnumDevicePorts(ports), (QStringList{"COM9", "/dev/pts/4", "COM5"}));
    QCOMPARE(EnumDevicePorts({}), QStringList{});
}

void TstDiscovery::identifyNamesTheInstrumentInTheLanguage_data()
{
    QTest::addColumn<int>("lang");
    QTest::addColumn<QString>("name");
    QTest::newRow("enUS") << int(enUS) << QStringLiteral("QEL-1.2 № A005");
    QTest::newRow("ruRU") << int(ruRU) << QStringLiteral("КЕЛ-1.2 № A005");
}

void TstDiscovery::identifyNamesTheInstrumentInTheLanguage()
{
    QFETCH(int, lang);
    QFETCH(QString, name);
    TQelSim sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));

    const TQelPortAssoc a = IdentifyPort(sim.slavePath(), TLang(lang));
    QCOMPARE(a.Port, sim.slavePath());
    QCOMPARE(a.Name, name);
    // A device that answers gives type 1; the failure cases below expect 0.
    QCOMPARE(a.DevType, uint8_t(1));
    // The port was released: another program can open it now.
    QSerialPort again(sim.slavePath());
    QVERIFY(again.open(QIODevice::ReadWrite));
}

void TstDiscovery::silentInstrumentGivesPortWithoutNameWithinTheBound_data()
{
    QTest::addColumn<int>("boundMs");
    // The short bound keeps this row fast; the other row reuses the result from the worker thread
    // started in initTestCase.
    QTest::newRow("bound set") << 300;
    QTest::newRow("the scan's own bound") << kIdentifyTimeoutMs;
}

void TstDiscovery::silentInstrumentGivesPortWithoutNameWithinTheBound()
{
    QFETCH(int, boundMs);
    TBoundRun run;
    if (boundMs == kIdentifyTimeoutMs) {
        // The deadline covers the bound plus 30 s of slack for a loaded machine.
        QVERIFY(fBoundThread->wait(QDeadlineTimer(boundMs + 30000)));
        run = fBoundRun;
        QVERIFY2(!run.port.isEmpty(), "the stand-in did not start");
    } else {
        TQelSim sim;
        QVERIFY2(sim.start(), qPrintable(sim.errorString()));
        sim.setSilent(true);
        run.port = sim.slavePath();
        QElapsedTimer t;
        t.start();
        // The third argument replaces the default bound.
        run.result = IdentifyPort(sim.slavePath(), enUS, boundMs);
        run.took = t.elapsed();
        run.requests = sim.requestCount(1);
    }
    const TQelPortAssoc& a = run.result;
    const qint64 took = run.took;
    QCOMPARE(a.Port, run.port);
    QCOMPARE(a.Name, QString());
    QCOMPARE(a.DevType, uint8_t(0));
    // A coarse timer may end up to 5 % early.
    QVERIFY2(took >= boundMs - boundMs / 6 && took < boundMs + 2200,
             qPrintable(QString::number(took)));
    QCOMPARE(run.requests, 1); // it was asked, once
}

void TstDiscovery::identifyOfMissingPortGivesUnknownPort()
{
    // A port that cannot be found comes back as "COM?", not the path that was passed, with no name
    // and type 0.
    const TQelPortAssoc a = IdentifyPort(QStringLiteral("/dev/qel-no-such-port"), enUS, 300);
    QCOMPARE(a.Port, QStringLiteral("COM?"));
    QCOMPARE(a.Name, QString());
    QCOMPARE(a.DevType, uint8_t(0));
}

void TstDiscovery::nestedIdentificationsEachGetTheirOwnInstrument()
{
    // A second identification starts inside the wait of the first, as a device-change tick
    // can during a scan; the outer one must still end with its own instrument.
    TQelSim outerSim, innerSim;
    QVERIFY(outerSim.start());
    QVERIFY(innerSim.start());
    innerSim.setSerialNumber(2054);
    // The single shot fires about 20 ms in, while the outer call still waits for its delayed
    // reply. The inner result is set only if IdentifyPort runs events while it waits; otherwise
    // `inner` would still be empty at the checks below.
    outerSim.setReplyDelayMs(150); // the inner call starts while the outer one waits

    TQelPortAssoc inner;
    // `inner` is captured by reference, so the timer must fire before this function returns.
    QTimer::singleShot(20, this, [&] { inner = IdentifyPort(innerSim.slavePath(), enUS); });
    const TQelPortAssoc outer = IdentifyPort(outerSim.slavePath(), enUS);

    QCOMPARE(inner.Port, innerSim.slavePath());
    QCOMPARE(inner.Name, QStringLiteral("QEL-1.2 № A006"));
    QCOMPARE(outer.Port, outerSim.slavePath());
    QCOMPARE(outer.Name, QStringLiteral("QEL-1.2 № A005"));
}

void TstDiscovery::fakeSourceSignalsPlugAndUnplug()
{
    TFakePortSource src;
    QSignalSpy spy(&src, &IPortSource::deviceChange);

    src.plug(usbPort(QStringLiteral("COM5"), kQelVendorId, kQelProductId));
    src.plug(forcedPort(QStringLiteral("COM7")));
    QCOMPARE(spy.count(), 2);
    QCOMPARE(portNames(src.ports()), (QStringList{"COM5", "COM7"}));

    // Plugging a name that is already there replaces its entry in place: COM5 stays first, is now
    // forced, and the plug still signals.
    src.plug(forcedPort(QStringLiteral("COM5"))); // plugged again: still one entry
    QCOMPARE(spy.count(), 3);
    QCOMPARE(portNames(src.ports()), (QStringList{"COM5", "COM7"}));
    QVERIFY(src.ports().first().Forced);

    src.unplug(QStringLiteral("COM5"));
    QCOMPARE(spy.count(), 4);
    QCOMPARE(portNames(src.ports()), QStringList{"COM7"});
    // Unplugging a name that is absent neither signals nor changes the list.
    src.unplug(QStringLiteral("COM5")); // not there: nothing changed
    QCOMPARE(spy.count(), 4);
}

void TstDiscovery::extraPortIsForcedWhileItExists()
{
    TQelSim sim;
    QVERIFY(sim.start());
    testsupport::PtyLink link;
    QVERIFY(link.point(sim.slavePath()));
    const QString path = link.path();
    TSystemPortSource src;
    // A short poll interval lets the 3000 ms wait below span many checks.
    src.setPollInterval(100);
    // Of the extra paths, the one that exists is listed as forced and the missing one is left out.
    src.setExtraPorts({path, QStringLiteral("/dev/qel-no-such-port")});

    const QList<TPortInfo> ports = src.ports();
    const auto it = std::find_if(ports.begin(), ports.end(),
                                 [&](const TPortInfo& p) { return p.Port == path; });
    QVERIFY(it != ports.end());
    QVERIFY(it->Forced);
    QVERIFY(!portNames(ports).contains(QStringLiteral("/dev/qel-no-such-port")));
    // The filter lists the extra path exactly once, even if the system enumeration also reports
    // it.
    QCOMPARE(EnumDevicePorts(ports).count(path), 1);

    QSignalSpy spy(&src, &IPortSource::deviceChange);
    sim.unplug();
    // Removing the path is noticed by the source itself, which must then signal a device change.
    link.remove();
    QVERIFY(spy.wait(3000));
    QVERIFY(!portNames(src.ports()).contains(path));
}

QTEST_GUILESS_MAIN(TstDiscovery)
#include "tst_discovery.moc"
