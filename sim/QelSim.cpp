/*
 * Plays the instrument's side of the serial protocol. Bytes from a pipe or pseudo-terminal collect
 * in fIn, and parseInput cuts checked frames off them. handleRequest records each frame, and
 * makeReply answers from the identity, catalogue, archive, clock and screen state. Replies then
 * pass through the configured faults (drop, flip, repeat, hold, late copy) into enqueue, which
 * stamps each piece with a due time on a line clock kept in fLineFreeNs. pump moves due pieces
 * into fWriteBuf, and flushWrite hands them to the pipe or the pty writer, while fOutTimer and
 * fStaleTimer drive both directions from the event loop.
 */
#include "QelSim.h"

#include "SimArchive.h"
#include "device/PipeTransport.h"
#include "device/Protocol.h"

#include <QTimer>
#include <algorithm>
#include <cstring>

using qelproto::le16;
using qelproto::put16;

namespace {

void putText(uint8_t* field, size_t size, const char* text)
{
    // The whole field is zeroed first; a text as long as the field or longer fills it with no zero
    // byte after it.
    std::memset(field, 0, size);
    std::memcpy(field, text, std::min(size, std::strlen(text)));
}

QByteArray recordBytes(const TCalcQEL& r)
{
    return EncodeResult(r);
}

} // namespace

TQelSim::TQelSim(QObject* parent)
    : QObject(parent), fMatCfg(defaultMaterials(ruRU)), fObjCfg(defaultObjects(ruRU))
{
    fInfo.StrictVersion = 1;
    fInfo.DevType = dev12;
    fInfo.DevVersion = 3;
    fInfo.SerialNumber = 2053; // series letter 1, number 5
    putText(fInfo.SoftVersion, sizeof fInfo.SoftVersion, "1.07");
    putText(fInfo.HardVersion, sizeof fInfo.HardVersion, "QEL-1 board rev.C, sensor 0-110 kPa");
    putText(fInfo.MakeDate, sizeof fInfo.MakeDate, "14.06.2023");
    fInfo.TypeFormula = 1;
    fInfo.TypeSensor = 1;
    // setArchive also shows the archive's first result on the screen, so the screen has a result
    // from the start.
    setArchive(makeArchive(20, 1));

    fOutTimer = new QTimer(this);
    fOutTimer->setSingleShot(true);
    // Pieces are due at nanosecond times, so a coarse timer would let paced output drift late.
    fOutTimer->setTimerType(Qt::PreciseTimer);
    connect(fOutTimer, &QTimer::timeout, this, &TQelSim::pump);
    fStaleTimer = new QTimer(this);
    fStaleTimer->setSingleShot(true);
    connect(fStaleTimer, &QTimer::timeout, this, &TQelSim::onStaleInput);
    // nowNs() counts from here, and every dueNs and fLineFreeNs value is on this same scale.
    fClock.start();
}

TQelSim::~TQelSim()
{
    closePty();
}

bool TQelSim::start()
{
    if (isRunning())
        return true;
    // A pipe line resets all I/O state, and fLineFreeNs = 0 makes the first reply start at its own
    // time, not after an old line's traffic.
    if (fLine == linePipe) {
        fPipe = new TPipePort(QStringLiteral("qel-sim"), this);
        connect(fPipe, &TPipePort::readyRead, this, [this] {
            const QByteArray bytes = fPipe->readAll();
            received(bytes.constData(), bytes.size());
        });
        fSlavePath = fPipe->name();
        fError.clear();
        fIn.clear();
        fOut.clear();
        fWriteBuf.clear();
        fLineFreeNs = 0;
        return true;
    }
    return startPty();
}

void TQelSim::stop()
{
    closePty();
}

void TQelSim::unplug()
{
    closePty();
}

void TQelSim::closePty()
{
    // Timers stop before the buffers clear, so no pump or stale flush runs on state that is being
    // torn down.
    if (fOutTimer)
        fOutTimer->stop();
    if (fStaleTimer)
        fStaleTimer->stop();
    fIn.clear();
    fOut.clear();
    fHeld.clear();
    fWriteBuf.clear();
    if (fPipe) {
        // Gone for the host at once; the object may be inside its own signal now.
        fPipe->disconnect(this);
        fPipe->unplug();
        fPipe->deleteLater();
        fPipe = nullptr;
    }
    closePtyEnds();
}

void TQelSim::setMaterials(const QByteArray& block480)
{
    // Always exactly kMatCfgSize bytes: for example, a 100-byte block is padded with zeros to that
    // size.
    fMatCfg = block480.left(kMatCfgSize).leftJustified(kMatCfgSize, '\0');
}

void TQelSim::setObjects(const QByteArray& block300)
{
    fObjCfg = block300.left(kObjCfgSize).leftJustified(kObjCfgSize, '\0');
}

void TQelSim::setArchive(const QList<TCalcQEL>& archive)
{
    fArchive = archive;
    if (fArchive.isEmpty())
        fScreen.clearResult();
    else
        fScreen.setResult(RecordOf(fArchive.first())); // the newest
}

void TQelSim::setRecordsPerReply(int n)
{
    // 0 is allowed and makes every records reply carry a count of 0.
    fRecordsPerReply = std::clamp(n, 0, qelproto::kMaxRecordsPerReply);
}

void TQelSim::setSamplesPerReply(int n)
{
    fSamplesPerReply = std::clamp(n, 1, kMaxSamplesPerReply);
}

QDateTime TQelSim::deviceTime() const
{
    return QDateTime::currentDateTime().addMSecs(fClockOffsetMs);
}

void TQelSim::setSplit(bool on, quint32 seed)
{
    fSplit = on;
    // Reseeding on each call makes the same seed give the same pieces and pauses.
    fSplitRng.seed(seed);
}

void TQelSim::setSplitLimits(int maxPieceBytes, int maxPauseMs)
{
    fSplitMaxPiece = std::max(1, maxPieceBytes);
    fSplitMaxPauseMs = std::max(0, maxPauseMs);
}

void TQelSim::queueRaw(const QByteArray& bytes)
{
    if (!isRunning())
        return;
    fWriteBuf.append(bytes);
    flushWrite();
}

int TQelSim::requestCount(int code) const
{
    return int(std::count_if(fRequests.cbegin(), fRequests.cend(), [code](const QByteArray& f) {
        // Frames of 3 bytes or fewer have no code byte and count for no code.
        return f.size() > 3 && uint8_t(f[3]) == code;
    }));
}

qint64 TQelSim::pendingOutput() const
{
    // Held replies are not counted: only the write buffer and the pieces already scheduled.
    qint64 n = fWriteBuf.size();
    for (const TPiece& p : fOut)
        n += p.bytes.size();
    return n;
}

void TQelSim::received(const char* bytes, qsizetype size)
{
    fIn.append(bytes, size);
    parseInput(nowNs(), false);
}

void TQelSim::onStaleInput()
{
    // Nothing came for a while, so what is left can never complete as it stands: look for
    // a frame further on, dropping the bytes before it.
    parseInput(nowNs(), true);
}

void TQelSim::parseInput(qint64 arrivalNs, bool flush)
{
    // Each pass either consumes one whole frame or drops exactly one byte, so the loop always
    // ends.
    while (!fIn.isEmpty()) {
        const char* p = fIn.constData();
        int drop = 0;
        if (uint8_t(p[0]) != qelproto::kMarker) {
            drop = 1;
        } else if (fIn.size() < 3) {
            if (!flush)
                break;
            drop = 1;
        } else {
            // The length field counts the bytes after itself and the marker. A field of 10 gives
            // total 12, the smallest accepted request, and every total must be a multiple of 4.
            const int total = int(le16(p + 1)) + 2;
            if (total < kMinRequestSize || total > kMaxRequestSize || total % 4 != 0) {
                drop = 1;
            } else if (fIn.size() < total) {
                if (!flush)
                    break;
                drop = 1;
            } else if (qelproto::le32(p + total - 4) != qelproto::CalcCRC32(p, (total - 4) / 4)) {
                // A failed check may also mean we are out of step: look again one byte on.
                ++fBadFrames;
                drop = 1;
            } else {
                const QByteArray frame = fIn.left(total);
                fIn.remove(0, total);
                handleRequest(frame, arrivalNs);
                // A requestReceived slot may stop or unplug the instrument, which clears fIn, so
                // parsing must not go on.
                if (!isRunning())
                    return;
                continue;
            }
        }
        fIn.remove(0, drop);
        fDroppedBytes += drop;
    }
    // Each arrival restarts the stale timer while a partial frame waits, so only a real pause
    // flushes it.
    if (fIn.isEmpty())
        fStaleTimer->stop();
    else
        fStaleTimer->start(qelproto::kStaleFrameMs);
}

void TQelSim::handleRequest(const QByteArray& frame, qint64 arrivalNs)
{
    fRequests.append(frame);
    emit requestReceived(uint8_t(frame[3]));
    // The slot connected to requestReceived may have unplugged the line.
    if (!isRunning())
        return;
    // A silent instrument is a hung one: it takes nothing in. A dropped reply is lost on
    // the way back, so its request has had its effect.
    if (fSilent)
        return;
    // The drop is used up even when makeReply gives no reply, such as for a malformed or unknown
    // request.
    const bool drop = fDropNext > 0;
    if (drop)
        --fDropNext;
    QByteArray reply = makeReply(frame);
    if (reply.isEmpty() || drop)
        return;
    flipBit(reply);
    if (fRepeatReplies)
        reply += reply;
    // 8N1: ten bit times per byte; the reply starts once the request is in.
    const qint64 start =
        arrivalNs + qint64(frame.size() * nsPerByte()) + qint64(fReplyDelayMs) * 1000000;
    const uint8_t code = uint8_t(frame[3]);
    const bool copy =
        fLateCopyMs > 0 && (code == dcArchHead || code == dcArchBlock || code == dcArchSamples);
    if (fHold) {
        // A held reply keeps only its late-copy flag; its start time is fixed when it is released.
        fHeld.push_back({std::move(reply), copy});
        emit replyHeld(code);
        return;
    }
    sendReply(std::move(reply), start, copy);
}

void TQelSim::sendReply(QByteArray reply, qint64 startNs, bool lateCopy)
{
    // The copy is taken before the move, since reply is empty afterwards.
    const QByteArray again = lateCopy ? reply : QByteArray();
    enqueue(std::move(reply), startNs);
    if (lateCopy)
        enqueue(again, fLineFreeNs + qint64(fLateCopyMs) * 1000000);
}

void TQelSim::setHoldReplies(bool on)
{
    fHold = on;
    if (!on)
        releaseReplies();
}

void TQelSim::releaseReplies()
{
    std::deque<THeld> held;
    // The swap empties fHeld first, so each held reply is released at most once, and it is dropped
    // if the line is gone.
    held.swap(fHeld);
    if (!isRunning())
        return; // the line they were meant for is gone
    for (THeld& h : held)
        sendReply(std::move(h.reply), nowNs() + qint64(fReplyDelayMs) * 1000000, h.lateCopy);
}

QByteArray TQelSim::makeReply(const QByteArray& frame)
{
    const uint8_t code = uint8_t(frame[3]);
    const char* f = frame.constData();
    // Parameters beyond the frame's own bytes mean a malformed request: not served.
    auto fits = [&](int bodyBytes) { return frame.size() >= 4 + bodyBytes + 4; };

    // Checked before the switch, so identity, catalogue writes, deletes, clock and screen are
    // still served while busy.
    if (fBusy && (code == dcMatRead || code == dcObjRead || code == dcArchHead ||
                  code == dcArchBlock || code == dcArchSamples))
        return replyFrame(dcMeasIsGoing, {});

    switch (code) {
    case dcDevInfo: {
        // The identity body is four zero bytes followed by the raw TQelInfo struct.
        QByteArray body(4, '\0');
        body.append(reinterpret_cast<const char*>(&fInfo), sizeof fInfo);
        return replyFrame(dcDevInfo, body);
    }
    case dcMatRead:
        return replyFrame(dcMatRead, fMatCfg);
    case dcMatWrite:
        if (!fits(kMatCfgSize))
            return {};
        fMatCfg = frame.mid(4, kMatCfgSize);
        return replyFrame(dcMatWrite, {});
    case dcObjRead:
        return replyFrame(dcObjRead, fObjCfg);
    case dcObjWrite:
        if (!fits(kObjCfgSize))
            return {};
        fObjCfg = frame.mid(4, kObjCfgSize);
        return replyFrame(dcObjWrite, {});
    case dcArchHead:
        return headReply();
    case dcArchBlock:
        return blockReply(le16(f + 4));
    case dcArchSamples:
        return samplesReply(le16(f + 4), le16(f + 6));
    case dcResultDelete:
        return deleteReply(le16(f + 4), le16(f + 6));
    case dcClockWrite: {
        if (!fits(6))
            return {};
        ++fClockWrites;
        // The year is a signed byte counted from 2000.
        const QDate d(2000 + int8_t(f[4]), f[5], f[6]);
        const QTime t(f[7], f[8], f[9]);
        // An invalid date or time leaves fLastClock invalid and keeps the previous clock offset.
        fLastClock = d.isValid() && t.isValid() ? QDateTime(d, t) : QDateTime();
        if (fLastClock.isValid())
            fClockOffsetMs = QDateTime::currentDateTime().msecsTo(fLastClock);
        return replyFrame(dcClockWrite, {});
    }
    case dcScreenShot:
        return screenReply();
    default:
        return {};
    }
}

QByteArray TQelSim::headReply() const
{
    QByteArray body(4, '\0');
    if (fArchive.isEmpty()) {
        // A count of 0, and a zeroed record under head index 1 that no host may take.
        put16(body.data(), 1);
        body.append(QByteArray(qelproto::kRecordSize, '\0'));
    } else {
        const TCalcQEL& first = fArchive.first();
        // With bad head on, the index is one more than the AbsIndex of the record the reply
        // carries.
        put16(body.data(), uint16_t(first.absIndex() + (fBadHead ? 1 : 0)));
        put16(body.data() + 2,
              uint16_t(fAnnounced >= 0 ? fAnnounced
                                       : std::min<qsizetype>(fArchive.size(), kMaxArchive)));
        body.append(recordBytes(first));
    }
    return replyFrame(dcArchHead, body);
}

QByteArray TQelSim::blockReply(uint16_t after) const
{
    QByteArray body(4, '\0');
    // The named record itself is not sent, only the ones after it. With 20 results, naming the one
    // at position 3 gives from = 4 and n = min(16, 16) = 16. An unknown index gives a count of 0
    // and no records.
    const auto it = std::find_if(fArchive.cbegin(), fArchive.cend(),
                                 [after](const auto& r) { return r.absIndex() == after; });
    if (it != fArchive.cend()) {
        const qsizetype from = (it - fArchive.cbegin()) + 1;
        const qsizetype n = std::min<qsizetype>(fRecordsPerReply, fArchive.size() - from);
        // The count byte is raised by 5 when counts lie, capped at 255, while the records sent
        // stay n.
        body[0] = char(fLyingCounts ? std::min<qsizetype>(n + 5, 255) : n);
        for (qsizetype i = from; i < from + n; ++i)
            body.append(recordBytes(fArchive[i]));
    }
    return replyFrame(dcArchBlock, body);
}

QByteArray TQelSim::samplesReply(uint16_t abs, uint16_t offset) const
{
    QByteArray body(4, '\0');
    const auto it = std::find_if(fArchive.cbegin(), fArchive.cend(),
                                 [abs](const auto& r) { return r.absIndex() == abs; });
    if (it != fArchive.cend() && offset < it->Samples.size() && !fEmptySamples) {
        // With 3000 samples, 500 per reply and offset 2900, n = 100. An offset at or past the end
        // gives a count of 0.
        const qsizetype n = std::min<qsizetype>(fSamplesPerReply, it->Samples.size() - offset);
        put16(body.data() + 2, uint16_t(fLyingCounts ? n + 100 : n));
        // Samples are copied as raw 16-bit values in the host's byte order.
        body.append(reinterpret_cast<const char*>(it->Samples.constData() + offset),
                    n * qsizetype(sizeof(uint16_t)));
    }
    return replyFrame(dcArchSamples, body);
}

QByteArray TQelSim::deleteReply(uint16_t from, uint16_t count)
{
    // The instrument counts the results to delete in the order it sends them, not by
    // AbsIndex: the numbers need not be contiguous, nor run in that order.
    const auto it = std::find_if(fArchive.cbegin(), fArchive.cend(),
                                 [from](const auto& r) { return r.absIndex() == from; });
    if (it != fArchive.cend()) {
        const qsizetype at = it - fArchive.cbegin();
        // Removal is capped at the archive's end. With 20 results, the named one at position 15
        // and a count of 10, 5 are removed.
        fArchive.remove(at, std::min<qsizetype>(count, fArchive.size() - at));
        // This refreshes the screen's result from the new first entry. An unknown index removes
        // nothing but is still acknowledged.
        setArchive(fArchive);
    }
    return replyFrame(dcResultDelete, {});
}

QByteArray TQelSim::replyFrame(uint8_t code, QByteArrayView body) const
{
    if (fNoCheck)
        return qelproto::buildUncheckedFrame(code, body);
    QByteArray reply = qelproto::buildFrame(code, body);
    if (fCheckOnlyIdentity && code != dcDevInfo)
        reply.replace(reply.size() - qelproto::kCheckSize, qelproto::kCheckSize,
                      QByteArray(qelproto::kCheckSize, '\0'));
    return reply;
}

void TQelSim::flipBit(QByteArray& reply)
{
    // Byte 3 of a built reply is its code.
    if (fFlip == flipNone || uint8_t(reply[3]) != fFlipCode)
        return;
    qsizetype at = -1;
    if (fFlip == flipCheck) {
        if (fNoCheck)
            return;
        // The last byte lies inside the check.
        at = reply.size() - 1;
    } else {
        // The first data byte (the first sample of a samples reply), or the byte after the
        // code when the reply carries none.
        const int check = fNoCheck ? 0 : qelproto::kCheckSize;
        // A reply longer than its header and check carries data, whose first byte sits at
        // kHeaderSize.
        at = reply.size() > qelproto::kHeaderSize + check ? qelproto::kHeaderSize : 4;
        if (fFlip == flipOnce)
            fFlip = flipNone;
    }
    reply[at] = char(reply[at] ^ 0x01);
    ++fFlipped;
}

QByteArray TQelSim::screenReply()
{
    fScreen.advance(deviceTime());
    const QByteArray entries = fScreen.screenEntries();
    const qsizetype total = entries.size() / qelproto::kScreenEntrySize;
    QByteArray out;
    qsizetype done = 0;
    // do/while sends at least one frame, an empty final one when there are no entries. For
    // example, 600 entries go out as 248, 248 and 104, and only the last has byte 4 set.
    do {
        const qsizetype m = std::min<qsizetype>(kScreenEntriesPerFrame, total - done);
        const qsizetype size = qelproto::kHeaderSize + m * qelproto::kScreenEntrySize;
        // Screen frames carry no check: the frame ends with its last entry.
        QByteArray fr(size, '\0');
        fr[0] = char(qelproto::kMarker);
        // Matches parseInput's rule that the total is the length field plus 2.
        put16(fr.data() + 1, uint16_t(size - 2));
        fr[3] = char(dcScreenShot);
        fr[4] = done + m == total ? 1 : 0;
        put16(fr.data() + 6, uint16_t(m));
        std::memcpy(fr.data() + 8, entries.constData() + done * qelproto::kScreenEntrySize,
                    size_t(m * qelproto::kScreenEntrySize));
        out.append(fr);
        done += m;
    } while (done < total);
    return out;
}

double TQelSim::nsPerByte() const
{
    // 8N1: ten bit times per byte.
    return fBaud > 0 ? 1e10 / fBaud : 0.0;
}

void TQelSim::enqueue(QByteArray reply, qint64 startNs)
{
    // For example, 9600 baud gives about 1,041,667 ns per byte; 0 means no pacing.
    const double nsPerByte = this->nsPerByte();
    // A reply never overlaps one already on the line.
    qint64 t = std::max(startNs, fLineFreeNs);

    qsizetype pos = 0;
    while (pos < reply.size()) {
        qsizetype len = reply.size() - pos;
        if (fSplit) {
            // Each piece is 1 to fSplitMaxPiece bytes, with a pause of 0 to fSplitMaxPauseMs
            // before every piece except the first.
            len = std::min<qsizetype>(len, 1 + fSplitRng.bounded(fSplitMaxPiece));
            if (pos > 0)
                t += qint64(fSplitRng.bounded(fSplitMaxPauseMs + 1)) * 1000000;
        }
        if (nsPerByte > 0) {
            // Each chunk goes out when its last byte would have left the wire.
            for (qsizetype c = 0; c < len; c += 64) {
                const qsizetype clen = std::min<qsizetype>(64, len - c);
                t += qint64(clen * nsPerByte);
                // A 100-byte piece at 9600 baud becomes chunks of 64 and 36 bytes, due about 66.7
                // ms and 104.2 ms after t.
                fOut.push_back({reply.mid(pos + c, clen), t});
            }
        } else {
            fOut.push_back({reply.mid(pos, len), t});
        }
        pos += len;
    }
    // The next reply or late copy is placed after this one's last byte.
    fLineFreeNs = t;
    pump();
}

void TQelSim::pump()
{
    if (!isRunning())
        return;
    const qint64 now = nowNs();
    while (!fOut.empty() && fOut.front().dueNs <= now) {
        fWriteBuf.append(fOut.front().bytes);
        fOut.pop_front();
    }
    flushWrite();
    if (!fOut.empty()) {
        const qint64 waitNs = fOut.front().dueNs - now;
        // The wait is rounded up to whole milliseconds, so the timer never fires before the piece
        // is due: 1.2 ms becomes 2 ms.
        fOutTimer->start(int((waitNs + 999999) / 1000000));
    }
}

void TQelSim::flushWrite()
{
    if (fPipe) {
        // An in-process line takes everything at once.
        fBytesWritten += fWriteBuf.size();
        fPipe->send(fWriteBuf);
        fWriteBuf.clear();
        return;
    }
    // The pty takes only what it accepts; the rest stays in fWriteBuf.
    writePty();
}

#ifndef Q_OS_UNIX
// No pseudo-terminals here: the stand-in serves the in-process line only.
bool TQelSim::startPty()
{
    // Without a pty, start() fails here unless setLine(linePipe) was called.
    fError = QStringLiteral("this system has no pseudo-terminals: the stand-in needs a serial "
                            "port pair here (QEL_Connect --demo runs it inside the program)");
    return false;
}

void TQelSim::closePtyEnds() {}
void TQelSim::onReadable() {}
void TQelSim::onWritable() {}
void TQelSim::writePty()
{
    // Without a pty nothing is written, and clearing keeps the buffer from growing.
    fWriteBuf.clear();
}
#endif
