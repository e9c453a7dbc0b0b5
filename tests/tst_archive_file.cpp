// Archive files: the fixtures are written here byte by byte, independently of the code
// under test, then loaded; saving must give the same bytes back.
#include "data/ArchiveFile.h"
#include "data/QelTypes.h"
#include "data/ResultCodec.h"
#include "device/QelBase.h"
#include "i18n/Messages.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

// The largest single heap request since the last reset: shows that a hostile count in a
// small file never turns into a large allocation.
static std::atomic<size_t> gLargestRequest{0};
static void noteRequest(size_t n)
{
    // Raises gLargestRequest to n when n is larger. A failed compare_exchange_weak reloads seen,
    // so the loop ends once the stored value is at least n. Relaxed order is enough because only
    // the maximum is ever read.
    size_t seen = gLargestRequest.load(std::memory_order_relaxed);
    while (n > seen && !gLargestRequest.compare_exchange_weak(seen, n))
        ;
}
#if defined(__SANITIZE_ADDRESS__)
#define QEL_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QEL_UNDER_ASAN 1
#endif
#endif
#if defined(QEL_UNDER_ASAN)
// The sanitizer owns malloc and cannot share it with a replacement; its allocator reports
// every request (operator new, calloc and realloc included) to a hook instead.
#define QEL_TRACKS_ALLOCATIONS 1
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
static void onMalloc(const volatile void*, size_t n)
{
    noteRequest(n);
}
static void onFree(const volatile void*) {}
// The hooks are installed during static initialization, so requests are seen from program start;
// onFree records nothing because only request sizes matter.
[[maybe_unused]] static const int gHooksInstalled =
    __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
#elif defined(__GLIBC__)
#define QEL_TRACKS_ALLOCATIONS 1
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
// Without the sanitizer, glibc's malloc, calloc and realloc are replaced here; each notes the size
// and then forwards to the matching __libc_ entry point.
extern "C" void* malloc(size_t n)
{
    noteRequest(n);
    return __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t size)
{
    // The size noted is the product calloc will hand out: 1000 elements of 8 bytes note 8000.
    noteRequest(n * size);
    return __libc_calloc(n, size);
}
extern "C" void* realloc(void* p, size_t n)
{
    noteRequest(n);
    return __libc_realloc(p, n);
}
#endif

namespace {

// The largest positive 32-bit count, used for the hostile N, S and C rows; a reader that trusted
// it would ask for gigabytes.
constexpr qint32 kHuge = 0x7FFFFFFF;

// Four little-endian bytes, the form the file uses for every count.
QByteArray le32(qint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// A 67-byte identity whose bytes depend on seed, so a load that keeps the wrong identity is
// caught. With the 4-byte count it makes the 71-byte header that the tests count offsets from.
QByteArray identity(int seed)
{
    QByteArray b(67, '\0');
    for (int i = 0; i < b.size(); ++i)
        b[i] = char(seed + 7 * i);
    return b;
}

// A record with every byte set, padding included, and the given SampleCount.
QByteArray record(int seed, quint16 sampleCount)
{
    // Bytes run seed * 31 + 13 * i + 1, cut to a byte, so different seeds give different records.
    // SampleCount is then written little-endian at offset 50, and bytes 62-63 and 85-87 take fixed
    // values whatever the seed.
    QByteArray b(88, '\0');
    for (int i = 0; i < b.size(); ++i)
        b[i] = char(seed * 31 + 13 * i + 1);
    qToLittleEndian(sampleCount, b.data() + 50);
    b[62] = b[63] = char(0xA5);
    b[85] = b[86] = b[87] = char(0x5A);
    return b;
}

QByteArray units(const QList<quint16>& values)
{
    // Each value becomes two little-endian bytes, the form of both the samples and the comment
    // characters in the file.
    QByteArray b(2 * values.size(), '\0');
    for (int i = 0; i < values.size(); ++i)
        qToLittleEndian(values[i], b.data() + 2 * i);
    return b;
}

QByteArray units(const QString& s)
{
    // A comment is stored as UTF-16 code units, one per QChar, so a character outside the BMP
    // counts as two.
    QList<quint16> v;
    for (QChar c : s)
        v.append(c.unicode());
    return units(v);
}

// One entry with the counts exactly as given, so that they can disagree with the data.
QByteArray entry(const QByteArray& rec, qint32 s, const QByteArray& samples, qint32 c,
                 const QByteArray& comment)
{
    return rec + le32(s) + samples + le32(c) + comment;
}

// One result in file terms: raw record bytes, samples and comment, from which entry() writes
// counts that match the data.
struct Result
{
    QByteArray rec;
    QList<quint16> samples;
    QString comment;
};

QByteArray entry(const Result& r)
{
    return entry(r.rec, qint32(r.samples.size()), units(r.samples), qint32(r.comment.size()),
                 units(r.comment));
}

QByteArray fileOf(const QByteArray& ident, const QList<Result>& results)
{
    // The file is the identity, then the count, then each entry in order; with no results it is
    // the 71 bytes checked in emptyArchiveIsIdentityAndZeroCount.
    QByteArray b = ident + le32(qint32(results.size()));
    for (const Result& r : results)
        b += entry(r);
    return b;
}

// Three results: a long series with a comment, an empty one, a short one.
QList<Result> threeResults()
{
    // 300 samples spread over the range, with the last set to 0xFFFF so the largest value must
    // survive. The entry takes 88 + 4 + 600 + 4 + 4 = 700 bytes with its two-character comment.
    QList<quint16> series;
    for (int i = 0; i < 300; ++i)
        series.append(quint16(i * 211 + 7));
    series[299] = 0xFFFF;
    return {{record(1, 300), series, QStringLiteral("ab")},
            {record(2, 0), {}, {}},
            {record(3, 5), {1, 2, 3, 4, 0xFFFF}, QStringLiteral("Бетон, ось 3")}};
}

QList<Result> priorResults()
{
    return {{record(7, 2), {100, 200}, QStringLiteral("prior")}, {record(8, 0), {}, {}}};
}

QList<QByteArray> expected(const QList<Result>& results)
{
    QList<QByteArray> out;
    for (const Result& r : results)
        out.append(entry(r));
    return out;
}

// What the object holds, in the same form as expected().
QList<QByteArray> held(const TQelBase& b)
{
    QList<QByteArray> out;
    // Each held result is re-encoded to its record and put in file form, so comparing with
    // expected() checks record, samples and comment byte for byte.
    for (const TCalcQEL& r : b.archive()) {
        const QByteArray rec = EncodeResult(r);
        out.append(entry({rec, r.Samples, r.UserComment}));
    }
    return out;
}

QByteArray heldIdentity(const TQelBase& b)
{
    return QByteArray(reinterpret_cast<const char*>(&b.devInfo()), sizeof(TQelInfo));
}

int lastReaded(const TQelBase& b)
{
    return b.archLastReaded();
}

TCalcQEL calc(const Result& r)
{
    // Decodes the record through the codec and attaches the samples and comment, as a loaded
    // result would hold them.
    TCalcQEL c;
    DecodeResult(c.model(), r.rec, c);
    c.Samples = r.samples;
    c.UserComment = r.comment;
    return c;
}

TQelInfo info(const QByteArray& bytes)
{
    TQelInfo i{};
    // Copies the first sizeof(TQelInfo) bytes; callers pass a 67-byte identity().
    std::memcpy(&i, bytes.constData(), sizeof i);
    return i;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Results A, B, A of threeResults(), A and B two instruments, saved under B's header.
QList<TCalcQEL> ofTwoInstruments(const TQelInfo& a, const TQelInfo& b)
{
    QList<TCalcQEL> out;
    for (const Result& r : threeResults())
        out.append(calc(r));
    // Results 0 and 2 get instrument a and result 1 gets b, so a file saved under b's header holds
    // results both of its header's instrument and of another.
    out[0].Instrument = a;
    out[1].Instrument = b;
    out[2].Instrument = a;
    return out;
}

QByteArray bytesOf(const TQelInfo& i)
{
    return QByteArray(reinterpret_cast<const char*>(&i), sizeof i);
}

// The block's check made again over its other bytes, as a writer that meant them would.
void recheck(QByteArray& block)
{
    // CRC-32 over the whole block except its last four bytes, stored little-endian in those four.
    // A changed block that is rechecked passes its check, so only its structure is tested.
    const uint32_t c = uint32_t(
        crc32(0, reinterpret_cast<const Bytef*>(block.constData()), uInt(block.size() - 4)));
    qToLittleEndian(c, block.data() + block.size() - 4);
}

} // namespace

class TestArchiveFile : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void emptyArchiveIsIdentityAndZeroCount();
    void resultWithSeriesAndCommentTakes700Bytes();
    void saveThenLoadRoundTripsByteForByte();
    void loadingTwiceAppendsTwice();
    void badFileFailsAndKeepsEverything_data();
    void badFileFailsAndKeepsEverything();
    void negativeCountsMeanNone();
    void trailingBytesAreIgnoredAndSuccessClearsError();
    void commentOutsideBmpIsSurrogatePair();
    void seriesIsWrittenAsHeldUpToSampleCount_data();
    void seriesIsWrittenAsHeldUpToSampleCount();
    void failedSaveThrowsAndKeepsFile_data();
    void failedSaveThrowsAndKeepsFile();
    void failureReasonsAreInTheProgramsLanguage_data();
    void failureReasonsAreInTheProgramsLanguage();
    void loadStopsAtArchiveLimit_data();
    void loadStopsAtArchiveLimit();
    void writerFileGivesTheResultsAdded_data();
    void writerFileGivesTheResultsAdded();
    void unfinishedWriterLeavesThePreviousFile();
    void loadsFromAnOpenDescriptorAtItsPosition();
    void resultsOfSeveralInstrumentsKeepEachItsOwn();
    void damagedBlockGivesEveryResultTheHeadersInstrument_data();
    void damagedBlockGivesEveryResultTheHeadersInstrument();
    void readerWrittenFromTheDescriptionReadsTheBlock();

private:
    QString path(const QString& name) const { return fDir->filePath(name); }
    // Writes a fixture into the temporary directory. A failed write stops the whole run, because
    // no test can mean anything without its fixture.
    QString fixture(const QString& name, const QByteArray& bytes)
    {
        const QString p = path(name);
        if (!writeFile(p, bytes))
            qFatal("cannot write fixture %s", qPrintable(p));
        return p;
    }
    std::unique_ptr<QTemporaryDir> fDir;
};

void TestArchiveFile::init()
{
    // A fresh directory for each test function and each data row, so the files of one row never
    // meet the next.
    fDir = std::make_unique<QTemporaryDir>();
    QVERIFY(fDir->isValid());
}

void TestArchiveFile::emptyArchiveIsIdentityAndZeroCount()
{
    // 71 bytes: the identity and a zero count.
    const QByteArray file = identity(0x21) + le32(0);
    QCOMPARE(file.size(), 71);
    TQelBase b;
    QVERIFY(b.LoadFromFile(fixture("empty.qel1x", file)));
    QCOMPARE(b.GetLastError(), QString());
    QCOMPARE(b.archive().size(), 0);
    QCOMPARE(b.GetArchTotal(), 0);
    QCOMPARE(heldIdentity(b), identity(0x21));

    b.SaveToFile(path("saved.qel1x"));
    QCOMPARE(readFile(path("saved.qel1x")), file);
    // archLastReaded gives the count the last successful load read, here 0.
    QCOMPARE(lastReaded(b), 0);
}

void TestArchiveFile::resultWithSeriesAndCommentTakes700Bytes()
{
    // The first result is loaded without its comment, and SetComment then gives it one, so the
    // saved comment comes from the object and not from the file.
    Result r = threeResults().first();
    r.comment.clear();
    TQelBase b;
    QVERIFY(b.LoadFromFile(fixture("in.qel1x", fileOf(identity(5), {r}))));
    b.SetComment(0, QStringLiteral("ab"));
    b.SaveToFile(path("out.qel1x"));

    r.comment = QStringLiteral("ab");
    const QByteArray saved = readFile(path("out.qel1x"));
    QCOMPARE(saved, fileOf(identity(5), {r}));
    // 771 = 71 header bytes + 700 for the result: an 88-byte record, 4 + 600 for 300 samples, and
    // 4 + 4 for "ab".
    QCOMPARE(saved.size(), 71 + 700);
}

void TestArchiveFile::saveThenLoadRoundTripsByteForByte()
{
    const QByteArray file = fileOf(identity(9), threeResults());
    TQelBase a;
    QVERIFY(a.LoadFromFile(fixture("in.qel1x", file)));
    QCOMPARE(held(a), expected(threeResults()));
    QCOMPARE(heldIdentity(a), identity(9));
    QCOMPARE(a.GetArchTotal(), 3);
    QCOMPARE(a.GetArchCount(), 3);

    // The target exists and is longer: it must be replaced, not overwritten in part.
    const QString out = fixture("out.qel1x", QByteArray(4096, 'x'));
    a.SaveToFile(out);
    QCOMPARE(readFile(out), file);

    TQelBase b;
    QVERIFY(b.LoadFromFile(out));
    QCOMPARE(held(b), expected(threeResults()));
    QCOMPARE(heldIdentity(b), identity(9));
    b.SaveToFile(path("again.qel1x"));
    QCOMPARE(readFile(path("again.qel1x")), file);
    QCOMPARE(lastReaded(b), 3);
}

void TestArchiveFile::loadingTwiceAppendsTwice()
{
    const QString file = fixture("in.qel1x", fileOf(identity(9), threeResults()));
    TQelBase b;
    QVERIFY(b.LoadFromFile(file));
    // A second load of the same file adds its results after the first: 6 are held, while
    // archLastReaded counts only the last load's 3.
    QVERIFY(b.LoadFromFile(file));
    QCOMPARE(held(b), expected(threeResults()) + expected(threeResults()));
    QCOMPARE(b.GetArchTotal(), 6);
    QCOMPARE(lastReaded(b), 3);
}

void TestArchiveFile::badFileFailsAndKeepsEverything_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("exists");

    const QList<Result> rs = threeResults();
    const QByteArray file = fileOf(identity(0x10), rs);
    // The third entry starts at 71 + 700 + 96 = 867, the second entry being a record and two zero
    // counts. Its comment count starts 88 + 4 + 10 bytes later, at 969.
    const qsizetype third = 71 + entry(rs[0]).size() + entry(rs[1]).size();
    const qsizetype thirdComment = third + 88 + 4 + 2 * rs[2].samples.size();

    // Each cut ends inside a different field: left(69) falls within the count at 67..70, third +
    // 90 within the sample count, third + 95 one and a half samples in, and thirdComment + 9
    // inside the 24-byte comment.
    QTest::newRow("inside identity") << file.left(30) << true;
    QTest::newRow("empty file") << QByteArray() << true;
    QTest::newRow("inside N") << file.left(69) << true;
    QTest::newRow("inside third record") << file.left(third + 40) << true;
    QTest::newRow("inside third sample count") << file.left(third + 90) << true;
    QTest::newRow("middle of third samples") << file.left(third + 88 + 4 + 3) << true;
    QTest::newRow("inside third comment count") << file.left(thirdComment + 2) << true;
    QTest::newRow("middle of third comment") << file.left(thirdComment + 4 + 5) << true;
    QTest::newRow("last byte missing") << file.chopped(1) << true;
    QTest::newRow("missing file") << QByteArray() << false;

    const QByteArray one = entry(rs[2]);
    // Counts of 0x7FFFFFFF with only one small entry behind them: the load must fail on the
    // missing data and must not reserve room for what the count claims.
    QTest::newRow("hostile N") << identity(0x10) + le32(kHuge) + one << true;
    QTest::newRow("hostile S") << identity(0x10) + le32(1) +
                                      entry(rs[2].rec, kHuge, units(rs[2].samples), 0, {})
                               << true;
    QTest::newRow("hostile C") << identity(0x10) + le32(1) +
                                      entry(rs[2].rec, 0, {}, kHuge, units(rs[2].comment))
                               << true;
}

void TestArchiveFile::badFileFailsAndKeepsEverything()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, exists);

    TQelBase b;
    // A prior archive of two results with its own identity, which a failed load must leave exactly
    // as it was.
    QVERIFY(b.LoadFromFile(fixture("prior.qel1x", fileOf(identity(0x40), priorResults()))));
    const QString bad = exists ? fixture("bad.qel1x", bytes) : path("nowhere.qel1x");

    // The peak is reset just before the load, so it measures the load alone. 1 MiB is far above
    // what these small files need and far below what a trusted hostile count would request.
    gLargestRequest = 0;
    QVERIFY(!b.LoadFromFile(bad));
#ifdef QEL_TRACKS_ALLOCATIONS
    QVERIFY2(gLargestRequest < 1024 * 1024,
             qPrintable(QStringLiteral("allocated %1 bytes").arg(gLargestRequest)));
#endif
    QVERIFY(!b.GetLastError().isEmpty());
    QCOMPARE(held(b), expected(priorResults()));
    QCOMPARE(heldIdentity(b), identity(0x40));
    QCOMPARE(b.GetArchTotal(), 2);
    QCOMPARE(lastReaded(b), 2);
}

void TestArchiveFile::negativeCountsMeanNone()
{
    const QByteArray rec = record(4, 3);
    const Result next = threeResults()[2];
    // Counts of -5 samples and -1 comment characters are read as none, and the next entry must
    // still be found right after the two counts.
    const QByteArray file = identity(3) + le32(2) + entry(rec, -5, {}, -1, {}) + entry(next);
    TQelBase b;
    QVERIFY(b.LoadFromFile(fixture("neg.qel1x", file)));
    QCOMPARE(held(b), expected({{rec, {}, {}}, next}));

    b.SaveToFile(path("out.qel1x"));
    // Saving writes the true counts, zero, in place of the negative ones.
    QCOMPARE(readFile(path("out.qel1x")),
             identity(3) + le32(2) + entry(rec, 0, {}, 0, {}) + entry(next));
}

void TestArchiveFile::trailingBytesAreIgnoredAndSuccessClearsError()
{
    const QByteArray file = fileOf(identity(9), threeResults());
    TQelBase b;
    QVERIFY(!b.LoadFromFile(path("nowhere.qel1x")));
    QVERIFY(!b.GetLastError().isEmpty());

    // A count and 50 bytes after the last entry lie beyond the file's count of 3 and are not read.
    // This success also clears the earlier failure's message.
    QVERIFY(b.LoadFromFile(fixture("tail.qel1x", file + le32(77) + QByteArray(50, 'z'))));
    QCOMPARE(b.GetLastError(), QString());
    QCOMPARE(held(b), expected(threeResults()));
    b.SaveToFile(path("out.qel1x"));
    QCOMPARE(readFile(path("out.qel1x")), file);
}

void TestArchiveFile::commentOutsideBmpIsSurrogatePair()
{
    const QByteArray rec = record(6, 0);
    TQelBase b;
    QVERIFY(b.LoadFromFile(fixture("in.qel1x", identity(1) + le32(1) + entry(rec, 0, {}, 0, {}))));
    // U+1F600 lies outside the BMP, so the comment is 3 UTF-16 units: 0x78 for x and the
    // surrogates 0xD83D and 0xDE00, written with a count of 3.
    const QString comment = QStringLiteral("x") + QString::fromUcs4(U"\U0001F600");
    b.SetComment(0, comment);
    b.SaveToFile(path("out.qel1x"));

    const QByteArray file =
        identity(1) + le32(1) + entry(rec, 0, {}, 3, units({0x78, 0xD83D, 0xDE00}));
    QCOMPARE(readFile(path("out.qel1x")), file);
    TQelBase c;
    QVERIFY(c.LoadFromFile(path("out.qel1x")));
    QCOMPARE(c.GetComment(0), comment);
}

void TestArchiveFile::seriesIsWrittenAsHeldUpToSampleCount_data()
{
    QTest::addColumn<int>("sampleCount");
    QTest::addColumn<QList<quint16>>("samples");

    QTest::addColumn<QList<quint16>>("written");

    // Fewer samples held than announced are written as held. More held than SampleCount are cut to
    // it: 1, 2, 3 with a count of 2 write 1, 2.
    QTest::newRow("interrupted: 4 of 10")
        << 10 << QList<quint16>{9, 8, 7, 6} << QList<quint16>{9, 8, 7, 6};
    QTest::newRow("none of 10") << 10 << QList<quint16>{} << QList<quint16>{};
    QTest::newRow("more than SampleCount held")
        << 2 << QList<quint16>{1, 2, 3} << QList<quint16>{1, 2};
}

void TestArchiveFile::seriesIsWrittenAsHeldUpToSampleCount()
{
    QFETCH(int, sampleCount);
    QFETCH(QList<quint16>, samples);
    QFETCH(QList<quint16>, written);

    // A second result follows, so a wrong count written for the first would put the second out of
    // place.
    const QList<Result> rs{{record(5, quint16(sampleCount)), samples, QStringLiteral("c")},
                           threeResults()[0]};
    QList<Result> out = rs;
    out[0].samples = written;
    TQelBase b;
    QVERIFY(b.LoadFromFile(fixture("in.qel1x", fileOf(identity(2), rs))));
    b.SaveToFile(path("out.qel1x"));
    QCOMPARE(readFile(path("out.qel1x")), fileOf(identity(2), out));

    TQelBase c;
    QVERIFY(c.LoadFromFile(path("out.qel1x")));
    QCOMPARE(held(c), expected(out));
}

void TestArchiveFile::failedSaveThrowsAndKeepsFile_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("failMidWrite");
    QTest::addColumn<QString>("reason");

    QTest::newRow("directory missing") << "missing/out.qel1x" << false << "folder not found";
    QTest::newRow("parent is a regular file")
        << "good.qel1x/out.qel1x" << false << "folder not found";
    QTest::newRow("target is a directory") << "adir" << false << "it is a folder";
    // The write itself fails once it passes a file size limit: the good file it was to
    // replace must survive whole.
    QTest::newRow("write fails over the good file") << "good.qel1x" << true << "write error";
}

void TestArchiveFile::failedSaveThrowsAndKeepsFile()
{
    QFETCH(QString, target);
    QFETCH(bool, failMidWrite);
    QFETCH(QString, reason);

    const QByteArray good = fileOf(identity(9), threeResults());
    fixture("good.qel1x", good);
    QVERIFY(QDir(fDir->path()).mkdir("adir"));
    TQelBase b;
    b.SetLang(enUS);
    QVERIFY(b.LoadFromFile(path("good.qel1x")));

    QString message;
    rlimit saved{};
    // The old limit is kept so it can be put back whatever the save does.
    getrlimit(RLIMIT_FSIZE, &saved);
    if (failMidWrite) {
        std::signal(SIGXFSZ, SIG_IGN); // a write past the limit then fails with EFBIG
        rlimit small = saved;
        // 256 bytes is well below the 997 bytes the good file needs (71 + 700 + 96 + 130), so the
        // save fails part way through.
        small.rlim_cur = 256;
        QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
    }
    try {
        b.SaveToFile(path(target));
    } catch (const std::runtime_error& e) {
        message = QString::fromUtf8(e.what());
    }
    // The limit is restored before any check, since a failing QCOMPARE returns at once and would
    // leave it in force for later tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    QCOMPARE(message, QStringLiteral("Cannot write the file %1: %2").arg(path(target), reason));
    QCOMPARE(readFile(path("good.qel1x")), good);
    // Only the two entries made here remain: a failed save leaves no partial or scratch file
    // behind, and nothing inside adir.
    QCOMPARE(QDir(fDir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList({"adir", "good.qel1x"}));
    QVERIFY(QDir(path("adir")).isEmpty());
}

void TestArchiveFile::failureReasonsAreInTheProgramsLanguage_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("lang");
    QTest::addColumn<QString>("text"); // %1: the file
    QTest::newRow("missing, en") << "load missing.qel1x" << int(enUS)
                                 << "Cannot open the file: file not found";
    QTest::newRow("missing, ru") << "load missing.qel1x" << int(ruRU)
                                 << "Не удалось открыть файл: файл не найден";
    QTest::newRow("a folder, ru") << "load adir" << int(ruRU)
                                  << "Не удалось открыть файл: это папка, а не файл";
    QTest::newRow("no permission, en")
        << "load locked.qel1x" << int(enUS) << "Cannot open the file: access denied";
    QTest::newRow("folder missing, ru")
        << "save missing/out.qel1x" << int(ruRU) << "Не удалось записать файл %1: папка не найдена";
    QTest::newRow("no permission to write, en")
        << "save locked.qel1x" << int(enUS) << "Cannot write the file %1: access denied";
    // A full disk as Qt reports it for the device that is always full.
    QTest::newRow("disk full, en") << "fill /dev/full" << int(enUS) << "disk full";
    QTest::newRow("disk full, ru") << "fill /dev/full" << int(ruRU) << "диск заполнен";
}

// Qt tells the system's reason in English only: the reason shown is the program's own.
void TestArchiveFile::failureReasonsAreInTheProgramsLanguage()
{
    QFETCH(QString, action);
    QFETCH(int, lang);
    QFETCH(QString, text);
    // The action's first word is the verb and the rest is the file. An absolute name is used as
    // given, and a relative one is placed inside the temporary directory.
    const QString verb = action.section(u' ', 0, 0);
    const QString name = action.section(u' ', 1);
    const QString file = name.startsWith(u'/') ? name : path(name);
    QVERIFY(QDir(fDir->path()).mkdir("adir"));
    if (name.startsWith(QLatin1String("locked"))) {
        // The superuser is not stopped by permission bits, so the row could not fail as intended.
        if (geteuid() == 0)
            QSKIP("permissions do not stop the superuser");
        fixture(name, fileOf(identity(1), {}));
        // With no permissions at all, both reading and writing are refused.
        QVERIFY(QFile::setPermissions(file, {}));
    }
    if (verb == QLatin1String("fill")) {
        QFile full(file);
        if (!full.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            QSKIP("no /dev/full here");
        // The device opens but refuses every write as full; FileErrorReason then turns the
        // device's error into the program's text in the row's language.
        QCOMPARE(full.write(QByteArray(4096, 'x')), -1);
        QCOMPARE(FileErrorReason(full.error(), file, true, TLang(lang)), text);
        return;
    }
    TQelBase b;
    b.SetLang(TLang(lang));
    if (verb == QLatin1String("load")) {
        QVERIFY(!b.LoadFromFile(file));
        QCOMPARE(b.GetLastError(), text);
        return;
    }
    QString message;
    try {
        b.SaveToFile(file);
    } catch (const std::runtime_error& e) {
        message = QString::fromUtf8(e.what());
    }
    // Save failures name the file, which fills the row's %1.
    QCOMPARE(message, text.arg(file));
}

void TestArchiveFile::loadStopsAtArchiveLimit_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("added");
    QTest::addColumn<bool>("accepted");

    // The archive takes at most 65535 results: 65534 + 1 fits, while 65535 + 1, 65536 from one
    // file, and 40000 + 30000 = 70000 do not.
    QTest::newRow("fills to the limit") << 65534 << 1 << true;
    QTest::newRow("one past a full archive") << 65535 << 1 << false;
    QTest::newRow("one past from a file alone") << 0 << 65536 << false;
    QTest::newRow("past the limit together") << 40000 << 30000 << false;
}

void TestArchiveFile::loadStopsAtArchiveLimit()
{
    QFETCH(int, before);
    QFETCH(int, added);
    QFETCH(bool, accepted);

    // Minimal results, 96 bytes each, so that a full archive costs about 6 MB.
    const auto minimal = [](int seed, int n) {
        // Each entry is an 88-byte record with two zero counts, 96 bytes, repeated n times after
        // the header.
        return identity(seed) + le32(n) + entry(record(seed, 0), 0, {}, 0, {}).repeated(n);
    };
    TQelBase b;
    if (before > 0)
        QVERIFY(b.LoadFromFile(fixture("before.qel1x", minimal(1, before))));
    const QList<QByteArray> prior = held(b);
    const QByteArray priorIdentity = heldIdentity(b);

    // An accepted load appends its results and takes the file's identity. A refused one changes
    // neither results nor identity, and archLastReaded keeps the earlier load's count.
    QCOMPARE(b.LoadFromFile(fixture("added.qel1x", minimal(2, added))), accepted);
    QCOMPARE(b.GetLastError().isEmpty(), accepted);
    const int total = accepted ? before + added : before;
    QCOMPARE(int(b.GetArchTotal()), total);
    QCOMPARE(b.archive().size(), total);
    QCOMPARE(held(b).mid(0, before), prior);
    QCOMPARE(heldIdentity(b), accepted ? identity(2) : priorIdentity);
    QCOMPARE(lastReaded(b), accepted ? added : before);
}

QTEST_GUILESS_MAIN(TestArchiveFile)
void TestArchiveFile::resultsOfSeveralInstrumentsKeepEachItsOwn()
{
    const TQelInfo a = info(identity(5));
    const TQelInfo b = info(identity(6));
    const QByteArray entries = fileOf(identity(6), threeResults());
    const auto check = [&](const QList<TCalcQEL>& saved, bool block) {
        const QString file = path(QStringLiteral("several.qel1x"));
        // Saved under b's header, the classic part always matches fileOf under identity 6. The
        // marker follows it only when some result names a known instrument other than the
        // header's.
        SaveArchiveFile(file, b, saved, enUS);
        const QByteArray bytes = readFile(file);
        // Older readers find the entries as they always were, under the header's instrument.
        QVERIFY(bytes.startsWith(entries));
        QCOMPARE(bytes.mid(entries.size(), 8) == "QEL1XEXT", block);
        if (!block)
            QCOMPARE(bytes.size(), entries.size());
        TQelInfo header{};
        QList<TCalcQEL> loaded;
        // note starts non-empty, so the check shows that loading a sound file clears it.
        QString error, note = QStringLiteral("stale");
        QVERIFY(LoadArchiveFile(file, 0, enUS, header, loaded, error, &note));
        QCOMPARE(note, QString());
        QCOMPARE(bytesOf(header), identity(6));
        QCOMPARE(loaded.size(), saved.size());
        for (qsizetype i = 0; i < saved.size(); ++i) {
            // A result with no device type has no instrument of its own and loads as the header's.
            const TQelInfo want = saved[i].Instrument.DevType ? saved[i].Instrument : b;
            QCOMPARE(bytesOf(loaded[i].Instrument), bytesOf(want));
        }
        // Saved again as loaded: the same bytes.
        SaveArchiveFile(path(QStringLiteral("again.qel1x")), header, loaded, enUS);
        // Saving what was loaded must give the same bytes, whether the block is present or absent.
        QCOMPARE(readFile(path(QStringLiteral("again.qel1x"))), bytes);
    };
    check(ofTwoInstruments(a, b), true);
    // All of one instrument, but not the header's: the file must still say whose they are.
    check(ofTwoInstruments(a, a), true);
    // All of the header's instrument, or of none known: the file of one instrument.
    check(ofTwoInstruments(b, b), false);
    check(ofTwoInstruments(TQelInfo{}, b), false);
}

void TestArchiveFile::damagedBlockGivesEveryResultTheHeadersInstrument_data()
{
    QTest::addColumn<int>("at");       // the byte of the block changed; -1: none
    QTest::addColumn<int>("value");    // its new value
    QTest::addColumn<int>("cut");      // bytes cut off the end
    QTest::addColumn<bool>("recheck"); // the check made again, as a writer meaning it would
    QTest::addColumn<bool>("damaged");
    QTest::newRow("check") << -5 << 0x00 << 0 << false << true;
    QTest::newRow("table") << 20 << 0x7E << 0 << false << true;
    QTest::newRow("length") << 10 << 0x00 << 0 << true << true;
    QTest::newRow("newer version") << 8 << 0x02 << 0 << true << true;
    QTest::newRow("index past the table") << -6 << 0x09 << 0 << true << true;
    QTest::newRow("cut") << -1 << 0 << 3 << false << true;
    QTest::newRow("no table") << 14 << 0x00 << 0 << true << true;
    // Without the marker there is no block: bytes a reader never looks at.
    QTest::newRow("marker") << 0 << int('q') << 0 << false << false;
}

void TestArchiveFile::damagedBlockGivesEveryResultTheHeadersInstrument()
{
    QFETCH(int, at);
    QFETCH(int, value);
    QFETCH(int, cut);
    QFETCH(bool, recheck);
    QFETCH(bool, damaged);
    const QString file = path(QStringLiteral("several.qel1x"));
    SaveArchiveFile(file, info(identity(6)), ofTwoInstruments(info(identity(5)), info(identity(6))),
                    enUS);
    QByteArray bytes = readFile(file);
    // The block starts right after the classic part, whose size fileOf gives for the same results
    // under identity 6.
    const qsizetype start = fileOf(identity(6), threeResults()).size();
    QByteArray block = bytes.mid(start);
    // Negative positions count from the block's end; -1 marks the cut row, which changes no byte.
    if (value >= 0 && at != -1)
        block[at < 0 ? block.size() + at : at] = char(value);
    // The check row zeroes the fifth byte from the end and replaces the first check byte with the
    // complement of the one written, so the stored check no longer matches.
    if (at == -5) // a check byte that differs from the one written
        block[block.size() - 4] = char(~uchar(bytes[bytes.size() - 4]));
    // Rechecked rows carry a matching check, so the reader must find the damage in the block's
    // content.
    if (recheck)
        ::recheck(block);
    block.chop(cut);
    bytes = bytes.left(start) + block;
    QVERIFY(writeFile(file, bytes));

    TQelInfo header{};
    QList<TCalcQEL> loaded;
    QString error, note;
    // In every row the load itself succeeds and all three results come back under the header's
    // instrument, identity 6. The note, in Russian, is set only when a block was found damaged.
    QVERIFY(LoadArchiveFile(file, 0, ruRU, header, loaded, error, &note));
    QCOMPARE(note, damaged ? Msg(msgFileInstrumentsDamaged, ruRU) : QString());
    QCOMPARE(loaded.size(), 3);
    for (const TCalcQEL& r : loaded)
        QCOMPARE(bytesOf(r.Instrument), identity(6));
}

void TestArchiveFile::readerWrittenFromTheDescriptionReadsTheBlock()
{
    TQelInfo a{};
    a.DevType = dev12;
    a.SerialNumber = (1 << 11) | 5; // A005
    TQelInfo b{};
    b.DevType = dev13;
    b.SerialNumber = (1 << 11) | 29; // A029
    const QString file = path(QStringLiteral("several.qel1x"));
    QList<TCalcQEL> results = ofTwoInstruments(a, b);
    SaveArchiveFile(file, b, results, enUS);
    // The Python script reads the file on its own; its JSON output gives the header name, the
    // block's state and each result's fields to compare with the program's.
    QProcess reader;
    reader.start(QStringLiteral("python3"),
                 {QStringLiteral(QEL_SOURCE_DIR "/tests/archive_reader.py"), file});
    QVERIFY(reader.waitForFinished(60000));
    QCOMPARE(reader.exitCode(), 0);
    const QJsonObject o = QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
    QCOMPARE(o[QStringLiteral("header")][QStringLiteral("name")].toString(),
             QStringLiteral("QEL-1.3 № A029"));
    QCOMPARE(o[QStringLiteral("block")].toString(), QStringLiteral("ok"));
    const QJsonArray shown = o[QStringLiteral("results")].toArray();
    QCOMPARE(shown.size(), results.size());
    // Each result's instrument must appear as the program names it, following the A, B, A order of
    // ofTwoInstruments.
    for (qsizetype i = 0; i < results.size(); ++i) {
        const QJsonObject r = shown[i].toObject();
        QCOMPARE(r[QStringLiteral("instrument")].toString(),
                 DeviceDisplayName(results[i].Instrument, enUS));
        QCOMPARE(r[QStringLiteral("num")].toInt(), int(results[i].num()));
        QCOMPARE(r[QStringLiteral("samples")].toInt(), int(results[i].Samples.size()));
        QCOMPARE(r[QStringLiteral("comment")].toString(), results[i].UserComment);
    }
}

#include "tst_archive_file.moc"

// A writer announces its count before the results; a selection that changed while it was
// read must still give a file that says how many results it holds.
void TestArchiveFile::writerFileGivesTheResultsAdded_data()
{
    QTest::addColumn<int>("announced");
    QTest::newRow("as announced") << 3;
    QTest::newRow("fewer than announced") << 5;
    QTest::newRow("more than announced") << 1;
    QTest::newRow("none announced") << 0;
}

void TestArchiveFile::writerFileGivesTheResultsAdded()
{
    QFETCH(int, announced);
    // A stale 4096-byte file stands at the target, so any partial or in-place write would show in
    // its bytes.
    const QString out = fixture("out.qel1x", QByteArray(4096, 'x'));
    TArchiveWriter w(out, enUS);
    // The count announced at begin() may be wrong; after commit the file's count is the 3 results
    // actually added.
    w.begin(info(identity(9)), announced);
    for (const Result& r : threeResults())
        w.add(calc(r));
    // Nothing shows before the commit.
    QCOMPARE(readFile(out), QByteArray(4096, 'x'));
    w.commit();
    QCOMPARE(w.added(), 3);
    // After commit the target holds exactly the three results under identity 9, and the old 4096
    // bytes are gone.
    QCOMPARE(readFile(out), fileOf(identity(9), threeResults()));
}

void TestArchiveFile::unfinishedWriterLeavesThePreviousFile()
{
    const QByteArray good = fileOf(identity(9), threeResults());
    const QString target = fixture("good.qel1x", good);
    {
        // The writer goes out of scope with one of its two announced results added and no commit.
        TArchiveWriter w(target, enUS);
        w.begin(info(identity(3)), 2);
        w.add(calc(priorResults().first()));
    }
    QCOMPARE(readFile(target), good);
    // Only the good file remains, so the abandoned writer left no scratch file in the directory.
    QCOMPARE(QDir(fDir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"good.qel1x"});
}

// A file whose name Qt cannot give is opened by its descriptor; what comes before the
// position is not the archive's, and a failure names no file.
void TestArchiveFile::loadsFromAnOpenDescriptorAtItsPosition()
{
    const QByteArray file = fileOf(identity(9), threeResults());
    // Four junk bytes precede the archive, so a reader that starts from the file's beginning
    // instead of the descriptor's position fails.
    const QString p = fixture("in.qel1x", "junk" + file);
    const auto open = [&](QFile& f, qint64 at) {
        // lseek sets the position before Qt takes the descriptor. With AutoCloseHandle the QFile
        // closes it when done.
        const int fd = ::open(QFile::encodeName(p).constData(), O_RDONLY);
        return fd >= 0 && ::lseek(fd, at, SEEK_SET) == at &&
               f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    };
    QFile f;
    QVERIFY(open(f, 4));
    TQelInfo i{};
    QList<TCalcQEL> results;
    // error starts non-empty to show that a success clears it.
    QString error = QStringLiteral("stale");
    QVERIFY2(LoadArchiveFile(f, 0, enUS, i, results, error), qPrintable(error));
    QCOMPARE(error, QString());
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(&i), sizeof i), identity(9));
    QCOMPARE(results.size(), 3);
    for (int k = 0; k < 3; ++k) {
        QCOMPARE(EncodeResult(results[k]), threeResults()[k].rec);
        QCOMPARE(results[k].Samples, threeResults()[k].samples);
        QCOMPARE(results[k].UserComment, threeResults()[k].comment);
    }

    // Cut inside the last comment: the room left is counted from the position, so the cut
    // is found as such, naming no file, before any read runs short.
    QFile cut;
    // Two bytes short: the third result's comment loses its last UTF-16 unit, so the message names
    // result 3 and its comment, and no file.
    QVERIFY(writeFile(p, "junk" + file.chopped(2)));
    QVERIFY(open(cut, 4));
    QVERIFY(!LoadArchiveFile(cut, 0, enUS, i, results, error));
    QCOMPARE(error, Msg(msgFileEnds, enUS) + Msg(msgFileEndsInComment, enUS).arg(3));
}
