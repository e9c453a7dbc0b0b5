/*
 * Holds one instrument's device object and the results document it shares, and turns what the
 * front ends ask for into calls on it: opening or merging files, connecting, downloading, removing
 * results and editing comments with undo and redo. The device reports back through the callback
 * that install() sets, and CmdComplete() turns each operation into status text and signals. fSaved
 * is the results list as last saved, and isModified() compares against it. fUndo and fRedo are
 * valid only while the device's list still shares its buffer with fHistoryAt. fConnectedPort is
 * empty unless Connect() succeeded, and every request to the instrument checks it first.
 */
#include "Workspace.h"

#include "data/Merge.h"
#include "data/ResultsProxy.h"
#include "data/Views.h"

#include <QPointer>
#include <algorithm>

namespace {

// A count shown to the user never goes below 0: a download broken off and merged again
// can leave more copies than new results.
TArchDupStat clamped(TArchDupStat st)
{
    // Only New is raised to 0; the other counts pass unchanged, so a New of -3 shows as 0.
    st.New = qMax<int32_t>(0, st.New);
    return st;
}

// The indexes that name a result held, once each and in order.
QList<int> heldResults(const QList<TCalcQEL>& archive, const QList<int>& results)
{
    // Example: with 5 results held, {3, 1, 3, 7, -1} gives {1, 3}; 7 and -1 name no result and the
    // second 3 is dropped.
    QList<int> at;
    for (int i : results)
        if (i >= 0 && i < archive.size())
            at.append(i);
    std::sort(at.begin(), at.end());
    at.erase(std::unique(at.begin(), at.end()), at.end());
    return at;
}

} // namespace

TWorkspace::TWorkspace(QObject* parent) : QObject(parent) {}

TWorkspace::~TWorkspace()
{
    // The QPointer in the callback still points here until ~QObject runs, so the callback is
    // detached first; otherwise the device's teardown could call CmdComplete on a half-destroyed
    // workspace.
    if (fDevice)
        fDevice->SetComCallback({});
    fDevice.reset();
}

void TWorkspace::setLang(TLang lang)
{
    const TLang was = fLang;
    // The device's name is taken before the switch so that a status line showing it in the old
    // language can still be recognised.
    const QString named = fDevice ? fDevice->GetDeviceName() : QString();
    fLang = lang;
    if (fDevice)
        fDevice->SetLang(lang);
    // The instrument panel speaks the language in force, as the table and title do.
    if (was == lang)
        return;
    // Status1 is replaced only when it still shows a text this method knows, the device name or
    // "not connected" in the old language; any other text is left as it is.
    if (fDevice && !named.isEmpty() && fStatus1 == named)
        setStatus1(fDevice->GetDeviceName());
    else if (fStatus1 == Msg(msgNotConnected, was))
        setStatus1(msg(msgNotConnected));
}

void TWorkspace::setDimension(EPressureUnits dim)
{
    fDimension = dim;
    if (fDevice)
        fDevice->SetDimension(dim);
}

void TWorkspace::setStatus(const QString& text)
{
    fStatus = text;
    emit statusChanged(text);
}

void TWorkspace::setStatus1(const QString& text)
{
    fStatus1 = text;
    emit status1Changed(text);
}

void TWorkspace::hide()
{
    // fWaiting marks the views as hidden until results come, so the paths that end a download know
    // they must call showHeld().
    fWaiting = true;
    emit hideResults();
}

void TWorkspace::showHeld()
{
    fWaiting = false;
    // Duplicates are removed before the views see the list again, whatever the download left in
    // it.
    if (fDevice)
        fDevice->RemoveDuplicates();
    emit showResults();
}

bool TWorkspace::isModified() const
{
    if (!fDoc)
        return false;
    const QList<TCalcQEL>& now = fDoc->results();
    // Implicit sharing: while the list still shares the saved copy's buffer it cannot differ. Only
    // otherwise are sizes and then elements compared.
    if (now.constData() == fSaved.constData() && now.size() == fSaved.size())
        return false;
    if (now.size() != fSaved.size())
        return true;
    return now != fSaved;
}

void TWorkspace::markSaved()
{
    if (fDoc)
        fSaved = fDoc->results();
}

TWorkspace::TBegin TWorkspace::askBegin(bool mergeWithoutAsking, TMsg question)
{
    // Without a device there is nothing to keep, so a new workspace is made. If no fAsk callback
    // is set, the question counts as a no. If no fMayDiscard callback is set, modified results are
    // discarded without asking.
    if (!fDevice)
        return bgNew;
    if (mergeWithoutAsking || (fAsk && fAsk(qMergeResults, msg(question))))
        return bgMerge;
    if (isModified() && fMayDiscard && !fMayDiscard())
        return bgKeep;
    return bgNew;
}

bool TWorkspace::BeginWorkspace(int Model)
{
    fCancelled = false;
    // On bgKeep the previous flag is restored, so a refusal leaves the workspace exactly as it
    // was. On bgMerge the results held stay, and later deletions stay local.
    const bool wasLoadTypeFile = fLoadTypeFile;
    fLoadTypeFile = false;
    switch (askBegin(false)) {
    case bgMerge:
        fLoadTypeFile = true;
        return true;
    case bgKeep:
        fLoadTypeFile = wasLoadTypeFile;
        fCancelled = true;
        return false;
    case bgNew:
        break;
    }
    return NewWorkspace(Model);
}

std::shared_ptr<TQelBase> TWorkspace::makeDevice(int Model, std::shared_ptr<TResultsDocument> doc)
{
    // Every device gets the workspace's language, unit and both timeouts, so a replaced device
    // behaves like the one before it.
    std::shared_ptr<TQelBase> dev = NewQelBase(Model);
    dev->setDocument(std::move(doc));
    dev->SetLang(fLang);
    dev->SetDimension(fDimension);
    dev->setNoAnswerTimeout(fNoAnswerMs);
    dev->setQuietTimeout(fQuietMs);
    return dev;
}

void TWorkspace::install(std::shared_ptr<TQelBase> dev)
{
    // The old device's callback is cleared before that device is released, so that a completion
    // from it cannot reach the new state.
    if (fDevice)
        fDevice->SetComCallback({});
    QPointer<TWorkspace> self(this);
    dev->SetComCallback([self](TOperationType op) {
        if (self)
            self->CmdComplete(op);
    });
    fDoc = dev->document();
    // The new document's results become the saved state: a freshly installed workspace is not
    // modified.
    fSaved = fDoc->results();
    fDevice = std::move(dev); // releases the previous workspace, which closes its port
    // History, origins and connection state all belonged to the old device and are reset with it.
    fUndo.clear();
    fRedo.clear();
    fOrigins.clear();
    fConnectFailed = false;
    fConnectedPort.clear();
    fReading = false;
    isReadAfterClockWrite = false;
    emit workspaceReplaced();
}

bool TWorkspace::NewWorkspace(int Model)
{
    install(makeDevice(Model, std::make_shared<TResultsDocument>()));
    return true;
}

void TWorkspace::closeWorkspace()
{
    if (fDevice)
        fDevice->SetComCallback({});
    // After this, device() is null, and every method that checks for a device returns early until
    // a new one is installed.
    fDevice.reset(); // closes the port: the connection ends too
    fDoc.reset();
    fSaved.clear();
    fUndo.clear();
    fRedo.clear();
    fOrigins.clear();
    fConnectFailed = false;
    fConnectedPort.clear();
    fReading = false;
    isReadAfterClockWrite = false;
    hide();
    setStatus(msg(msgReady));
    setStatus1(msg(msgNotConnected));
}

bool TWorkspace::connectTo(const QString& port, int model)
{
    // False also when the user chose to keep the modified results; fCancelled then tells this
    // apart from a port failure.
    if (!BeginWorkspace(model))
        return false;
    hide();
    // Only the port is opened here. The instrument's answer comes later as otDevConnect, which
    // reaches onConnected().
    if (!fDevice->Connect(port)) {
        fConnectFailed = true;
        setStatus(msg(msgPortBusy));
        return false;
    }
    fConnectFailed = false;
    // requireConnection() and instrumentGone() rely on this field being set only after a
    // successful Connect().
    fConnectedPort = port;
    return true;
}

void TWorkspace::readArchive()
{
    TQelBase* dev = device();
    if (!dev) {
        setStatus(msg(msgDevNotSelected));
        return;
    }
    if (!requireConnection())
        return;
    // A second download into the same list would count the first one's results twice.
    if (fReading) {
        setStatus(msg(msgArchReading));
        return;
    }
    hide();
    setStatus(msg(msgArchReading));
    fReading = true;
    // Progress starts at 0 of 0 until the first otArchReadContinue gives the total.
    emit progressChanged(0, 0);
    dev->ReadArchive();
}

void TWorkspace::synchronizeClock()
{
    TQelBase* dev = device();
    if (!dev)
        setStatus(msg(msgDevNotSelected));
    else if (requireConnection())
        dev->SynchronyzeClock();
}

bool TWorkspace::requireConnection()
{
    // A request to a port that never opened, or that closed, would wait for ever.
    if (!fConnectedPort.isEmpty())
        return true;
    // A failed connect and no connect at all give different messages.
    setStatus(msg(fConnectFailed ? msgPortBusy : msgDevNotSelected));
    return false;
}

bool TWorkspace::removeResults(int Start, int Count)
{
    TQelBase* dev = device();
    if (!dev || Count <= 0)
        return false;
    // A workspace that was not filled from a file deletes in the instrument itself. Only then does
    // the user confirm, and only then is nothing kept for undo.
    const bool fromDevice = !fLoadTypeFile;
    if (fromDevice &&
        !(fAsk && fAsk(qDeleteFromDevice, MsgN(msgDeleteFromDevice, Count, fLang).arg(Count))))
        return false;
    TEdit edit;
    edit.start = Start;
    if (!fromDevice) {
        // A stale history is dropped before this edit is recorded, so the new entry does not sit
        // on entries for another list.
        historyHolds();
        edit.removed = dev->archive().mid(Start, Count);
        for (qsizetype i = 0; i < edit.removed.size(); ++i)
            edit.gone.append(Start + int(i));
    }
    dev->RemoveResults(Start, Count, fromDevice);
    // A deletion in the instrument cannot be taken back; it ends the history instead.
    if (!edit.removed.isEmpty() && device() == dev)
        pushEdit(std::move(edit));
    return true;
}

bool TWorkspace::removeResultSet(const QList<int>& results)
{
    TQelBase* dev = device();
    if (!dev)
        return false;
    const QList<int> at = heldResults(dev->archive(), results);
    if (at.isEmpty())
        return false;
    int start = 0;
    int count = 0;
    // Example: {2, 3, 4} is one block (start 2, count 3); {2, 5} is not. An instrument can only be
    // asked for a block, but a local list takes any set through removeFromList().
    const bool block = ResultBlock(at, &start, &count);
    if (!fLoadTypeFile && !block) {
        setStatus(msg(msgNotOneBlock));
        return false;
    }
    if (block)
        return removeResults(start, count);
    return removeFromList(at);
}

bool TWorkspace::removeFromList(const QList<int>& results)
{
    TQelBase* dev = device();
    if (!dev)
        return false;
    const QList<int> at = heldResults(dev->archive(), results);
    if (at.isEmpty())
        return false;
    // The stretch from the first to the last result goes and what stays of it comes back:
    // two moves of the list however scattered the results are.
    TEdit edit;
    edit.start = at.first();
    edit.gone = at;
    edit.removed = dev->archive().mid(at.first(), at.last() - at.first() + 1);
    // Example: at = {2, 5} gives start 2 and removed = results 2 to 5. The loop skips the indexes
    // in at, so kept = results 3 and 4.
    for (qsizetype i = 0, next = 0; i < edit.removed.size(); ++i) {
        if (next < at.size() && at[next] == edit.start + i)
            ++next;
        else
            edit.kept.append(edit.removed[i]);
    }
    historyHolds();
    if (!applyEdit(edit, false))
        return false;
    pushEdit(std::move(edit));
    return true;
}

bool TWorkspace::setComment(int Index, const QString& Text)
{
    TQelBase* dev = device();
    if (!dev || Index < 0 || Index >= dev->archive().size())
        return false;
    TEdit edit;
    edit.start = Index;
    edit.before = dev->GetComment(Index);
    edit.after = Text;
    // An unchanged comment makes no history entry and emits nothing.
    if (edit.before == edit.after)
        return false;
    historyHolds();
    dev->SetComment(Index, Text);
    pushEdit(std::move(edit));
    emit commentChanged(Index);
    return true;
}

// Any change made outside pushEdit (download, merge, removal of duplicates) detaches the device's
// list from fHistoryAt. The pointer test then fails, and both stacks are dropped, because their
// indexes no longer fit.
bool TWorkspace::historyHolds()
{
    const TQelBase* dev = device();
    if (dev && dev->archive().constData() == fHistoryAt.constData() &&
        dev->archive().size() == fHistoryAt.size())
        return true;
    fUndo.clear();
    fRedo.clear();
    fHistoryAt.clear();
    return false;
}

void TWorkspace::pushEdit(TEdit edit)
{
    fUndo.append(std::move(edit));
    fRedo.clear();
    fHistoryAt = device()->archive();
}

bool TWorkspace::canUndo() const
{
    const TQelBase* dev = device();
    // Unlike historyHolds(), these only test the buffer and do not clear anything, so they can be
    // called from const code.
    return !fUndo.isEmpty() && dev && dev->archive().constData() == fHistoryAt.constData();
}

bool TWorkspace::canRedo() const
{
    const TQelBase* dev = device();
    return !fRedo.isEmpty() && dev && dev->archive().constData() == fHistoryAt.constData();
}

QString TWorkspace::editText(const TEdit& edit) const
{
    return edit.removed.isEmpty()
               ? msg(msgEditComment)
               : msg(msgEditDeletion).arg(edit.removed.size() - edit.kept.size());
}

bool TWorkspace::applyEdit(const TEdit& edit, bool undoing)
{
    TQelBase* dev = device();
    // An edit with no removed results is a comment edit; start is the result's index.
    if (edit.removed.isEmpty()) {
        dev->SetComment(edit.start, undoing ? edit.before : edit.after);
        emit commentChanged(edit.start);
        if (device() != dev)
            return false;
        emit resultsEdited({edit.start}, edit.start);
        return true;
    }
    if (undoing) {
        // Undo first takes out the results that stayed, then puts the whole original stretch back
        // in their place, so the list returns to its earlier order.
        if (!edit.kept.isEmpty()) {
            dev->RemoveResults(edit.start, int(edit.kept.size()), false);
            if (device() != dev)
                return false;
        }
        if (!dev->InsertResults(edit.start, edit.removed))
            return false;
        // The results brought back, and none of those that stayed between them.
        emit resultsEdited(edit.gone, edit.gone.first());
        return true;
    }
    // Redo takes out the whole stretch and puts back only the results that stayed.
    dev->RemoveResults(edit.start, int(edit.removed.size()), false);
    if (device() != dev || (!edit.kept.isEmpty() && !dev->InsertResults(edit.start, edit.kept)))
        return false;
    const int left = int(dev->archive().size());
    // The selection moves to the result now at start, or to the last one when start is past the
    // end. It is empty (-1) when no results remain.
    const int at = qMin(edit.start, left - 1);
    emit resultsEdited(at >= 0 ? QList<int>{at} : QList<int>(), at);
    return true;
}

bool TWorkspace::undo()
{
    return step(fUndo, fRedo, true);
}

bool TWorkspace::redo()
{
    return step(fRedo, fUndo, false);
}

bool TWorkspace::step(QList<TEdit>& from, QList<TEdit>& to, bool undoing)
{
    if (!historyHolds() || from.isEmpty()) {
        setStatus(msg(undoing ? msgNothingToUndo : msgNothingToRedo));
        return false;
    }
    // The edit leaves its stack before it is applied. If applying fails, it is lost, and
    // historyHolds() clears whatever no longer fits the list.
    const TEdit edit = from.takeLast();
    if (!applyEdit(edit, undoing)) {
        historyHolds();
        return false;
    }
    to.append(edit);
    // The new buffer becomes the reference, so the next undo or redo finds the history still
    // valid.
    fHistoryAt = device()->archive();
    setStatus(msg(undoing ? msgUndone : msgRedone).arg(editText(edit)));
    return true;
}

int TWorkspace::incompleteSeries() const
{
    if (!fDoc)
        return 0;
    const QList<TCalcQEL>& results = fDoc->results();
    // Counts the results held for which SeriesIncomplete is true; with no document, the count is
    // 0.
    return int(std::count_if(results.cbegin(), results.cend(), SeriesIncomplete));
}

QString TWorkspace::withIncomplete(const QString& text) const
{
    // A read that never had its head has nothing to tell beyond the reason.
    const TQelBase* dev = device();
    if (!dev || dev->GetReadOutcome().Announced == 0)
        return text;
    return text + QStringLiteral(". ") + ArchIncompleteText(dev->GetReadOutcome(), fLang);
}

TQelInfo TWorkspace::instrumentOf(int index) const
{
    if (!fDevice || index < 0 || index >= fDoc->size())
        return {};
    const TQelInfo& info = fDoc->results()[index].Instrument;
    // A result with no recorded instrument (devUnknown) is taken as coming from the device in use.
    return info.DevType == devUnknown ? fDevice->devInfo() : info;
}

QList<TQelInfo> TWorkspace::sources() const
{
    return fDoc ? InstrumentsOf(fDoc->results()) : QList<TQelInfo>();
}

QStringList TWorkspace::instrumentNames() const
{
    return fDoc ? InstrumentNames(fDoc->results(), fLang) : QStringList();
}

bool TWorkspace::openFile(const QString& FileName, bool mergeWithoutAsking, TMsg question)
{
    fCancelled = false;
    fLastError.clear();
    const TBegin begin = askBegin(mergeWithoutAsking, question);
    if (begin == bgKeep) {
        fCancelled = true;
        return false;
    }
    // A new workspace takes the place of the one in use only once the file has been read
    // into a document of its own: a file that fails must not cost the results held.
    if (begin == bgNew) {
        auto doc = std::make_shared<TResultsDocument>();
        if (!doc->LoadFromFile(FileName, fLang)) {
            fLastError = doc->lastError();
            return false;
        }
        std::shared_ptr<TQelBase> fresh = makeDevice(doc->fileInfo().DevType, doc);
        fresh->setIdentity(doc->fileInfo());
        install(std::move(fresh));
    } else if (!device()->LoadFromFile(FileName)) {
        fLastError = device()->GetLastError();
        return false;
    }
    TQelBase* dev = device();
    fOrigins.append(FileName);
    // Duplicates are removed after each file, and fOpenedStat holds this file's counts only.
    const TArchDupStat st = clamped(dev->RemoveDuplicates());
    fOpenedStat = st;
    // Only a fresh workspace counts as saved; results merged into held ones are changes still to
    // be saved.
    if (begin == bgNew)
        markSaved();
    const QString note = fDoc->loadNote();
    setStatus(note.isEmpty() ? FileOpenedText(st, fLang) : FileOpenedText(st, fLang) + u' ' + note);
    fLoadTypeFile = true;
    fWaiting = false;
    emit showResults();
    setStatus1(dev->GetDeviceName());
    return true;
}

void TWorkspace::instrumentGone()
{
    // Does nothing unless a connection was in place, so calling it a second time changes nothing.
    if (fConnectedPort.isEmpty())
        return;
    fConnectedPort.clear();
    // No instrument is chosen by itself any more, and deletions stay local.
    fLoadTypeFile = true;
    isReadAfterClockWrite = false;
    // The flag is cleared before showHeld() and before the status is set, so no other path reports
    // this cut-off read again.
    const bool wasReading = std::exchange(fReading, false);
    setStatus1(msg(msgNotConnected));
    if (fWaiting)
        showHeld();
    // A read cut off here says what it left out, as any read that ended early does.
    setStatus(wasReading ? withIncomplete(msg(msgDevDisconnected)) : msg(msgDevDisconnected));
    emit instrumentLost();
}

void TWorkspace::CmdComplete(TOperationType Op)
{
    TQelBase* dev = device();
    if (!dev)
        return;
    switch (Op) {
    case otDevConnect:
        onConnected(*dev);
        break;
    case otArchReadContinue: {
        // The announced count is taken twice, once for the records and once for the
        // series; a result is complete with its series.
        const TArchLoadProgress p = dev->GetLoadProgress();
        // Example: Total 200 and Current 130 give a total of 100 and progress 30. Any Current of
        // 100 or less shows as 0.
        const int total = p.Total / 2;
        emit progressChanged(qBound(0, int(p.Current) - total, total), total);
        break;
    }
    case otArchReadComplete:
        onArchiveRead(*dev);
        break;
    case otMatRead:
        setStatus(msg(msgMatRead));
        break;
    case otMatWrite:
        setStatus(msg(msgMatWritten));
        break;
    case otObjRead:
        setStatus(msg(msgObjRead));
        break;
    case otObjWrite:
        setStatus(msg(msgObjWritten));
        break;
    case otClockWrite: {
        setStatus(msg(msgClockSynced));
        // A read asked for on connect waits for the clock write to finish, and the flag is cleared
        // so that it runs only once.
        if (std::exchange(isReadAfterClockWrite, false))
            readArchive();
        break;
    }
    case otResultDelete:
        setStatus(msg(msgResultsRemoved));
        break;
    case otMeasIsGoing:
        // The download stops; the views stay hidden, and nothing is waited for any more.
        fReading = false;
        setStatus(msg(msgMeasIsGoing));
        emit progressStopped();
        break;
    case otArchTooLarge:
        fReading = false;
        showHeld();
        setStatus(msg(msgArchTooLarge));
        break;
    case otNoAnswer:
        onNoAnswer(*dev);
        break;
    case otLineError:
        onLineError();
        break;
    case otDevDisconnected:
        onPortClosed(*dev);
        break;
    case otScreenReady:
    default:
        break;
    }
    // Emitted for every operation, after the handling above, including those that are otherwise
    // ignored.
    emit completed(Op);
}

void TWorkspace::onConnected(TQelBase& dev)
{
    // The port is listed once among the origins, however often the same instrument connects.
    if (!fOrigins.contains(fConnectedPort))
        fOrigins.append(fConnectedPort);
    setStatus1(dev.GetDeviceName());
    if (fAutoClock) {
        // When the clock is set on connect, the read waits for otClockWrite; otherwise it starts
        // at once.
        isReadAfterClockWrite = fReadOnConnect;
        dev.SynchronyzeClock();
    } else if (fReadOnConnect) {
        readArchive();
    }
}

void TWorkspace::onArchiveRead(TQelBase& dev)
{
    fReading = false;
    const TArchReadOutcome outcome = dev.GetReadOutcome();
    // Duplicates are removed whether or not the read was complete, and the counts come from that
    // removal.
    const TArchDupStat st = clamped(dev.RemoveDuplicates());
    // What arrived is shown either way; the status says when it is not all.
    setStatus(outcome.complete() ? ArchReadText(st, fLang) : ArchIncompleteText(outcome, fLang));
    fWaiting = false;
    emit showResults();
}

void TWorkspace::onNoAnswer(TQelBase& dev)
{
    // Any pending clock-then-read is cancelled as well, so a late otClockWrite does not start a
    // download.
    const bool wasReading = std::exchange(fReading, false);
    isReadAfterClockWrite = false;
    if (!fConnectedPort.isEmpty()) {
        // A late answer would continue a download into a list that is sorted now: the link
        // is closed instead, and choosing the instrument again reconnects.
        dev.Disconnect();
        fConnectedPort.clear();
        fLoadTypeFile = true;
        setStatus1(msg(msgNotConnected));
        emit instrumentLost();
    }
    if (fWaiting)
        showHeld();
    setStatus(wasReading ? withIncomplete(msg(msgNoAnswer)) : msg(msgNoAnswer));
}

// The instrument answers, but not soundly: the link stays, the operation is over.
void TWorkspace::onLineError()
{
    const bool wasReading = std::exchange(fReading, false);
    isReadAfterClockWrite = false;
    if (fWaiting)
        showHeld();
    if (wasReading)
        emit progressStopped();
    setStatus(wasReading ? withIncomplete(msg(msgLineError)) : msg(msgLineError));
}

// The port has closed under us: nothing more can come.
void TWorkspace::onPortClosed(TQelBase& dev)
{
    // Returns without change unless the device reports "COM?" as its port name.
    if (dev.GetPortName() != QStringLiteral("COM?"))
        return;
    if (!fConnectedPort.isEmpty()) {
        instrumentGone();
    } else if (fWaiting) {
        // Without a connection, only a view still waiting for results is restored.
        fReading = false;
        showHeld();
    }
}
