/*
 * Counts and saves workspace results. `add` opens one file into the workspace and adds its results
 * to a running merge count. `SaveResults` writes the device's data and marks the workspace saved.
 */
#include "ResultFiles.h"

#include <exception>

bool TFileMerge::add(const QString& file, bool mergeWithoutAsking, TMsg question)
{
    const TQelBase* before = fWorkspace.device();
    const int held = before ? int(before->archive().size()) : 0;
    bool replaced = false;
    // Set during `openFile` only, to tell whether the file replaced the workspace or merged into
    // it.
    const QMetaObject::Connection watch = QObject::connect(
        &fWorkspace, &TWorkspace::workspaceReplaced, &fWorkspace, [&replaced] { replaced = true; });
    const bool opened = fWorkspace.openFile(file, mergeWithoutAsking, question);
    QObject::disconnect(watch);
    if (!opened)
        return false;
    fReplaced = replaced;
    // Results already held are counted once, only when the first input merges into them.
    if (!replaced && fCount.inputs() == 0)
        fCount.addHeld(held);
    fCount.add(fWorkspace.openedStat());
    return true;
}

QString TFileMerge::statusText() const
{
    return FileOpenedText(fCount.total(), fWorkspace.lang());
}

bool SaveResults(TWorkspace& workspace, const QString& path, QString* error)
{
    TQelBase* dev = workspace.device();
    if (!dev)
        return false;
    // A failed write becomes false with its message, and the workspace stays marked unsaved.
    try {
        dev->SaveToFile(path);
    } catch (const std::exception& e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return false;
    }
    workspace.markSaved();
    return true;
}

bool DownloadComplete(const TWorkspace& workspace)
{
    const TQelBase* dev = workspace.device();
    return dev && dev->GetReadOutcome().complete();
}
