// What every front end does the same way with archive files: a file opened or merged into
// a workspace and the counts over a whole merge, the results held written to a file, and
// whether a download is whole enough to be kept.
#pragma once

#include "Workspace.h"
#include "data/Merge.h"

#include <QString>

// Files opened one after another into one workspace. The counts run over the whole merge
// (TMergeCount): results held before the first file count as its own, and the status says
// what the merge as a whole brought.
class TFileMerge
{
public:
    explicit TFileMerge(TWorkspace& workspace) : fWorkspace(workspace) {}
    TWorkspace& workspace() const { return fWorkspace; }

    // Opens one more file: merged into the results held when the workspace's question says
    // so, or always with `mergeWithoutAsking`. False when it cannot be read (the workspace's
    // lastError()) or the user kept the workspace (its wasCancelled()).
    bool add(const QString& file, bool mergeWithoutAsking = false, TMsg question = msgMergeResults);
    // The last file added opened a new workspace rather than joining the results held.
    bool replaced() const { return fReplaced; }
    // The files added so far.
    int inputs() const { return fCount.inputs(); }
    TArchDupStat total() const { return fCount.total(); }
    // "File opened: D duplicate, U unique, N new entries." over the whole merge.
    QString statusText() const;

private:
    TWorkspace& fWorkspace;
    TMergeCount fCount;
    bool fReplaced = false;
};

// Writes the results held to an archive file, whole or not at all; afterwards they are the
// file's (the workspace holds no changes). False with the reason; false with none when
// there are no results.
bool SaveResults(TWorkspace& workspace, const QString& path, QString* error);

// A download is saved or kept in the library only when the whole archive came: a damaged
// one would pass for good. False without a device object.
bool DownloadComplete(const TWorkspace& workspace);
