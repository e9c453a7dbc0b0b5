// The library's imports on a thread of their own, one after another, each with its own
// connection, so that the window never waits for the library.
#include "LibraryForm.h"

#include "app/ArchiveFolder.h"
#include "app/LibraryFile.h"
#include "app/LibraryService.h"
#include "app/Settings.h"
#include "data/ArchiveFile.h"
#include "data/CommentText.h"
#include "data/ResultColumns.h"
#include "data/Statistics.h"
#include "data/StringGrid.h"
#include "i18n/Messages.h"
#include "reports/ResultsReport.h"
#include "windows/DateField.h"
#include "windows/GridFit.h"
#include "windows/Prompter.h"
#include "windows/ReportHeader.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QColor>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMimeData>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <utility>

// An archive file, or a report in the format the name's extension gives, of the chosen
// results in the order shown.
void TLibraryForm::exportChosen()
{
    // Without a prompter there is no file name, so nothing is exported; an empty name from the
    // prompt ends here too.
    const QString file = fPrompter ? fPrompter->libraryExportFileName(this, fLang) : QString();
    if (file.isEmpty())
        return;
    // Writing over the library's own file is refused, and the status names that file.
    if (IsLibraryFile(file, fLibrary.location())) {
        emit status(Msg(msgLibOwnFile, fLang).arg(QDir::toNativeSeparators(file)));
        return;
    }
    const TLibraryFilter f = chosen();
    qint64 written = 0;
    // The extension is matched without regard to case, so "Data.QEL1X" also gets an archive;
    // `written` is the count the library reports.
    if (file.endsWith(QLatin1String(".qel1x"), Qt::CaseInsensitive)) {
        emit status(
            fLibrary.exportArchive(f, file, &written)
                ? Msg(msgLibExported, fLang).arg(written).arg(QDir::toNativeSeparators(file))
                : fLibrary.lastError());
        return;
    }
    // The results come one at a time, their series only for the one result whose report
    // has the graph.
    const qint64 n = fLibrary.count(f);
    QList<TCalcQEL> results;
    // forEach is not called when the count is 0; the callback returns true to go on to the next
    // result.
    const bool read =
        n > 0 && fLibrary.forEach(f, fModel->order(), n == 1, [&results](const TLibraryEntry& e) {
            results << e.result;
            return true;
        });
    if (!read || results.isEmpty()) {
        // A count of 0 means nothing was chosen; otherwise reading failed or yielded no result,
        // and the library's error is shown.
        emit status(n == 0 ? Msg(msgLibNothingSelected, fLang) : fLibrary.lastError());
        return;
    }
    // The letterhead in force, changed in this run or not.
    const TGuiConfig cfg = fService ? fService->config() : TGuiConfig();
    QString error;
    if (!WriteResultsReport(results, file, fLang, puKPa, false, letterheadOf(cfg), error)) {
        emit status(error);
        return;
    }
    // The number reported is the results read, which can differ from the count taken before
    // reading.
    emit status(Msg(msgLibExported, fLang).arg(results.size()).arg(QDir::toNativeSeparators(file)));
}

TLibraryImporter::TLibraryImporter(QObject* parent) : QObject(parent) {}

TLibraryImporter::~TLibraryImporter()
{
    // Stops the running job and drops the waiting ones; the thread is then deleted here rather
    // than in done(), so the running job's outcome is never signalled.
    cancel();
    if (fThread) {
        fThread->wait();
        delete fThread;
    }
}

void TLibraryImporter::enqueue(const QString& location, TLang lang, const QList<TCalcQEL>& results,
                               const QString& source)
{
    Job job;
    // Ids start at 1, which leaves 0 free for stopRunning to mean whichever job runs.
    job.id = ++fLastId;
    job.location = location;
    job.lang = lang;
    job.results = results;
    job.source = source;
    fQueue.append(job);
    // The job starts at once only when none runs; otherwise done() starts it later.
    startNext();
}

quint64 TLibraryImporter::enqueueFiles(const QString& location, TLang lang,
                                       const QStringList& paths)
{
    Job job;
    job.id = ++fLastId;
    job.location = location;
    job.lang = lang;
    job.files = true;
    job.paths = paths;
    fQueue.append(job);
    startNext();
    return job.id;
}

void TLibraryImporter::cancel()
{
    // The queue is emptied first, so the running job's done() finds none of these jobs to start;
    // they are reported after the stop.
    const QList<Job> dropped = std::exchange(fQueue, {});
    stopRunning(0);
    for (const Job& job : dropped)
        drop(job);
}

void TLibraryImporter::cancel(quint64 job)
{
    // A running job reports its end later through done(); a waiting one is removed and reported at
    // once. An unknown id does nothing.
    if (stopRunning(job))
        return;
    for (qsizetype i = 0; i < fQueue.size(); ++i) {
        if (fQueue[i].id == job) {
            drop(fQueue.takeAt(i));
            return;
        }
    }
}

bool TLibraryImporter::stopRunning(quint64 job)
{
    if (!fThread || (job != 0 && job != fRunningId))
        return false;
    // The step callbacks read this flag and return false, which stops the import at its next step.
    fCancel = true;
    // A statement that waits for the database (a lock, a server) ends now instead of at
    // its next step.
    QMutexLocker lock(&fLibraryLock);
    // The lock keeps run() from destroying the library during the interrupt; the pointer is null
    // before the job opens it and after the job ends.
    if (fRunning)
        fRunning->interrupt();
    return true;
}

void TLibraryImporter::drop(const Job& job)
{
    // Only jobs of files report being dropped; a dropped job of results emits nothing.
    if (job.files)
        emit filesImported(job.id, {}, {}, true);
}

void TLibraryImporter::finish()
{
    // done() starts the next waiting job, so the loop waits for each job in turn until none is
    // left. The finished signal that arrives later carries an old generation and is ignored.
    while (fThread) {
        fThread->wait();
        done(fGeneration);
    }
}

void TLibraryImporter::startNext()
{
    if (fThread || fQueue.isEmpty())
        return;
    // The flag is reset for each job, so a cancel aimed at the previous job does not stop this
    // one.
    fCancel = false;
    const Job job = fQueue.takeFirst();
    fRunningId = job.id;
    fRunningFiles = job.files;
    // The generation ties this thread's finished signal to this job, so done() can tell a stale
    // call apart.
    const quint64 generation = ++fGeneration;
    fThread = QThread::create([this, job] { run(job); });
    fThread->setObjectName(QStringLiteral("LibraryImport"));
    connect(fThread, &QThread::finished, this, [this, generation] { done(generation); });
    fThread->start();
}

void TLibraryImporter::run(const Job& job)
{
    // The library is opened in the job's thread, so its connection belongs to that thread.
    TLibrary lib;
    {
        QMutexLocker lock(&fLibraryLock);
        fRunning = &lib;
    }
    // These shared fields are written only here, and done() reads them only after waiting for the
    // thread.
    fOk = false;
    fCount = {};
    fError.clear();
    fFailed.clear();
    fCancelled = false;
    if (fCancel) {
        fCancelled = true;
    } else if (!lib.open(job.location, job.lang)) {
        // A failed open counts as cancelled only when a cancel was asked for, as happens when the
        // interrupt ends the open.
        fCancelled = fCancel;
    } else if (job.files) {
        runFiles(job, lib);
    } else {
        TLibraryImportCount count;
        qint64 shown = -1;
        const auto step = [&](qsizetype done, qsizetype total) {
            // For example, 3 done of 200 gives 1 percent; progress is emitted only when the
            // percent changes, and a total of 0 reads as 100.
            const qint64 percent = total > 0 ? qint64(done) * 100 / total : 100;
            if (percent != shown) {
                shown = percent;
                emit progress(done, total);
            }
            return !fCancel;
        };
        fOk = lib.import(job.results, job.source, count, step);
        // On failure the count is zeroed, since the results go in as one transaction.
        fCount = fOk ? count : TLibraryImportCount{};
        fCancelled = !fOk && fCancel;
    }
    if (!fOk)
        fError = fCancelled ? Msg(msgLibCancelled, job.lang) : lib.lastError();
    // The window's thread interrupts no library that is gone.
    QMutexLocker lock(&fLibraryLock);
    fRunning = nullptr;
}

void TLibraryImporter::runFiles(const Job& job, TLibrary& lib)
{
    const auto step = [&](qsizetype done, qsizetype total) {
        emit fileProgress(job.id, done, total);
        return !fCancel;
    };
    TLibraryFilesImport out;
    // After an earlier cancel ImportFiles is never called, and `out` keeps its defaults.
    if (!fCancel)
        TLibraryService::ImportFiles(lib, job.paths, job.lang, out, step);
    fCancelled = out.cancelled || fCancel;
    fOk = !fCancelled;
    fCount = out.count;
    fFailed = out.failed;
    // A file whose transaction the cancel ended is not one that failed.
    if (fCancelled)
        fFailed.removeIf([cancelled = QStringLiteral(": ") + Msg(msgLibCancelled, job.lang)](
                             const QString& failed) { return failed.endsWith(cancelled); });
}

// Once per job, whether its end is seen by finish() or by the signal that follows it.
void TLibraryImporter::done(quint64 generation)
{
    // A second call for the same job, or a stale generation, returns here.
    if (!fThread || generation != fGeneration)
        return;
    // Waiting first ensures the thread has ended before it is deleted and before its fields are
    // read.
    fThread->wait();
    delete fThread;
    fThread = nullptr;
    if (fRunningFiles)
        emit filesImported(fRunningId, fCount, fFailed, fCancelled);
    else
        emit finished(fOk, fCount, fError);
    startNext();
}
