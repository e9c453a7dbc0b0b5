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
    if (fDl.state != asIdle)
        return;
    // The results held now; downloaded ones go after them.
    fDl.start = uint16_t(results().size());
    fDl.total = fDl.start;
    fDl.outcome = {};
    fDl.whole = 0;
    fDl.progress = {};
    fDl.seen.assign(0x10000, false);
    fDl.careful = false;
    fDl.resyncs = 0;
    fDl.samplesDue = false;
    fDl.pause = apNone;
    fDl.state = asHead;
    ++fDl.run;
    SendArchHeadReq();
}

bool TQelBase::answersLastRequest() const
{
    return fLink.reader.consumed() > fDl.askedAt;
}

void TQelBase::endDownload(bool finished)
{
    if (fDl.state == asIdle)
        return;
    fDl.state = asIdle;
    ++fDl.run;
    fDl.outcome.Finished = finished;
    // Every result this download brought whose series is not whole, asked for or not.
    fDl.outcome.Incomplete = fDl.outcome.Received - fDl.whole;
    fDl.seen = {};
    fDl.samplesDue = false;
    fDl.pause = apNone;
    fDl.quietTimer.stop();
    fDl.lastReply.clear();
    for (const uint8_t code : {dcArchHead, dcArchBlock, dcArchSamples})
        fLink.asked[code] = {};
    settle(dueArchive);
}

bool TQelBase::breakDownload()
{
    if (fDl.state == asIdle)
        return true;
    endDownload(false);
    return raise(otArchReadComplete);
}

bool TQelBase::resultsChanged()
{
    fDl.total = uint16_t(qMin<qsizetype>(results().size(), kMaxArchive));
    if (fDl.state == asIdle)
        return true;
    if (fDl.state == asHead) {
        // A read that a callback started meanwhile has only asked for the head, which
        // places the records itself; until it comes the counters show nothing of it.
        fDl.start = fDl.total;
        return true;
    }
    // One that got further, in a nested event loop, counted on the results as they were.
    endDownload(false);
    return raise(otArchReadComplete);
}

bool TQelBase::raiseInDownload(TOperationType op)
{
    const unsigned run = fDl.run;
    if (!raise(op))
        return false;
    return fDl.run == run;
}

bool TQelBase::onArchHead(const QByteArray& frame)
{
    if (fDl.state != asHead || !answersLastRequest())
        return true; // no head is due: a stray or repeated reply
    if (frame.size() < kHeaderSize + kRecordSize)
        return true; // too short to carry its record: not a head reply
    const char* f = frame.constData();
    const uint16_t head = le16(f + 4);
    const int count = le16(f + 6);
    TArchQEL rec;
    std::memcpy(&rec, f + kHeaderSize, sizeof rec);

    if (int(results().size()) + count > kMaxArchive) {
        // The 16-bit counters would wrap: refuse the whole download, keep what is held.
        fDl.start = 0;
        fDl.total = uint16_t(results().size());
        endDownload(false);
        return raise(otArchTooLarge);
    }
    fDl.head = head;
    // The records go after the results held now. A change of the results since the read
    // was asked for (one that a callback made while told of the end of the last read)
    // must not leave a gap or an overlap.
    fDl.start = uint16_t(results().size());
    fDl.total = uint16_t(fDl.start + count);
    fDl.outcome.Announced = count;
    fDl.progress.Total = 2 * count;
    fDl.progress.Current = 0;

    if (count == 0) {
        // An empty archive: nothing was announced that could be missing, nothing is new.
        fDl.outcome.Announced = 0;
        fDoc->setLastReaded(0);
        endDownload(true);
        return raise(otArchReadComplete);
    }
    if (rec.Base.AbsIndex != head) {
        // The head names a record other than the one it carries: none of the announced
        // records can be trusted, and this read brought nothing new.
        fDoc->setLastReaded(0);
        endDownload(false);
        return raise(otArchReadComplete);
    }
    results().reserve(fDl.total);
    TCalcQEL result;
    result.Instrument = fDevInfo;
    SetRecord(result, rec);
    results().append(std::move(result));
    fDl.seen[rec.Base.AbsIndex] = true;
    fDl.outcome.Received = 1;
    fDl.progress.Current += 1;

    // More records are due only while the list is short of the total. (Comparing the
    // total with 1 would ask again when results were held before, and the instrument's
    // empty answer would end the download before the series of the one new record.)
    if (results().size() < fDl.total) {
        fDl.state = asRecords;
        SendArchBlockReq(rec.Base.AbsIndex);
        return true;
    }
    return beginSamplePhase();
}

bool TQelBase::onArchBlock(const QByteArray& frame)
{
    if (fDl.state != asRecords || !answersLastRequest())
        return true; // no records are due: a stray or repeated reply
    const char* f = frame.constData();
    const int room = int(fDl.total) - int(results().size());
    // Clamped to the records the frame holds and to the total announced by the head.
    int n = uint8_t(f[4]);
    n = qMin(n, (int(frame.size()) - kHeaderSize) / kRecordSize);
    n = qMin(n, room);
    for (int i = 0; i < n; ++i) {
        TArchBase b;
        std::memcpy(&b, f + kHeaderSize + i * kRecordSize, sizeof b);
        if (fDl.seen[b.AbsIndex] || b.AbsIndex == fDl.askedAfter)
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
        fDl.seen[result.absIndex()] = true;
        results().append(std::move(result));
    }
    fDl.outcome.Received += n;
    fDl.progress.Current += n;

    if (results().size() >= fDl.total)
        return beginSamplePhase();
    if (!raiseInDownload(otArchReadContinue))
        return false;
    if (fDl.state != asRecords)
        return true;
    SendArchBlockReq(results().constLast().absIndex());
    return true;
}

bool TQelBase::beginSamplePhase()
{
    fDl.state = asSamples;
    fDl.samples.startIdx = fDl.start;
    fDl.samples.curIdx = 0;
    fDl.samples.curOffset = 0;
    fDl.samples.syncIdx = 0;
    fDoc->setLastReaded(uint16_t(fDl.total - fDl.start));
    fDl.start = 0;
    if (!raiseInDownload(otArchReadContinue))
        return false;
    if (fDl.state != asSamples)
        return true;
    requestNextSamples();
    return true;
}

void TQelBase::requestNextSamples()
{
    const TCalcQEL& r = results()[fDl.samples.startIdx + fDl.samples.curIdx];
    fDl.samples.id = r.base();
    fDl.samplesDue = true;
    SendArchSamplesReq(r.absIndex(), fDl.samples.curOffset);
}

bool TQelBase::onArchSamples(const QByteArray& frame)
{
    if (fDl.state != asSamples)
        return true; // no series is due: a stray reply
    if (!fDl.samplesDue || !answersLastRequest())
        return onExtraSamples(frame);
    fDl.samplesDue = false;
    const qsizetype idx = qsizetype(fDl.samples.startIdx) + fDl.samples.curIdx;
    // The results cannot change while the download runs; the identity check keeps a
    // reply out of any result but the one asked for all the same.
    if (idx >= results().size() || !sameResult(results()[idx].base(), fDl.samples.id)) {
        endDownload(false);
        return raise(otArchReadComplete);
    }
    fDl.lastReply = frame;
    TCalcQEL& result = results()[idx];
    const int sampleCount = result.sampleCount();
    if (fDl.samples.curOffset == 0)
        result.Samples.resize(sampleCount); // the one allocation of this series

    // Whether a reply ends with a check is the instrument's affair: the samples are read
    // as counted whenever the frame holds them. Only a count that claims more than the frame
    // holds is cut to the frame, less its last four bytes when this instrument's replies end
    // with a check.
    const char* f = frame.constData();
    const int room = (int(frame.size()) - kHeaderSize) / 2;
    int n = le16(f + 6);
    if (n > room)
        n = fLink.repliesChecked ? room - kCheckSize / 2 : room;
    // Bounded by what the series holds as well as by SampleCount.
    n = qMin(n,
             int(qMin<qsizetype>(sampleCount, result.Samples.size())) - int(fDl.samples.curOffset));
    if (n > 0) {
        std::memcpy(result.Samples.data() + fDl.samples.curOffset, f + kHeaderSize, size_t(n) * 2);
        fDl.samples.curOffset += uint16_t(n);
    }

    bool seriesDone = fDl.samples.curOffset >= sampleCount;
    if (seriesDone)
        ++fDl.whole;
    if (!seriesDone && n <= 0) {
        // The instrument has no more samples of this record: keep those received and go
        // on, instead of asking for the same part for ever.
        result.Samples.resize(fDl.samples.curOffset);
        seriesDone = true;
    }
    if (seriesDone) {
        fDl.samples.curOffset = 0;
        fDl.samples.curIdx += 1;
        fDl.progress.Current += 1;
        if (!raiseInDownload(otArchReadContinue))
            return false;
        if (fDl.state != asSamples)
            return true;
    }
    if (qsizetype(fDl.samples.startIdx) + fDl.samples.curIdx < results().size()) {
        if (fDl.careful)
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
    switch (fDl.pause) {
    case apResync:
        return true; // the answer to a request given up
    case apStep:
        // The last request went out after a silence, so it got its own answer first; a copy
        // of that answer shows that nothing else of it is on the way.
        if (fDl.careful && frame == fDl.lastReply) {
            fDl.quietTimer.stop();
            fDl.pause = apNone;
            nextSureStep();
            return true;
        }
        break;
    case apSettle:
        if (fDl.careful && frame == fDl.lastReply)
            return true;
        break;
    case apNone:
        break;
    }
    return outOfStep();
}

bool TQelBase::outOfStep()
{
    fDl.samplesDue = false;
    if (++fDl.resyncs > kMaxResyncs) {
        // The line keeps bringing replies out of step: what was read since it was last in
        // step is dropped, and the download ends as not read completely.
        dropUnsureSeries();
        endDownload(false);
        return raise(otArchReadComplete);
    }
    fDl.careful = true;
    pauseDownload(apResync);
    return true;
}

void TQelBase::dropUnsureSeries()
{
    const int from = fDl.samples.syncIdx;
    const int to = fDl.samples.curIdx; // the one being read, if any, is unsure too
    for (int i = from; i <= to; ++i) {
        const qsizetype idx = qsizetype(fDl.samples.startIdx) + i;
        if (idx >= results().size())
            break;
        TCalcQEL& r = results()[idx];
        if (i < to && r.Samples.size() == r.sampleCount())
            --fDl.whole;
        r.Samples.clear();
    }
    fDl.progress.Current -= to - from;
    fDl.samples.curIdx = uint16_t(from);
    fDl.samples.curOffset = 0;
}

void TQelBase::nextSureStep()
{
    // The last reply was the answer to its request: the series before the one due are sure.
    fDl.samples.syncIdx = fDl.samples.curIdx;
    requestNextSamples();
}

void TQelBase::pauseDownload(TArchPause pause)
{
    fDl.pause = pause;
    fDl.quietTimer.start();
}

void TQelBase::onArchQuiet()
{
    if (fDl.state != asSamples)
        return;
    const TArchPause pause = fDl.pause;
    fDl.pause = apNone;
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
