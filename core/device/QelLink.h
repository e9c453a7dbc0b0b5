// The state of the link to one instrument: the port, the frames read from it, the requests
// waiting for their answers and how often each was sent again, what the instrument has
// shown of its checks, the silence bound and the screen being received. The device object
// runs it (QelLink.cpp); nothing of the results is here.
#pragma once

#include "Protocol.h"
#include "Transport.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <array>
#include <bitset>
#include <memory>

// Answers the link waits for: an archive read, a catalogue read, a clock write, the
// identity of the instrument connected.
enum TDue : unsigned
{
    dueNone = 0,
    dueArchive = 1,
    dueMat = 2,
    dueObj = 4,
    dueClock = 8,
    dueIdentity = 16
};

struct TLinkState
{
    struct TDeleteLater
    {
        void operator()(QObject* o) const { o->deleteLater(); }
    };
    // Released with deleteLater: it may be inside one of its signals when replaced.
    std::unique_ptr<ITransport, TDeleteLater> port;
    QString portName; // as given to Connect, so that it compares with the discovery's names

    // Requests waiting for their answer, by code: the frame as written and how often it
    // has been sent again.
    struct TAsked
    {
        bool waiting = false;
        int resends = 0;
        QByteArray frame;
    };
    std::array<TAsked, dcScreenShot + 1> asked{};
    bool resending = false;
    bool repliesChecked = false;
    std::bitset<256> checkedCodes; // reply codes that have shown a valid check

    unsigned due = dueNone;
    QTimer noAnswerTimer;
    qelproto::TFrameReader reader;
    bool drainPending = false;
    QElapsedTimer clock;
};

// The screen as its frames bring it.
struct TScreenState
{
    TScreenState();
    std::unique_ptr<char[]> buffer;
    struct
    {
        int32_t x = 0;
        int32_t y = 0;
        int32_t SecTotal = 0;
    } ctrl;
};
