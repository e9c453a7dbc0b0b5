// Both directions stream through buffers straight between the file and the results: no
// per-sample work and no second copy of the whole archive in memory.
#include "ArchiveFile.h"

#include "ResultCodec.h"

#include "i18n/Messages.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>

namespace {

constexpr qsizetype kInfoSize = sizeof(TQelInfo);
// The file's records are those of the models it may hold, which share one size.
constexpr qsizetype kRecordSize = sizeof(TArchQEL);
constexpr qsizetype kCountSize = sizeof(int32_t);
// A result with no samples and no comment.
constexpr qsizetype kMinEntrySize = kRecordSize + 2 * kCountSize;

// The block after the last entry that names each result's instrument, for files of
// results from several instruments: marker, version, length of the body, the body (the
// table of identities, the count, an index into the table per result) and a CRC-32 over
// all before it. Readers of the format stop at the last entry, so older programs see the
// file as they always did.
constexpr char kExtMarker[8] = {'Q', 'E', 'L', '1', 'X', 'E', 'X', 'T'};
constexpr uint16_t kExtVersion = 1;
constexpr qsizetype kExtHeadSize = sizeof kExtMarker + sizeof(uint16_t) + sizeof(uint32_t);
constexpr qsizetype kExtBodyMax = qsizetype(sizeof(uint16_t)) +
                                  kMaxArchive * (kInfoSize + qsizetype(sizeof(uint16_t))) +
                                  kCountSize;

uint32_t Crc32(const QByteArray& bytes)
{
    return uint32_t(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.constData()),
                          uInt(bytes.size())));
}

template <typename T> void Append(QByteArray& to, const T& v)
{
    to.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// The instruments of the results as they are added: a table of identities, each instrument
// once, and the index of each result's.
class TInstrumentTable
{
public:
    explicit TInstrumentTable(const TQelInfo& header) : fHeader(header) {}

    void add(const TCalcQEL& r)
    {
        // A result whose instrument is not known is the header's, as a reader takes it.
        const TQelInfo& info = r.Instrument.DevType == devUnknown ? fHeader : r.Instrument;
        const quint32 key = InstrumentKey(info);
        auto it = fIndex.constFind(key);
        if (it == fIndex.cend()) {
            it = fIndex.insert(key, uint16_t(fTable.size()));
            fTable.append(info);
        }
        fOfResult.append(it.value());
    }
    // The block, or nothing when every result is of one instrument, the header's: such a
    // file stays what it was before blocks existed.
    QByteArray block() const
    {
        if (fTable.isEmpty() || (fTable.size() == 1 && SameInstrument(fTable.first(), fHeader)))
            return {};
        QByteArray body;
        Append(body, uint16_t(fTable.size()));
        for (const TQelInfo& info : fTable)
            Append(body, info);
        Append(body, int32_t(fOfResult.size()));
        body.append(reinterpret_cast<const char*>(fOfResult.constData()),
                    fOfResult.size() * qsizetype(sizeof(uint16_t)));
        QByteArray out(kExtMarker, sizeof kExtMarker);
        Append(out, kExtVersion);
        Append(out, uint32_t(body.size()));
        out.append(body);
        Append(out, Crc32(out));
        return out;
    }

private:
    TQelInfo fHeader;
    QList<TQelInfo> fTable;
    QHash<quint32, uint16_t> fIndex;
    QList<uint16_t> fOfResult;
};

// Gathers the file in a cache-sized buffer and writes it in large pieces: no copy of the
// whole archive in memory, few system calls. The first failed write is kept.
class TWriter
{
public:
    explicit TWriter(QIODevice& device) : fDevice(device), fBuf(kBufSize, Qt::Uninitialized) {}

    void put(const void* data, qsizetype size)
    {
        if (fUsed + size > kBufSize) {
            drain();
            if (size >= kBufSize) {
                write(static_cast<const char*>(data), size);
                return;
            }
        }
        if (size > 0)
            std::memcpy(fBuf.data() + fUsed, data, size);
        fUsed += size;
    }
    void putCount(qsizetype v)
    {
        const int32_t n = int32_t(v);
        put(&n, sizeof n);
    }
    bool finish()
    {
        drain();
        return fOk;
    }
    bool ok() const { return fOk; }

private:
    static constexpr qsizetype kBufSize = 1 << 20;

    void drain()
    {
        write(fBuf.constData(), fUsed);
        fUsed = 0;
    }
    void write(const char* data, qsizetype size)
    {
        if (fOk && size > 0)
            fOk = fDevice.write(data, size) == size;
    }

    QIODevice& fDevice;
    QByteArray fBuf;
    qsizetype fUsed = 0;
    bool fOk = true;
};

// Reads the file in order; every take is checked against what is left, so that no count
// read from the file can make the loader run past its end or allocate beyond its size.
class TReader
{
public:
    explicit TReader(QFile& file) : fFile(file), fLeft(file.size() - file.pos()) {}

    bool has(qint64 bytes) const { return bytes <= fLeft; }
    qint64 left() const { return fLeft; }
    // Reads bytes that has() allowed; a read that fails is remembered, not retried.
    void take(void* to, qint64 bytes)
    {
        fLeft -= bytes;
        if (fOk && bytes > 0)
            fOk = fFile.read(static_cast<char*>(to), bytes) == bytes;
    }
    int32_t takeCount()
    {
        int32_t v = 0;
        take(&v, sizeof v);
        return fOk ? v : 0;
    }
    bool ok() const { return fOk; }

private:
    QFile& fFile;
    qint64 fLeft;
    bool fOk = true;
};

enum class TBlock
{
    None,
    Read,
    Damaged
};

// Gives each result the instrument the block after the last entry names; without a block,
// or with a damaged one, every result keeps the header's.
TBlock ReadInstrumentBlock(TReader& in, QList<TCalcQEL>& results)
{
    if (in.left() < qint64(sizeof kExtMarker))
        return TBlock::None;
    QByteArray head(kExtHeadSize, Qt::Uninitialized);
    in.take(head.data(), sizeof kExtMarker);
    if (std::memcmp(head.constData(), kExtMarker, sizeof kExtMarker) != 0)
        return TBlock::None;
    if (!in.has(kExtHeadSize - qint64(sizeof kExtMarker)))
        return TBlock::Damaged;
    in.take(head.data() + sizeof kExtMarker, kExtHeadSize - qint64(sizeof kExtMarker));
    uint16_t version = 0;
    uint32_t length = 0;
    std::memcpy(&version, head.constData() + sizeof kExtMarker, sizeof version);
    std::memcpy(&length, head.constData() + sizeof kExtMarker + sizeof version, sizeof length);
    const qsizetype count = results.size();
    const qint64 expected = qint64(sizeof(uint16_t)) + kCountSize + 2 * qint64(count);
    if (version != kExtVersion || length < expected || length > kExtBodyMax ||
        !in.has(qint64(length) + qint64(sizeof(uint32_t))))
        return TBlock::Damaged;
    QByteArray block = head;
    block.resize(kExtHeadSize + length);
    in.take(block.data() + kExtHeadSize, length);
    uint32_t check = 0;
    in.take(&check, sizeof check);
    if (!in.ok() || check != Crc32(block))
        return TBlock::Damaged;
    const char* body = block.constData() + kExtHeadSize;
    uint16_t k = 0;
    std::memcpy(&k, body, sizeof k);
    int32_t n = 0;
    if (k == 0 || length != expected + qint64(k) * kInfoSize)
        return TBlock::Damaged;
    const char* table = body + sizeof k;
    std::memcpy(&n, table + k * kInfoSize, sizeof n);
    if (n != count)
        return TBlock::Damaged;
    const char* index = table + k * kInfoSize + sizeof n;
    QList<uint16_t> of(count);
    std::memcpy(of.data(), index, 2 * count);
    if (std::any_of(of.cbegin(), of.cend(), [k](uint16_t i) { return i >= k; }))
        return TBlock::Damaged;
    for (qsizetype i = 0; i < count; ++i)
        std::memcpy(&results[i].Instrument, table + of[i] * kInfoSize, kInfoSize);
    return TBlock::Read;
}

// Reads one entry: its record, samples and comment. Where the file ends within it, if it
// does, as the message that names the place.
std::optional<TMsg> ReadEntry(TReader& in, TCalcQEL& r, TQelType model)
{
    if (!in.has(kRecordSize))
        return msgFileEndsInRecord;
    char record[kRecordSize];
    in.take(record, kRecordSize);
    DecodeResult(model, QByteArrayView(record, kRecordSize), r);

    if (!in.has(kCountSize))
        return msgFileEndsInSampleCount;
    const qint64 samples = std::max(in.takeCount(), 0);
    if (!in.has(2 * samples))
        return msgFileEndsInSamples;
    if (samples > 0) {
        r.Samples.resize(samples);
        in.take(r.Samples.data(), 2 * samples);
    }

    if (!in.has(kCountSize))
        return msgFileEndsInCommentSize;
    const qint64 units = std::max(in.takeCount(), 0);
    if (!in.has(2 * units))
        return msgFileEndsInComment;
    if (units > 0) {
        r.UserComment = QString(units, Qt::Uninitialized);
        in.take(r.UserComment.data(), 2 * units);
    }
    return std::nullopt;
}

} // namespace

QString FileErrorReason(QFileDevice::FileError error, const QString& fileName, bool writing,
                        TLang lang)
{
    if (error == QFileDevice::ResourceError) // a write that found no room
        return Msg(writing ? msgErrDiskFull : msgErrRead, lang);
    const QFileInfo file(fileName);
    if (file.isDir())
        return Msg(msgErrIsFolder, lang);
    // Errors other than these come from opening, replacing or renaming the file; a short
    // transfer may come without an error.
    const bool transfer = error == QFileDevice::ReadError || error == QFileDevice::WriteError ||
                          error == QFileDevice::NoError;
    if (writing) {
        const QFileInfo folder(file.absolutePath());
        if (!folder.isDir())
            return Msg(msgErrFolderNotFound, lang);
        if (!(file.exists() ? file.isWritable() : folder.isWritable()) || !transfer)
            return Msg(msgErrAccessDenied, lang);
        return Msg(msgErrWrite, lang);
    }
    if (!file.exists())
        return Msg(msgErrFileNotFound, lang);
    if (!file.isReadable() || !transfer)
        return Msg(msgErrAccessDenied, lang);
    return Msg(msgErrRead, lang);
}

struct TArchiveWriter::Impl
{
    Impl(const QString& name, TLang language) : fileName(name), lang(language), file(name) {}

    [[noreturn]] void fail(QFileDevice::FileError error)
    {
        const QString reason = FileErrorReason(error, fileName, true, lang);
        const QString msg = Msg(msgFileNotWritten, lang).arg(fileName, reason);
        throw std::runtime_error(msg.toStdString());
    }
    // A failed write is reported at once, not after the rest of the results.
    void check()
    {
        if (!out->ok()) {
            const QFileDevice::FileError error = file.error();
            file.cancelWriting();
            fail(error);
        }
    }

    QString fileName;
    TLang lang;
    // QSaveFile writes beside the target and renames on commit: a failed save leaves
    // the previous file as it was.
    QSaveFile file;
    std::optional<TWriter> out;
    std::optional<TInstrumentTable> instruments;
    qsizetype announced = 0;
    qsizetype added = 0;
};

TArchiveWriter::TArchiveWriter(const QString& fileName, TLang lang)
    : d(std::make_unique<Impl>(fileName, lang))
{}

TArchiveWriter::~TArchiveWriter() = default;

void TArchiveWriter::begin(const TQelInfo& info, qsizetype count)
{
    if (!d->file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        d->fail(d->file.error());
    d->out.emplace(d->file);
    d->instruments.emplace(info);
    d->announced = count;
    d->out->put(&info, kInfoSize);
    d->out->putCount(count);
}

void TArchiveWriter::add(const TCalcQEL& r)
{
    TWriter& out = *d->out;
    const QByteArray record = EncodeResult(r);
    out.put(record.constData(), record.size());
    // S is the number of values that follow it: the samples held, as an interrupted
    // download leaves fewer, but never more than SampleCount, so that a complete
    // series is written with S = SampleCount even if it was loaded with more.
    const qsizetype samples = std::min<qsizetype>(r.Samples.size(), r.sampleCount());
    out.putCount(samples);
    out.put(r.Samples.constData(), 2 * samples);
    out.putCount(r.UserComment.size());
    out.put(r.UserComment.utf16(), 2 * r.UserComment.size());
    d->instruments->add(r);
    ++d->added;
    d->check();
}

void TArchiveWriter::commit()
{
    if (!d->out)
        begin(TQelInfo{}, 0);
    const QByteArray block = d->instruments->block();
    d->out->put(block.constData(), block.size());
    // commit() renames even when the last buffered bytes failed to reach the disk (seen
    // with Qt 6.4), so every write is checked before it.
    bool ok = d->out->finish();
    if (ok && d->added != d->announced) {
        const int32_t n = int32_t(d->added);
        ok = d->file.seek(kInfoSize) &&
             d->file.write(reinterpret_cast<const char*>(&n), sizeof n) == qint64(sizeof n);
    }
    if (!ok || !d->file.flush()) {
        const QFileDevice::FileError error = d->file.error();
        d->file.cancelWriting();
        d->fail(error);
    }
    if (!d->file.commit())
        d->fail(d->file.error());
}

qsizetype TArchiveWriter::added() const
{
    return d->added;
}

void SaveArchiveFile(const QString& FileName, const TQelInfo& info, const QList<TCalcQEL>& results,
                     TLang lang)
{
    TArchiveWriter out(FileName, lang);
    out.begin(info, results.size());
    for (const TCalcQEL& r : results)
        out.add(r);
    out.commit();
}

bool LoadArchiveFile(const QString& FileName, qsizetype held, TLang lang, TQelInfo& info,
                     QList<TCalcQEL>& results, QString& error, QString* note)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly)) {
        error = Msg(msgFileNotOpened, lang) + FileErrorReason(file.error(), FileName, false, lang);
        return false;
    }
    return LoadArchiveFile(file, held, lang, info, results, error, note);
}

bool LoadArchiveFile(QFile& file, qsizetype held, TLang lang, TQelInfo& info,
                     QList<TCalcQEL>& results, QString& error, QString* note)
{
    if (note)
        note->clear();
    const auto fail = [&error](const QString& reason) {
        error = reason;
        return false;
    };

    TReader in(file);
    const auto readError = [&] {
        // A file opened by its descriptor has no name to look at.
        const QString reason = file.fileName().isEmpty()
                                   ? Msg(msgErrRead, lang)
                                   : FileErrorReason(file.error(), file.fileName(), false, lang);
        return fail(Msg(msgFileNotRead, lang) + reason);
    };
    // The file is shorter than its counts say; `result` numbers the entry from 1.
    const auto cut = [&](TMsg place, qsizetype result = 0) {
        if (!in.ok())
            return readError();
        QString where = Msg(place, lang);
        if (result > 0)
            where = where.arg(result);
        return fail(Msg(msgFileEnds, lang) + where);
    };

    try {
        if (!in.has(kInfoSize))
            return cut(msgFileEndsInIdentity);
        in.take(&info, kInfoSize);

        if (!in.has(kCountSize))
            return cut(msgFileEndsInCount);
        const qint64 count = std::max(in.takeCount(), 0);
        if (!in.ok())
            return readError();
        if (!in.has(count * kMinEntrySize))
            return fail(Msg(msgFileFewerResults, lang).arg(count));
        if (held + count > kMaxArchive)
            return fail(Msg(msgArchTooLarge, lang));

        QList<TCalcQEL>& loaded = results;
        loaded.clear();
        loaded.reserve(count);
        for (qsizetype i = 1; i <= count; ++i) {
            TCalcQEL& r = loaded.emplace_back();
            if (const std::optional<TMsg> end = ReadEntry(in, r, TQelType(info.DevType)))
                return cut(*end, i);
        }
        if (!in.ok())
            return readError();
        for (TCalcQEL& r : loaded)
            r.Instrument = info;
        const TBlock block = ReadInstrumentBlock(in, loaded);
        if (block == TBlock::Damaged && note)
            *note = Msg(msgFileInstrumentsDamaged, lang);
        if (block == TBlock::Read) // each result in its own instrument's model
            for (TCalcQEL& r : loaded)
                if (r.Instrument.DevType != info.DevType)
                    RedecodeResult(r);
        error.clear();
        return true;
    } catch (const std::bad_alloc&) {
        return fail(Msg(msgFileNoMemory, lang));
    }
}
