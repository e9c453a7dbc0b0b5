// The link to the instrument: the port, the frames read from it, the requests and their
// answers, resends of a damaged answer's request, the silence bound and the screen frames.
// The archive download's own replies go on to ArchiveDownload.cpp.
#include "QelBase.h"

#include <QDateTime>
#include <QPointer>
#include <cstring>

using namespace qelproto;

TScreenState::TScreenState() : buffer(new char[kScreenBufferSize]()) {}

// ---------------------------------------------------------------- connection

void TQelBase::setTransport(std::unique_ptr<ITransport> link)
{
    if (fLink.port) {
        fLink.port->disconnect(this);
        fLink.port->close();
    }
    fLink.port.reset(link.release());
    if (!fLink.port)
        return;
    connect(fLink.port.get(), &ITransport::bytesArrived, this, &TQelBase::onBytesArrived);
    connect(fLink.port.get(), &ITransport::gone, this, [this] { ComPortException(true); });
    connect(fLink.port.get(), &ITransport::failed, this, [this] { ComPortException(false); });
}

bool TQelBase::Connect(const QString& Port)
{
    if (Port.isEmpty())
        return false;
    // The answers of a download cannot come any more once the port is opened anew: it ends
    // here, reported as cut off, before another chain begins.
    if (!breakDownload())
        return false;
    if (Port == fLink.portName && fLink.port) {
        // The same port again: reopen and ask for the identity, no trial open.
        fLink.port->close();
        if (!openPort())
            return false;
        SendDevInfoReq();
        return true;
    }

    fDevInfo.DevType = devUnknown;
    // Another port may be another instrument: its habits are learned anew.
    fLink.repliesChecked = false;
    fLink.checkedCodes.reset();
    // Trial open, before the port is taken over: it fails while another program holds the
    // port, and a failure here raises no event.
    std::unique_ptr<ITransport> link = MakeTransport(Port);
    if (!link->open(Port))
        return false;
    link->close();
    setTransport(std::move(link));
    fLink.portName = Port;
    if (!openPort())
        return false;
    SendDevInfoReq();
    return true;
}

bool TQelBase::openPort()
{
    if (!fLink.port->open(fLink.portName))
        return false; // the error event has reported it
    fLink.reader.clear();
    fLink.asked = {};
    // Bytes left in the driver from before the open answer nothing asked now.
    fLink.port->clearInput();
    return true;
}

void TQelBase::Disconnect()
{
    endDownload(false);
    settle(~0u);
    fLink.asked = {};
    if (fLink.port)
        fLink.port->close();
}

void TQelBase::expect(unsigned due)
{
    fLink.due |= due;
    fLink.noAnswerTimer.start();
}

void TQelBase::settle(unsigned due)
{
    fLink.due &= ~due;
    if (fLink.due == dueNone)
        fLink.noAnswerTimer.stop();
}

void TQelBase::onNoAnswer()
{
    if (fLink.due == dueNone)
        return;
    // What was asked for will not come now. A late catalogue or clock answer is still
    // taken as it arrives; the download is over, so that it can be started again.
    endDownload(false);
    fLink.due = dueNone;
    fLink.asked = {};
    fLink.reader.clear();
    raise(otNoAnswer);
}

void TQelBase::ComPortException(bool gone)
{
    if (gone) {
        endDownload(false);
        settle(~0u); // nothing can come any more; the disconnect says so
        fLink.asked = {};
    }
    // Reported from the event loop, after any frames that arrived before the error: the
    // port is inside its signal now.
    QMetaObject::invokeMethod(
        this, [this] { raise(otDevDisconnected); }, Qt::QueuedConnection);
}

// ---------------------------------------------------------------- requests

void TQelBase::writeFrame(const QByteArray& frame)
{
    if (!fLink.port || !fLink.port->isOpen()) {
        // A request on a closed port fails in the port and is reported as such; no
        // answer can come to it.
        endDownload(false);
        settle(~0u);
        raise(otDevDisconnected);
        return;
    }
    fLink.port->write(frame);
    const uint8_t code = uint8_t(frame[3]);
    if (code < fLink.asked.size() && code != dcScreenShot) {
        TLinkState::TAsked& asked = fLink.asked[code];
        if (!fLink.resending)
            asked.resends = 0;
        asked.waiting = true;
        asked.frame = frame;
    }
}

void TQelBase::SendDevInfoReq()
{
    // An instrument that found its port but stays silent is told as any silence is.
    expect(dueIdentity);
    writeFrame(devInfoReq());
}
void TQelBase::SendMatReadReq()
{
    expect(dueMat);
    writeFrame(matReadReq());
}
void TQelBase::SendObjReadReq()
{
    expect(dueObj);
    writeFrame(objReadReq());
}
void TQelBase::SendArchHeadReq()
{
    expect(dueArchive);
    fDl.askedAt = fLink.reader.received();
    writeFrame(archHeadReq());
}

void TQelBase::SendMatWriteReq()
{
    writeFrame(
        matWriteReq(QByteArrayView(reinterpret_cast<const char*>(MatCfg.data()), kMatCfgSize)));
}

void TQelBase::SendObjWriteReq()
{
    writeFrame(
        objWriteReq(QByteArrayView(reinterpret_cast<const char*>(ObjCfg.data()), kObjCfgSize)));
}

void TQelBase::SendArchBlockReq(uint16_t lastAbsIndex)
{
    fDl.askedAt = fLink.reader.received();
    fDl.askedAfter = lastAbsIndex;
    writeFrame(archBlockReq(lastAbsIndex));
}

void TQelBase::SendArchSamplesReq(uint16_t absIndex, uint16_t firstSample)
{
    fDl.askedAt = fLink.reader.received();
    writeFrame(archSamplesReq(absIndex, firstSample));
}

void TQelBase::SendResultDeleteReq(uint16_t absIndex, uint16_t count)
{
    writeFrame(resultDeleteReq(absIndex, count));
}

void TQelBase::SendClockWriteReq()
{
    // Time of day first, then the date, as one consistent local reading.
    const QDateTime now = QDateTime::currentDateTime();
    const QTime t = now.time();
    const QDate d = now.date();
    expect(dueClock);
    writeFrame(clockWriteReq(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()));
}

void TQelBase::SendScreenReq()
{
    if (fLink.port && fLink.port->isOpen())
        writeFrame(screenReq());
}

// ---------------------------------------------------------------- receiving

void TQelBase::onBytesArrived()
{
    const QByteArray bytes = fLink.port->readAll();
    fLink.reader.append(bytes, fLink.clock.elapsed());
    if (bytes.isEmpty())
        return;
    if (fLink.due != dueNone)
        fLink.noAnswerTimer.start(); // the instrument is talking: the silence starts anew
    if (fDl.quietTimer.isActive())
        fDl.quietTimer.start();
    emit bytesReceived();
    if (fLink.drainPending)
        return;
    fLink.drainPending = true;
    QMetaObject::invokeMethod(this, &TQelBase::drainFrames, Qt::QueuedConnection);
}

void TQelBase::ComPortRxBuf(QByteArrayView bytes, qint64 nowMs)
{
    fLink.reader.append(bytes, nowMs);
    if (!bytes.isEmpty()) {
        if (fLink.due != dueNone)
            fLink.noAnswerTimer.start();
        if (fDl.quietTimer.isActive())
            fDl.quietTimer.start();
    }
    drainFrames();
}

void TQelBase::drainFrames()
{
    fLink.drainPending = false;
    QByteArray frame;
    QPointer<TQelBase> self(this);
    // Each frame is taken off the reader before it is handled, so a handler that runs
    // a nested event loop receives further frames in order inside it.
    while (fLink.reader.takeFrame(frame)) {
        if (frameIsSound(frame))
            dispatchFrame(frame);
        else
            onLineError(frame);
        if (self.isNull())
            return;
    }
}

bool TQelBase::dispatchFrame(const QByteArray& frame)
{
    const char* f = frame.constData();
    const int size = int(frame.size());
    answered(uint8_t(f[3]));
    switch (uint8_t(f[3])) {
    case dcDevInfo:
        if (size < kHeaderSize + int(sizeof(TQelInfo)))
            return true; // too short to carry an identity: not one
        std::memcpy(&fDevInfo, f + kHeaderSize, sizeof(TQelInfo));
        return raise(otDevConnect);
    case dcMatRead:
        if (size < 4 + kMatCfgSize)
            return true;
        std::memcpy(MatCfg.data(), f + 4, kMatCfgSize);
        return raise(otMatRead);
    case dcMatWrite:
        return raise(otMatWrite);
    case dcObjRead:
        if (size < 4 + kObjCfgSize)
            return true;
        std::memcpy(ObjCfg.data(), f + 4, kObjCfgSize);
        return raise(otObjRead);
    case dcObjWrite:
        return raise(otObjWrite);
    case dcArchHead:
        return onArchHead(frame);
    case dcArchBlock:
        return onArchBlock(frame);
    case dcArchSamples:
        return onArchSamples(frame);
    case dcResultDelete:
        return raise(otResultDelete);
    case dcClockWrite:
        return raise(otClockWrite);
    case dcScreenShot:
        return onScreenPart(frame);
    case dcMeasIsGoing:
        endDownload(false); // the instrument serves no download while it measures
        return raise(otMeasIsGoing);
    default:
        return true; // accepted and ignored
    }
}

// ---------------------------------------------------------------- line errors

bool TQelBase::frameIsSound(const QByteArrayView frame)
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
            fLink.repliesChecked = true;
            fLink.checkedCodes.set(code);
        }
        return true;
    }
    // Check bytes left zero in a reply of a code that has never shown a valid check: the
    // instrument does not fill them there, and the reply is taken as it came.
    if (reply && !fLink.checkedCodes.test(code) && checkIsBlank(frame))
        return true;
    // An instrument whose replies carry no check is taken at its word, as the frames come.
    return !fLink.repliesChecked;
}

int TQelBase::damagedAnswers(uint8_t code) const
{
    const auto awaits = [this](int c) {
        if (!fLink.asked[size_t(c)].waiting)
            return false;
        // A download's request counts only while the walk waits for it: one given up
        // for being out of step is answered by nothing that may be asked again.
        switch (c) {
        case dcArchHead:
            return fDl.state == asHead && answersLastRequest();
        case dcArchBlock:
            return fDl.state == asRecords && answersLastRequest();
        case dcArchSamples:
            return fDl.state == asSamples && fDl.samplesDue && answersLastRequest();
        default:
            return true;
        }
    };
    if (code < fLink.asked.size() && awaits(code))
        return code;
    // The code itself may be what the line damaged: the one request waiting, if only one is.
    int found = -1;
    for (int c = 0; c < int(fLink.asked.size()); ++c) {
        if (!awaits(c))
            continue;
        if (found >= 0)
            return -1;
        found = c;
    }
    return found;
}

void TQelBase::answered(uint8_t code)
{
    if (code < fLink.asked.size()) {
        fLink.asked[code] = {};
    } else if (code == dcMeasIsGoing) {
        // The reply names no request: every one waiting has had its answer.
        fLink.asked = {};
    }
}

void TQelBase::onLineError(const QByteArray& frame)
{
    const int code = damagedAnswers(uint8_t(frame[3]));
    if (code < 0)
        return; // answers nothing that waits: dropped
    // A delete whose answer was damaged may have deleted already; sent again, it would
    // delete the results after them as well.
    if (code == dcResultDelete || fLink.asked[size_t(code)].resends >= kMaxResends) {
        lineFailed(uint8_t(code));
        return;
    }
    resend(uint8_t(code));
}

void TQelBase::resend(uint8_t code)
{
    // Reads are repeatable, and a catalogue or clock write only sets again what it set.
    fLink.resending = true;
    ++fLink.asked[code].resends;
    switch (code) {
    case dcDevInfo:
        SendDevInfoReq();
        break;
    case dcMatRead:
        SendMatReadReq();
        break;
    case dcObjRead:
        SendObjReadReq();
        break;
    case dcMatWrite:
    case dcObjWrite: {
        // The block as it was sent: the editor may have changed it since.
        const QByteArray frame = fLink.asked[code].frame;
        writeFrame(frame);
        break;
    }
    case dcArchHead:
        SendArchHeadReq();
        break;
    case dcArchBlock:
        SendArchBlockReq(fDl.askedAfter);
        break;
    case dcArchSamples:
        requestNextSamples();
        break;
    case dcClockWrite:
        SendClockWriteReq(); // the time as it is now
        break;
    default:
        break;
    }
    fLink.resending = false;
}

void TQelBase::lineFailed(uint8_t code)
{
    fLink.asked[code] = {};
    switch (code) {
    case dcArchHead:
    case dcArchBlock:
    case dcArchSamples:
        endDownload(false);
        break;
    case dcMatRead:
        settle(dueMat);
        break;
    case dcObjRead:
        settle(dueObj);
        break;
    case dcClockWrite:
        settle(dueClock);
        break;
    case dcDevInfo:
        settle(dueIdentity);
        break;
    default:
        break;
    }
    raise(otLineError);
}

bool TQelBase::onScreenPart(const QByteArray& frame)
{
    const char* f = frame.constData();
    const int size = int(frame.size());
    // The count is clamped to what the frame holds and to the room left in the buffer.
    int m = le16(f + 6);
    m = qMin(m, (size - kHeaderSize) / kScreenEntrySize);
    m = qMin(m, kScreenMaxEntries - fScreen.ctrl.SecTotal);
    if (m > 0) {
        std::memcpy(fScreen.buffer.get() + qsizetype(fScreen.ctrl.SecTotal) * kScreenEntrySize,
                    f + kHeaderSize, size_t(m) * kScreenEntrySize);
        fScreen.ctrl.SecTotal += m;
    }
    if (f[4] != 0)
        return raise(otScreenReady);
    return true;
}
