// The state of one archive download (ArchiveDownload.cpp): where the walk is, the counters
// it shows, the series due and what tells whether the replies are in step with the requests.
// The results it brings go into the device object's results document.
#pragma once

#include "data/QelTypes.h"

#include <QByteArray>
#include <QTimer>
#include <vector>

enum TArchState
{
    asIdle,
    asHead,
    asRecords,
    asSamples
};

// The download waits for a silence before its next step.
enum TArchPause
{
    apNone,
    apStep,   // before the next request, so that a copy of the last reply shows itself
    apResync, // the replies were out of step: until those still on the way have come
    apSettle  // after the last series, before the download counts as whole
};

struct TDownloadState
{
    uint16_t head = 0;
    uint16_t total = 0;
    uint16_t start = 0;
    TArchLoadProgress progress;
    TArchState state = asIdle;
    unsigned run = 0;   // changes at every start and end of a download
    qint64 askedAt = 0; // bytes received when the last download request went out
    uint16_t askedAfter = 0;
    std::vector<bool> seen; // AbsIndex of the records this download brought
    TArchReadOutcome outcome;
    int32_t whole = 0; // series of this download that arrived whole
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
    } samples;
    // A samples request is waiting for its reply.
    bool samplesDue = false;
    // Once replies came out of step, each samples request goes out only after a silence or
    // a copy of the last reply.
    bool careful = false;
    int resyncs = 0;
    QByteArray lastReply; // the samples reply taken last
    TArchPause pause = apNone;
    QTimer quietTimer;
};
