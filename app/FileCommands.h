// The archive file commands of the window without its widgets: which file is current,
// when a name is asked for, the overwrite and save-changes questions, and the recent
// files. The window answers the questions through its dialogs; tests answer them in code.
#pragma once

#include "Workspace.h"
#include "data/Merge.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class TFileMerge;

enum class TSaveChoice
{
    Save,
    Discard,
    Cancel
};

class TFileCommands : public QObject
{
    Q_OBJECT
public:
    // The filter of both file dialogs, in the "caption|pattern" form GetFilterExt reads.
    static const QString kFilter;
    static constexpr int kMaxRecent = 8;

    // The file pattern of entry N of a dialog filter: N times the text up to and including
    // its first asterisk is removed (nothing when there is none), then the rest up to its
    // first vertical bar. ".qel1x" for kFilter and every N >= 1.
    static QString GetFilterExt(const QString& Filter, int N);
    // A file of this name is offered to be opened: the text after the last full stop is
    // the archive extension, in any letter case. The instrument model comes from the file.
    static bool acceptsName(const QString& FileName);
    // The name a save writes to: a file part without a full stop gets ".qel1x"; a full
    // stop in a folder's name does not count.
    static QString withExtension(const QString& name);

    struct TDialogs
    {
        // The save dialog, showing `name`; empty when cancelled.
        std::function<QString(const QString& name)> saveName;
        // A Yes/No question; true for Yes.
        std::function<bool(const QString& text)> confirm;
        // Save, Discard or Cancel for a workspace with changes.
        std::function<TSaveChoice(const QString& text)> saveChanges;
    };

    // Installs the save-changes question into `workspace`, which outlives this object.
    explicit TFileCommands(TWorkspace& workspace, QObject* parent = nullptr);
    // Without dialogs no name is chosen, Yes/No questions are answered No and changes are
    // kept (Cancel).
    void setDialogs(TDialogs dialogs) { fDialogs = std::move(dialogs); }

    // The results library in use: its files are refused by every open and save, never
    // read or written as archives.
    void setLibraryLocation(const QString& location) { fLibraryLocation = location; }

    // The file Save writes to without asking (the open dialog's name); empty for none.
    QString currentFileName() const { return fOpenFileName; }
    // The name the save dialog shows next.
    QString saveDialogName() const { return fSaveFileName; }
    // The name a save suggests for results in no file: the instrument's display name and
    // the date of the newest result ("QEL-1.2 A005 2025-03-14.qel1x"), without the
    // characters a file name may not hold. Without a name "QEL"; without a date, none.
    static QString SuggestedFileName(const QString& deviceName, const QDate& newest);
    // SuggestedFileName of the results held; empty without a workspace.
    QString suggestedFileName() const;
    // The folder the save dialog opens in when it has no name of its own: where the last
    // save went. Empty for none.
    QString saveFolder() const { return fSaveFolder; }
    void setSaveFolder(const QString& folder) { fSaveFolder = folder; }
    // Newest first, absolute paths.
    QStringList recentFiles() const { return fRecent; }
    void setRecentFiles(const QStringList& files);

    // Opens or merges one file; false with failed() when it is refused or unreadable, or
    // when the user kept the workspace. Opened into a new workspace, the file becomes the
    // current file; merged results have none, so that Save asks for a name.
    bool OpenArchiveFile(const QString& FileName, bool mergeWithoutAsking = false);
    // Opens the files one after another, the later ones merged into the first without a
    // question; stops at the first that fails. Several files leave no current file. The
    // status counts over the whole merge (TMergeCount).
    bool open(const QStringList& files);
    // Results taken out of the library into an archive file: opened or merged as a file
    // is, but belonging to no file and not remembered among the recent ones.
    bool openTaken(const QString& FileName);
    // A recent file: opened as Open does; a missing one leaves the list with a status text.
    bool openRecent(const QString& file);

    enum TOutcome
    {
        Done,
        Stopped, // nothing to save, or the user cancelled
        Failed,  // failed() told why
    };
    TOutcome save();
    TOutcome saveAs();
    // Close: false when the user kept the workspace.
    bool close();
    // Asks whether to save a workspace with changes before it goes; true when it may go
    // (saved, discarded, or there was nothing to lose).
    bool mayDiscard();
    // An instrument was chosen: the next Save asks for a name.
    void instrumentChosen();

signals:
    void statusChanged(const QString& text); // status panel 0
    void currentFileChanged(const QString& fileName);
    void recentChanged(const QStringList& files);
    // A file was opened or saved: the results held now include its own.
    void fileDone(const QString& fileName);
    // The instrument box shows no choice any more; a connection stays.
    void deselectInstrument();
    // A command failed; the text for the error box.
    void failed(const QString& text);

private:
    QString msg(TMsg id) const { return Msg(id, fWorkspace.lang()); }
    QString unreadableText(const QString& FileName) const;
    // False, with failed(), for a file of the library.
    bool mayUse(const QString& FileName);
    bool openInto(const QString& FileName, bool mergeWithoutAsking, TFileMerge& merge,
                  bool remember = true, TMsg question = msgMergeResults);
    QString savedText() const;
    TOutcome saveNamed();
    bool write(const QString& name);
    void setCurrent(const QString& name);
    void addRecent(const QString& name);

    TWorkspace& fWorkspace;
    TDialogs fDialogs;
    QString fOpenFileName;
    QString fSaveFileName;
    QString fSaveFolder;
    QStringList fRecent;
    QString fLibraryLocation;
};
