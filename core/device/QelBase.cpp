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

TQelBase::TQelBase(QObject* parent) : QObject(parent), fDoc(std::make_shared<TResultsDocument>())
{
    connect(&fLink, &TQelLink::bytesReceived, this, &TQelBase::bytesReceived);
}

TQelBase::~TQelBase() = default;

TQelBase::TScreenState::TScreenState() : buffer(new char[kScreenBufferSize]()) {}

// ---------------------------------------------------------------- operations

QString TQelBase::GetPortName() const
{
    return fLink.portName();
}

bool TQelBase::Connect(const QString& Port)
{
    if (Port.isEmpty())
        return false;
    // The answers of a download cannot come any more once the port is opened anew: it ends
    // here, reported as cut off, before another chain begins.
    if (!fDownload.interrupt())
        return false;
    if (fLink.holds(Port)) {
        // The same port again: reopen and ask for the identity, no trial open.
        if (!fLink.reopen())
            return false;
    } else {
        fDevInfo.DevType = devUnknown;
        // A failure of the trial open raises no event.
        if (!fLink.openNew(Port))
            return false;
    }
    SendDevInfoReq();
    return true;
}

void TQelBase::Disconnect()
{
    fDownload.end(false);
    fLink.close();
}

void TQelBase::ReadArchive()
{
    fDownload.start();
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

bool TQelBase::raise(TOperationType op)
{
    switch (op) {
    case otArchReadComplete:
    case otArchTooLarge:
        fLink.settle(dueArchive);
        break;
    case otMatRead:
        fLink.settle(dueMat);
        break;
    case otObjRead:
        fLink.settle(dueObj);
        break;
    case otClockWrite:
        fLink.settle(dueClock);
        break;
    case otDevConnect:
        fLink.settle(dueIdentity);
        break;
    case otMeasIsGoing:
        // Answered, though not served: nothing asked for comes while it measures, and the
        // instrument that said so is still there.
        fLink.settle(~0u);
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

void TQelBase::GetScreenShot()
{
    fScreen.ctrl = {};
    SendScreenReq();
}

void TQelBase::UpdateScreenImg(QImage& Image)
{
    Image = qelscreen::screenImage(fScreen.buffer.get(), fScreen.ctrl.SecTotal);
}

QByteArray TQelBase::screenBitmap() const
{
    return qelscreen::screenBitmap(fScreen.buffer.get(), fScreen.ctrl.SecTotal);
}

// ---------------------------------------------------------------- archive counters

uint16_t TQelBase::GetArchTotal() const
{
    return fDownload.total();
}

uint16_t TQelBase::GetArchCount() const
{
    return fDownload.count();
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

// ---------------------------------------------------------------- requests

void TQelBase::SendDevInfoReq()
{
    // An instrument that found its port but stays silent is told as any silence is.
    fLink.request(devInfoReq(), dueIdentity);
}

void TQelBase::SendMatReadReq()
{
    fLink.request(matReadReq(), dueMat);
}

void TQelBase::SendObjReadReq()
{
    fLink.request(objReadReq(), dueObj);
}

void TQelBase::SendMatWriteReq()
{
    fLink.request(
        matWriteReq(QByteArrayView(reinterpret_cast<const char*>(MatCfg.data()), kMatCfgSize)));
}

void TQelBase::SendObjWriteReq()
{
    fLink.request(
        objWriteReq(QByteArrayView(reinterpret_cast<const char*>(ObjCfg.data()), kObjCfgSize)));
}

void TQelBase::SendResultDeleteReq(uint16_t absIndex, uint16_t count)
{
    fLink.request(resultDeleteReq(absIndex, count));
}

void TQelBase::SendClockWriteReq()
{
    // Time of day first, then the date, as one consistent local reading.
    const QDateTime now = QDateTime::currentDateTime();
    const QTime t = now.time();
    const QDate d = now.date();
    fLink.request(clockWriteReq(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()),
                  dueClock);
}

void TQelBase::SendScreenReq()
{
    if (fLink.isOpen())
        fLink.request(screenReq());
}

// ---------------------------------------------------------------- replies

void TQelBase::ComPortRxBuf(QByteArrayView bytes, qint64 nowMs)
{
    fLink.feed(bytes, nowMs);
}

void TQelBase::onTraffic()
{
    fDownload.onTraffic();
}

void TQelBase::onFrame(const QByteArray& frame)
{
    const char* f = frame.constData();
    const int size = int(frame.size());
    switch (uint8_t(f[3])) {
    case dcDevInfo:
        if (size < kHeaderSize + int(sizeof(TQelInfo)))
            return; // too short to carry an identity: not one
        std::memcpy(&fDevInfo, f + kHeaderSize, sizeof(TQelInfo));
        raise(otDevConnect);
        return;
    case dcMatRead:
        if (size < 4 + kMatCfgSize)
            return;
        std::memcpy(MatCfg.data(), f + 4, kMatCfgSize);
        raise(otMatRead);
        return;
    case dcObjRead:
        if (size < 4 + kObjCfgSize)
            return;
        std::memcpy(ObjCfg.data(), f + 4, kObjCfgSize);
        raise(otObjRead);
        return;
    case dcMatWrite:
        raise(otMatWrite);
        return;
    case dcObjWrite:
        raise(otObjWrite);
        return;
    case dcArchHead:
        fDownload.onHead(frame);
        return;
    case dcArchBlock:
        fDownload.onBlock(frame);
        return;
    case dcArchSamples:
        fDownload.onSamples(frame);
        return;
    case dcResultDelete:
        raise(otResultDelete);
        return;
    case dcClockWrite:
        raise(otClockWrite);
        return;
    case dcScreenShot:
        onScreenPart(frame);
        return;
    case dcMeasIsGoing:
        fDownload.end(false); // the instrument serves no download while it measures
        raise(otMeasIsGoing);
        return;
    default:
        return; // accepted and ignored
    }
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

// ---------------------------------------------------------------- failures of the link

bool TQelBase::awaitsAnswer(uint8_t code) const
{
    switch (code) {
    case dcArchHead:
    case dcArchBlock:
    case dcArchSamples:
        return fDownload.awaits(code);
    default:
        return true;
    }
}

void TQelBase::resendRequest(uint8_t code)
{
    // Reads are repeatable, and a catalogue or clock write only sets again what it set.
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
    case dcObjWrite:
        // The block as it was sent: the editor may have changed it since.
        fLink.request(fLink.sentFrame(code));
        break;
    case dcArchHead:
    case dcArchBlock:
    case dcArchSamples:
        fDownload.resend(code);
        break;
    case dcClockWrite:
        SendClockWriteReq(); // the time as it is now
        break;
    default:
        break;
    }
}

void TQelBase::onLineFailed(uint8_t code)
{
    switch (code) {
    case dcArchHead:
    case dcArchBlock:
    case dcArchSamples:
        fDownload.end(false);
        break;
    case dcMatRead:
        fLink.settle(dueMat);
        break;
    case dcObjRead:
        fLink.settle(dueObj);
        break;
    case dcClockWrite:
        fLink.settle(dueClock);
        break;
    case dcDevInfo:
        fLink.settle(dueIdentity);
        break;
    default:
        break;
    }
    raise(otLineError);
}

void TQelBase::onNoAnswer()
{
    // A late catalogue or clock answer is still taken as it arrives; the download is over,
    // so that it can be started again.
    fDownload.end(false);
    raise(otNoAnswer);
}

void TQelBase::onPortLost(bool gone)
{
    if (gone)
        fDownload.end(false); // nothing can come any more; the disconnect says so
    // Reported from the event loop, after any frames that arrived before the error: the
    // port is inside its signal now.
    QMetaObject::invokeMethod(
        this, [this] { raise(otDevDisconnected); }, Qt::QueuedConnection);
}

void TQelBase::onPortClosed()
{
    fDownload.end(false);
    raise(otDevDisconnected);
}
