// Ordering the archive newest first, dropping copies of one measurement, and removing blocks
// of results from the archive and the instrument.
#include "ResultBuilder.h"
#include "TestSupport.h"
#include "data/Merge.h"
#include "device/Protocol.h"
#include "device/QelBase.h"
#include "i18n/Messages.h"

#include <QDeadlineTimer>
#include <QRandomGenerator>
#include <QTemporaryFile>
#include <QTest>
#include <QtEndian>
#include <algorithm>
#include <climits>
#include <fcntl.h>
#include <limits>
#include <map>
#include <random>
#include <termios.h>
#include <unistd.h>

// Tests for the result archive held by TQelBase: newest-first ordering by CompareResults,
// RemoveDuplicates with the counts it reports and the events it raises, RemoveResults locally and
// as a request to the instrument, and the number-dependent texts built from those counts. Results
// come from the res helper and are loaded with testsupport::loadResults. Whole results are
// compared through the content bytes. Two independent rebuilds of the expected archive, a
// neighbour walk and a key map, serve as references for the randomized cases. Instrument traffic
// is checked on a pseudo-terminal whose slave side is handed to Connect, while EventLog records
// each callback together with the archive size and total at that moment.
Q_DECLARE_METATYPE(TCalcQEL)

namespace {

// One result; AbsIndex tells the copies apart, and the samples are derived from it so that
// a record that lost its own series shows.
TCalcQEL res(int abs, TQelDateTime when, int num, const QString& comment = {})
{
    // Padding and samples depend on abs, so different copies differ in every byte outside the key.
    // For abs 2 the series is {2, 0x5A58, 14}. A kept record that ended up with another copy's
    // samples would then fail the content comparison.
    return TResultBuilder()
        .absIndex(uint16_t(abs))
        .at(when)
        .number(uint16_t(num))
        .series(3, 0)
        .padding(uint8_t(abs))
        .samples({uint16_t(abs), uint16_t(abs ^ 0x5A5A), uint16_t(abs * 7)})
        .comment(comment);
}

// Fields are year, month, day, hour, minute, the order the compare rows rely on. So this is year
// 24, month 3, day 5, 7:09.
const TQelDateTime kDay{24, 3, 5, 7, 9};

using testsupport::loadResults;

// Loads one batch of results into the device. Each call is a separate load, and RemoveDuplicates
// counts its New figure against the latest one.
bool load(TQelBase& dev, const QList<TCalcQEL>& results)
{
    return loadResults(dev, results);
}

// Everything a result holds, so that two lists compare whole.
QByteArray content(const TCalcQEL& r)
{
    // The encoded record is followed by the raw sample words and the comment's UTF-16 code units.
    // A differing series or comment therefore gives differing bytes, and QCOMPARE on two lists of
    // these checks results whole.
    QByteArray out = EncodeResult(r);
    out.append(reinterpret_cast<const char*>(r.Samples.constData()),
               r.Samples.size() * qsizetype(sizeof(uint16_t)));
    out.append(reinterpret_cast<const char*>(r.UserComment.utf16()),
               r.UserComment.size() * qsizetype(sizeof(char16_t)));
    return out;
}

QList<QByteArray> contents(const QList<TCalcQEL>& list)
{
    QList<QByteArray> out;
    for (const TCalcQEL& r : list)
        out.append(content(r));
    return out;
}

// AbsIndex values in archive order, used to check which copy survived and where it sits.
QList<int> absIndices(const QList<TCalcQEL>& list)
{
    QList<int> out;
    for (const TCalcQEL& r : list)
        out.append(r.absIndex());
    return out;
}

// The plain way: sort keeping equal keys in order, then walk the neighbours and drop one of
// each equal pair, the one with the shorter comment or else the later one.
QList<TCalcQEL> neighbourWalk(QList<TCalcQEL> a)
{
    // A stable sort keeps copies with equal keys in their held order, so on a comment-length tie
    // the earlier held copy comes first and survives.
    std::stable_sort(a.begin(), a.end(), [](const TCalcQEL& x, const TCalcQEL& y) {
        return TQelBase::CompareResults(x, y) < 0;
    });
    // i advances only when the neighbours differ. After a removal the pair at i is compared again,
    // so a run of three or more copies collapses to one.
    for (qsizetype i = 1; i < a.size();) {
        if (TQelBase::CompareResults(a[i - 1], a[i]) != 0)
            ++i;
        else if (a[i - 1].UserComment.size() < a[i].UserComment.size())
            a.removeAt(i - 1);
        else
            a.removeAt(i);
    }
    return a;
}

// The same choice by key lookup: per key the first held copy with the longest comment.
QList<TCalcQEL> keptPerKey(const QList<TCalcQEL>& a)
{
    // The comparator orders pointers by the results they point to. Two copies of one key are
    // therefore one map key, whatever their addresses.
    const auto before = [](const TCalcQEL* x, const TCalcQEL* y) {
        return TQelBase::CompareResults(*x, *y) < 0;
    };
    std::map<const TCalcQEL*, const TCalcQEL*, decltype(before)> best(before);
    for (const TCalcQEL& r : a) {
        // The first copy of a key is stored. A later one replaces it only with a strictly longer
        // comment, which matches the walk's tie rule. Iterating the map yields the kept results
        // already in CompareResults order, newest first.
        auto [it, inserted] = best.try_emplace(&r, &r);
        if (!inserted && it->second->UserComment.size() < r.UserComment.size())
            it->second = &r;
    }
    QList<TCalcQEL> out;
    for (const auto& [key, r] : best)
        out.append(*r);
    return out;
}

TQelDateTime randomTime(QRandomGenerator& rng, bool fullRange)
{
    // bounded's upper bound is exclusive, so hi + 1 makes the range inclusive.
    const auto pick = [&](int lo, int hi) { return int8_t(rng.bounded(lo, hi + 1)); };
    if (fullRange)
        return {pick(-128, 127), pick(-128, 127), pick(-128, 127), pick(-128, 127),
                pick(-128, 127)};
    // The narrow range packs year -1..1, month 1..2, day 30..31, hour 23 and minute 0..1 into few
    // keys. Year boundaries are crossed often and copies are frequent.
    return {pick(-1, 1), pick(1, 2), pick(30, 31), pick(23, 23), pick(0, 1)};
}

QString randomComment(QRandomGenerator& rng)
{
    // Comments of zero to three characters drawn from this fixed set. Equal and unequal lengths
    // both occur often, so the longest-comment rule and its tie-break are both exercised.
    static const char16_t kLetters[] = u"ab\u0416";
    QString s;
    const int n = rng.bounded(4);
    for (int i = 0; i < n; ++i)
        s.append(QChar(kLetters[rng.bounded(3)]));
    return s;
}

// Records the events and, at each, what the archive looked like.
struct EventLog
{
    explicit EventLog(TQelBase& dev) : fDev(dev)
    {
        // The callback reads the archive when it fires. The stored sizes and totals show whether
        // an event came before or after the archive was updated.
        dev.SetComCallback([this](TOperationType op) {
            ops.append(op);
            sizes.append(int(fDev.archive().size()));
            totals.append(fDev.GetArchTotal());
        });
    }
    TQelBase& fDev;
    QList<TOperationType> ops;
    QList<int> sizes;
    QList<int> totals;
};

// The master side of a pseudo-terminal, standing in for the instrument's port.
class PtyMaster
{
public:
    // On any failure the constructor returns early and leaves fSlave at -1, so name() comes back
    // empty and the test's first check fails instead of using a half-opened terminal.
    PtyMaster()
    {
        fMaster = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (fMaster < 0 || ::grantpt(fMaster) != 0 || ::unlockpt(fMaster) != 0)
            return;
        char name[256] = {};
        if (::ptsname_r(fMaster, name, sizeof name) != 0)
            return;
        // Held open so that reads of the master do not fail while the port is closed.
        fSlave = ::open(name, O_RDWR | O_NOCTTY);
        // Both ends are put in raw mode so the protocol's bytes pass unchanged, with no line
        // editing or translation.
        for (int fd : {fMaster, fSlave}) {
            termios t{};
            ::tcgetattr(fd, &t);
            ::cfmakeraw(&t);
            ::tcsetattr(fd, TCSANOW, &t);
        }
        ::fcntl(fMaster, F_SETFL, ::fcntl(fMaster, F_GETFL) | O_NONBLOCK);
        fName = QString::fromLocal8Bit(name);
    }
    ~PtyMaster()
    {
        for (int fd : {fMaster, fSlave})
            if (fd >= 0)
                ::close(fd);
    }
    // Empty unless the slave end opened, which the tests check before connecting.
    QString name() const { return fSlave >= 0 ? fName : QString(); }
    // Bytes written to the port, until `size` have come or the time is up.
    QByteArray read(qsizetype size, int timeoutMs = 1000)
    {
        QByteArray got;
        QDeadlineTimer deadline(timeoutMs);
        // Loops until size bytes have arrived or the deadline passes. An empty read waits 5 ms
        // while the event loop runs, which lets the device's port write. A short result means the
        // expected bytes never came.
        while (got.size() < size && !deadline.hasExpired()) {
            char buf[512];
            const ssize_t n = ::read(fMaster, buf, sizeof buf);
            if (n > 0)
                got.append(buf, n);
            else
                QTest::qWait(5);
        }
        return got;
    }

private:
    int fMaster = -1;
    int fSlave = -1;
    QString fName;
};

} // namespace

// Each data-driven case pairs a _data slot, which builds its table with QTest::newRow, with a slot
// of the same name that QFETCHes each column.
class TstMerge : public QObject
{
    Q_OBJECT
private slots:
    void compareOrdersNewestFirst_data();
    void compareOrdersNewestFirst();
    void duplicatesKeepLongestCommentNewestFirst_data();
    void duplicatesKeepLongestCommentNewestFirst();
    void emptiedArchiveReportsLatestLoadAsNew();
    void keptCopyTakesTheWholeSeriesOfAnother_data();
    void keptCopyTakesTheWholeSeriesOfAnother();
    void duplicatesMatchNeighbourWalk_data();
    void duplicatesMatchNeighbourWalk();
    void largeMergeKeepsOneCopyOfEach();
    void callbackReleasingObjectEndsDuplicateEvents();
    void removeResultsClampsToArchive_data();
    void removeResultsClampsToArchive();
    void deleteRequestNamesFirstResultAndRemovedCount_data();
    void deleteRequestNamesFirstResultAndRemovedCount();
    void callbackReleasingObjectOnFailedDeleteRequestIsSafe();
    void countTextsTakeTheFormOfTheirNumber_data();
    void countTextsTakeTheFormOfTheirNumber();
};

void TstMerge::compareOrdersNewestFirst_data()
{
    QTest::addColumn<TCalcQEL>("x");
    QTest::addColumn<TCalcQEL>("y");
    QTest::addColumn<int>("sign");
    QTest::newRow("equal keys, other fields differ")
        << res(1, kDay, 5, "abc") << res(2, kDay, 5) << 0;
    // A negative sign means x sorts before y, that is, x is newer. Every row changes one field
    // against an opposing change in all lower fields, so the higher field has to decide.
    QTest::newRow("later year") << res(1, {25, 1, 1, 0, 0}, 0) << res(2, {24, 12, 31, 23, 59}, 9)
                                << -1;
    // The year byte is compared as signed: -1 is older than 0.
    QTest::newRow("year -1 is before 0")
        << res(1, {-1, 12, 31, 23, 59}, 9) << res(2, {0, 1, 1, 0, 0}, 0) << 1;
    QTest::newRow("month before day")
        << res(1, {24, 2, 1, 0, 0}, 0) << res(2, {24, 1, 31, 23, 59}, 9) << -1;
    QTest::newRow("day before hour")
        << res(1, {24, 3, 4, 23, 59}, 9) << res(2, {24, 3, 5, 0, 0}, 0) << 1;
    QTest::newRow("hour before minute")
        << res(1, {24, 3, 5, 8, 0}, 0) << res(2, {24, 3, 5, 7, 59}, 9) << -1;
    QTest::newRow("minute before number")
        << res(1, {24, 3, 5, 7, 8}, 9) << res(2, {24, 3, 5, 7, 9}, 0) << 1;
    QTest::newRow("higher number first") << res(1, kDay, 8) << res(2, kDay, 7) << -1;
    // Numbers compare unsigned: 0x8000 is newer than 0x7FFF, although it would be negative as a
    // signed 16-bit value.
    QTest::newRow("number is unsigned") << res(1, kDay, 0x8000) << res(2, kDay, 0x7FFF) << -1;
    QTest::newRow("minute byte is signed")
        << res(1, {24, 3, 5, 7, -128}, 0) << res(2, {24, 3, 5, 7, 0}, 0) << 1;
}

void TstMerge::compareOrdersNewestFirst()
{
    QFETCH(TCalcQEL, x);
    QFETCH(TCalcQEL, y);
    QFETCH(int, sign);
    // Only the sign of CompareResults is checked, and it is checked both ways round, so the
    // comparison has to be antisymmetric.
    const auto sgn = [](int v) { return (v > 0) - (v < 0); };
    QCOMPARE(sgn(TQelBase::CompareResults(x, y)), sign);
    QCOMPARE(sgn(TQelBase::CompareResults(y, x)), -sign);
}

void TstMerge::duplicatesKeepLongestCommentNewestFirst_data()
{
    QTest::addColumn<QList<TCalcQEL>>("older");
    QTest::addColumn<QList<TCalcQEL>>("latest");
    QTest::addColumn<QList<int>>("keptAbs");
    QTest::addColumn<TArchDupStat>("stat");

    // The stat columns are Duplicates, Uniquie and New. In these rows New is the latest load's
    // size minus Duplicates, floored at 0: one latest result and one duplicate gives 0.
    QTest::newRow("commented copy stays")
        << QList<TCalcQEL>{res(1, kDay, 5)} << QList<TCalcQEL>{res(2, kDay, 5, "abc")}
        << QList<int>{2} << TArchDupStat{1, 1, 0};
    QTest::newRow("commented copy stays when held first")
        << QList<TCalcQEL>{res(1, kDay, 5, "abc")} << QList<TCalcQEL>{res(2, kDay, 5)}
        << QList<int>{1} << TArchDupStat{1, 1, 0};
    // All three comments are empty, so the tie keeps the first held copy. Two are dropped, one
    // remains, and New is 3 − 2 = 1.
    QTest::newRow("three plain copies leave the first")
        << QList<TCalcQEL>{} << QList<TCalcQEL>{res(1, kDay, 5), res(2, kDay, 5), res(3, kDay, 5)}
        << QList<int>{1} << TArchDupStat{2, 1, 1};
    // Abs 2 and 3 both have three characters. The earlier held one, abs 2, is kept over the
    // shorter abs 1 and the later abs 3.
    QTest::newRow("first of the longest comments")
        << QList<TCalcQEL>{}
        << QList<TCalcQEL>{res(1, kDay, 5, "ab"), res(2, kDay, 5, "abc"), res(3, kDay, 5, "xyz")}
        << QList<int>{2} << TArchDupStat{2, 1, 1};
    QTest::newRow("comment length counts code units")
        << QList<TCalcQEL>{res(1, kDay, 5, "abc")}
        << QList<TCalcQEL>{res(2, kDay, 5, QString::fromUtf8("\xF0\x9F\x98\x80\xF0\x9F\x98\x80"))}
        << QList<int>{2} << TArchDupStat{1, 1, 0};
    QTest::newRow("same minute, numbers 7 and 8")
        << QList<TCalcQEL>{} << QList<TCalcQEL>{res(1, kDay, 7), res(2, kDay, 8)}
        << QList<int>{2, 1} << TArchDupStat{0, 2, 2};
    QTest::newRow("new year's eve")
        << QList<TCalcQEL>{}
        << QList<TCalcQEL>{res(1, {23, 12, 31, 23, 59}, 1), res(2, {24, 1, 1, 0, 0}, 1)}
        << QList<int>{2, 1} << TArchDupStat{0, 2, 2};
    // Kept order 127, 24, 0, -1 by year, because the year byte is signed.
    QTest::newRow("1999 after every later year")
        << QList<TCalcQEL>{}
        << QList<TCalcQEL>{res(1, {-1, 12, 31, 23, 59}, 9), res(2, {24, 1, 1, 0, 0}, 0),
                           res(3, {0, 1, 1, 0, 0}, 0), res(4, {127, 1, 1, 0, 0}, 0)}
        << QList<int>{4, 2, 3, 1} << TArchDupStat{0, 4, 4};
    QTest::newRow("no copies, still sorted")
        << QList<TCalcQEL>{res(1, {24, 1, 1, 0, 0}, 1)}
        << QList<TCalcQEL>{res(2, {24, 6, 1, 0, 0}, 1), res(3, {24, 3, 1, 0, 0}, 1)}
        << QList<int>{2, 3, 1} << TArchDupStat{0, 3, 2};
    // Here 2 duplicates come from the older load and only 1 result from the latest, so 1 − 2 is
    // floored to New 0.
    QTest::newRow("copies among older results never make New negative")
        << QList<TCalcQEL>{res(1, kDay, 5), res(2, kDay, 5), res(3, kDay, 5)}
        << QList<TCalcQEL>{res(4, kDay, 6)} << QList<int>{4, 1} << TArchDupStat{2, 2, 0};
    QTest::newRow("empty archive")
        << QList<TCalcQEL>{} << QList<TCalcQEL>{} << QList<int>{} << TArchDupStat{0, 0, 0};
    // Two instruments number their results each for itself: what was measured tells
    // results of the same minute and number apart, whatever the catalogue called them.
    QTest::newRow("two instruments, one minute and number, measured apart")
        << QList<TCalcQEL>{TResultBuilder(res(1, kDay, 5)).m(1.5f).temperature(19.0f)}
        << QList<TCalcQEL>{TResultBuilder(res(2, kDay, 5)).m(2.5f).temperature(21.0f)}
        << QList<int>{1, 2} << TArchDupStat{0, 2, 1};
    QTest::newRow("a copy whose object was renamed is still a copy")
        << QList<TCalcQEL>{TResultBuilder(res(1, kDay, 5)).m(1.5f).object(u"Dam")}
        << QList<TCalcQEL>{TResultBuilder(res(2, kDay, 5, "abc")).m(1.5f).object(u"Pier")}
        << QList<int>{2} << TArchDupStat{1, 1, 0};
    // Copies pair by crc: abs 4 (crc 7) goes against abs 1, and abs 3 (crc 8, commented) wins over
    // abs 2. Two dropped, two kept.
    QTest::newRow("copies of two measurements of one minute and number")
        << QList<TCalcQEL>{TResultBuilder(res(1, kDay, 5)).crc(7),
                           TResultBuilder(res(2, kDay, 5)).crc(8)}
        << QList<TCalcQEL>{TResultBuilder(res(3, kDay, 5, "b")).crc(8),
                           TResultBuilder(res(4, kDay, 5)).crc(7)}
        << QList<int>{1, 3} << TArchDupStat{2, 2, 0};

    // The table shows an m that is not a number as 0 and keeps the 0: the instrument's next
    // copy, with the value it measured, is still a copy.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Each latest copy holds a non-finite m or -0 against an older m of 0. All of them match it,
    // and the older commented copy survives.
    for (const auto& [name, measured] :
         {std::pair{"m NaN shown as 0", nan}, std::pair{"m infinite shown as 0", inf},
          std::pair{"m -infinite shown as 0", -inf}, std::pair{"m -0 shown as 0", -0.0f}}) {
        QTest::newRow(name) << QList<TCalcQEL>{TResultBuilder(res(1, kDay, 5, "seen")).m(0.0f)}
                            << QList<TCalcQEL>{TResultBuilder(res(2, kDay, 5)).m(measured)}
                            << QList<int>{1} << TArchDupStat{1, 1, 0};
    }
    QTest::newRow("m 0 and m 1 stay apart")
        << QList<TCalcQEL>{TResultBuilder(res(1, kDay, 5)).m(0.0f)}
        << QList<TCalcQEL>{TResultBuilder(res(2, kDay, 5)).m(1.0f)} << QList<int>{1, 2}
        << TArchDupStat{0, 2, 1};

    // Ten keys on days 1..10 at 12:00 with numbers 0..9, loaded twice. Every comment is empty, so
    // each tie keeps the older load's copy. Kept abs run 9 down to 0, newest day first.
    QList<TCalcQEL> ten, again;
    for (int i = 0; i < 10; ++i) {
        ten.append(res(i, {24, 1, int8_t(i + 1), 12, 0}, i));
        again.append(res(100 + i, {24, 1, int8_t(i + 1), 12, 0}, i));
    }
    QList<int> newestFirst;
    for (int i = 9; i >= 0; --i)
        newestFirst.append(i);
    QTest::newRow("ten loaded onto the same ten")
        << ten << again << newestFirst << TArchDupStat{10, 10, 0};
}

void TstMerge::duplicatesKeepLongestCommentNewestFirst()
{
    QFETCH(QList<TCalcQEL>, older);
    QFETCH(QList<TCalcQEL>, latest);
    QFETCH(QList<int>, keptAbs);
    QFETCH(TArchDupStat, stat);

    TQelBase dev;
    if (!older.isEmpty())
        QVERIFY(load(dev, older));
    QVERIFY(load(dev, latest));
    // The log is attached after loading, so it sees only the events of RemoveDuplicates.
    EventLog log(dev);

    QCOMPARE(dev.RemoveDuplicates(), stat);
    QCOMPARE(absIndices(dev.archive()), keptAbs);
    QCOMPARE(int(dev.GetArchTotal()), int(keptAbs.size()));
    // Each kept result is whole: its own series and comment came with it.
    QList<QByteArray> expected;
    // AbsIndex values are unique across both loads, so each kept abs adds exactly one expected
    // content, in kept order.
    for (int abs : keptAbs) {
        for (const TCalcQEL& r : older + latest)
            if (r.absIndex() == abs)
                expected.append(content(r));
    }
    QCOMPARE(contents(dev.archive()), expected);

    // One removal event per copy dropped, each seeing the archive already settled.
    QCOMPARE(log.ops, QList<TOperationType>(stat.Duplicates, otResultDelete));
    QCOMPARE(log.sizes, QList<int>(stat.Duplicates, int(keptAbs.size())));
    QCOMPARE(log.totals, QList<int>(stat.Duplicates, int(keptAbs.size())));

    // The latest load's count is kept, so a second pass finds nothing new to drop.
    log.ops.clear();
    // A second pass drops nothing. New is then the full latest load size, because the load's count
    // survives the first pass.
    QCOMPARE(dev.RemoveDuplicates(), (TArchDupStat{0, stat.Uniquie, int32_t(latest.size())}));
    QCOMPARE(absIndices(dev.archive()), keptAbs);
    QVERIFY(log.ops.isEmpty());
}

void TstMerge::emptiedArchiveReportsLatestLoadAsNew()
{
    TQelBase dev;
    QVERIFY(load(dev, {res(1, kDay, 1), res(2, kDay, 2), res(3, kDay, 3)}));
    // All three results are removed locally. RemoveDuplicates then finds no duplicates and no
    // uniques, yet still reports the latest load of 3 as New.
    dev.RemoveResults(0, 3, false);
    QCOMPARE(dev.RemoveDuplicates(), (TArchDupStat{0, 0, 3}));
    QVERIFY(dev.archive().isEmpty());
}

void TstMerge::keptCopyTakesTheWholeSeriesOfAnother_data()
{
    // Copies of one measurement (AbsIndex 1 and 2), the kept one with the longer comment.
    QTest::addColumn<QList<TCalcQEL>>("copies");
    QTest::addColumn<QList<uint16_t>>("keptSamples");
    // Abs 1 carries the longer comment and so is the copy kept, but its series is cut to one
    // sample. Abs 2 holds the full three from series(3, 0).
    TCalcQEL cut = res(1, kDay, 5, "long comment");
    cut.Samples.resize(1);
    TCalcQEL whole = res(2, kDay, 5);
    TCalcQEL alsoCut = whole;
    alsoCut.Samples.resize(2);
    QTest::newRow("cut short, the other whole") << QList<TCalcQEL>{cut, whole} << whole.Samples;
    QTest::newRow("the whole one first") << QList<TCalcQEL>{whole, cut} << whole.Samples;
    // Neither copy is whole, so the kept copy keeps its single sample and does not take the
    // other's two.
    QTest::newRow("both cut short") << QList<TCalcQEL>{cut, alsoCut} << cut.Samples;
    TCalcQEL wholeLong = res(1, kDay, 5, "long comment");
    QTest::newRow("kept whole keeps its own")
        << QList<TCalcQEL>{wholeLong, whole} << wholeLong.Samples;
}

void TstMerge::keptCopyTakesTheWholeSeriesOfAnother()
{
    QFETCH(QList<TCalcQEL>, copies);
    QFETCH(QList<uint16_t>, keptSamples);
    QList<TCalcQEL> results = copies;
    // The free function takes the latest load's size as its second argument. With 2 loaded and 1
    // duplicate, New is 1.
    const TArchDupStat stat = RemoveDuplicates(results, int(results.size()));
    QCOMPARE(stat, (TArchDupStat{1, 1, 1}));
    QCOMPARE(results.size(), 1);
    // The comment rule still chooses the copy; only its series is made whole.
    QCOMPARE(results[0].UserComment, QStringLiteral("long comment"));
    QCOMPARE(results[0].absIndex(), uint16_t(1));
    QCOMPARE(results[0].Samples, keptSamples);
}

void TstMerge::duplicatesMatchNeighbourWalk_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("spread");
    QTest::newRow("one key") << 1u << 0;
    QTest::newRow("few keys, many copies") << 2u << 1;
    QTest::newRow("every byte value") << 3u << 2;
}

void TstMerge::duplicatesMatchNeighbourWalk()
{
    QFETCH(quint32, seed);
    QFETCH(int, spread);

    QRandomGenerator rng(seed);
    // Numbers at the signed and unsigned edges. Spread 1 uses only the first three, spread 2 mixes
    // all five with uniform values.
    const uint16_t kNums[] = {0, 1, 0x7FFF, 0x8000, 0xFFFF};
    const auto randomResult = [&](int abs) {
        switch (spread) {
        case 0:
            return res(abs, kDay, 5, randomComment(rng));
        case 1:
            return res(abs, randomTime(rng, false), kNums[rng.bounded(3)], randomComment(rng));
        default:
            return res(abs, randomTime(rng, true),
                       rng.bounded(2) ? kNums[rng.bounded(5)] : rng.bounded(0x10000),
                       randomComment(rng));
        }
    };
    QList<TCalcQEL> first, second;
    for (int i = 0; i < 1000; ++i)
        first.append(randomResult(i));
    for (int i = 0; i < 1000; ++i) {
        second.append(randomResult(1000 + i));
        // About half of the second load takes an earlier measurement's time and number, keeping
        // its own abs, samples and comment. This guarantees duplicates across loads.
        if (rng.bounded(2)) { // a copy of an earlier measurement
            const TCalcQEL& earlier = first[rng.bounded(1000)];
            second.last() =
                TResultBuilder(second.last()).at(earlier.dateTime()).number(earlier.num());
        }
    }

    TQelBase dev;
    QVERIFY(load(dev, first));
    QVERIFY(load(dev, second));
    const QList<TCalcQEL> held = dev.archive();
    // The reference is computed from the archive as held after both loads, so it uses the same
    // order and tie-break as RemoveDuplicates.
    const QList<TCalcQEL> expected = neighbourWalk(held);

    const TArchDupStat stat = dev.RemoveDuplicates();
    QCOMPARE(contents(dev.archive()), contents(expected));
    const int32_t dups = int32_t(held.size() - expected.size());
    QVERIFY(dups > 0);
    // Each copy in the second load removes at most one held result from the 1000 new ones. New is
    // 1000 − dups floored at 0, matching the table rows.
    QCOMPARE(stat, (TArchDupStat{dups, int32_t(expected.size()), qMax(0, 1000 - dups)}));
}

void TstMerge::largeMergeKeepsOneCopyOfEach()
{
    // Two downloads of one instrument: the same 20,000 measurements, differently commented.
    QRandomGenerator rng(7);
    QList<TCalcQEL> first, second;
    for (int i = 0; i < 20000; ++i) {
        // Years -2..2, any month, days 1..28 at 12:00, and any 16-bit number. Collisions inside
        // one load are possible, so dups may exceed 20000.
        const TQelDateTime when{int8_t(rng.bounded(-2, 3)), int8_t(rng.bounded(1, 13)),
                                int8_t(rng.bounded(1, 29)), 12, 0};
        const int num = rng.bounded(0x10000);
        first.append(res(i, when, num, randomComment(rng)));
        second.append(res(20000 + i, when, num, randomComment(rng)));
    }
    // Shuffling the second load means copies arrive in a different order from the first, and
    // matching cannot rely on position.
    std::shuffle(second.begin(), second.end(), std::mt19937(7));

    TQelBase dev;
    QVERIFY(load(dev, first));
    QVERIFY(load(dev, second));
    // At 40,000 records the map reference is used instead of the walk's repeated removeAt.
    const QList<TCalcQEL> expected = keptPerKey(dev.archive());
    int events = 0;
    dev.SetComCallback([&events](TOperationType op) { events += op == otResultDelete; });

    const TArchDupStat stat = dev.RemoveDuplicates();
    // Every second-load record matches a first-load key, so at least 20000 of the 40000 held are
    // dropped.
    const int32_t dups = 40000 - int32_t(expected.size());
    QVERIFY(dups >= 20000);
    QCOMPARE(stat, (TArchDupStat{dups, int32_t(expected.size()), qMax(0, 20000 - dups)}));
    QCOMPARE(int(dev.GetArchTotal()), int(expected.size()));
    QCOMPARE(events, dups);
    QCOMPARE(contents(dev.archive()), contents(expected));
}

void TstMerge::callbackReleasingObjectEndsDuplicateEvents()
{
    auto* dev = new TQelBase;
    QVERIFY(load(*dev, {res(1, kDay, 5), res(2, kDay, 5), res(3, kDay, 5)}));
    int events = 0;
    // The callback deletes the device on the first event. RemoveDuplicates must stop raising
    // events afterwards, yet the stat it returns still counts both copies.
    dev->SetComCallback([&events, &dev](TOperationType) {
        ++events;
        delete dev;
        dev = nullptr;
    });
    QCOMPARE(dev->RemoveDuplicates(), (TArchDupStat{2, 1, 1}));
    QCOMPARE(events, 1);
    QVERIFY(!dev);
}

void TstMerge::removeResultsClampsToArchive_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("leftAbs");
    QTest::addColumn<bool>("requestSent");
    // Three results are loaded newest first as abs 1, 2 and 3. Start and count index that order.
    QTest::newRow("first two") << 0 << 2 << QList<int>{3} << true;
    QTest::newRow("middle one") << 1 << 1 << QList<int>{1, 3} << true;
    QTest::newRow("all") << 0 << 3 << QList<int>{} << true;
    // The count is cut to what remains after start. Starting at 1 with a count of 10 removes abs 2
    // and 3.
    QTest::newRow("count past the end") << 1 << 10 << QList<int>{1} << true;
    QTest::newRow("largest count") << 2 << INT_MAX << QList<int>{1, 2} << true;
    // A start at or past the end, a negative start, or a count of zero or less removes nothing and
    // sends no request.
    QTest::newRow("start at the end") << 3 << 1 << QList<int>{1, 2, 3} << false;
    QTest::newRow("start far past the end") << INT_MAX << 1 << QList<int>{1, 2, 3} << false;
    QTest::newRow("negative start") << -1 << 2 << QList<int>{1, 2, 3} << false;
    QTest::newRow("negative count") << 0 << -1 << QList<int>{1, 2, 3} << false;
    QTest::newRow("no count") << 0 << 0 << QList<int>{1, 2, 3} << false;
}

void TstMerge::removeResultsClampsToArchive()
{
    QFETCH(int, start);
    QFETCH(int, count);
    QFETCH(QList<int>, leftAbs);
    QFETCH(bool, requestSent);

    // Both paths must change the local archive the same way, including when the request is aimed
    // at the instrument.
    for (bool fromDevice : {false, true}) {
        TQelBase dev; // never connected: a request fails on the closed port
        QVERIFY(load(dev, {res(1, {24, 1, 3, 0, 0}, 1), res(2, {24, 1, 2, 0, 0}, 1),
                           res(3, {24, 1, 1, 0, 0}, 1)}));
        EventLog log(dev);
        dev.RemoveResults(start, count, fromDevice);
        QCOMPARE(absIndices(dev.archive()), leftAbs);
        QCOMPARE(int(dev.GetArchTotal()), int(leftAbs.size()));
        // Locally the event comes at once, nothing removed or not; from the device it is
        // the instrument's reply, and here only the failed request reports.
        const QList<TOperationType> ops = !fromDevice   ? QList<TOperationType>{otResultDelete}
                                          : requestSent ? QList<TOperationType>{otDevDisconnected}
                                                        : QList<TOperationType>{};
        QCOMPARE(log.ops, ops);
    }
}

void TstMerge::deleteRequestNamesFirstResultAndRemovedCount_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("request");
    // The request names the AbsIndex of the result at start, here abs 12, and the count left after
    // clamping.
    QTest::newRow("block") << 1 << 2 << qelproto::resultDeleteReq(12, 2);
    QTest::newRow("count past the end") << 1 << 100 << qelproto::resultDeleteReq(12, 2);
    // 65537 is clamped to the 3 held results before it is sent. The request names abs 11 and count
    // 3, not the count cut to 16 bits.
    QTest::newRow("count beyond 16 bits") << 0 << 65537 << qelproto::resultDeleteReq(11, 3);
    QTest::newRow("start at the end") << 3 << 1 << QByteArray();
    QTest::newRow("negative start") << -1 << 1 << QByteArray();
}

void TstMerge::deleteRequestNamesFirstResultAndRemovedCount()
{
    QFETCH(int, start);
    QFETCH(int, count);
    QFETCH(QByteArray, request);

    PtyMaster pty;
    QVERIFY(!pty.name().isEmpty());
    TQelBase dev;
    QVERIFY(load(dev, {res(11, {24, 1, 3, 0, 0}, 1), res(12, {24, 1, 2, 0, 0}, 1),
                       res(13, {24, 1, 1, 0, 0}, 1)}));
    // Connect first sends the identity request, which is read off the line so the next read sees
    // only what RemoveResults sends.
    QVERIFY(dev.Connect(pty.name()));
    const QByteArray identity = qelproto::devInfoReq();
    QCOMPARE(pty.read(identity.size()), identity);
    EventLog log(dev);

    dev.RemoveResults(start, count, true);
    if (request.isEmpty()) {
        // Nothing is due: the next bytes on the line are those of the request sent after.
        dev.GetScreenShot();
        const QByteArray next = qelproto::screenReq();
        QCOMPARE(pty.read(next.size()), next);
    } else {
        QCOMPARE(pty.read(request.size()), request);
    }
    QVERIFY(log.ops.isEmpty()); // the event waits for the instrument's reply
}

void TstMerge::callbackReleasingObjectOnFailedDeleteRequestIsSafe()
{
    auto* dev = new TQelBase;
    QVERIFY(load(*dev, {res(1, kDay, 1), res(2, kDay, 2)}));
    QList<TOperationType> ops;
    // The device is never connected, so the request fails at once and reports a disconnection. The
    // callback frees the device inside that report, and RemoveResults must not touch it after the
    // event.
    dev->SetComCallback([&ops, &dev](TOperationType op) {
        ops.append(op);
        delete dev;
        dev = nullptr;
    });
    dev->RemoveResults(0, 1, true);
    QVERIFY(!dev);
    // Exactly one event, so nothing was reported after the device was freed.
    QCOMPARE(ops, QList<TOperationType>{otDevDisconnected});
}

// Russian takes one of three forms by n % 10 and n % 100, English one of two; the many
// forms are the catalogue's own texts.
void TstMerge::countTextsTakeTheFormOfTheirNumber_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("lang");
    QTest::addColumn<QList<int>>("numbers");
    QTest::addColumn<QString>("text");

    QTest::newRow("opened, en, one") << "opened" << int(enUS) << QList<int>{1, 1, 1}
                                     << "File opened: 1 duplicate, 1 unique, 1 new entry.";
    QTest::newRow("opened, en, many") << "opened" << int(enUS) << QList<int>{0, 2, 21}
                                      << "File opened: 0 duplicate, 2 unique, 21 new entries.";
    // One row per Russian form: 1, 21 and 101 take the singular, 2, 22 and 104 the few form, and
    // 5, 11, 12 and 111 the many form. The teens fall to the many form by n % 100.
    QTest::newRow("opened, ru, 1 21 11")
        << "opened" << int(ruRU) << QList<int>{1, 21, 11}
        << "Файл открыт: 1 повторяющаяся, 21 уникальная, 11 новых записей.";
    QTest::newRow("opened, ru, 2 5 1")
        << "opened" << int(ruRU) << QList<int>{2, 5, 1}
        << "Файл открыт: 2 повторяющиеся, 5 уникальных, 1 новая запись.";
    QTest::newRow("opened, ru, 12 22 104")
        << "opened" << int(ruRU) << QList<int>{12, 22, 104}
        << "Файл открыт: 12 повторяющихся, 22 уникальные, 104 новые записи.";
    QTest::newRow("opened, ru, 0 111 101")
        << "opened" << int(ruRU) << QList<int>{0, 111, 101}
        << "Файл открыт: 0 повторяющихся, 111 уникальных, 101 новая запись.";
    QTest::newRow("read, ru, 3 5 2") << "read" << int(ruRU) << QList<int>{3, 5, 2}
                                     << "Архив прочитан: 3 повторяющиеся, 5 уникальных, 2 новые "
                                        "записи. ";
    QTest::newRow("read, en, 3 5 1") << "read" << int(enUS) << QList<int>{3, 5, 1}
                                     << "Archive readed: 3 duplicate, 5 unique, 1 new entry. ";
    QTest::newRow("incomplete, en, of 1")
        << "incomplete" << int(enUS) << QList<int>{0, 1, 1}
        << "The archive was not read completely: 0 of 1 result, 1 series incomplete.";
    // Here the form follows Announced: 21 and 24 take different forms after the word for "of".
    QTest::newRow("incomplete, ru, of 21")
        << "incomplete" << int(ruRU) << QList<int>{12, 21, 3}
        << "Архив прочитан не полностью: 12 из 21 результата, неполных серий: 3.";
    QTest::newRow("incomplete, ru, of 24")
        << "incomplete" << int(ruRU) << QList<int>{12, 24, 3}
        << "Архив прочитан не полностью: 12 из 24 результатов, неполных серий: 3.";
    QTest::newRow("delete, en, 1") << "delete" << int(enUS) << QList<int>{1}
                                   << "Delete 1 result from the instrument? This cannot be undone.";
    QTest::newRow("delete, ru, 1") << "delete" << int(ruRU) << QList<int>{1}
                                   << "Удалить 1 результат из прибора? Отменить это нельзя.";
    QTest::newRow("delete, ru, 3") << "delete" << int(ruRU) << QList<int>{3}
                                   << "Удалить 3 результата из прибора? Отменить это нельзя.";
    QTest::newRow("delete, ru, 13") << "delete" << int(ruRU) << QList<int>{13}
                                    << "Удалить 13 результатов из прибора? Отменить это нельзя.";
}

void TstMerge::countTextsTakeTheFormOfTheirNumber()
{
    QFETCH(QString, kind);
    QFETCH(int, lang);
    QFETCH(QList<int>, numbers);
    QFETCH(QString, text);
    const TLang l = TLang(lang);
    if (kind == QLatin1String("delete")) {
        // MsgN picks the form for the number, and the number itself is filled in afterwards with
        // arg.
        QCOMPARE(MsgN(msgDeleteFromDevice, numbers[0], l).arg(numbers[0]), text);
    } else if (kind == QLatin1String("incomplete")) {
        // Received, Announced and Incomplete fill the three places of the text, in that order.
        TArchReadOutcome outcome;
        outcome.Received = numbers[0];
        outcome.Announced = numbers[1];
        outcome.Incomplete = numbers[2];
        QCOMPARE(ArchIncompleteText(outcome, l), text);
    } else {
        // The same three counts feed both the file-opened and the archive-read texts, so the kind
        // column picks which text is checked.
        const TArchDupStat stat{numbers[0], numbers[1], numbers[2]};
        QCOMPARE(kind == QLatin1String("read") ? ArchReadText(stat, l) : FileOpenedText(stat, l),
                 text);
    }
}

// Runs the test object without a GUI application, which is enough for the pseudo-terminal waits
// inside QTest::qWait.
QTEST_GUILESS_MAIN(TstMerge)
#include "tst_merge.moc"
