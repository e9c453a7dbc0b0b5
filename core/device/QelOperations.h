// The events a device object reports through its one completion callback.
#pragma once

#include <functional>

enum TOperationType : int
{
    otDevConnect = 0,
    otArchReadContinue = 1,
    otArchReadComplete = 2,
    otMatRead = 3,
    otMatWrite = 4,
    otObjRead = 5,
    otObjWrite = 6,
    otClockWrite = 7,
    otResultDelete = 8,
    otDevDisconnected = 9,
    otScreenReady = 10,
    otMeasIsGoing = 11,
    otArchTooLarge = 12, // a download would pass kMaxArchive results; nothing was added
    otNoAnswer = 13,     // no byte for the no-answer time while an answer was due
    otLineError = 14,    // the answer kept failing its check: the operation ended without it
};

using TCmdCompleteEvent = std::function<void(TOperationType)>;
