// The device object: the operations on one instrument behind IQel. It runs the link
// (QelLink.cpp: the port, frames, requests, resends, the silence bound, the screen) and
// the archive download (ArchiveDownload.cpp), holds the instrument's identity and its two
// catalogue blocks, and leaves the results to the results document it is given (the
// workspace's) and their table and graph to the data layer. Every exchange is
// asynchronous; outcomes arrive through the one completion callback.
#pragma once

#include "ArchiveDownload.h"
#include "QelLink.h"
#include "data/QelTypes.h"
#include "data/ResultsDocument.h"

#include <QObject>
#include <QString>
#include <array>
#include <functional>
#include <memory>

class QImage;
class TStringGrid;
class ISeriesSink;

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

// Silence after which a due answer counts as lost.
constexpr int kNoAnswerMs = 10000;
// Times a request whose answer failed its check is sent again before its operation fails.
constexpr int kMaxResends = 3;
// Silence after the last samples reply of a download before it counts as whole: a copy of a
// reply still on its way shows that the replies were out of step with the requests.
constexpr int kArchQuietMs = 100;

using TCmdCompleteEvent = std::function<void(TOperationType)>;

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

class TQelBase : public QObject, public IQel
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
    TArchLoadProgress GetLoadProgress() const override { return fDl.progress; }
    QString GetPortName() const override;
    QString GetLastError() const override { return fDoc->lastError(); }
    // What the last file loaded leaves the user to know (a damaged block of instruments);
    // empty for a file read whole.
    QString GetLoadNote() const { return fDoc->loadNote(); }
    TArchReadOutcome GetReadOutcome() const override { return fDl.outcome; }
    bool IsReading() const override { return fDl.state != asIdle; }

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
    bool repliesChecked() const { return fLink.repliesChecked; }
    // Replies of this code have shown a valid check: from then on one whose check fails,
    // left blank or not, is a line error.
    bool replyCodeChecked(uint8_t code) const { return fLink.checkedCodes.test(code); }
    int screenEntries() const { return fScreen.ctrl.SecTotal; }
    const char* screenBuffer() const { return fScreen.buffer.get(); }
    // The screen held as the 81,974-byte bitmap file that UpdateScreenImg shows.
    QByteArray screenBitmap() const;

    // The silence after which a due answer counts as lost (kNoAnswerMs).
    void setNoAnswerTimeout(int ms) { fLink.noAnswerTimer.setInterval(ms); }
    // An answer asked for is still to come: the silence bound runs.
    bool awaitingAnswer() const { return fLink.noAnswerTimer.isActive(); }
    // The silence a download waits for before it trusts the samples replies (kArchQuietMs).
    void setQuietTimeout(int ms) { fDl.quietTimer.setInterval(ms); }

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

    // ---- the link (QelLink.cpp)
    // The port's own signals only collect bytes and post the handling: a callback never
    // runs inside them, so it may run a nested event loop (a modal window) and still
    // receive, or release this object.
    void onBytesArrived();
    void drainFrames();
    void ComPortException(bool gone);
    void setTransport(std::unique_ptr<ITransport> link);
    bool openPort();
    void writeFrame(const QByteArray& frame);
    // Handles one whole frame by its code; false when this object is gone or a callback
    // ended the download the frame served. The frames after it are handled either way,
    // as long as the object lives.
    bool dispatchFrame(const QByteArray& frame);
    // Whether a frame may be handled: true unless the instrument checks its replies and
    // this one fails its check. Some instruments fill the check in some replies only, so
    // the habit is learned per reply code: a blank check passes until a reply of its code
    // has ended with a valid one.
    bool frameIsSound(const QByteArrayView frame);
    // A reply damaged on the line: the request it answers is sent again, or its operation
    // ends with otLineError.
    void onLineError(const QByteArray& frame);
    // The request waiting for its answer that a damaged reply with this code answers; -1
    // when none can be told.
    int damagedAnswers(uint8_t code) const;
    // A reply of this code has come: its request waits no more; a busy reply answers every
    // request waiting.
    void answered(uint8_t code);
    void resend(uint8_t code);
    void lineFailed(uint8_t code);
    void expect(unsigned due);
    void settle(unsigned due);
    void onNoAnswer();

    void SendDevInfoReq();
    void SendMatReadReq();
    void SendMatWriteReq();
    void SendObjReadReq();
    void SendObjWriteReq();
    void SendArchHeadReq();
    void SendArchBlockReq(uint16_t lastAbsIndex);
    void SendArchSamplesReq(uint16_t absIndex, uint16_t firstSample);
    void SendResultDeleteReq(uint16_t absIndex, uint16_t count);
    void SendClockWriteReq();
    void SendScreenReq();
    bool onScreenPart(const QByteArray& frame);

    // ---- the archive download (ArchiveDownload.cpp)
    bool onArchHead(const QByteArray& frame);
    bool onArchBlock(const QByteArray& frame);
    bool onArchSamples(const QByteArray& frame);
    // A samples reply that no request is waiting for.
    bool onExtraSamples(const QByteArray& frame);
    bool beginSamplePhase();
    void requestNextSamples();
    void pauseDownload(TArchPause pause);
    void nextSureStep();
    void onArchQuiet();
    // Replies and requests have been found out of step: the series read since they were
    // last known in step are read again, or the download ends.
    bool outOfStep();
    // Drops the series read since the replies were last known in step; the walk goes on
    // from the first of them.
    void dropUnsureSeries();
    // The reply just taken arrived after the last download request went out: an earlier
    // copy of an answer already handled cannot pass for the answer to this one.
    bool answersLastRequest() const;
    // Raises a download event; false when the object is gone or the callback ended this
    // download (the caller then sends nothing more).
    bool raiseInDownload(TOperationType op);
    void endDownload(bool finished);
    // A change of the results ends a running download first, reported as complete; false
    // when the callback released this object.
    bool breakDownload();
    // After a change of the results: the counters follow it, and a read started by a
    // callback during the change is made to fit it or ended. False when released.
    bool resultsChanged();

    TLinkState fLink;
    TScreenState fScreen;
    TQelInfo fDevInfo{};
    TLang fLang = ruRU;
    EPressureUnits fDimension = puKPa;
    TCmdCompleteEvent fComCallback;
    // The results: the workspace's document, or one of the object's own until it is given one.
    std::shared_ptr<TResultsDocument> fDoc;
    TDownloadState fDl;
};
