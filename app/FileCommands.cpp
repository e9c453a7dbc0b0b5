/*
 * Carries out the file commands on a workspace: open, merge, save, Save as and close, plus the
 * list of recent files. The constructor installs mayDiscard into the workspace, so anything that
 * would drop unsaved results first asks through the dialog callbacks. Opens go through openInto,
 * which refuses library files and other extensions and merges through a TFileMerge. It then
 * decides whether the result belongs to one file that Save may write back. Saves without a current
 * file go through saveNamed, which asks for a name.
 */
#include "FileCommands.h"

#include "LibraryFile.h"
#include "ResultFiles.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

const QString TFileCommands::kFilter = QStringLiteral("QEL-1.x File|*.qel1x");

TFileCommands::TFileCommands(TWorkspace& workspace, QObject* parent)
    : QObject(parent), fWorkspace(workspace)
{
    fWorkspace.setMayDiscard([this] { return mayDiscard(); });
}

QString TFileCommands::GetFilterExt(const QString& Filter, int N)
{
    // The filter is "text|*ext": N stars are skipped, then text up to a bar. With N = 1, ".qel1x"
    // comes back; with N = 0, the text before the bar.
    QString text = Filter;
    for (int i = 0; i < N; ++i) {
        const qsizetype star = text.indexOf(u'*');
        if (star >= 0)
            text.remove(0, star + 1);
    }
    const qsizetype bar = text.indexOf(u'|');
    return bar >= 0 ? text.left(bar) : text;
}

bool TFileCommands::acceptsName(const QString& FileName)
{
    // The part after the last dot, with a dot put back, compared without regard to case: "a.QEL1X"
    // passes.
    const QString ext = u'.' + FileName.mid(FileName.lastIndexOf(u'.') + 1);
    return GetFilterExt(kFilter, 1).compare(ext, Qt::CaseInsensitive) == 0;
}

QString TFileCommands::withExtension(const QString& name)
{
    // Only the last path component is checked for a dot. "C:\a.b\data" gains ".qel1x", since the
    // dot is in a folder's name.
    const QString file = name.mid(std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\')) + 1);
    return file.contains(u'.') ? name : name + GetFilterExt(kFilter, 1);
}

void TFileCommands::setRecentFiles(const QStringList& files)
{
    fRecent.clear();
    // Empty names and duplicates are dropped, the first kMaxRecent kept in the given order.
    for (const QString& f : files)
        if (!f.isEmpty() && !fRecent.contains(f) && fRecent.size() < kMaxRecent)
            fRecent.append(f);
    emit recentChanged(fRecent);
}

void TFileCommands::addRecent(const QString& name)
{
    // The absolute form makes the same file named two ways one entry; it moves to the front.
    const QString path = QFileInfo(name).absoluteFilePath();
    fRecent.removeAll(path);
    fRecent.prepend(path);
    while (fRecent.size() > kMaxRecent)
        fRecent.removeLast();
    emit recentChanged(fRecent);
    emit fileDone(path);
}

void TFileCommands::setCurrent(const QString& name)
{
    // Signals only on a real change.
    if (name == fOpenFileName)
        return;
    fOpenFileName = name;
    emit currentFileChanged(name);
}

QString TFileCommands::unreadableText(const QString& FileName) const
{
    return msg(msgFileCorrupted) + FileName;
}

bool TFileCommands::mayUse(const QString& FileName)
{
    if (!IsLibraryFile(FileName, fLibraryLocation))
        return true;
    emit failed(msg(msgLibOwnFile).arg(QDir::toNativeSeparators(FileName)));
    return false;
}

bool TFileCommands::OpenArchiveFile(const QString& FileName, bool mergeWithoutAsking)
{
    TFileMerge merge(fWorkspace);
    return openInto(FileName, mergeWithoutAsking, merge);
}

bool TFileCommands::openInto(const QString& FileName, bool mergeWithoutAsking, TFileMerge& merge,
                             bool remember, TMsg question)
{
    if (!mayUse(FileName))
        return false;
    if (!acceptsName(FileName)) {
        emit failed(unreadableText(FileName));
        return false;
    }
    // A cancelled merge is silent; any other failure reports the file and the workspace's own
    // reason when it has one.
    if (!merge.add(FileName, mergeWithoutAsking, question)) {
        if (fWorkspace.wasCancelled())
            return false;
        QString text = unreadableText(FileName);
        if (!fWorkspace.lastError().isEmpty())
            text += u'\n' + fWorkspace.lastError();
        emit failed(text);
        return false;
    }
    emit deselectInstrument();
    // Merged results are no file's: Save must not write them over one of their sources.
    if (merge.replaced() && remember) {
        setCurrent(FileName);
    } else {
        setCurrent(QString());
        fSaveFileName.clear();
    }
    if (remember)
        addRecent(FileName);
    return true;
}

bool TFileCommands::openTaken(const QString& FileName)
{
    TFileMerge merge(fWorkspace);
    return openInto(FileName, false, merge, false, msgMergeLibrary);
}

bool TFileCommands::open(const QStringList& files)
{
    TFileMerge merge(fWorkspace);
    bool ok = !files.isEmpty();
    // Files after the first merge without asking; the first failure stops the rest and makes the
    // result false, as an empty list does.
    for (qsizetype i = 0; ok && i < files.size(); ++i)
        ok = openInto(files[i], i > 0, merge);
    // Each file showed its own counts; the status counts over the whole merge.
    if (merge.inputs() > 1)
        emit statusChanged(merge.statusText());
    return ok;
}

bool TFileCommands::openRecent(const QString& file)
{
    // A recent entry whose file is gone is taken off the list instead of being opened.
    if (!QFileInfo(file).isFile()) {
        fRecent.removeAll(file);
        emit recentChanged(fRecent);
        emit statusChanged(msg(msgRecentMissing) + QDir::toNativeSeparators(file));
        return false;
    }
    return OpenArchiveFile(file);
}

bool TFileCommands::write(const QString& name)
{
    QString error;
    if (SaveResults(fWorkspace, name, &error))
        return true;
    emit failed(error);
    return false;
}

// A workspace saved with series that a read left short is allowed, but never silently.
QString TFileCommands::savedText() const
{
    const int incomplete = fWorkspace.incompleteSeries();
    QString text = msg(msgFileSaved);
    if (incomplete > 0)
        text += QStringLiteral(", ") + msg(msgSavedIncomplete).arg(incomplete);
    return text;
}

TFileCommands::TOutcome TFileCommands::save()
{
    if (!fWorkspace.device()) {
        emit statusChanged(msg(msgNothingToSave));
        return Stopped;
    }
    // Results that have no file yet, from an instrument or a merge, go through the name dialog.
    if (fOpenFileName.isEmpty())
        return saveNamed();
    if (!mayUse(fOpenFileName))
        return Failed;
    if (!write(fOpenFileName))
        return Failed;
    addRecent(fOpenFileName);
    emit statusChanged(savedText());
    return Done;
}

TFileCommands::TOutcome TFileCommands::saveAs()
{
    if (!fWorkspace.device()) {
        emit statusChanged(msg(msgNothingToSave));
        return Stopped;
    }
    fSaveFileName.clear();
    return saveNamed();
}

QString TFileCommands::SuggestedFileName(const QString& deviceName, const QDate& newest)
{
    // What Windows refuses in a name, and signs that read badly in one ("№").
    static const QString kRefused = QStringLiteral("<>:\"/\\|?*");
    QString name;
    for (const QChar c : deviceName) {
        // Control characters and the numero sign are dropped, refused signs become "-": "QEL №5:
        // A/B" gives "QEL 5- A-B".
        if (c.unicode() < 0x20 || c == QChar(0x2116))
            continue;
        name += kRefused.contains(c) ? QChar(u'-') : c;
    }
    name = name.simplified();
    // A name may not end in a full stop or a blank on Windows.
    while (name.endsWith(u'.') || name.endsWith(u' '))
        name.chop(1);
    if (name.isEmpty())
        name = QStringLiteral("QEL");
    // The newest result date, as yyyy-MM-dd after a space, when any result has a valid one.
    if (newest.isValid())
        name += u' ' + newest.toString(QStringLiteral("yyyy-MM-dd"));
    return name + GetFilterExt(kFilter, 1);
}

QString TFileCommands::suggestedFileName() const
{
    const TQelBase* dev = fWorkspace.device();
    if (!dev)
        return {};
    QDate newest;
    for (const TCalcQEL& r : dev->archive()) {
        const TQelDateTime t = r.dateTime();
        // Years are stored as an offset from 2000; dates that do not form a valid QDate are
        // skipped.
        const QDate d(2000 + t.Year, t.Month, t.Day);
        if (d.isValid() && (!newest.isValid() || d > newest))
            newest = d;
    }
    return SuggestedFileName(dev->GetDeviceName(), newest);
}

TFileCommands::TOutcome TFileCommands::saveNamed()
{
    // Without a name of its own the dialog suggests one, in the folder of the last save.
    QString shown = fSaveFileName;
    if (shown.isEmpty()) {
        shown = suggestedFileName();
        if (!fSaveFolder.isEmpty())
            shown = QDir(fSaveFolder).filePath(shown);
    }
    // No dialog callback, or an empty answer, stops the save.
    QString name = fDialogs.saveName ? fDialogs.saveName(shown) : QString();
    if (name.isEmpty())
        return Stopped;
    name = withExtension(name);
    if (!mayUse(name))
        return Failed;
    // The name is kept before the overwrite question, so declining still offers it in the next
    // dialog.
    fSaveFileName = name;
    if (QFileInfo::exists(name) && !(fDialogs.confirm && fDialogs.confirm(msg(msgOverwrite))))
        return Stopped;
    if (!write(name))
        return Failed;
    // The folder is remembered only after a successful write.
    fSaveFolder = QFileInfo(name).absolutePath();
    setCurrent(name);
    addRecent(name);
    emit statusChanged(savedText());
    return Done;
}

bool TFileCommands::mayDiscard()
{
    if (!fWorkspace.isModified())
        return true;
    // Without the dialog callback the answer is Cancel, so nothing is discarded unasked.
    const TSaveChoice choice =
        fDialogs.saveChanges ? fDialogs.saveChanges(msg(msgSaveChanges)) : TSaveChoice::Cancel;
    switch (choice) {
    case TSaveChoice::Save:
        // A save stopped in its dialog or failing counts as not discarded.
        return save() == Done;
    case TSaveChoice::Discard:
        return true;
    case TSaveChoice::Cancel:
        break;
    }
    return false;
}

bool TFileCommands::close()
{
    if (!mayDiscard())
        return false;
    setCurrent(QString());
    fSaveFileName.clear();
    // Nothing may stay chosen in the instrument list once the workspace is closed.
    emit deselectInstrument();
    fWorkspace.closeWorkspace();
    return true;
}

void TFileCommands::instrumentChosen()
{
    // Results read from an instrument belong to no file, so the next Save asks for a name.
    setCurrent(QString());
    fSaveFileName.clear();
}
