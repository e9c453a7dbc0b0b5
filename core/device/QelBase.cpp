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
    fLink.noAnswerTimer.setSingleShot(true);
    fLink.noAnswerTimer.setInterval(kNoAnswerMs);
    connect(&fLink.noAnswerTimer, &QTimer::timeout, this, &TQelBase::onNoAnswer);
    fDl.quietTimer.setSingleShot(true);
    fDl.quietTimer.setInterval(kArchQuietMs);
    connect(&fDl.quietTimer, &QTimer::timeout, this, &TQelBase::onArchQuiet);
    fLink.clock.start();
}

TQelBase::~TQelBase()
{
    // The object itself is released from the event loop (NewQelBase), never inside a
    // signal of its port, so the port may go with it at once.
    if (fLink.port) {
        fLink.port->disconnect(this);
        fLink.port->close();
        delete fLink.port.release();
    }
}

// ---------------------------------------------------------------- operations

QString TQelBase::GetPortName() const
{
    return fLink.port && fLink.port->isOpen() ? fLink.portName : QStringLiteral("COM?");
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
    return uint16_t(fDl.total - fDl.start);
}

uint16_t TQelBase::GetArchCount() const
{
    return uint16_t(fDoc->size() - fDl.start);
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
