// Fixtures shared by the test suites: archive files written independently of the code
// under test, and a recorder of completion events.
#pragma once

#include "data/QelTypes.h"
#include "data/ResultCodec.h"
#include "device/PipeTransport.h"
#include "device/QelBase.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QMap>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>
#include <QtEndian>
#include <functional>

Q_DECLARE_METATYPE(TArchDupStat)
Q_DECLARE_METATYPE(TArchReadOutcome)

// So that QCOMPARE shows the counts whole.
inline char* toString(const TArchDupStat& s)
{
    return qstrdup(QByteArray::number(s.Duplicates) + '/' + QByteArray::number(s.Uniquie) + '/' +
                   QByteArray::number(s.New));
}
inline char* toString(const TArchReadOutcome& o)
{
    return qstrdup(QByteArray::number(o.Received) + " of " + QByteArray::number(o.Announced) +
                   ", incomplete " + QByteArray::number(o.Incomplete) +
                   (o.Finished ? ", finished" : ", cut off"));
}

namespace testsupport {

// Waits until pred holds, looking again each time `sender` emits `signal`. Unlike
// QTest::qWaitFor, which sleeps 10 ms between rounds of events, it runs the event loop
// throughout: a chain of in-process requests and replies is not paced by the sleeps.
template <typename Sender, typename Signal, typename Pred>
bool waitOn(const Sender* sender, Signal signal, Pred pred, int ms = 10000)
{
    QSignalSpy spy(sender, signal);
    const QDeadlineTimer deadline(ms);
    while (!pred()) {
        const qint64 left = deadline.remainingTime();
        if (left <= 0)
            return false;
        spy.wait(int(left));
    }
    return true;
}

// Waits until pred holds, looking again after each round of events (and every 5 ms at
// least): where no one signal tells of the change, it still never sleeps with events
// waiting, as QTest::qWaitFor does.
template <typename Pred> bool waitUntil(Pred pred, int ms = 10000)
{
    const QDeadlineTimer deadline(ms);
    QTimer wake;
    wake.start(5);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// A settings file of whole numbers ("Group/Key" = value), in the INI form QSettings reads.
// Written plainly: a test's scratch file needs no flush to disk, which QSettings does at
// every write and which can take long on a busy disk.
inline bool writeSettings(const QString& path, const QList<std::pair<QString, int>>& values)
{
    QMap<QString, QStringList> groups;
    for (const auto& [key, value] : values) {
        const qsizetype slash = key.indexOf(u'/');
        groups[key.left(slash)].append(key.mid(slash + 1) + u'=' + QString::number(value));
    }
    QByteArray text;
    for (auto g = groups.cbegin(); g != groups.cend(); ++g)
        text += '[' + g.key().toUtf8() + "]\n" + g.value().join(u'\n').toUtf8() + "\n\n";
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

template <typename T> void putLe(QByteArray& out, T v)
{
    v = qToLittleEndian(v);
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// The archive file: identity, count, then per result the record, the samples and the
// comment, each array after its signed 32-bit length.
inline QByteArray archiveFileBytes(const QList<TCalcQEL>& results, const TQelInfo& info)
{
    QByteArray out(reinterpret_cast<const char*>(&info), sizeof info);
    putLe<int32_t>(out, int32_t(results.size()));
    for (const TCalcQEL& r : results) {
        out.append(EncodeResult(r));
        putLe<int32_t>(out, int32_t(r.Samples.size()));
        for (const uint16_t s : r.Samples)
            putLe<uint16_t>(out, s);
        putLe<int32_t>(out, int32_t(r.UserComment.size()));
        for (const QChar c : r.UserComment)
            putLe<uint16_t>(out, c.unicode());
    }
    return out;
}

inline QByteArray archiveFileBytes(const QList<TCalcQEL>& results)
{
    TQelInfo info{};
    info.DevType = dev12;
    info.SerialNumber = 5;
    return archiveFileBytes(results, info);
}

// Appends `results` to the device's archive through a file load.
inline bool loadResults(TQelBase& dev, const QList<TCalcQEL>& results)
{
    QTemporaryFile file;
    if (!file.open() || file.write(archiveFileBytes(results)) < 0 || !file.flush())
        return false;
    return dev.LoadFromFile(file.fileName());
}

// Records the events of a device object; `also` sees each event as it comes.
class EventRecorder
{
public:
    explicit EventRecorder(IQel& dev, std::function<void(TOperationType)> also = {})
    {
        dev.SetComCallback([this, also](TOperationType op) {
            ops.append(op);
            if (also)
                also(op);
            if (fLoop && op == fAwaited)
                fLoop->quit();
        });
    }
    // Runs the event loop (no polling sleeps, so a stop-and-wait exchange is not slowed)
    // until the event has come or the bound passes.
    bool waitFor(TOperationType op, int timeoutMs = 10000)
    {
        if (ops.contains(op))
            return true;
        QEventLoop loop;
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        fLoop = &loop;
        fAwaited = op;
        loop.exec();
        fLoop = nullptr;
        return ops.contains(op);
    }
    int count(TOperationType op) const { return int(ops.count(op)); }
    QList<TOperationType> ops;

private:
    QEventLoop* fLoop = nullptr;
    TOperationType fAwaited = otDevConnect;
};

// A port that takes every request and never answers: tests hand the replies to the
// receive handler themselves.
class QuietPort
{
public:
    explicit QuietPort(TQelBase& dev) { fOk = dev.Connect(fPort.name()); }
    bool ok() const { return fOk; }
    QByteArray requests() { return fPort.readAll(); }

private:
    TPipePort fPort;
    bool fOk = false;
};

// Connects to the port and waits for the identity.
inline bool identify(TQelBase& dev, EventRecorder& rec, const QString& port)
{
    return dev.Connect(port) && rec.waitFor(otDevConnect);
}

} // namespace testsupport
