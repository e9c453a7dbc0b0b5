// The archive download (ArchiveDownload.cpp): a walk driven by the replies, which sends its
// requests through the link and stores what they bring into the results document. It keeps
// where the walk is, the counters it shows, the series due and what tells whether the
// replies are in step with the requests, and reports its events to its owner.
#pragma once

#include "QelLink.h"
#include "QelOperations.h"
#include "data/QelTypes.h"
#include "data/ResultsDocument.h"

#include <QByteArray>
#include <QTimer>
#include <memory>
#include <vector>

// Silence after the last samples reply of a download before it counts as whole: a copy of a
// reply still on its way shows that the replies were out of step with the requests.
constexpr int kArchQuietMs = 100;

class IDownloadOwner
{
public:
    virtual ~IDownloadOwner() = default;
    // The instrument the records come from.
    virtual const TQelInfo& instrument() const = 0;
    // otArchReadContinue, otArchReadComplete or otArchTooLarge; false when the owner, and
    // the download with it, was released.
    virtual bool downloadEvent(TOperationType op) = 0;
};

class TArchiveDownload
{
public:
    // doc is the owner's: the results go into whichever document it holds.
    TArchiveDownload(TQelLink& link, const std::shared_ptr<TResultsDocument>& doc,
                     IDownloadOwner& owner);

    // Starts a download unless one runs: the records go after the results held now.
    void start();
    bool running() const { return fState != asIdle; }
    // Ends a running download, finished or cut off; reports nothing.
    void end(bool finished);
    // A change of the results ends a running download first, reported as complete; false
    // when the owner was released.
    bool interrupt();
    // After a change of the results: the counters follow it, and a read started by a
    // callback during the change is made to fit it or ended. False when released.
    bool resultsChanged();

    // The replies of the download; false when the owner is gone or an event ended this
    // download.
    bool onHead(const QByteArray& frame);
    bool onBlock(const QByteArray& frame);
    bool onSamples(const QByteArray& frame);
    // Bytes came: a pause waits for silence again.
    void onTraffic();
    // Whether the walk still waits for the answer to its request of this code (an
    // archive code); one given up for being out of step is answered by nothing.
    bool awaits(uint8_t code) const;
    // Sends the request of this archive code again.
    void resend(uint8_t code);

    // Results announced and brought by this download, counted from those held before it.
    uint16_t total() const { return uint16_t(fTotal - fStart); }
    uint16_t count() const { return uint16_t(fDoc->size() - fStart); }
    const TArchLoadProgress& progress() const { return fProgress; }
    const TArchReadOutcome& outcome() const { return fOutcome; }
    void setQuietTimeout(int ms) { fQuietTimer.setInterval(ms); }

private:
    enum TState
    {
        asIdle,
        asHead,
        asRecords,
        asSamples
    };
    // The download waits for a silence before its next step.
    enum TPause
    {
        apNone,
        apStep,   // before the next request, so that a copy of the last reply shows itself
        apResync, // the replies were out of step: until those still on the way have come
        apSettle  // after the last series, before the download counts as whole
    };

    QList<TCalcQEL>& results() { return fDoc->results(); }
    void sendHead();
    void sendBlock(uint16_t lastAbsIndex);
    void requestNextSamples();
    bool beginSamplePhase();
    // A samples reply that no request is waiting for.
    bool onExtraSamples(const QByteArray& frame);
    void pause(TPause pause);
    void nextSureStep();
    void onQuiet();
    // Replies and requests have been found out of step: the series read since they were
    // last known in step are read again, or the download ends.
    bool outOfStep();
    // Drops the series read since the replies were last known in step; the walk goes on
    // from the first of them.
    void dropUnsureSeries();
    // The reply just taken arrived after the last download request went out: an earlier
    // copy of an answer already handled cannot pass for the answer to this one.
    bool answersLastRequest() const;
    // Reports an event; false when the owner is gone or the callback ended this download
    // (the caller then sends nothing more).
    bool report(TOperationType op);
    // Ends the download and reports it complete; false when the owner was released.
    bool finish(bool finished);

    TQelLink& fLink;
    const std::shared_ptr<TResultsDocument>& fDoc;
    IDownloadOwner& fOwner;

    uint16_t fTotal = 0;
    uint16_t fStart = 0;
    TArchLoadProgress fProgress;
    TState fState = asIdle;
    unsigned fRun = 0;   // changes at every start and end of a download
    qint64 fAskedAt = 0; // bytes received when the last download request went out
    uint16_t fAskedAfter = 0;
    std::vector<bool> fSeen; // AbsIndex of the records this download brought
    TArchReadOutcome fOutcome;
    int32_t fWhole = 0; // series of this download that arrived whole
    // The series due: the result at startIdx + curIdx, named by its identity as well, so
    // that a reply is never stored into another result. The series before syncIdx were
    // read while replies and requests were known to be in step.
    struct
    {
        uint16_t startIdx = 0;
        uint16_t curIdx = 0;
        uint16_t curOffset = 0;
        uint16_t syncIdx = 0;
        TArchBase id{};
    } fSamples;
    // A samples request is waiting for its reply.
    bool fSamplesDue = false;
    // Once replies came out of step, each samples request goes out only after a silence or
    // a copy of the last reply.
    bool fCareful = false;
    int fResyncs = 0;
    QByteArray fLastReply; // the samples reply taken last
    TPause fPause = apNone;
    QTimer fQuietTimer;
};
