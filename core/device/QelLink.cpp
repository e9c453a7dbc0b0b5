#include "QelLink.h"

#include <QPointer>

using namespace qelproto;

TQelLink::TQelLink(ILinkOwner& owner) : fOwner(owner)
{
    fNoAnswerTimer.setSingleShot(true);
    fNoAnswerTimer.setInterval(kNoAnswerMs);
    connect(&fNoAnswerTimer, &QTimer::timeout, this, &TQelLink::onSilence);
    fClock.start();
}

TQelLink::~TQelLink()
{
    // The owner is released from the event loop, never inside a signal of its port, so the
    // port may go with it at once.
    if (fPort) {
        fPort->disconnect(this);
        fPort->close();
        delete fPort.release();
    }
}

// ---------------------------------------------------------------- the port

void TQelLink::setTransport(std::unique_ptr<ITransport> link)
{
    if (fPort) {
        fPort->disconnect(this);
        fPort->close();
    }
    fPort.reset(link.release());
    if (!fPort)
        return;
    connect(fPort.get(), &ITransport::bytesArrived, this, &TQelLink::onBytesArrived);
    connect(fPort.get(), &ITransport::gone, this, [this] { onPortError(true); });
    connect(fPort.get(), &ITransport::failed, this, [this] { onPortError(false); });
}

bool TQelLink::openNew(const QString& port)
{
    // Another port may be another instrument.
    fRepliesChecked = false;
    fCheckedCodes.reset();
    // Trial open: it fails while another program holds the port.
    std::unique_ptr<ITransport> link = MakeTransport(port);
    if (!link->open(port))
        return false;
    link->close();
    setTransport(std::move(link));
    fPortName = port;
    return openPort();
}

bool TQelLink::reopen()
{
    fPort->close();
    return openPort();
}

bool TQelLink::openPort()
{
    if (!fPort->open(fPortName))
        return false; // the error event has reported it
    fReader.clear();
    fAsked = {};
    // Bytes left in the driver from before the open answer nothing asked now.
    fPort->clearInput();
    return true;
}

void TQelLink::close()
{
    settle(~0u);
    fAsked = {};
    if (fPort)
        fPort->close();
}

QString TQelLink::portName() const
{
    return isOpen() ? fPortName : QStringLiteral("COM?");
}

void TQelLink::onPortError(bool gone)
{
    if (gone) {
        settle(~0u); // nothing can come any more
        fAsked = {};
    }
    fOwner.onPortLost(gone);
}

// ---------------------------------------------------------------- requests

void TQelLink::expect(unsigned due)
{
    fDue |= due;
    fNoAnswerTimer.start();
}

void TQelLink::settle(unsigned due)
{
    fDue &= ~due;
    if (fDue == dueNone)
        fNoAnswerTimer.stop();
}

void TQelLink::request(const QByteArray& frame, unsigned due)
{
    if (due != dueNone)
        expect(due);
    write(frame);
}

void TQelLink::write(const QByteArray& frame)
{
    if (!isOpen()) {
        // A request on a closed port fails in the port and is reported as such; no answer
        // can come to it.
        settle(~0u);
        fOwner.onPortClosed();
        return;
    }
    fPort->write(frame);
    const uint8_t code = uint8_t(frame[3]);
    if (code < fAsked.size() && code != dcScreenShot) {
        TAsked& asked = fAsked[code];
        if (!fResending)
            asked.resends = 0;
        asked.waiting = true;
        asked.frame = frame;
    }
}

void TQelLink::onSilence()
{
    if (fDue == dueNone)
        return;
    // What was asked for will not come now; a late answer is still taken as it arrives.
    fDue = dueNone;
    fAsked = {};
    fReader.clear();
    fOwner.onNoAnswer();
}

// ---------------------------------------------------------------- receiving

void TQelLink::heard()
{
    if (fDue != dueNone)
        fNoAnswerTimer.start(); // the instrument is talking: the silence starts anew
    fOwner.onTraffic();
}

void TQelLink::onBytesArrived()
{
    const QByteArray bytes = fPort->readAll();
    fReader.append(bytes, fClock.elapsed());
    if (bytes.isEmpty())
        return;
    heard();
    emit bytesReceived();
    if (fDrainPending)
        return;
    fDrainPending = true;
    QMetaObject::invokeMethod(this, &TQelLink::drainFrames, Qt::QueuedConnection);
}

void TQelLink::feed(QByteArrayView bytes, qint64 nowMs)
{
    fReader.append(bytes, nowMs);
    if (!bytes.isEmpty())
        heard();
    drainFrames();
}

void TQelLink::drainFrames()
{
    fDrainPending = false;
    QByteArray frame;
    QPointer<TQelLink> self(this);
    // Each frame is taken off the reader before it is handled, so an owner that runs a
    // nested event loop receives further frames in order inside it.
    while (fReader.takeFrame(frame)) {
        if (frameIsSound(frame)) {
            answered(uint8_t(frame[3]));
            fOwner.onFrame(frame);
        } else {
            onLineError(frame);
        }
        if (self.isNull())
            return;
    }
}

// ---------------------------------------------------------------- line errors

bool TQelLink::frameIsSound(const QByteArrayView frame)
{
    const uint8_t code = uint8_t(frame[3]);
    // Screen frames carry no check: a run of them fills its 1000-byte blocks with entries.
    if (code == dcScreenShot)
        return true;
    // Only a reply to a request teaches a habit, not a frame the link ignores.
    const bool reply =
        (code >= dcDevInfo && code <= dcClockWrite && code != 2) || code == dcMeasIsGoing;
    if (endsWithCheck(frame)) {
        if (reply) {
            fRepliesChecked = true;
            fCheckedCodes.set(code);
        }
        return true;
    }
    // Check bytes left zero in a reply of a code that has never shown a valid check: the
    // instrument does not fill them there, and the reply is taken as it came.
    if (reply && !fCheckedCodes.test(code) && checkIsBlank(frame))
        return true;
    // An instrument whose replies carry no check is taken at its word, as the frames come.
    return !fRepliesChecked;
}

int TQelLink::damagedAnswers(uint8_t code) const
{
    const auto awaits = [this](int c) {
        return fAsked[size_t(c)].waiting && fOwner.awaitsAnswer(uint8_t(c));
    };
    if (code < fAsked.size() && awaits(code))
        return code;
    // The code itself may be what the line damaged: the one request waiting, if only one is.
    int found = -1;
    for (int c = 0; c < int(fAsked.size()); ++c) {
        if (!awaits(c))
            continue;
        if (found >= 0)
            return -1;
        found = c;
    }
    return found;
}

void TQelLink::answered(uint8_t code)
{
    if (code < fAsked.size()) {
        fAsked[code] = {};
    } else if (code == dcMeasIsGoing) {
        // The reply names no request: every one waiting has had its answer.
        fAsked = {};
    }
}

void TQelLink::onLineError(const QByteArray& frame)
{
    const int code = damagedAnswers(uint8_t(frame[3]));
    if (code < 0)
        return; // answers nothing that waits: dropped
    // A delete whose answer was damaged may have deleted already; sent again, it would
    // delete the results after them as well.
    if (code == dcResultDelete || fAsked[size_t(code)].resends >= kMaxResends) {
        fAsked[size_t(code)] = {};
        fOwner.onLineFailed(uint8_t(code));
        return;
    }
    resend(uint8_t(code));
}

void TQelLink::resend(uint8_t code)
{
    QPointer<TQelLink> self(this);
    fResending = true;
    ++fAsked[code].resends;
    fOwner.resendRequest(code);
    if (self)
        fResending = false;
}
