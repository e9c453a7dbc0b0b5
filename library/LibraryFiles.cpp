// Archive files into the library: files that follow each other share a transaction, a group
// of them at a time, and a failed transaction's files go in again one by one.
#include "Library.h"
#include "LibrarySql.h"

#include "data/ArchiveFile.h"
#include "data/Formats.h"
#include "data/ResultCodec.h"
#include "data/Statistics.h"
#include "data/Views.h"
#include "i18n/Messages.h"

#include <QAtomicInteger>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QUrl>

#include <libpq-fe.h>
#include <sqlite3.h>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <limits>
#include <mutex>
#include <numeric>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

using namespace libsql;

namespace {

// A result whose instrument its file does not name is the instrument's of the file's header.
QList<TCalcQEL>& ownInstruments(const TQelInfo& header, QList<TCalcQEL>& results)
{
    for (TCalcQEL& r : results)
        if (r.Instrument.DevType == devUnknown) {
            r.Instrument = header;
            RedecodeResult(r); // in the model it has now
        }
    return results;
}

// An import of archive files. A transaction holds this many results or files at most: a
// commit's work stays bounded while small files share their commits. Files that follow each
// other go in together, a group of them at a time, each result under its own instrument.
class FilesImport
{
public:
    using Progress = std::function<bool(qsizetype done, qsizetype total)>;
    FilesImport(TLibrary& library, const QStringList& names, const ArchiveLoader& load,
                TLibraryFilesImport& out, const Progress& progress)
        : fLibrary(library), fNames(names), fLoad(load), fOut(out), fProgress(progress)
    {}
    void run();

private:
    static constexpr qsizetype kResults = 65536, kFiles = 20000, kGroupResults = 4096,
                               kGroupFiles = 512;
    struct Group
    {
        QList<TCalcQEL> results;
        QStringList sources;
        QList<qsizetype> files;
    };

    void named(qsizetype i, const QString& reason)
    {
        fOut.failed << fNames[i] + QStringLiteral(": ") + reason;
    }
    bool cancelledNow(qsizetype at);
    void oneByOne(const QList<qsizetype>& files);
    QList<qsizetype> takePending();
    void commit();
    bool flush();

    TLibrary& fLibrary;
    const QStringList& fNames;
    const ArchiveLoader& fLoad;
    TLibraryFilesImport& fOut;
    const Progress& fProgress;
    Group fGroup;
    // The files of the open transaction, and what they brought.
    QList<qsizetype> fPending;
    TLibraryImportCount fPendingCount;
    qsizetype fPendingResults = 0;
    // Cancelled while a transaction was under way: by the caller's answer, or by the
    // library interrupted before the caller was asked.
    bool fDuring = false;
};

bool FilesImport::cancelledNow(qsizetype at)
{
    fDuring = fDuring || fLibrary.wasCancelled() || (fProgress && !fProgress(at, fNames.size()));
    return fDuring;
}

// A transaction failed, which took its other files' work with it: each goes in again on its
// own, so that only a file that fails by itself is left out.
void FilesImport::oneByOne(const QList<qsizetype>& files)
{
    for (const qsizetype i : files) {
        if (cancelledNow(i))
            return;
        TQelInfo info{};
        QList<TCalcQEL> loaded;
        QString source, error;
        TLibraryImportCount c;
        if (!fLoad(i, info, loaded, source, error))
            named(i, error);
        else if (!fLibrary.import(ownInstruments(info, loaded), source, c))
            named(i, fLibrary.lastError());
        else
            fOut.count += c;
    }
}

QList<qsizetype> FilesImport::takePending()
{
    const QList<qsizetype> files = fPending;
    fPending.clear();
    fPendingCount = {};
    fPendingResults = 0;
    return files;
}

void FilesImport::commit()
{
    const TLibraryImportCount c = fPendingCount;
    const QList<qsizetype> files = takePending();
    if (fLibrary.commitImports())
        fOut.count += c;
    else if (!files.isEmpty() && !cancelledNow(files.first()))
        oneByOne(files);
}

// False when cancelled while the group went in.
bool FilesImport::flush()
{
    if (fGroup.files.isEmpty())
        return true;
    Group g = std::move(fGroup);
    fGroup = {};
    if (!fPending.isEmpty() && (fPending.size() + g.files.size() > kFiles ||
                                fPendingResults + g.results.size() > kResults))
        commit();
    TLibraryImportCount c;
    if ((fLibrary.sharingTransaction() || fLibrary.beginImports()) &&
        fLibrary.import(g.results, g.sources, c)) {
        fPending << g.files;
        fPendingCount += c;
        fPendingResults += g.results.size();
        return true;
    }
    const QString reason = fLibrary.lastError();
    const QList<qsizetype> files = takePending();
    // Cancelled while the group went in: the files of its transaction stay out too.
    if (cancelledNow(g.files.first()))
        return false;
    oneByOne(files);
    if (g.files.size() == 1)
        named(g.files.first(), reason);
    else
        oneByOne(g.files);
    return true;
}

void FilesImport::run()
{
    for (qsizetype i = 0; i < fNames.size(); ++i) {
        if (fProgress && !fProgress(i, fNames.size())) {
            fOut.cancelled = true;
            break;
        }
        TQelInfo info{};
        QList<TCalcQEL> loaded;
        QString source, error;
        if (!fLoad(i, info, loaded, source, error)) {
            named(i, error);
            continue;
        }
        ownInstruments(info, loaded);
        if (!fGroup.files.isEmpty() &&
            (fGroup.results.size() + loaded.size() > kGroupResults ||
             fGroup.files.size() >= kGroupFiles) &&
            !flush()) {
            fDuring = true;
            break;
        }
        fGroup.files << i;
        for (qsizetype k = 0; k < loaded.size(); ++k)
            fGroup.sources << source;
        fGroup.results << loaded;
    }
    // Cancelled between files, the files read before go in; cancelled while a group went
    // in, nothing of its transaction does.
    if (!fDuring)
        flush();
    if (!fDuring && !fPending.isEmpty())
        commit();
    fOut.cancelled = fOut.cancelled || fDuring;
    fLibrary.rollbackImports();
    if (fProgress && !fOut.cancelled)
        fProgress(fNames.size(), fNames.size());
}

} // namespace

bool ImportArchiveFiles(TLibrary& library, const QStringList& names, const ArchiveLoader& load,
                        TLibraryFilesImport& out,
                        const std::function<bool(qsizetype done, qsizetype total)>& progress)
{
    out = {};
    FilesImport(library, names, load, out, progress).run();
    return out.failed.isEmpty();
}
