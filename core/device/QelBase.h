// The device object: the operations on one instrument behind IQel. It speaks the protocol
// over its link (TQelLink: the port, frames, requests, resends, the silence bound) and
// leaves the archive download to TArchiveDownload; itself it holds the instrument's
// identity, its two catalogue blocks and the screen, and asks for deletions and the clock.
// The results are the results document's it is given (the workspace's), their table and
// graph the data layer's. Every exchange is asynchronous; outcomes arrive through the one
// completion callback.
#pragma once

#include "ArchiveDownload.h"
#include "QelLink.h"
#include "QelOperations.h"
#include "data/QelTypes.h"
#include "data/ResultsDocument.h"

#include <QObject>
#include <QString>
#include <array>
#include <memory>

class QImage;
class TStringGrid;
class ISeriesSink;

class IQel
{
public:
    virtual ~IQel() = default;

    virtual bool Connect(const QString& Port) = 0;
    virtual void Disconnect() = 0;
    virtual void SynchronyzeClock() = 0;
    virtual void GetScreenShot() = 0;
    virtual void UpdateScreenImg(QImage& Image) = 0;
    virtual TArchDupStat RemoveDuplicates() = 0;
    virtual void ReadArchive() = 0;
    virtual void UpdateBasicGrid(TStringGrid& Grid) = 0;
    virtual void UpdateDetailGrid(TStringGrid& Grid, int32_t Idx) = 0;
    virtual void UpdateGraph(ISeriesSink& Graph, int32_t Idx) = 0;
    // Throws std::runtime_error with the reason when the file cannot be written.
    virtual void SaveToFile(const QString& FileName) = 0;
    virtual bool LoadFromFile(const QString& FileName) = 0;
    virtual void RemoveResults(int32_t Start, int32_t Count, bool FromDevice) = 0;
    virtual void ReadMaterials() = 0;
    virtual void UpdateMaterialsGrid(TStringGrid& Grid) = 0;
    virtual void ApplyMaterials(TStringGrid& Grid) = 0;
    virtual void ResetMaterials() = 0;
    virtual void ReadObjects() = 0;
    virtual void UpdateObjectsGrid(TStringGrid& Grid) = 0;
    virtual void ApplyObjects(TStringGrid& Grid) = 0;
    virtual void ResetObjects() = 0;
    virtual QString GetDeviceName() const = 0;
    virtual TLang GetLang() const = 0;
    virtual void SetLang(TLang Lang) = 0;
    virtual EPressureUnits GetDimension() const = 0;
    virtual void SetDimension(EPressureUnits Dim) = 0;
    virtual void SetComCallback(TCmdCompleteEvent Callback) = 0;
    virtual TCmdCompleteEvent GetComCallback() const = 0;
    virtual uint8_t GetDevType() const = 0;
    virtual QString GetComment(int32_t Index) const = 0;
    virtual void SetComment(int32_t Index, const QString& Text) = 0;
    virtual uint16_t GetArchTotal() const = 0;
    virtual uint16_t GetArchCount() const = 0;
    virtual TArchLoadProgress GetLoadProgress() const = 0;
    virtual QString GetPortName() const = 0;
    // Why the last LoadFromFile failed, in the object's language; empty after a success.
    virtual QString GetLastError() const = 0;
    // How the last archive read went; all zero before the first.
    virtual TArchReadOutcome GetReadOutcome() const = 0;
    virtual bool IsReading() const = 0;
};

class TQelBase;
// A device object for an instrument of `Model` (a TDevType; 0 when not known), whose last
// owner releases it with deleteLater: its port may still be inside a signal when the last
// reference goes.
std::shared_ptr<TQelBase> NewQelBase(int Model = devUnknown);

class TQelBase : public QObject, public IQel, private ILinkOwner, private IDownloadOwner
{
    Q_OBJECT
public:
    explicit TQelBase(QObject* parent = nullptr);
    ~TQelBase() override;

    // IQel
    bool Connect(const QString& Port) override;
    void Disconnect() override;
    void SynchronyzeClock() override;
    void GetScreenShot() override;
    void UpdateScreenImg(QImage& Image) override;
    TArchDupStat RemoveDuplicates() override;
    void ReadArchive() override;
    void UpdateBasicGrid(TStringGrid& Grid) override;
    void UpdateDetailGrid(TStringGrid& Grid, int32_t Idx) override;
    void UpdateGraph(ISeriesSink& Graph, int32_t Idx) override;
    void SaveToFile(const QString& FileName) override;
    bool LoadFromFile(const QString& FileName) override;
    void RemoveResults(int32_t Start, int32_t Count, bool FromDevice) override;
    void ReadMaterials() override;
    void UpdateMaterialsGrid(TStringGrid& Grid) override;
    void ApplyMaterials(TStringGrid& Grid) override;
    void ResetMaterials() override;
    void ReadObjects() override;
    void UpdateObjectsGrid(TStringGrid& Grid) override;
    void ApplyObjects(TStringGrid& Grid) override;
    void ResetObjects() override;
    QString GetDeviceName() const override;
    TLang GetLang() const override { return fLang; }
    void SetLang(TLang Lang) override { fLang = Lang; }
    EPressureUnits GetDimension() const override { return fDimension; }
    void SetDimension(EPressureUnits Dim) override { fDimension = Dim; }
    void SetComCallback(TCmdCompleteEvent Callback) override { fComCallback = std::move(Callback); }
    TCmdCompleteEvent GetComCallback() const override { return fComCallback; }
    uint8_t GetDevType() const override { return fDevInfo.DevType; }
    QString GetComment(int32_t Index) const override;
    void SetComment(int32_t Index, const QString& Text) override;
    uint16_t GetArchTotal() const override;
    uint16_t GetArchCount() const override;
    TArchLoadProgress GetLoadProgress() const override { return fDownload.progress(); }
    QString GetPortName() const override;
    QString GetLastError() const override { return fDoc->lastError(); }
    // What the last file loaded leaves the user to know (a damaged block of instruments);
    // empty for a file read whole.
    QString GetLoadNote() const { return fDoc->loadNote(); }
    TArchReadOutcome GetReadOutcome() const override { return fDownload.outcome(); }
    bool IsReading() const override { return fDownload.running(); }

    // Order of results: negative when x comes first (newer; of one minute the higher
    // number), 0 when both have the same date, time and number.
    static int CompareResults(const TCalcQEL& x, const TCalcQEL& y);

    // Puts results back where a local deletion took them from, for undo; false when Start
    // is past the end. Raises no event.
    bool InsertResults(int32_t Start, const QList<TCalcQEL>& Results);
    // The index of the result with exactly this header, -1 when none holds it.
    int32_t FindResult(const TArchBase& Id) const;

    // The results document that results are read and downloaded into; one of the object's
    // own until it is given another (null gives a new one). A running download ends first.
    void setDocument(std::shared_ptr<TResultsDocument> doc);
    const std::shared_ptr<TResultsDocument>& document() const { return fDoc; }
    // The instrument the results held are of, until an instrument connected names itself.
    void setIdentity(const TQelInfo& info) { fDevInfo = info; }

    // Read access for the views, files and tests.
    const TQelInfo& devInfo() const { return fDevInfo; }
    const QList<TCalcQEL>& archive() const { return fDoc->results(); }
    const std::array<TQelMaterial, kMaterialCount>& matCfg() const { return MatCfg; }
    const std::array<TQelObject, kObjectCount>& objCfg() const { return ObjCfg; }
    uint16_t archLastReaded() const { return fDoc->lastReaded(); }
    // The instrument has shown that it ends its replies with a check: from then on a reply
    // whose check is filled and fails is a line error.
    bool repliesChecked() const { return fLink.repliesChecked(); }
    // Replies of this code have shown a valid check: from then on one whose check fails,
    // left blank or not, is a line error.
    bool replyCodeChecked(uint8_t code) const { return fLink.replyCodeChecked(code); }
    int screenEntries() const { return fScreen.ctrl.SecTotal; }
    const char* screenBuffer() const { return fScreen.buffer.get(); }
    // The screen held as the 81,974-byte bitmap file that UpdateScreenImg shows.
    QByteArray screenBitmap() const;

    // The silence after which a due answer counts as lost (kNoAnswerMs).
    void setNoAnswerTimeout(int ms) { fLink.setNoAnswerTimeout(ms); }
    // An answer asked for is still to come: the silence bound runs.
    bool awaitingAnswer() const { return fLink.awaitingAnswer(); }
    // The silence a download waits for before it trusts the samples replies (kArchQuietMs).
    void setQuietTimeout(int ms) { fDownload.setQuietTimeout(ms); }

    // The receive handler: bytes as the port delivered them, at nowMs of a monotonic clock.
    // The frames completed are handled before it returns.
    void ComPortRxBuf(QByteArrayView bytes, qint64 nowMs);

    std::array<TQelObject, kObjectCount> ObjCfg{};
    std::array<TQelMaterial, kMaterialCount> MatCfg{};

signals:
    // Bytes came from the instrument: it is alive, whatever they turn out to be.
    void bytesReceived();

private:
    // Calls the callback if one is installed. Returns false when the callback destroyed
    // this object, so that the caller touches nothing more.
    bool raise(TOperationType op);
    QList<TCalcQEL>& results() { return fDoc->results(); }

    // ILinkOwner: the link's frames and failures
    void onTraffic() override;
    // Handles one whole frame by its code.
    void onFrame(const QByteArray& frame) override;
    bool awaitsAnswer(uint8_t code) const override;
    void resendRequest(uint8_t code) override;
    void onLineFailed(uint8_t code) override;
    void onNoAnswer() override;
    void onPortLost(bool gone) override;
    void onPortClosed() override;
    // IDownloadOwner
    const TQelInfo& instrument() const override { return fDevInfo; }
    bool downloadEvent(TOperationType op) override { return raise(op); }

    void SendDevInfoReq();
    void SendMatReadReq();
    void SendMatWriteReq();
    void SendObjReadReq();
    void SendObjWriteReq();
    void SendResultDeleteReq(uint16_t absIndex, uint16_t count);
    void SendClockWriteReq();
    void SendScreenReq();
    bool onScreenPart(const QByteArray& frame);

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

    TQelLink fLink{*this};
    TScreenState fScreen;
    TQelInfo fDevInfo{};
    TLang fLang = ruRU;
    EPressureUnits fDimension = puKPa;
    TCmdCompleteEvent fComCallback;
    // The results: the workspace's document, or one of the object's own until it is given one.
    std::shared_ptr<TResultsDocument> fDoc;
    TArchiveDownload fDownload{fLink, fDoc, *this};
};
