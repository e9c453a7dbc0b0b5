#include "QelBase.h"

#include "ScreenImage.h"
#include "data/Catalogues.h"

#include <QDateTime>
#include <QImage>
#include <QPointer>
#include <cstring>

using namespace qelproto;

std::shared_ptr<TQelBase> NewQelBase(int Model)
{
    // Every model speaks the same protocol so far, and one this program has no name for is
    // handled like the first one rather than refused.
    Q_UNUSED(Model);
    return std::shared_ptr<TQelBase>(new TQelBase, [](TQelBase* dev) {
        // Silent from now on: no event of a released workspace reaches its old owner.
        dev->SetComCallback({});
        dev->Disconnect();
        dev->deleteLater();
    });
}

TQelBase::TQelBase(QObject* parent)
    : QObject(parent), fDoc(std::make_shared<TResultsDocument>()),
      fScreenArr(new char[kScreenBufferSize]())
{
    fNoAnswerTimer.setSingleShot(true);
    fNoAnswerTimer.setInterval(kNoAnswerMs);
    connect(&fNoAnswerTimer, &QTimer::timeout, this, &TQelBase::onNoAnswer);
    fArchQuietTimer.setSingleShot(true);
    fArchQuietTimer.setInterval(kArchQuietMs);
    connect(&fArchQuietTimer, &QTimer::timeout, this, &TQelBase::onArchQuiet);
    fClock.start();
}

TQelBase::~TQelBase()
{
    // The object itself is released from the event loop (NewQelBase), never inside a
    // signal of its port, so the port may go with it at once.
    if (fComPort) {
        fComPort->disconnect(this);
        fComPort->close();
        delete fComPort.release();
    }
}

// ---------------------------------------------------------------- connection

void TQelBase::setTransport(std::unique_ptr<ITransport> link)
{
    if (fComPort) {
        fComPort->disconnect(this);
        fComPort->close();
    }
    fComPort.reset(link.release());
    if (!fComPort)
        return;
    connect(fComPort.get(), &ITransport::bytesArrived, this, &TQelBase::onBytesArrived);
    connect(fComPort.get(), &ITransport::gone, this, [this] { ComPortException(true); });
    connect(fComPort.get(), &ITransport::failed, this, [this] { ComPortException(false); });
}

bool TQelBase::Connect(const QString& Port)
{
    if (Port.isEmpty())
        return false;
    // The answers of a download cannot come any more once the port is opened anew: it ends
    // here, reported as cut off, before another chain begins.
    if (!breakDownload())
        return false;
    if (Port == fPortName && fComPort) {
        // The same port again: reopen and ask for the identity, no trial open.
        fComPort->close();
        if (!openPort())
            return false;
        SendDevInfoReq();
        return true;
    }

    fDevInfo.DevType = devUnknown;
    // Another port may be another instrument: its habits are learned anew.
    fRepliesChecked = false;
    fCheckedCodes.reset();
    // Trial open, before the port is taken over: it fails while another program holds the
    // port, and a failure here raises no event.
    std::unique_ptr<ITransport> link = MakeTransport(Port);
    if (!link->open(Port))
        return false;
    link->close();
    setTransport(std::move(link));
    fPortName = Port;
    if (!openPort())
        return false;
    SendDevInfoReq();
    return true;
}

bool TQelBase::openPort()
{
    if (!fComPort->open(fPortName))
        return false; // the error event has reported it
    fReader.clear();
    fAsked = {};
    // Bytes left in the driver from before the open answer nothing asked now.
    fComPort->clearInput();
    return true;
}

void TQelBase::Disconnect()
{
    endDownload(false);
    settle(~0u);
    fAsked = {};
    if (fComPort)
        fComPort->close();
}

void TQelBase::expect(unsigned due)
{
    fDue |= due;
    fNoAnswerTimer.start();
}

void TQelBase::settle(unsigned due)
{
    fDue &= ~due;
    if (fDue == dueNone)
        fNoAnswerTimer.stop();
}

void TQelBase::onNoAnswer()
{
    if (fDue == dueNone)
        return;
    // What was asked for will not come now. A late catalogue or clock answer is still
    // taken as it arrives; the download is over, so that it can be started again.
    endDownload(false);
    fDue = dueNone;
    fAsked = {};
    fReader.clear();
    raise(otNoAnswer);
}

QString TQelBase::GetPortName() const
{
    return fComPort && fComPort->isOpen() ? fPortName : QStringLiteral("COM?");
}

QString TQelBase::GetDeviceName() const
{
    return DeviceDisplayName(fDevInfo, fLang);
}

void TQelBase::SynchronyzeClock()
{
    SendClockWriteReq();
}

void TQelBase::ReadMaterials()
{
    SendMatReadReq();
}

void TQelBase::ReadObjects()
{
    SendObjReadReq();
}

void TQelBase::ComPortException(bool gone)
{
    if (gone) {
        endDownload(false);
        settle(~0u); // nothing can come any more; the disconnect says so
        fAsked = {};
    }
    // Reported from the event loop, after any frames that arrived before the error: the
    // port is inside its signal now.
    QMetaObject::invokeMethod(
        this, [this] { raise(otDevDisconnected); }, Qt::QueuedConnection);
}

bool TQelBase::raise(TOperationType op)
{
    switch (op) {
    case otArchReadComplete:
    case otArchTooLarge:
        settle(dueArchive);
        break;
    case otMatRead:
        settle(dueMat);
        break;
    case otObjRead:
        settle(dueObj);
        break;
    case otClockWrite:
        settle(dueClock);
        break;
    case otDevConnect:
        settle(dueIdentity);
        break;
    case otMeasIsGoing:
        // Answered, though not served: nothing asked for comes while it measures, and the
        // instrument that said so is still there.
        settle(~0u);
        break;
    default:
        break;
    }
    if (!fComCallback)
        return true;
    QPointer<TQelBase> self(this);
    // A copy: the callback may install another callback or release this object.
    TCmdCompleteEvent cb = fComCallback;
    cb(op);
    return !self.isNull();
}

// ---------------------------------------------------------------- requests

void TQelBase::writeFrame(const QByteArray& frame)
{
    if (!fComPort || !fComPort->isOpen()) {
        // A request on a closed port fails in the port and is reported as such; no
        // answer can come to it.
        endDownload(false);
        settle(~0u);
        raise(otDevDisconnected);
        return;
    }
    fComPort->write(frame);
    const uint8_t code = uint8_t(frame[3]);
    if (code < fAsked.size() && code != dcScreenShot) {
        TAsked& asked = fAsked[code];
        if (!fResending)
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
    fArchAskedAt = fReader.received();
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
    fArchAskedAt = fReader.received();
    fArchAskedAfter = lastAbsIndex;
    writeFrame(archBlockReq(lastAbsIndex));
}

void TQelBase::SendArchSamplesReq(uint16_t absIndex, uint16_t firstSample)
{
    fArchAskedAt = fReader.received();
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
    if (fComPort && fComPort->isOpen())
        writeFrame(screenReq());
}

// ---------------------------------------------------------------- receiving

void TQelBase::onBytesArrived()
{
    const QByteArray bytes = fComPort->readAll();
    fReader.append(bytes, fClock.elapsed());
    if (bytes.isEmpty())
        return;
    if (fDue != dueNone)
        fNoAnswerTimer.start(); // the instrument is talking: the silence starts anew
    if (fArchQuietTimer.isActive())
        fArchQuietTimer.start();
    emit bytesReceived();
    if (fDrainPending)
        return;
    fDrainPending = true;
    QMetaObject::invokeMethod(this, &TQelBase::drainFrames, Qt::QueuedConnection);
}

void TQelBase::ComPortRxBuf(QByteArrayView bytes, qint64 nowMs)
{
    fReader.append(bytes, nowMs);
    if (!bytes.isEmpty()) {
        if (fDue != dueNone)
            fNoAnswerTimer.start();
        if (fArchQuietTimer.isActive())
            fArchQuietTimer.start();
    }
    drainFrames();
}

void TQelBase::drainFrames()
{
    fDrainPending = false;
    QByteArray frame;
    QPointer<TQelBase> self(this);
    // Each frame is taken off the reader before it is handled, so a handler that runs
    // a nested event loop receives further frames in order inside it.
    while (fReader.takeFrame(frame)) {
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

int TQelBase::damagedAnswers(uint8_t code) const
{
    const auto awaits = [this](int c) {
        if (!fAsked[size_t(c)].waiting)
            return false;
        // A download's request counts only while the walk waits for it: one given up
        // for being out of step is answered by nothing that may be asked again.
        switch (c) {
        case dcArchHead:
            return fArchState == asHead && answersLastRequest();
        case dcArchBlock:
            return fArchState == asRecords && answersLastRequest();
        case dcArchSamples:
            return fArchState == asSamples && fArchSamplesDue && answersLastRequest();
        default:
            return true;
        }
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

void TQelBase::answered(uint8_t code)
{
    if (code < fAsked.size()) {
        fAsked[code] = {};
    } else if (code == dcMeasIsGoing) {
        // The reply names no request: every one waiting has had its answer.
        fAsked = {};
    }
}

void TQelBase::onLineError(const QByteArray& frame)
{
    const int code = damagedAnswers(uint8_t(frame[3]));
    if (code < 0)
        return; // answers nothing that waits: dropped
    // A delete whose answer was damaged may have deleted already; sent again, it would
    // delete the results after them as well.
    if (code == dcResultDelete || fAsked[size_t(code)].resends >= kMaxResends) {
        lineFailed(uint8_t(code));
        return;
    }
    resend(uint8_t(code));
}

void TQelBase::resend(uint8_t code)
{
    // Reads are repeatable, and a catalogue or clock write only sets again what it set.
    fResending = true;
    ++fAsked[code].resends;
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
        const QByteArray frame = fAsked[code].frame;
        writeFrame(frame);
        break;
    }
    case dcArchHead:
        SendArchHeadReq();
        break;
    case dcArchBlock:
        SendArchBlockReq(fArchAskedAfter);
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
    fResending = false;
}

void TQelBase::lineFailed(uint8_t code)
{
    fAsked[code] = {};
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
    m = qMin(m, kScreenMaxEntries - fScreenCtrl.SecTotal);
    if (m > 0) {
        std::memcpy(fScreenArr.get() + qsizetype(fScreenCtrl.SecTotal) * kScreenEntrySize,
                    f + kHeaderSize, size_t(m) * kScreenEntrySize);
        fScreenCtrl.SecTotal += m;
    }
    if (f[4] != 0)
        return raise(otScreenReady);
    return true;
}

void TQelBase::GetScreenShot()
{
    fScreenCtrl = {};
    SendScreenReq();
}

void TQelBase::UpdateScreenImg(QImage& Image)
{
    Image = qelscreen::screenImage(fScreenArr.get(), fScreenCtrl.SecTotal);
}

QByteArray TQelBase::screenBitmap() const
{
    return qelscreen::screenBitmap(fScreenArr.get(), fScreenCtrl.SecTotal);
}

// ---------------------------------------------------------------- archive counters

uint16_t TQelBase::GetArchTotal() const
{
    return uint16_t(fArchTotal - fArchStart);
}

uint16_t TQelBase::GetArchCount() const
{
    return uint16_t(fDoc->size() - fArchStart);
}

void TQelBase::UpdateMaterialsGrid(TStringGrid& Grid)
{
    qelcat::fillMaterialsGrid(MatCfg, fLang, Grid);
}

// A cell that does not parse changes nothing and sends nothing: a half-applied block
// would reach the instrument with the next write.
void TQelBase::ApplyMaterials(TStringGrid& Grid)
{
    if (!qelcat::applyMaterialsGrid(MatCfg, Grid).isValid())
        SendMatWriteReq();
}

void TQelBase::ResetMaterials()
{
    qelcat::resetMaterials(MatCfg, fLang);
}

void TQelBase::UpdateObjectsGrid(TStringGrid& Grid)
{
    qelcat::fillObjectsGrid(ObjCfg, fLang, Grid);
}

void TQelBase::ApplyObjects(TStringGrid& Grid)
{
    qelcat::applyObjectsGrid(ObjCfg, Grid);
    SendObjWriteReq();
}

void TQelBase::ResetObjects()
{
    qelcat::resetObjects(ObjCfg, fLang);
}

// The table has no detail grid; the grid stays as it is.
void TQelBase::UpdateDetailGrid(TStringGrid&, int32_t) {}
