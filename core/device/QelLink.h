// The link to one instrument: the port, the frames read from it, the requests waiting for
// their answers and how often each was sent again, what the instrument has shown of its
// checks and the silence bound. It hands every sound frame to its owner and knows nothing
// of what the frames mean; what a request is and how it is asked again is the owner's.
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

// Silence after which a due answer counts as lost.
constexpr int kNoAnswerMs = 10000;
// Times a request whose answer failed its check is sent again before its operation fails.
constexpr int kMaxResends = 3;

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

// What the link tells its owner. Any of these may release the owner, and the link with it:
// the link touches nothing of itself after one that may.
class ILinkOwner
{
public:
    virtual ~ILinkOwner() = default;
    // Bytes came from the instrument (before their frames are handled).
    virtual void onTraffic() = 0;
    // A whole frame that passed its check, or carries none the instrument fills.
    virtual void onFrame(const QByteArray& frame) = 0;
    // Whether the operation of a request of this code that the link holds as waiting still
    // waits for its answer.
    virtual bool awaitsAnswer(uint8_t code) const = 0;
    // Send the request of this code again, as its operation asks for it now.
    virtual void resendRequest(uint8_t code) = 0;
    // The answer to the request of this code kept failing its check; it waits no more.
    virtual void onLineFailed(uint8_t code) = 0;
    // No byte came for the no-answer time while an answer was due; nothing is due now.
    virtual void onNoAnswer() = 0;
    // The port went away (gone; nothing is due now) or had another error. Called inside the
    // port's signal.
    virtual void onPortLost(bool gone) = 0;
    // A request found the port closed; nothing is due now.
    virtual void onPortClosed() = 0;
};

class TQelLink : public QObject
{
    Q_OBJECT
public:
    explicit TQelLink(ILinkOwner& owner);
    ~TQelLink() override;

    // The port is the one of this name (as given to open).
    bool holds(const QString& port) const { return fPort && port == fPortName; }
    // Opens another port: tried first, before it is taken over, so that one another program
    // holds fails with no event. The instrument's habits are learned anew.
    bool openNew(const QString& port);
    // Opens the port held once more.
    bool reopen();
    // Closes the port; no answer is waited for any more.
    void close();
    bool isOpen() const { return fPort && fPort->isOpen(); }
    // The port's name while it is open, "COM?" otherwise.
    QString portName() const;

    // Writes a request; one with an answer due starts the silence bound. On a closed port
    // nothing is written and the owner is told.
    void request(const QByteArray& frame, unsigned due = dueNone);
    // The frame last written with this code.
    QByteArray sentFrame(uint8_t code) const { return fAsked[code].frame; }
    // The request of this code waits for nothing any more.
    void forget(uint8_t code) { fAsked[code] = {}; }
    // Answers now due; the silence bound runs while any is.
    void expect(unsigned due);
    void settle(unsigned due);

    // Bytes handed in as the port would deliver them, at nowMs of a monotonic clock; the
    // frames completed are handled before it returns.
    void feed(QByteArrayView bytes, qint64 nowMs);
    // Stream positions of the reader (TFrameReader::received, consumed).
    qint64 received() const { return fReader.received(); }
    qint64 consumed() const { return fReader.consumed(); }

    bool repliesChecked() const { return fRepliesChecked; }
    bool replyCodeChecked(uint8_t code) const { return fCheckedCodes.test(code); }
    void setNoAnswerTimeout(int ms) { fNoAnswerTimer.setInterval(ms); }
    bool awaitingAnswer() const { return fNoAnswerTimer.isActive(); }

signals:
    // Bytes came from the port.
    void bytesReceived();

private:
    void setTransport(std::unique_ptr<ITransport> link);
    bool openPort();
    void write(const QByteArray& frame);
    // The port's own signals only collect bytes and post the handling: the owner is never
    // called inside them with a frame, so it may run a nested event loop (a modal window)
    // and still receive, or release the link.
    void onBytesArrived();
    void onPortError(bool gone);
    void heard();
    void drainFrames();
    // Whether a frame may be handled: true unless the instrument checks its replies and
    // this one fails its check. Some instruments fill the check in some replies only, so
    // the habit is learned per reply code: a blank check passes until a reply of its code
    // has ended with a valid one.
    bool frameIsSound(const QByteArrayView frame);
    // A reply damaged on the line: the request it answers is sent again, or its operation
    // ends.
    void onLineError(const QByteArray& frame);
    // The request waiting for its answer that a damaged reply with this code answers; -1
    // when none can be told.
    int damagedAnswers(uint8_t code) const;
    // A reply of this code has come: its request waits no more; a busy reply answers every
    // request waiting.
    void answered(uint8_t code);
    void resend(uint8_t code);
    void onSilence();

    ILinkOwner& fOwner;
    struct TDeleteLater
    {
        void operator()(QObject* o) const { o->deleteLater(); }
    };
    // Released with deleteLater: it may be inside one of its signals when replaced.
    std::unique_ptr<ITransport, TDeleteLater> fPort;
    QString fPortName; // as given, so that it compares with the discovery's names

    // Requests waiting for their answer, by code: the frame as written and how often it
    // has been sent again.
    struct TAsked
    {
        bool waiting = false;
        int resends = 0;
        QByteArray frame;
    };
    std::array<TAsked, dcScreenShot + 1> fAsked{};
    bool fResending = false;
    bool fRepliesChecked = false;
    std::bitset<256> fCheckedCodes; // reply codes that have shown a valid check

    unsigned fDue = dueNone;
    QTimer fNoAnswerTimer;
    qelproto::TFrameReader fReader;
    bool fDrainPending = false;
    QElapsedTimer fClock;
};
