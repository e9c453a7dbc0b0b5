// Archive download: a stop-and-wait walk driven by the replies. The head reply brings the
// first record and the count, records replies the rest, then every new record's series
// comes in parts. Each reply writes the next request itself. The walk is an explicit state:
// a reply is taken only in the state that asked for it and only when it answers the request
// sent; anything else is ignored and changes nothing.
//
// A samples reply names nothing of its request, so a copy of one that comes late would pass
// for the answer to the next request. Replies are counted instead: one that comes with no
// request waiting shows that the series read since the replies were last known in step may
// be shifted. Those are read again, each request then sent only after a silence or a copy
// of the last reply; and the download counts as whole only after a silence that follows its
// last reply.
#include "QelBase.h"

#include <cstring>

using namespace qelproto;

namespace {

// Times the series of one download are read again before it ends as not read completely.
constexpr int kMaxResyncs = 3;

bool sameResult(const TArchBase& a, const TArchBase& b)
{
    return a.AbsIndex == b.AbsIndex && a.Num == b.Num &&
           std::memcmp(&a.DateTime, &b.DateTime, sizeof a.DateTime) == 0;
}

} // namespace

void TQelBase::ReadArchive()
{
    // One download at a time: a second one would append the same records again and share
    // the first one's cursor.
    if (fArchState != asIdle)
        return;
    // The results held now; downloaded ones go after them.
    fArchStart = uint16_t(fArchive.size());
    fArchTotal = fArchStart;
    fArchOutcome = {};
    fArchWhole = 0;
    fArchLoadProg = {};
    fArchSeen.assign(0x10000, false);
    fArchCareful = false;
    fArchResyncs = 0;
    fArchSamplesDue = false;
    fArchPause = apNone;
    fArchState = asHead;
    ++fArchRun;
    SendArchHeadReq();
}

bool TQelBase::answersLastRequest() const
{
    return fReader.consumed() > fArchAskedAt;
}

void TQelBase::endDownload(bool finished)
{
    if (fArchState == asIdle)
        return;
    fArchState = asIdle;
    ++fArchRun;
    fArchOutcome.Finished = finished;
    // Every result this download brought whose series is not whole, asked for or not.
    fArchOutcome.Incomplete = fArchOutcome.Received - fArchWhole;
    fArchSeen = {};
    fArchSamplesDue = false;
    fArchPause = apNone;
    fArchQuietTimer.stop();
    fArchLastReply.clear();
    for (const uint8_t code : {dcArchHead, dcArchBlock, dcArchSamples})
        fAsked[code] = {};
    settle(dueArchive);
}

bool TQelBase::breakDownload()
{
    if (fArchState == asIdle)
        return true;
    endDownload(false);
    return raise(otArchReadComplete);
}

bool TQelBase::resultsChanged()
{
    fArchTotal = uint16_t(qMin<qsizetype>(fArchive.size(), kMaxArchive));
    if (fArchState == asIdle)
        return true;
    if (fArchState == asHead) {
        // A read that a callback started meanwhile has only asked for the head, which
        // places the records itself; until it comes the counters show nothing of it.
        fArchStart = fArchTotal;
        return true;
    }
    // One that got further, in a nested event loop, counted on the results as they were.
    endDownload(false);
    return raise(otArchReadComplete);
}

bool TQelBase::raiseInDownload(TOperationType op)
{
    const unsigned run = fArchRun;
    if (!raise(op))
        return false;
    return fArchRun == run;
}

bool TQelBase::onArchHead(const QByteArray& frame)
{
    if (fArchState != asHead || !answersLastRequest())
        return true; // no head is due: a stray or repeated reply
    if (frame.size() < kHeaderSize + kRecordSize)
        return true; // too short to carry its record: not a head reply
    const char* f = frame.constData();
    const uint16_t head = le16(f + 4);
    const int count = le16(f + 6);
    TArchQEL rec;
    std::memcpy(&rec, f + kHeaderSize, sizeof rec);

    if (int(fArchive.size()) + count > kMaxArchive) {
        // The 16-bit counters would wrap: refuse the whole download, keep what is held.
        fArchStart = 0;
        fArchTotal = uint16_t(fArchive.size());
        endDownload(false);
        return raise(otArchTooLarge);
    }
    fArchHead = head;
    // The records go after the results held now. A change of the results since the read
    // was asked for (one that a callback made while told of the end of the last read)
    // must not leave a gap or an overlap.
    fArchStart = uint16_t(fArchive.size());
    fArchTotal = uint16_t(fArchStart + count);
    fArchOutcome.Announced = count;
    fArchLoadProg.Total = 2 * count;
    fArchLoadProg.Current = 0;

    if (count == 0) {
        // An empty archive: nothing was announced that could be missing, nothing is new.
        fArchOutcome.Announced = 0;
        fArchLastReaded = 0;
        endDownload(true);
        return raise(otArchReadComplete);
    }
    if (rec.Base.AbsIndex != head) {
        // The head names a record other than the one it carries: none of the announced
        // records can be trusted, and this read brought nothing new.
        fArchLastReaded = 0;
        endDownload(false);
        return raise(otArchReadComplete);
    }
    fArchive.reserve(fArchTotal);
    TCalcQEL result;
    result.Instrument = fDevInfo;
    SetRecord(result, rec);
    fArchive.append(std::move(result));
    fArchSeen[rec.Base.AbsIndex] = true;
    fArchOutcome.Received = 1;
    fArchLoadProg.Current += 1;

    // More records are due only while the list is short of the total. (Comparing the
    // total with 1 would ask again when results were held before, and the instrument's
    // empty answer would end the download before the series of the one new record.)
    if (fArchive.size() < fArchTotal) {
        fArchState = asRecords;
        SendArchBlockReq(rec.Base.AbsIndex);
        return true;
    }
    return beginSamplePhase();
}

bool TQelBase::onArchBlock(const QByteArray& frame)
{
    if (fArchState != asRecords || !answersLastRequest())
        return true; // no records are due: a stray or repeated reply
    const char* f = frame.constData();
    const int room = int(fArchTotal) - int(fArchive.size());
    // Clamped to the records the frame holds and to the total announced by the head.
    int n = uint8_t(f[4]);
    n = qMin(n, (int(frame.size()) - kHeaderSize) / kRecordSize);
    n = qMin(n, room);
    for (int i = 0; i < n; ++i) {
        TArchBase b;
        std::memcpy(&b, f + kHeaderSize + i * kRecordSize, sizeof b);
        if (fArchSeen[b.AbsIndex] || b.AbsIndex == fArchAskedAfter)
            return true; // records this download holds already: not the answer asked for
    }
    if (n <= 0) {
        // The instrument has no more records: the download ends here, without the series
        // of the records that came, and the outcome says so.
        endDownload(true);
        return raise(otArchReadComplete);
    }

    for (int i = 0; i < n; ++i) {
        TCalcQEL result;
        result.Instrument = fDevInfo; // its model decodes the record
        DecodeResult(result.model(), QByteArrayView(f + kHeaderSize + i * kRecordSize, kRecordSize),
                     result);
        fArchSeen[result.absIndex()] = true;
        fArchive.append(std::move(result));
    }
    fArchOutcome.Received += n;
    fArchLoadProg.Current += n;

    if (fArchive.size() >= fArchTotal)
        return beginSamplePhase();
    if (!raiseInDownload(otArchReadContinue))
        return false;
    if (fArchState != asRecords)
        return true;
    SendArchBlockReq(fArchive.constLast().absIndex());
    return true;
}

bool TQelBase::beginSamplePhase()
{
    fArchState = asSamples;
    fArchSamples.startIdx = fArchStart;
    fArchSamples.curIdx = 0;
    fArchSamples.curOffset = 0;
    fArchSamples.syncIdx = 0;
    fArchLastReaded = uint16_t(fArchTotal - fArchStart);
    fArchStart = 0;
    if (!raiseInDownload(otArchReadContinue))
        return false;
    if (fArchState != asSamples)
        return true;
    requestNextSamples();
    return true;
}

void TQelBase::requestNextSamples()
{
    const TCalcQEL& r = fArchive[fArchSamples.startIdx + fArchSamples.curIdx];
    fArchSamples.id = r.base();
    fArchSamplesDue = true;
    SendArchSamplesReq(r.absIndex(), fArchSamples.curOffset);
}

bool TQelBase::onArchSamples(const QByteArray& frame)
{
    if (fArchState != asSamples)
        return true; // no series is due: a stray reply
    if (!fArchSamplesDue || !answersLastRequest())
        return onExtraSamples(frame);
    fArchSamplesDue = false;
    const qsizetype idx = qsizetype(fArchSamples.startIdx) + fArchSamples.curIdx;
    // The results cannot change while the download runs; the identity check keeps a
    // reply out of any result but the one asked for all the same.
    if (idx >= fArchive.size() || !sameResult(fArchive[idx].base(), fArchSamples.id)) {
        endDownload(false);
        return raise(otArchReadComplete);
    }
    fArchLastReply = frame;
    TCalcQEL& result = fArchive[idx];
    const int sampleCount = result.sampleCount();
    if (fArchSamples.curOffset == 0)
        result.Samples.resize(sampleCount); // the one allocation of this series

    // Whether a reply ends with a check is the instrument's affair: the samples are read
    // as counted whenever the frame holds them. Only a count that claims more than the frame
    // holds is cut to the frame, less its last four bytes when this instrument's replies end
    // with a check.
    const char* f = frame.constData();
    const int room = (int(frame.size()) - kHeaderSize) / 2;
    int n = le16(f + 6);
    if (n > room)
        n = fRepliesChecked ? room - kCheckSize / 2 : room;
    // Bounded by what the series holds as well as by SampleCount.
    n = qMin(n, int(qMin<qsizetype>(sampleCount, result.Samples.size())) -
                    int(fArchSamples.curOffset));
    if (n > 0) {
        std::memcpy(result.Samples.data() + fArchSamples.curOffset, f + kHeaderSize, size_t(n) * 2);
        fArchSamples.curOffset += uint16_t(n);
    }

    bool seriesDone = fArchSamples.curOffset >= sampleCount;
    if (seriesDone)
        ++fArchWhole;
    if (!seriesDone && n <= 0) {
        // The instrument has no more samples of this record: keep those received and go
        // on, instead of asking for the same part for ever.
        result.Samples.resize(fArchSamples.curOffset);
        seriesDone = true;
    }
    if (seriesDone) {
        fArchSamples.curOffset = 0;
        fArchSamples.curIdx += 1;
        fArchLoadProg.Current += 1;
        if (!raiseInDownload(otArchReadContinue))
            return false;
        if (fArchState != asSamples)
            return true;
    }
    if (qsizetype(fArchSamples.startIdx) + fArchSamples.curIdx < fArchive.size()) {
        if (fArchCareful)
            pauseDownload(apStep);
        else
            requestNextSamples();
        return true;
    }
    pauseDownload(apSettle);
    return true;
}

bool TQelBase::onExtraSamples(const QByteArray& frame)
{
    switch (fArchPause) {
    case apResync:
        return true; // the answer to a request given up
    case apStep:
        // The last request went out after a silence, so it got its own answer first; a copy
        // of that answer shows that nothing else of it is on the way.
        if (fArchCareful && frame == fArchLastReply) {
            fArchQuietTimer.stop();
            fArchPause = apNone;
            nextSureStep();
            return true;
        }
        break;
    case apSettle:
        if (fArchCareful && frame == fArchLastReply)
            return true;
        break;
    case apNone:
        break;
    }
    return outOfStep();
}

bool TQelBase::outOfStep()
{
    fArchSamplesDue = false;
    if (++fArchResyncs > kMaxResyncs) {
        // The line keeps bringing replies out of step: what was read since it was last in
        // step is dropped, and the download ends as not read completely.
        dropUnsureSeries();
        endDownload(false);
        return raise(otArchReadComplete);
    }
    fArchCareful = true;
    pauseDownload(apResync);
    return true;
}

void TQelBase::dropUnsureSeries()
{
    const int from = fArchSamples.syncIdx;
    const int to = fArchSamples.curIdx; // the one being read, if any, is unsure too
    for (int i = from; i <= to; ++i) {
        const qsizetype idx = qsizetype(fArchSamples.startIdx) + i;
        if (idx >= fArchive.size())
            break;
        TCalcQEL& r = fArchive[idx];
        if (i < to && r.Samples.size() == r.sampleCount())
            --fArchWhole;
        r.Samples.clear();
    }
    fArchLoadProg.Current -= to - from;
    fArchSamples.curIdx = uint16_t(from);
    fArchSamples.curOffset = 0;
}

void TQelBase::nextSureStep()
{
    // The last reply was the answer to its request: the series before the one due are sure.
    fArchSamples.syncIdx = fArchSamples.curIdx;
    requestNextSamples();
}

void TQelBase::pauseDownload(TArchPause pause)
{
    fArchPause = pause;
    fArchQuietTimer.start();
}

void TQelBase::onArchQuiet()
{
    if (fArchState != asSamples)
        return;
    const TArchPause pause = fArchPause;
    fArchPause = apNone;
    switch (pause) {
    case apNone:
        return;
    case apStep:
        nextSureStep();
        return;
    case apResync:
        // Every reply on its way has come: the unsure series are read again.
        dropUnsureSeries();
        requestNextSamples();
        return;
    case apSettle:
        endDownload(true);
        raise(otArchReadComplete);
        return;
    }
}
