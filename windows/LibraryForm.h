// The library window: the results the library holds, found by a filter, shown in a table
// that reads them page by page, summarised per group, opened, exported or deleted.
#pragma once

#include "data/QelTypes.h"
#include "i18n/Lang.h"
#include "library/Library.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QMutex>
#include <QWidget>
#include <atomic>
#include <memory>
#include <optional>

class IPrompter;
class TLibraryService;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTableWidget;
class QThread;
class TDateField;
class TLibraryProtocolsForm;
class TTrendView;

// The results a filter takes, read from the library a page at a time as rows are shown; a
// million results cost a count and the pages looked at.
class TLibraryModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int kPage = 200;
    TLibraryModel(TLibrary& library, QObject* parent = nullptr);

    void setFilter(const TLibraryFilter& filter);
    void setLanguage(TLang lang, EPressureUnits unit);
    const TLibraryFilter& filter() const { return fFilter; }
    const TLibrarySort& order() const { return fSort; }
    qint64 total() const { return fTotal; }
    // The entry shown in `row`; null when the library cannot give it.
    const TLibraryEntry* entry(int row) const;
    // The result in `row` has fewer values in its series than it announces.
    bool incomplete(int row) const;
    // The requirements the Verdict column judges by. The column follows the table's columns
    // while a result the filter takes has an object with a requirement, and only then.
    void setRequirements(const TRequirements& requirements);
    const TRequirements& requirements() const { return fRequirements; }
    bool judged() const { return fJudged; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // The library sorts; the pages read so far are dropped. A column of -1 is newest first.
    void sort(int column, Qt::SortOrder order) override;

private:
    // Whether a result the filter takes has an object with a requirement.
    bool judges() const;

    TLibrary& fLibrary;
    TLibraryFilter fFilter;
    TLibrarySort fSort;
    qint64 fTotal = 0;
    TRequirements fRequirements;
    bool fJudged = false;
    TLang fLang = ruRU;
    EPressureUnits fUnit = puKPa;
    mutable QHash<qint64, QList<TLibraryEntry>> fPages;
};

class TLibraryForm : public QWidget
{
    Q_OBJECT
public:
    // `library` and `prompter` stay owned by the caller and outlive the window.
    // `service`, when given, holds the settings in force (the letterhead of reports).
    TLibraryForm(TLibrary& library, IPrompter* prompter, QWidget* parent = nullptr,
                 TLibraryService* service = nullptr);
    // Waits for the statistics being computed.
    ~TLibraryForm() override;

    TLibraryModel* model() const { return fModel; }
    QTableView* table() const { return fTable; }
    QTableWidget* statsTable() const { return fStats; }
    QString countText() const;
    // The filter bar's filter; none while a date field holds a text that reads as no day.
    std::optional<TLibraryFilter> barFilter() const;
    // The selected results, or all the filter takes when none is selected.
    TLibraryFilter chosen() const;
    QString statsText() const;
    // The trend's window, once shown.
    TTrendView* trendView() const { return fTrend; }
    // The protocols' window, once shown.
    TLibraryProtocolsForm* protocolsForm() const { return fProtocols; }
    // True while the statistics of the chosen results are still being computed.
    bool statsPending() const { return fStatsShown != fStatsAsked; }

public slots:
    void ApplyLanguage(TLang lang);
    void applyFilter();
    void refreshStats();
    void copyStats();
    void openChosen();
    void deleteChosen();
    void exportChosen();
    // The trend of m over the results the filter takes, in a window of its own.
    void showTrend();
    // Each object's requirement, edited in a dialog and kept in the library.
    void editRequirements();
    // The test protocol of the chosen results.
    void testProtocol();
    // The protocol of the chosen results that amends the one numbered `replaces`.
    void amendProtocol(const QString& replaces);
    // The protocols the library keeps, in a window of their own.
    void showProtocols();
    // The Verdict column judges by the library's requirements as they are now.
    void followRequirements();

protected:
    void closeEvent(QCloseEvent* event) override;

signals:
    // An archive file holding the chosen results, each with its own instrument, to become the
    // workspace; `entries` are those results as the library holds them (their ids), for
    // comments to go back.
    void openArchive(const QString& fileName, const QList<TLibraryEntry>& entries);
    void status(const QString& text);
    // The statistics table shows the chosen results' figures.
    void statsReady();
    // The window is about to close: where it stands is still to be read.
    void closing();
    // The requirements have been edited here, or a protocol issued here has stated some.
    void requirementsChanged();

private:
    // The filter fields end in Enter, which finds.
    QLineEdit* makeFilterEdit(const char* name);
    TDateField* makeDateFilter(const char* name);
    // A caption of `buddy`, named in ApplyLanguage in the order the captions are made.
    QLabel* makeLabel(QWidget* buddy);
    // Named in ApplyLanguage in the order the buttons are made.
    QPushButton* makeButton(const char* name, void (TLibraryForm::*slot)());
    QHBoxLayout* buildFilterBar();
    void buildTable();
    // The count of results and the commands on the chosen ones.
    QHBoxLayout* buildActionsBar();
    QHBoxLayout* buildStatsBar();
    // The filter bar, table and commands over the statistics, the two split.
    void layOut(QHBoxLayout* bar, QHBoxLayout* actions, QHBoxLayout* statsBar);
    void startStatsThread();
    void showStats(quint64 request, const std::optional<QList<TLibraryGroupStats>>& groups);
    void fillStats();

    TLibrary& fLibrary;
    TLibraryService* fService;
    IPrompter* fPrompter;
    TLang fLang = ruRU;
    TLibraryModel* fModel = nullptr;
    QTableView* fTable = nullptr;
    QLineEdit* fSearch = nullptr;
    QLineEdit* fObject = nullptr;
    QLineEdit* fMaterial = nullptr;
    QLineEdit* fInstrument = nullptr;
    TDateField* fFrom = nullptr;
    TDateField* fTo = nullptr;
    QLabel* fCount = nullptr;
    QComboBox* fGroup = nullptr;
    QTableWidget* fStats = nullptr;
    QList<QLabel*> fLabels;
    QList<QPushButton*> fButtons;
    // The statistics are computed in a thread of their own, over a connection of its own,
    // so that a million results never hold up the window; a result for an older choice is
    // dropped.
    QThread* fStatsThread = nullptr;
    QObject* fStatsWorker = nullptr;
    std::shared_ptr<std::atomic<quint64>> fStatsWanted;
    quint64 fStatsAsked = 0;
    quint64 fStatsShown = 0;
    bool fColumnsFitted = false;
    QList<TLibraryGroupStats> fStatsGroups;
    TTrendView* fTrend = nullptr;
    TLibraryProtocolsForm* fProtocols = nullptr;
};

// Imports results into the library away from the window, so that a large archive or a
// library that keeps the window waiting (another program writing, a server that stopped
// answering) never freezes it: each job in a thread of its own with its own connection (a
// database connection serves only the thread that opened it), one job after another.
class TLibraryImporter : public QObject
{
    Q_OBJECT
public:
    explicit TLibraryImporter(QObject* parent = nullptr);
    // Cancels what runs and waits for its end, which the library's interruption makes
    // prompt even while it waits for a lock: nothing of a transaction under way stays.
    ~TLibraryImporter() override;

    // A password the library asks for must already be known to this run (TLibrary::open
    // keeps the one the user gave): the thread asks no one. The results go in as one
    // transaction; finished() tells the outcome.
    void enqueue(const QString& location, TLang lang, const QList<TCalcQEL>& results,
                 const QString& source);
    // The archive files among `paths`, folders searched for *.qel1x at any depth, many to a
    // transaction, each file whole or not at all; unreadable files and the library's own
    // are named and skipped. filesImported() tells the outcome. The job's number.
    quint64 enqueueFiles(const QString& location, TLang lang, const QStringList& paths);
    bool busy() const { return fThread != nullptr; }
    // Runs the jobs waiting to their end, the caller waiting.
    void finish();
    // Cancels the running job and drops those waiting, at once: the statement under way is
    // interrupted and its transaction rolled back. Never waits.
    void cancel();
    // The same for one job, running or waiting.
    void cancel(quint64 job);

signals:
    // From the job's thread, at each percent.
    void progress(qint64 done, qint64 total);
    void finished(bool ok, const TLibraryImportCount& count, const QString& error);
    // From the job's thread, as each file begins: `done` of `total` files are done.
    void fileProgress(quint64 job, qsizetype done, qsizetype total);
    // What a job of files imported, the files it skipped with the reason ("file: reason"),
    // and whether it was cancelled; for a job dropped while waiting too.
    void filesImported(quint64 job, const TLibraryImportCount& count, const QStringList& failed,
                       bool cancelled);

private:
    struct Job
    {
        quint64 id = 0;
        QString location;
        TLang lang = ruRU;
        QList<TCalcQEL> results;
        QString source;
        bool files = false;
        QStringList paths;
    };
    void startNext();
    void done(quint64 generation);
    void drop(const Job& job);
    // In the job's thread.
    void run(const Job& job);
    void runFiles(const Job& job, TLibrary& lib);
    // Stops the running job; true when `job` is it (0: whichever runs).
    bool stopRunning(quint64 job);

    QList<Job> fQueue;
    QThread* fThread = nullptr;
    quint64 fGeneration = 0;
    quint64 fLastId = 0;
    quint64 fRunningId = 0;
    bool fRunningFiles = false;
    std::atomic<bool> fCancel{false};
    // The running job's library, for cancel() to interrupt from the window's thread.
    QMutex fLibraryLock;
    TLibrary* fRunning = nullptr;
    // Written by the job's thread, read once it has ended.
    bool fOk = false;
    TLibraryImportCount fCount;
    QString fError;
    QStringList fFailed;
    bool fCancelled = false;
};
