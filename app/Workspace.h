// The current workspace: the results document it owns, the device object that reads into
// it, whether the results are merged, the port it is connected to, and what happens when
// the instrument answers. Windows and the command line show its outcome; it never touches a
// widget.
#pragma once

#include "data/Merge.h"
#include "data/QelTypes.h"
#include "data/ResultInstruments.h"
#include "data/ResultsDocument.h"
#include "device/QelBase.h"
#include "i18n/Messages.h"

#include <QObject>
#include <QString>
#include <functional>

class TWorkspace : public QObject
{
    Q_OBJECT
public:
    enum TQuestion
    {
        qMergeResults,     // BeginWorkspace with a workspace in use
        qDeleteFromDevice, // a deletion that reaches the instrument
    };
    // Answers a Yes/No question shown as `text`; true for Yes.
    using TAsk = std::function<bool(TQuestion question, const QString& text)>;

    explicit TWorkspace(QObject* parent = nullptr);
    // Releases the device object in use; none of its events reaches anyone afterwards.
    ~TWorkspace() override;

    // Without an answerer every question is answered No.
    void setAsk(TAsk ask) { fAsk = std::move(ask); }
    // Asked before a workspace holding changes not in a file is replaced; false keeps it
    // and stops the command. Without one the workspace is replaced.
    using TMayDiscard = std::function<bool()>;
    void setMayDiscard(TMayDiscard mayDiscard) { fMayDiscard = std::move(mayDiscard); }
    // The language of the texts and of new device objects.
    void setLang(TLang lang);
    TLang lang() const { return fLang; }
    // Applies to the device object in use and to the next ones.
    void setDimension(EPressureUnits dim);
    // The clock is set after each connection (the menu's "Automatic clock setting").
    void setAutoClock(bool on) { fAutoClock = on; }
    // The archive is read after each connection (and after the clock write, if any).
    void setReadOnConnect(bool on) { fReadOnConnect = on; }
    // The silence after which a due answer counts as lost, for the device objects made
    // from now on (kNoAnswerMs).
    void setNoAnswerTimeout(int ms) { fNoAnswerMs = ms; }
    // The silence a download waits for before it trusts the replies, for the device
    // objects made from now on (kArchQuietMs).
    void setQuietTimeout(int ms) { fQuietMs = ms; }

    // The device object in use; null until an instrument is chosen or a file is opened.
    TQelBase* device() const { return fDevice.get(); }
    // The same, under the name the design gives the current workspace's device; shared
    // with the windows that must keep it alive while they work on it (the editors).
    const std::shared_ptr<TQelBase>& ActiveDevice() const { return fDevice; }
    // The results of the workspace; null while there is none (exactly when device() is).
    TResultsDocument* document() const { return fDoc.get(); }
    bool isLoadTypeFile() const { return fLoadTypeFile; }
    bool readAfterClockWrite() const { return isReadAfterClockWrite; }
    bool isReading() const { return fReading; }
    // The port the workspace was connected to; empty when it is not (any more).
    QString connectedPort() const { return fConnectedPort; }
    // The last texts shown in status panels 0 and 1.
    QString statusText() const { return fStatus; }
    QString status1Text() const { return fStatus1; }

    // The results held differ from those of the last file opened into a new workspace or
    // saved: downloaded, merged, commented or deleted since.
    bool isModified() const;
    // The results held are now those of a file.
    void markSaved();
    // The last command stopped because the user kept the workspace with its changes.
    bool wasCancelled() const { return fCancelled; }
    // Why the last openFile failed; empty when the file was refused or kept by the user.
    QString lastError() const { return fLastError; }

    // False when the user kept a workspace with changes (wasCancelled()).
    bool BeginWorkspace(int Model);
    bool NewWorkspace(int Model);
    // The connection step of choosing an instrument: a workspace, the views hidden, the
    // port opened. False, with the port-busy text, when the port cannot be opened.
    // False as well when the user kept the workspace in use.
    bool connectTo(const QString& port, int model);
    // Read from device. A read that runs already goes on alone.
    void readArchive();
    void synchronizeClock();
    // Delete results: Count results from Start. A deletion that reaches the instrument
    // cannot be undone and asks first; false when nothing was deleted.
    bool removeResults(int Start, int Count);
    // Deletes exactly these results (indexes, in any order), as one step of undo. In the
    // instrument only a block that is consecutive in its own order can go, which the
    // results held after a download keep: for any other set the status says so and nothing
    // is deleted or sent.
    bool removeResultSet(const QList<int>& results);
    // Takes exactly these results out of the list, as one step of undo, and never touches
    // the instrument: any set, wherever the results came from.
    bool removeFromList(const QList<int>& results);
    // Stores a comment the user wrote for the result at Index, so that undo can take it
    // back; false when the result holds that text already.
    bool setComment(int Index, const QString& Text);
    // Undo and redo of the local changes: deletions that stayed in the program and comment
    // edits. Any other change of the results (a read, an open, a deletion in the
    // instrument, another workspace) starts the history afresh. The status says what was
    // undone or redone, or that there was nothing to.
    bool canUndo() const;
    bool canRedo() const;
    bool undo();
    bool redo();
    // The results that a read left without their whole series; 0 after a whole read.
    int incompleteSeries() const;
    // True while connected; otherwise the status says why no request can go out.
    bool requireConnection();
    // The instruments the results held came from, each once, in the results' order.
    QList<TQelInfo> sources() const;
    // Where the results held came from: the files opened and the ports read, in order.
    const QStringList& origins() const { return fOrigins; }
    // The instrument the result held at `index` came from.
    TQelInfo instrumentOf(int index) const;
    // The names of the instruments of the results held, one per result in their order, when
    // they come from more than one instrument; empty when they come from one.
    QStringList instrumentNames() const;
    // The last connection failed because the port could not be opened.
    bool connectFailed() const { return fConnectFailed; }
    // Opens an archive file into the workspace (merging when the answer says so, or
    // always with `mergeWithoutAsking`) and removes the duplicates. The file is read
    // before anything is replaced: when it cannot be read (lastError()) or the user keeps
    // the workspace, the results held, the connection and the views stay as they were.
    // The question, when results are held already, asks whether the file's results join
    // them; it names where they come from.
    bool openFile(const QString& FileName, bool mergeWithoutAsking = false,
                  TMsg question = msgMergeResults);
    // The counts of the last file opened.
    TArchDupStat openedStat() const { return fOpenedStat; }
    // Close: the workspace and its connection end; the views wait.
    void closeWorkspace();
    // The instrument in use has gone: its results stay, nothing more comes from it.
    void instrumentGone();

    // The completion handler installed into every new device object.
    void CmdComplete(TOperationType Op);

signals:
    void statusChanged(const QString& text);  // status panel 0
    void status1Changed(const QString& text); // status panel 1
    // Results of the download complete so far, of `total` announced; a total of 0: a
    // download runs and has no count yet.
    void progressChanged(int done, int total);
    void showResults();
    void hideResults();
    // A new device object holds the workspace.
    void workspaceReplaced();
    // The instrument in use went away or stopped answering.
    void instrumentLost();
    // Undo or redo changed the results: the table is to be filled again, with exactly
    // `results` (indexes, ascending) chosen and `current` the one shown: the results a
    // deletion's undo brought back, the result commented, or where a deletion left off.
    void resultsEdited(const QList<int>& results, int current);
    // The comment of the result at `index` changed: typed, undone or redone. Whoever keeps
    // the result elsewhere follows it from here.
    void commentChanged(int index);
    // The download stopped with nothing more to wait for; the progress bar stands still.
    void progressStopped();
    // Every event of the device object in use, after the workspace has handled it; any
    // number of windows may follow the instrument through it.
    void completed(TOperationType op);

private:
    // What CmdComplete does for the completions that take more than a line.
    void onConnected(TQelBase& dev);
    void onArchiveRead(TQelBase& dev);
    void onNoAnswer(TQelBase& dev);
    void onLineError();
    void onPortClosed(TQelBase& dev);
    QString msg(TMsg id) const { return Msg(id, fLang); }
    void setStatus(const QString& text);
    void setStatus1(const QString& text);
    void hide();
    // The results held, newest first, in place of a wait that nothing will end.
    void showHeld();
    enum TBegin
    {
        bgNew,
        bgMerge,
        bgKeep, // the user kept the workspace with its changes
    };
    // The questions of BeginWorkspace: merge, and before dropping changes, save them.
    TBegin askBegin(bool mergeWithoutAsking, TMsg question = msgMergeResults);
    std::shared_ptr<TQelBase> makeDevice(int Model, std::shared_ptr<TResultsDocument> doc);
    void install(std::shared_ptr<TQelBase> dev);

    // One local change of the results, as undo takes it back.
    struct TEdit
    {
        int start = 0;           // the first result deleted, or the one commented
        QList<TCalcQEL> removed; // a deletion: the results it took; empty for a comment
        // A deletion of scattered results: `removed` is the whole stretch from the first
        // to the last one deleted, and these are the results of it that stay.
        QList<TCalcQEL> kept;
        QList<int> gone;       // a deletion: the indexes of the results it took, ascending
        QString before, after; // a comment edit
    };
    // The history holds only while the results are as it left them.
    bool historyHolds();
    void pushEdit(TEdit edit);
    bool applyEdit(const TEdit& edit, bool undoing);
    // Takes the last edit of `from` back (undoing) or does it again, and keeps it in `to`.
    bool step(QList<TEdit>& from, QList<TEdit>& to, bool undoing);
    QString editText(const TEdit& edit) const;
    QList<TEdit> fUndo;
    QList<TEdit> fRedo;
    QList<TCalcQEL> fHistoryAt; // the results as the last edit left them; shares until changed
    // `text`, then what the read that ended early left out, when it got a count.
    QString withIncomplete(const QString& text) const;

    // The results, owned here and lent to the device object that downloads into them.
    std::shared_ptr<TResultsDocument> fDoc;
    std::shared_ptr<TQelBase> fDevice;
    TAsk fAsk;
    TMayDiscard fMayDiscard;
    QList<TCalcQEL> fSaved; // the results as last opened or saved; shares until changed
    bool fCancelled = false;
    QString fLastError;
    TArchDupStat fOpenedStat;
    TLang fLang = ruRU;
    EPressureUnits fDimension = puKPa;
    bool fAutoClock = true;
    bool fReadOnConnect = true;
    int fNoAnswerMs = kNoAnswerMs;
    int fQuietMs = kArchQuietMs;
    bool fLoadTypeFile = false;
    bool isReadAfterClockWrite = false;
    bool fReading = false;
    bool fWaiting = false; // the views are hidden until an outcome comes
    bool fConnectFailed = false;
    QStringList fOrigins; // the files opened and the ports read into the workspace
    QString fConnectedPort;
    QString fStatus;
    QString fStatus1;
};
