// The results library: every result imported from downloads and files, kept whole in one
// database (an SQLite file for one PC, or a PostgreSQL database a laboratory shares), found
// by filters, summarised per group and written back as archive files.
#pragma once

#include "data/ProtocolForm.h"
#include "data/QelTypes.h"
#include "data/ResultColumns.h"
#include "data/Statistics.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <tuple>

struct sqlite3_stmt;

// Which results a query takes; empty members take every result.
struct TLibraryFilter
{
    QString object;     // the object's name, whole, in any letter case
    QString material;   // the material's name, whole, in any letter case
    QString instrument; // the serial: its number ("5") or as the nameplate shows it ("A005")
    QDate from;         // first day, inclusive
    QDate to;           // last day, inclusive
    QString search;     // part of the object, the material or the comment, in any letter case
    QList<qint64> ids;  // these entries only (a window's selection)
};

// The order of a list: by a column of the library (EResultColumn: a column of the results
// table, the instrument, the time of import or the comment); values of a column's type
// compare as that type, results without a value (or comment) come last either way, and
// equal values keep the order of import.
struct TLibrarySort
{
    int column = -1; // -1: newest first
    bool descending = false;
};

// A result as the library holds it.
struct TLibraryEntry
{
    qint64 id = 0;
    TCalcQEL result;
    TQelInfo info{};           // the identity the result arrived with
    QString instrument;        // its display name
    QString source;            // the file it came from, or the port of a download
    QDateTime imported;        // UTC
    qsizetype samplesHeld = 0; // the values its series holds, read without the series

    // Its series holds fewer values than the result announces (a download cut short), as
    // the results table tells it.
    bool seriesIncomplete() const;
};

// The values a result is summarised by; a value that is not defined for it is empty.
struct TLibraryValues
{
    QString object;
    QString material;
    double m = 0;
    std::optional<double> a; // where m != 0
    std::optional<double> h; // where the result shows h
    double patm = 0;         // kPa
    std::optional<double> t;
    uint32_t w = 0;
};
TLibraryValues LibraryValues(const TCalcQEL& result);

struct TLibraryImportCount
{
    int added = 0;           // results the library did not hold
    int held = 0;            // results it held already
    int commentsUpdated = 0; // of those, the ones whose comment the import's longer one replaced

    bool operator==(const TLibraryImportCount&) const = default;
    TLibraryImportCount& operator+=(const TLibraryImportCount& c)
    {
        added += c.added;
        held += c.held;
        commentsUpdated += c.commentsUpdated;
        return *this;
    }
};
// "Imported: N new, D already held, C comments updated."
QString LibraryImportedText(const TLibraryImportCount& count, TLang lang);

enum class TLibraryGroup
{
    object,
    material,
    instrument,
    day
};

// n, mean, sample standard deviation, coefficient of variation in % and the extremes of one
// value over the results where it is defined. sd needs two values, cv a mean that is not 0:
// otherwise they are NaN, as are all but n when n is 0.
struct TLibrarySummary
{
    qint64 n = 0;
    double mean = 0, sd = 0, cv = 0, min = 0, max = 0;
};
TLibrarySummary Summarise(const QList<double>& values);

struct TLibraryGroupStats
{
    QString group; // the object, the material, the instrument or the day (YYYY-MM-DD)
    qint64 results = 0;
    TLibrarySummary m, a, h, patm, t;
};

// The library's figures in the form the one statistics table is written from, so that the
// library shows them as the main window does (the pressure in kPa).
TStatGrouping LibraryStatGrouping(TLibraryGroup by);
QList<TStatGroup> LibraryStatGroups(const QList<TLibraryGroupStats>& groups);

// A protocol the library keeps, as its list shows it.
struct TProtocolRecord
{
    QString number;
    QDate issued;
    QString replaces; // the number of the protocol it amends; empty: none
    QString customer;
    QString sha256;  // of the PDF, in lower-case hex
    qint64 size = 0; // of the PDF, in bytes
    qint64 results = 0;
    QDateTime created; // UTC
};

class TLibrary
{
public:
    // Asked once per address and run when the server wants a password that neither the
    // password file nor the environment gives; an empty answer gives up.
    using PasswordPrompt = std::function<QString(const QString& address)>;
    // Called as an import goes on (every few hundred results) with how many are done; false
    // cancels it.
    using Progress = std::function<bool(qsizetype done, qsizetype total)>;

    TLibrary();
    ~TLibrary();
    TLibrary(const TLibrary&) = delete;
    TLibrary& operator=(const TLibrary&) = delete;

    // Library.sqlite in the folder of the settings file `iniPath`.
    static QString defaultLocation(const QString& iniPath);
    // The schema version this program makes and reads.
    static int schemaVersion();

    // Opens (creating or upgrading as needed) the library at `location`: an SQLite file, or
    // a postgresql://user@host:port/dbname address (a host that starts with / is the folder
    // of the server's socket; percent-encode it). False with the reason in lastError(),
    // and the library is left as it was.
    bool open(const QString& location, TLang lang, const PasswordPrompt& prompt = {});
    void close();
    bool isOpen() const;
    // How long a call waits for a server that stopped answering before its link is ended
    // and the call fails (msgLibNoAnswer); 30 s unless set before open().
    void setServerWait(int seconds) { fServerWait = seconds; }
    bool isShared() const; // on a PostgreSQL server
    // Opened for reading only (a read-only file, folder or file system): every writing
    // call fails with msgLibReadOnly.
    bool isReadOnly() const { return fReadOnly; }
    QString location() const { return fLocation; }
    QString lastError() const { return fError; }
    // The last call failed because the library was interrupted.
    bool wasCancelled() const;

    // Imports the results, each under its own instrument, in one transaction (between
    // beginImports() and commitImports(), the one the imports share): all of them, or (failed
    // or cancelled) none.
    bool import(const QList<TCalcQEL>& results, const QString& source, TLibraryImportCount& count,
                const Progress& progress = {});
    // The same, each result with a source of its own: sources[i] for results[i].
    bool import(const QList<TCalcQEL>& results, const QStringList& sources,
                TLibraryImportCount& count, const Progress& progress = {});

    // Imports that follow, until commitImports(), go into one transaction: many small files
    // cost one commit instead of one each. What they added is kept only once committed;
    // rollbackImports() (or close()) drops it all, and so does an import that fails, which
    // ends the sharing (sharingTransaction() then says false).
    bool sharingTransaction() const { return fShareTransaction; }
    bool beginImports();
    bool commitImports();
    void rollbackImports();

    // How many results the filter takes; -1 on failure.
    qint64 count(const TLibraryFilter& filter);
    // Up to `limit` of the results the filter takes, in `sort`'s order (newest first by
    // default), from `offset` on. Without `whole` the entries carry no series. nullopt on
    // failure.
    std::optional<QList<TLibraryEntry>> fetch(const TLibraryFilter& filter, qint64 offset,
                                              qint64 limit, bool whole = false,
                                              const TLibrarySort& sort = {});
    // Streams the results the filter takes in `sort`'s order to `sink`, one at a time, as
    // the database gives them: memory stays bounded whatever the count. A sink that returns
    // false ends it (not a failure). False on failure.
    using EntrySink = std::function<bool(const TLibraryEntry&)>;
    bool forEach(const TLibraryFilter& filter, const TLibrarySort& sort, bool whole,
                 const EntrySink& sink);
    // Ends the import or query under way from any thread, or the next one if none is: it
    // fails with msgLibCancelled and its transaction is rolled back. A wait for another
    // program's lock ends too. On a server the link ends with it, and the library is to be
    // opened again.
    void interrupt();
    // The result with the identity of `info` and `base`'s date, time and number; 0 when the
    // library holds none, -1 on failure.
    qint64 idOf(const TQelInfo& info, const TArchBase& base);
    // Sets the comments of the results by id, exactly as given (an edit may shorten one),
    // in one transaction; how many changed, or -1 on failure.
    qint64 setComments(const QList<QPair<qint64, QString>>& comments);
    // Removes the results the filter takes; how many, or -1 on failure.
    qint64 remove(const TLibraryFilter& filter);
    // Writes the results the filter takes to an archive file, records and series byte for
    // byte, each with the identity it arrived with, under the identity of the newest of
    // them. False when none is taken or on failure.
    bool exportArchive(const TLibraryFilter& filter, const QString& fileName,
                       qint64* written = nullptr);
    // The summaries of the results the filter takes per group, groups in ascending order.
    std::optional<QList<TLibraryGroupStats>> stats(const TLibraryFilter& filter, TLibraryGroup by);

    // Each object's requirement (by its name as given); nullopt on failure.
    std::optional<TRequirements> requirements();
    // Sets one object's requirement; an empty one removes it. False on failure.
    bool setRequirement(const QString& object, const TRequirement& requirement);
    // Replaces every requirement with `all` (empty ones left out), in one transaction.
    bool setRequirements(const TRequirements& all);

    // Whether a protocol of this number is kept; nullopt on failure.
    std::optional<bool> hasProtocol(const QString& number);
    // Keeps an issued protocol: its form, the ids of the results it covers and its PDF, with
    // the PDF's SHA-256. A number already kept is refused (the reason in lastError()) and
    // nothing is written; so is any failure.
    bool storeProtocol(const TProtocolForm& form, const QList<qint64>& resultIds,
                       const QByteArray& pdf);
    // The protocols kept, in the order issued (then by number); nullopt on failure.
    std::optional<QList<TProtocolRecord>> protocols();
    // The PDF of a protocol, byte for byte as it was kept; nullopt when none has the number
    // (with why in lastError()) or on failure.
    std::optional<QByteArray> protocolPdf(const QString& number);

private:
    struct Where;
    class ServerWatch;
    class Busy;
    // A call on the server has had an answer: its watch waits anew.
    void serverAnswered();
    bool openFile();
    void setCache(int kib); // an SQLite connection's page cache
    bool import(const QList<TCalcQEL>& results, const QString& source, const QStringList& sources,
                TLibraryImportCount& count, const Progress& progress);
    // The results of one import, in the order they are written.
    struct ImportSource
    {
        using Key = std::tuple<int, int, int>; // day, minute and number as the library keys them
        qsizetype result;                      // the result written
        qsizetype comment; // the result whose comment it takes (the longest of its copies)
        Key key;
    };
    struct ImportBatch
    {
        const TQelInfo& info;
        const QList<TCalcQEL>& results;
        const QList<ImportSource>& rows;
        const QString& source;
        const QStringList& sources; // one per result, or empty for `source`
        qsizetype done;             // results of the import gone in before this batch
        qint64 added;               // results the import added before this batch
    };
    bool importIntoFile(const ImportBatch& batch, TLibraryImportCount& count,
                        const Progress& progress);
    bool importIntoServer(const ImportBatch& batch, TLibraryImportCount& count,
                          const Progress& progress);
    // The steps of a batch on the server, in the transaction importIntoServer holds; each
    // false with the reason kept, the rollback left to it.
    struct ServerStep
    {
        const ImportBatch& batch;
        TLibraryImportCount& count;
        const Progress& progress;
        qsizetype done;                   // results of the import gone in so far
        std::set<ImportSource::Key> held; // the batch's results the library holds already
    };
    bool serverFindHeld(ServerStep& step);
    bool serverCopyNew(ServerStep& step);
    bool serverUpdateHeld(ServerStep& step);
    bool importFailed(const QString& why); // false, with the reason
    bool openServer(const PasswordPrompt& prompt);
    Where where(const TLibraryFilter& filter) const;
    // Hands the rows of one query to `sink`; a `limit` below 0 takes every row.
    bool select(const TLibraryFilter& filter, const TLibrarySort& sort, bool whole, qint64 offset,
                qint64 limit, const EntrySink& sink);
    // The same on an SQLite library, through SQLite's own interface.
    bool selectFile(const QString& sql, const QVariantList& values, qint64 limit, qint64 offset,
                    bool whole, const EntrySink& sink);
    bool fail(const QString& text);
    bool migrate();
    // Whether a call may read (and with `write`, write); false with the reason kept.
    bool ready(bool write);

    QString fConnection;
    QString fLocation;
    QString fError;
    TLang fLang = enUS;
    bool fShared = false;
    bool fReadOnly = false;
    bool fEngineStats = false; // SQLite runs qel_stats()
    // The driver's handle of the open connection, for interrupt() from another thread.
    QMutex fHandleLock;
    void* fSqliteHandle = nullptr;
    void* fServerHandle = nullptr;
    std::atomic<bool> fInterrupted{false};
    std::shared_ptr<void> fBusyWait; // the state of the wait for a lock
    int fServerWait = 30;
    bool fShareTransaction = false; // imports within one transaction
    qint64 fSharedAdded = 0;
    // An SQLite library's statements of an import, made once per connection.
    sqlite3_stmt* fInsert = nullptr;
    sqlite3_stmt* fUpdate = nullptr;
    // The connection's parameters, for the watch's connection beside it.
    QList<QPair<QByteArray, QByteArray>> fProbe;
    std::unique_ptr<ServerWatch> fWatch;
};

// Reads the archive file `index` of an import of files: its identity and results, and the
// source they are kept under; false with the reason in `error`.
using ArchiveLoader = std::function<bool(qsizetype index, TQelInfo& info, QList<TCalcQEL>& results,
                                         QString& source, QString& error)>;
struct TLibraryFilesImport
{
    TLibraryImportCount count;
    QStringList failed; // "file: reason" of each file that is not in the library
    bool cancelled = false;
};
// Imports the archive files `names`, read by `load`, many to a transaction (one commit for
// many small files), each file whole or not at all: one that cannot be read or imported is
// named in `failed` with the reason and the others go on. `progress` (files done, files) may
// cancel between files, and the files done before stay; cancelled while a file goes in (the
// library interrupted), the files of its transaction stay out too. False when any file is
// not in the library.
bool ImportArchiveFiles(TLibrary& library, const QStringList& names, const ArchiveLoader& load,
                        TLibraryFilesImport& out,
                        const std::function<bool(qsizetype done, qsizetype total)>& progress = {});
