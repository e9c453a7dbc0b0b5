// The results library as the whole program uses it: the main window, the library window and
// the command line ask it which library is in use, what is kept there and when, under which
// source, what the counts say, and where an edited comment goes. They only show its outcome.
#pragma once

#include "app/Settings.h"
#include "library/Library.h"

#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

class TWorkspace;

class TLibraryService
{
public:
    // `config` is the program's one settings object: the library's address, whether results
    // are kept automatically, the language and the letterhead are read from it when used,
    // so a change made anywhere holds everywhere at once.
    explicit TLibraryService(TGuiConfig& config);
    ~TLibraryService();
    TLibraryService(const TLibraryService&) = delete;
    TLibraryService& operator=(const TLibraryService&) = delete;

    TGuiConfig& config() const { return fConfig; }
    TLang lang() const { return fConfig.Lang; }
    // Asked for a server's password when the library is opened.
    void setPasswordPrompt(TLibrary::PasswordPrompt prompt) { fPrompt = std::move(prompt); }
    // A library given for this run only (the command line's --library), over the settings'.
    void setLocation(const QString& location) { fLocation = location; }
    // A demonstration: its invented results never go into the library.
    void setDemo(bool on) { fDemo = on; }
    bool isDemo() const { return fDemo; }

    // The library in use: the one given for this run, else the settings'.
    QString location() const;
    // That library, opened (again, when the address changed) as needed; null with the reason
    // in lastError().
    TLibrary* library();
    // The library in use when it is open already; null otherwise (nothing is opened).
    TLibrary* opened() const;
    void close();
    QString lastError() const { return fError; }

    // Every complete download and every file opened or saved goes into the library.
    bool keepsAutomatically() const { return fConfig.KeepInLibrary && !fDemo; }
    // The source results are kept under: the file that holds them, else the files and
    // ports they came from, else that they are in no file.
    static QString SourceOf(const QString& file, const QStringList& origins, TLang lang);

    // Save to library: the results go in, each under its own instrument, and their comments
    // replace the library's as they stand (an edit may shorten one). `text` gets the status:
    // the counts, or why nothing was saved. False when nothing was saved.
    bool save(const QList<TCalcQEL>& results, const QString& source, QString& text);
    // The text of what an import kept: "New in the library: N."
    static QString KeptText(const TLibraryImportCount& count, TLang lang);
    // The status after a sentence already shown: one space between the two, and the full
    // stop the first may lack ("File saved").
    static QString FollowingText(const QString& before, const QString& next);

    // Results taken out of the library into the workspace: a comment edited there goes
    // back to the library's own result.
    void taken(const QList<TLibraryEntry>& entries);
    void forgetTaken() { fTaken.clear(); }
    // Keeps an issued protocol of `results` with its PDF in the library, and the requirements
    // it states as the library's; false, with why in `error`, when it was not kept (a number
    // issued already, no library).
    bool storeProtocol(const TProtocolForm& form, const QList<TCalcQEL>& results,
                       const QByteArray& pdf, QString& error);
    // Writes the result's comment to the library when the result came from it; false with
    // lastError() when that failed.
    bool commentEdited(const TCalcQEL& result);
    // The one route of a comment edited in `workspace` into the library: every change of a
    // comment there (typed, undone, redone) goes to the library's own result as above, and
    // a new workspace forgets which results came from the library. `failed` gets the
    // reason when a write fails. Until the service is destroyed or follows another.
    void follow(TWorkspace& workspace, std::function<void(const QString&)> failed);

    // Imports archive files and folders (ArchiveImportOf) into `library`, many to a
    // transaction; `out.failed` names each input not imported, with why. `progress` (files
    // done, files) may cancel between files.
    static bool ImportFiles(TLibrary& library, const QStringList& inputs, TLang lang,
                            TLibraryFilesImport& out,
                            const std::function<bool(qsizetype, qsizetype)>& progress = {});

private:
    // A result as the library knows it: its values and its instrument.
    static QByteArray keyOf(const TCalcQEL& r);
    qint64 idOf(TLibrary& lib, const TCalcQEL& r);

    TGuiConfig& fConfig;
    QString fLocation;
    bool fDemo = false;
    TLibrary::PasswordPrompt fPrompt;
    std::unique_ptr<TLibrary> fLibrary;
    QString fError;
    QHash<QByteArray, qint64> fTaken;
    QList<QMetaObject::Connection> fFollowing;
};
