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
#include "ArchiveDownload.h"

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

TArchiveDownload::TArchiveDownload(TQelLink& link, const std::shared_ptr<TResultsDocument>& doc,
                                   IDownloadOwner& owner)
    : fLink(link), fDoc(doc), fOwner(owner)
{
    fQuietTimer.setSingleShot(true);
    fQuietTimer.setInterval(kArchQuietMs);
    QObject::connect(&fQuietTimer, &QTimer::timeout, &fQuietTimer, [this] { onQuiet(); });
}

void TArchiveDownload::start()
{
    // One download at a time: a second one would append the same records again and share
    // the first one's cursor.
    if (fState != asIdle)
        return;
    // The results held now; downloaded ones go after them.
    fStart = uint16_t(results().size());
    fTotal = fStart;
    fOutcome = {};
    fWhole = 0;
    fProgress = {};
    fSeen.assign(0x10000, false);
    fCareful = false;
    fResyncs = 0;
    fSamplesDue = false;
    fPause = apNone;
    fState = asHead;
    ++fRun;
    sendHead();
}

// ---------------------------------------------------------------- requests

void TArchiveDownload::sendHead()
{
    fAskedAt = fLink.received();
    fLink.request(archHeadReq(), dueArchive);
}

void TArchiveDownload::sendBlock(uint16_t lastAbsIndex)
{
    fAskedAt = fLink.received();
    fAskedAfter = lastAbsIndex;
    fLink.request(archBlockReq(lastAbsIndex));
}

void TArchiveDownload::requestNextSamples()
{
    const TCalcQEL& r = results()[fSamples.startIdx + fSamples.curIdx];
    fSamples.id = r.base();
    fSamplesDue = true;
    fAskedAt = fLink.received();
    fLink.request(archSamplesReq(r.absIndex(), fSamples.curOffset));
}

bool TArchiveDownload::awaits(uint8_t code) const
{
    switch (code) {
    case dcArchHead:
        return fState == asHead && answersLastRequest();
    case dcArchBlock:
        return fState == asRecords && answersLastRequest();
    case dcArchSamples:
        return fState == asSamples && fSamplesDue && answersLastRequest();
    default:
        return false;
    }
}

void TArchiveDownload::resend(uint8_t code)
{
    switch (code) {
    case dcArchHead:
        sendHead();
        break;
    case dcArchBlock:
        sendBlock(fAskedAfter);
        break;
    case dcArchSamples:
        requestNextSamples();
        break;
    default:
        break;
    }
}

void TArchiveDownload::onTraffic()
{
    if (fQuietTimer.isActive())
        fQuietTimer.start();
}

// ---------------------------------------------------------------- the walk

bool TArchiveDownload::answersLastRequest() const
{
    return fLink.consumed() > fAskedAt;
}

void TArchiveDownload::end(bool finished)
{
    if (fState == asIdle)
        return;
    fState = asIdle;
    ++fRun;
    fOutcome.Finished = finished;
    // Every result this download brought whose series is not whole, asked for or not.
    fOutcome.Incomplete = fOutcome.Received - fWhole;
    fSeen = {};
    fSamplesDue = false;
    fPause = apNone;
    fQuietTimer.stop();
    fLastReply.clear();
    for (const uint8_t code : {dcArchHead, dcArchBlock, dcArchSamples})
        fLink.forget(code);
    fLink.settle(dueArchive);
}

bool TArchiveDownload::interrupt()
{
    if (fState == asIdle)
        return true;
    return finish(false);
}

bool TArchiveDownload::resultsChanged()
{
    fTotal = uint16_t(qMin<qsizetype>(results().size(), kMaxArchive));
    if (fState == asIdle)
        return true;
    if (fState == asHead) {
        // A read that a callback started meanwhile has only asked for the head, which
        // places the records itself; until it comes the counters show nothing of it.
        fStart = fTotal;
        return true;
    }
    // One that got further, in a nested event loop, counted on the results as they were.
    return finish(false);
}

bool TArchiveDownload::finish(bool finished)
{
    end(finished);
    return fOwner.downloadEvent(otArchReadComplete);
}

bool TArchiveDownload::report(TOperationType op)
{
    const unsigned run = fRun;
    if (!fOwner.downloadEvent(op))
        return false;
    return fRun == run;
}

bool TArchiveDownload::onHead(const QByteArray& frame)
{
    if (fState != asHead || !answersLastRequest())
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
        fStart = 0;
        fTotal = uint16_t(results().size());
        end(false);
        return fOwner.downloadEvent(otArchTooLarge);
    }
    // The records go after the results held now. A change of the results since the read
    // was asked for (one that a callback made while told of the end of the last read)
    // must not leave a gap or an overlap.
    fStart = uint16_t(results().size());
    fTotal = uint16_t(fStart + count);
    fOutcome.Announced = count;
    fProgress.Total = 2 * count;
    fProgress.Current = 0;

    if (count == 0) {
        // An empty archive: nothing was announced that could be missing, nothing is new.
        fOutcome.Announced = 0;
        fDoc->setLastReaded(0);
        return finish(true);
    }
    if (rec.Base.AbsIndex != head) {
        // The head names a record other than the one it carries: none of the announced
        // records can be trusted, and this read brought nothing new.
        fDoc->setLastReaded(0);
        return finish(false);
    }
    results().reserve(fTotal);
    TCalcQEL result;
    result.Instrument = fOwner.instrument();
    SetRecord(result, rec);
    results().append(std::move(result));
    fSeen[rec.Base.AbsIndex] = true;
    fOutcome.Received = 1;
    fProgress.Current += 1;

    // More records are due only while the list is short of the total. (Comparing the
    // total with 1 would ask again when results were held before, and the instrument's
    // empty answer would end the download before the series of the one new record.)
    if (results().size() < fTotal) {
        fState = asRecords;
        sendBlock(rec.Base.AbsIndex);
        return true;
    }
    return beginSamplePhase();
}

bool TArchiveDownload::onBlock(const QByteArray& frame)
{
    if (fState != asRecords || !answersLastRequest())
        return true; // no records are due: a stray or repeated reply
    const char* f = frame.constData();
    const int room = int(fTotal) - int(results().size());
    // Clamped to the records the frame holds and to the total announced by the head.
    int n = uint8_t(f[4]);
    n = qMin(n, (int(frame.size()) - kHeaderSize) / kRecordSize);
    n = qMin(n, room);
    for (int i = 0; i < n; ++i) {
        TArchBase b;
        std::memcpy(&b, f + kHeaderSize + i * kRecordSize, sizeof b);
        if (fSeen[b.AbsIndex] || b.AbsIndex == fAskedAfter)
            return true; // records this download holds already: not the answer asked for
    }
    if (n <= 0) {
        // The instrument has no more records: the download ends here, without the series
        // of the records that came, and the outcome says so.
        return finish(true);
    }

    for (int i = 0; i < n; ++i) {
        TCalcQEL result;
        result.Instrument = fOwner.instrument(); // its model decodes the record
        DecodeResult(result.model(), QByteArrayView(f + kHeaderSize + i * kRecordSize, kRecordSize),
                     result);
        fSeen[result.absIndex()] = true;
        results().append(std::move(result));
    }
    fOutcome.Received += n;
    fProgress.Current += n;

    if (results().size() >= fTotal)
        return beginSamplePhase();
    if (!report(otArchReadContinue))
        return false;
    if (fState != asRecords)
        return true;
    sendBlock(results().constLast().absIndex());
    return true;
}

bool TArchiveDownload::beginSamplePhase()
{
    fState = asSamples;
    fSamples.startIdx = fStart;
    fSamples.curIdx = 0;
    fSamples.curOffset = 0;
    fSamples.syncIdx = 0;
    fDoc->setLastReaded(uint16_t(fTotal - fStart));
    fStart = 0;
    if (!report(otArchReadContinue))
        return false;
    if (fState != asSamples)
        return true;
    requestNextSamples();
    return true;
}

bool TArchiveDownload::onSamples(const QByteArray& frame)
{
    if (fState != asSamples)
        return true; // no series is due: a stray reply
    if (!fSamplesDue || !answersLastRequest())
        return onExtraSamples(frame);
    fSamplesDue = false;
    const qsizetype idx = qsizetype(fSamples.startIdx) + fSamples.curIdx;
    // The results cannot change while the download runs; the identity check keeps a
    // reply out of any result but the one asked for all the same.
    if (idx >= results().size() || !sameResult(results()[idx].base(), fSamples.id)) {
        return finish(false);
    }
    fLastReply = frame;
    TCalcQEL& result = results()[idx];
    const int sampleCount = result.sampleCount();
    if (fSamples.curOffset == 0)
        result.Samples.resize(sampleCount); // the one allocation of this series

    // Whether a reply ends with a check is the instrument's affair: the samples are read
    // as counted whenever the frame holds them. Only a count that claims more than the frame
    // holds is cut to the frame, less its last four bytes when this instrument's replies end
    // with a check.
    const char* f = frame.constData();
    const int room = (int(frame.size()) - kHeaderSize) / 2;
    int n = le16(f + 6);
    if (n > room)
        n = fLink.repliesChecked() ? room - kCheckSize / 2 : room;
    // Bounded by what the series holds as well as by SampleCount.
    n = qMin(n, int(qMin<qsizetype>(sampleCount, result.Samples.size())) - int(fSamples.curOffset));
    if (n > 0) {
        std::memcpy(result.Samples.data() + fSamples.curOffset, f + kHeaderSize, size_t(n) * 2);
        fSamples.curOffset += uint16_t(n);
    }

    bool seriesDone = fSamples.curOffset >= sampleCount;
    if (seriesDone)
        ++fWhole;
    if (!seriesDone && n <= 0) {
        // The instrument has no more samples of this record: keep those received and go
        // on, instead of asking for the same part for ever.
        result.Samples.resize(fSamples.curOffset);
        seriesDone = true;
    }
    if (seriesDone) {
        fSamples.curOffset = 0;
        fSamples.curIdx += 1;
        fProgress.Current += 1;
        if (!report(otArchReadContinue))
            return false;
        if (fState != asSamples)
            return true;
    }
    if (qsizetype(fSamples.startIdx) + fSamples.curIdx < results().size()) {
        if (fCareful)
            pause(apStep);
        else
            requestNextSamples();
        return true;
    }
    pause(apSettle);
    return true;
}

bool TArchiveDownload::onExtraSamples(const QByteArray& frame)
{
    switch (fPause) {
    case apResync:
        return true; // the answer to a request given up
    case apStep:
        // The last request went out after a silence, so it got its own answer first; a copy
        // of that answer shows that nothing else of it is on the way.
        if (fCareful && frame == fLastReply) {
            fQuietTimer.stop();
            fPause = apNone;
            nextSureStep();
            return true;
        }
        break;
    case apSettle:
        if (fCareful && frame == fLastReply)
            return true;
        break;
    case apNone:
        break;
    }
    return outOfStep();
}

bool TArchiveDownload::outOfStep()
{
    fSamplesDue = false;
    if (++fResyncs > kMaxResyncs) {
        // The line keeps bringing replies out of step: what was read since it was last in
        // step is dropped, and the download ends as not read completely.
        dropUnsureSeries();
        return finish(false);
    }
    fCareful = true;
    pause(apResync);
    return true;
}

void TArchiveDownload::dropUnsureSeries()
{
    const int from = fSamples.syncIdx;
    const int to = fSamples.curIdx; // the one being read, if any, is unsure too
    for (int i = from; i <= to; ++i) {
        const qsizetype idx = qsizetype(fSamples.startIdx) + i;
        if (idx >= results().size())
            break;
        TCalcQEL& r = results()[idx];
        if (i < to && r.Samples.size() == r.sampleCount())
            --fWhole;
        r.Samples.clear();
    }
    fProgress.Current -= to - from;
    fSamples.curIdx = uint16_t(from);
    fSamples.curOffset = 0;
}

void TArchiveDownload::nextSureStep()
{
    // The last reply was the answer to its request: the series before the one due are sure.
    fSamples.syncIdx = fSamples.curIdx;
    requestNextSamples();
}

void TArchiveDownload::pause(TPause pause)
{
    fPause = pause;
    fQuietTimer.start();
}

void TArchiveDownload::onQuiet()
{
    if (fState != asSamples)
        return;
    const TPause pause = fPause;
    fPause = apNone;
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
        finish(true);
        return;
    }
}
