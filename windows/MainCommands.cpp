// The main window's commands on the instrument, files, clipboard, reports and exports.
#include "General.h"
#include "MainWindowParts.h"

#include "Prompter.h"
#include "app/PortSource.h"
#include "app/ResultFiles.h"
#include "data/CommentColumn.h"
#include "data/CommentText.h"
#include "data/Curves.h"
#include "data/Merge.h"
#include "data/ResultInstruments.h"
#include "data/ResultsProxy.h"
#include "data/StringGrid.h"
#include "data/Views.h"
#include "i18n/Messages.h"
#include "library/Library.h"
#include "reports/ReportGraph.h"
#include "reports/ReportLayout.h"
#include "reports/ReportStatistics.h"
#include "reports/SeriesCsv.h"
#include "reports/SeriesXlsx.h"
#include "windows/About.h"
#include "windows/ChartSink.h"
#include "windows/ClipboardCopy.h"
#include "windows/ElidingLabel.h"
#include "windows/FindBar.h"
#include "windows/GridFit.h"
#include "windows/HelpWindow.h"
#include "windows/Icons.h"
#include "windows/LibraryForm.h"
#include "windows/Materials.h"
#include "windows/Objects.h"
#include "windows/ReportHeader.h"
#include "windows/ReportPreviewForm.h"
#include "windows/ScreenShots.h"
#include "windows/StatisticsPanel.h"
#include "windows/trans.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QProgressBar>
#include <QProgressDialog>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <cstring>

using namespace mainwindow;

// Results as a table for the copy and report commands: the grid itself when they are one
// block in the results' own order, else a table of their rows in the order given.
class TMainForm::TRowsTable
{
public:
    // rows are indexes into results, and the grid row of result k is k + 1. Rows {4,5,6} form one
    // block: grid rows from 5, count 3, with no copying. Rows {6,4,5} or {4,6} do not, and
    // ResultRowsTable builds a table of its own in the order given.
    TRowsTable(const TStringGrid& grid, const QList<TCalcQEL>& results, const QList<int>& rows)
    {
        // The last result must exist in both results and the grid; an empty list is never a block.
        bool block = !rows.isEmpty() && rows.first() >= 0 && rows.last() < results.size() &&
                     rows.last() + 1 < grid.rowCountAll();
        // Each entry must be exactly k past the first, so any gap, repeat or step backwards breaks
        // the block.
        for (qsizetype k = 1; block && k < rows.size(); ++k)
            block = rows[k] == rows[0] + k;
        if (block) {
            fGridIn = &grid;
            fResultsIn = &results;
            fFirst = rows.first() + 1;
            fCount = int(rows.size());
            return;
        }
        // fGridIn and fResultsIn keep their defaults and point at the copies built here, which
        // start at grid row 1.
        ResultRowsTable(grid, results, rows, fOwnGrid, fOwnResults);
        fCount = int(fOwnResults.size());
    }
    // Copying or moving is ruled out: the pointers may point into this object's own members, and a
    // copy would still point into the source.
    Q_DISABLE_COPY_MOVE(TRowsTable)

    const TStringGrid& grid() const { return *fGridIn; }
    const QList<TCalcQEL>& results() const { return *fResultsIn; }
    // The grid rows of the results: Count from First.
    int first() const { return fFirst; }
    int count() const { return fCount; }

private:
    TStringGrid fOwnGrid;
    QList<TCalcQEL> fOwnResults;
    const TStringGrid* fGridIn = &fOwnGrid;
    const QList<TCalcQEL>* fResultsIn = &fOwnResults;
    int fFirst = 1;
    int fCount = 0;
};

bool TMainForm::BeginWorkspace(int Model)
{
    return fWorkspace.BeginWorkspace(Model);
}

bool TMainForm::NewWorkspace(int Model)
{
    return fWorkspace.NewWorkspace(Model);
}

void TMainForm::CmdComplete(TOperationType Op)
{
    fWorkspace.CmdComplete(Op);
}

// A box with no text selects nothing and is ignored.
void TMainForm::sDevSelectBoxChange()
{
    if (sDevSelectBox->currentText().isEmpty())
        return;
    fDevices->sDevSelectBoxChange(sDevSelectBox->currentIndex());
}

// Commands that talk to the instrument need one chosen and a device object. A missing one sets a
// status message and gives false.
bool TMainForm::devicePrecondition()
{
    if (!fDevices->hasChoice() || !fWorkspace.device()) {
        setStatus(msg(msgDevNotSelected));
        return false;
    }
    // A request to a port that never opened would wait for ever.
    return fWorkspace.requireConnection();
}

void TMainForm::ActionReadExecute()
{
    if (devicePrecondition())
        fWorkspace.readArchive();
}

void TMainForm::ActionClockExecute()
{
    if (devicePrecondition())
        fWorkspace.synchronizeClock();
}

// fMatWanted marks that this command asked for the read, so its completion opens the editor; a
// read asked for elsewhere does not.
void TMainForm::ActionMaterialsExecute()
{
    if (!devicePrecondition())
        return;
    fMatWanted = true;
    fWorkspace.device()->ReadMaterials();
}

void TMainForm::ActionObjectsExecute()
{
    if (!devicePrecondition())
        return;
    fObjWanted = true;
    fWorkspace.device()->ReadObjects();
}

void TMainForm::connectCatalogues()
{
    MatForm = FollowLanguage(fLanguage, new TMatForm(fPrompter, this));
    ObjForm = FollowLanguage(fLanguage, new TObjForm(fPrompter, this));
    // std::exchange reads each flag and clears it in one step, so one request opens its editor at
    // most once. An editor that is already visible is left as it is.
    connect(&fWorkspace, &TWorkspace::completed, this, [this](TOperationType op) {
        TCatalogueForm* form = nullptr;
        if (op == otMatRead && std::exchange(fMatWanted, false))
            form = MatForm;
        else if (op == otObjRead && std::exchange(fObjWanted, false))
            form = ObjForm;
        if (!form || form->isVisible())
            return;
        // Shown from the event loop, not from inside the device's callback.
        QMetaObject::invokeMethod(
            form,
            [this, form] {
                // By the time the queued call runs, the device may have gone.
                if (!fWorkspace.device())
                    return;
                form->Execute(fWorkspace.ActiveDevice());
            },
            Qt::QueuedConnection);
    });
    // An editor never outlives the device object or the instrument it edits.
    auto abandon = [this] {
        // The flags are cleared with the editors abandoned, so a late completion opens neither.
        fMatWanted = fObjWanted = false;
        MatForm->abandon();
        ObjForm->abandon();
    };
    connect(&fWorkspace, &TWorkspace::instrumentLost, this, abandon);
    connect(&fWorkspace, &TWorkspace::workspaceReplaced, this, abandon);
}

void TMainForm::ActionScreenshotExecute()
{
    if (devicePrecondition())
        openScreenForm();
}

void TMainForm::openScreenForm()
{
    fScreenForm->Execute();
}

void TMainForm::ActionRemoveExecute()
{
    removeSelected(false);
}

void TMainForm::ActionRemoveFromListExecute()
{
    removeSelected(true);
}

// Exactly the results selected, wherever the sort and the find have put them: from the list
// alone, or as the workspace deletes them (in the instrument when they are its).
void TMainForm::removeSelected(bool listOnly)
{
    if (!fWorkspace.device() || !resultViewsShown()) {
        setStatus(msg(msgDevNotSelected));
        return;
    }
    CommentMemoExit();
    // Both lists are taken before anything is removed: the view rows give where the selection goes
    // afterwards, and the result indexes say what to remove.
    const QList<int> rows = selectedRows();
    const QList<int> results = selectedResults();
    // Nothing happens with nothing selected or when the workspace refuses. The device is checked
    // again because a removal can leave none.
    if (rows.isEmpty() ||
        !(listOnly ? fWorkspace.removeFromList(results) : fWorkspace.removeResultSet(results)) ||
        !fWorkspace.device())
        return;
    if (listOnly)
        setStatus(msg(msgResultsRemoved));
    // The row that takes the place of the first one deleted, or the last one left.
    refreshViews({{}, -1, rows.first()}, true);
    FitGridColumns();
}

void TMainForm::ActionOpenExecute()
{
    keepTypedComment();
    if (!fPrompter)
        return;
    // The dialog shows the current file, or the folder of the last open.
    const QString current = fFiles.currentFileName();
    // The dialog starts at the current file, or at the last folder opened from when no file is
    // open.
    const QStringList files =
        fPrompter->openFileNames(this, current.isEmpty() ? Config.OpenFolder : current);
    // The folder of the first file picked is remembered for next time; a cancelled dialog leaves
    // it unchanged.
    if (!files.isEmpty())
        Config.OpenFolder = QFileInfo(files.first()).absolutePath();
    openFiles(files);
}

void TMainForm::ActionSaveExecute()
{
    keepTypedComment();
    fFiles.save();
}

void TMainForm::ActionSaveAsExecute()
{
    keepTypedComment();
    fFiles.saveAs();
}

void TMainForm::ActionReportExecute()
{
    // Several rows selected, but not every row shown: those, unless the answer is No; else
    // every row shown.
    const QList<int> selected = selectedResults();
    // Three rows selected out of ten shown asks the question. One row, or all ten, prints every
    // row shown. With no prompter, the selection is printed without asking.
    const bool several = selectedRows().size() > 1 && selectedRows().size() < shownResults().size();
    showReport(several && (!fPrompter || fPrompter->ask(this, kAppTitle, msg(msgReportSelection)))
                   ? selected
                   : shownResults());
}

void TMainForm::ActionCloseFileExecute()
{
    keepTypedComment();
    fFiles.close();
}

void TMainForm::ActionCopyTableExecute()
{
    copyResults(shownResults());
}

void TMainForm::ActionCopySelectedExecute()
{
    copyResults(selectedResults());
}

void TMainForm::ActionReportSelExecute()
{
    showReport(selectedResults());
}

void TMainForm::ShowResultsReport(int First, int Count)
{
    showReport(resultsOfRows(First, Count));
}

// The chosen results are made into a table, chooseReport picks the report's kind and range, and
// the report is prepared and handed to one preview window, made on first use.
void TMainForm::showReport(const QList<int>& results)
{
    keepTypedComment();
    const QList<TCalcQEL> none;
    const TQelBase* dev = fWorkspace.device();
    // With no device, the table has no results, and chooseReport gives the None kind with its
    // status text.
    const TRowsTable table(*fGrid, dev ? dev->archive() : none, results);
    const TReportChoice c = chooseReport(int(table.results().size()), table.first(), table.count(),
                                         smPrintComments->isChecked(), Config.Lang);
    if (c.kind == TReportKind::None) {
        setStatus(c.status);
        return;
    }
    // The range chosen is kept in ReportFirstLine and ReportLinesTotal.
    ReportFirstLine = c.First;
    ReportLinesTotal = c.Count;
    std::unique_ptr<TPreparedReport> report = prepareReport(c, table);
    if (!fReportPreview)
        fReportPreview = FollowLanguage(fLanguage, new TReportPreviewForm(fPrompter, this));
    // A note on the view is shown with its first letter raised: "filtered view" becomes "Filtered
    // view".
    if (const QString note = viewNote(); !note.isEmpty())
        setStatus(note.left(1).toUpper() + note.mid(1));
    fReportPreview->Execute(std::move(report));
}

// First and Count are 1-based grid rows of the table.
std::unique_ptr<TPreparedReport> TMainForm::prepareReport(const TReportChoice& choice,
                                                          const TRowsTable& table)
{
    const QList<TCalcQEL>& results = table.results();
    // The single result's graph is drawn for the page, as the command line draws it.
    const bool single =
        choice.kind == TReportKind::Single && choice.First >= 1 && choice.First <= results.size();
    const TReportPicture graph =
        single
            ? TReportPicture(reportGraph(results[choice.First - 1], Config.Lang, Config.Dimension))
            : TReportPicture();
    auto report = std::make_unique<TPreparedReport>(
        table.grid(), results, choice, Config.Lang, graph, QDateTime::currentDateTime(),
        letterheadOf(Config), SoleInstrumentName(results, Config.Lang));
    // Statistics are added only to reports of several rows. Grid rows First to First + Count - 1
    // become result indexes: First 3 with Count 2 gives rows {2, 3}.
    if (smPrintStatistics->isChecked() && choice.kind != TReportKind::Single) {
        QList<int> rows;
        for (int r = choice.First; r < choice.First + choice.Count; ++r)
            rows.append(r - 1);
        const QList<TStatGroup> figures =
            ResultStatistics(results, rows, TStatGrouping::None, Config.Dimension);
        applyStatistics(
            report->engine().layout(),
            StatisticsCells(figures, TStatGrouping::None, Config.Lang, Config.Dimension),
            Config.Lang);
        // The statistics are added to the layout after the report was first laid out, so it is
        // paged again.
        report->engine().paginate();
    }
    return report;
}

// The export takes the same path as printing the table as shown. The report is prepared only once
// a target has been chosen, and the export runs under a progress box that can be cancelled.
void TMainForm::ActionExportExecute()
{
    keepTypedComment();
    // The table as shown, in the layout Print would give it; none without results.
    const QList<TCalcQEL> none;
    const TQelBase* dev = fWorkspace.device();
    const TRowsTable table(*fGrid, dev ? dev->archive() : none, shownResults());
    const TReportChoice c = chooseReport(int(table.results().size()), table.first(), table.count(),
                                         smPrintComments->isChecked(), Config.Lang);
    if (c.kind == TReportKind::None) {
        setStatus(c.status);
        return;
    }
    // The choice of report is checked first, so the no-results message shows even without a
    // prompter.
    if (!fPrompter)
        return;
    const std::optional<TExportTarget> target = fPrompter->exportFileName(
        this, exportSuggestedName(Msg(msgReportTitle, Config.Lang), TExportFormat::Pdf),
        Config.Lang);
    if (!target)
        return;
    std::unique_ptr<TPreparedReport> report = prepareReport(c, table);
    QString error;
    TExportNotes notes;
    bool ok = false;
    bool cancelled = false;
    {
        // The progress box goes before any error box, so that it never hides one.
        TWorkProgress work(this, msg(msgExporting), Config.Lang);
        ok = ExportWithProgress(work, report->engine(), *target, &error, &notes);
        // Whether the user cancelled is read while the progress box still exists.
        cancelled = work.cancelled();
    }
    const QString text = ExportOutcomeText(ok, cancelled, *target, report->engine().pageCount(),
                                           error, Config.Lang, notes);
    setStatus(ok ? withViewNote(text) : text);
    // A cancelled export only sets a status message; a failed one also raises an error box.
    if (!ok && !cancelled)
        fPrompter->error(this, kAppTitle, text);
}

void TMainForm::ActionCopyDetailsExecute()
{
    QGuiApplication::clipboard()->setText(ChartText(*fChart));
    setStatus(msg(msgResultsCopied));
}

void TMainForm::ActionResetZoomExecute()
{
    fChart->resetZoom();
}

void TMainForm::ActionCopyGraphExecute()
{
    // What the chart shows now, zoom and scrolling included.
    QGuiApplication::clipboard()->setImage(fChart->grabImage());
    setStatus(msg(msgResultsCopied));
}

void TMainForm::CopyRowsToClipboard(int FirstRow, int Count)
{
    copyResults(resultsOfRows(FirstRow, Count));
}

// The copy uses the same table as the reports do, so it can be one block of the grid or a table of
// its own.
void TMainForm::copyResults(const QList<int>& results)
{
    const QList<TCalcQEL> none;
    const TQelBase* dev = fWorkspace.device();
    const TRowsTable table(*fGrid, dev ? dev->archive() : none, results);
    QGuiApplication::clipboard()->setMimeData(
        TableRowsMime(table.grid(), table.results(), table.first(), table.count(), Config.Lang));
    setStatus(withViewNote(msg(msgResultsCopied)));
}

void TMainForm::ScanDevices()
{
    fDevices->ScanDevices();
}

void TMainForm::OnDeviceChange()
{
    fDevices->OnDeviceChange();
}

void TMainForm::DevChangeTimerTimer()
{
    fDevices->DevChangeTimerTimer();
}

void TMainForm::UpdateDeviceList(const QString& Port, bool Added)
{
    fDevices->UpdateDeviceList(Port, Added);
}

// The file commands ask their questions through these callbacks. With no prompter, saveName gives
// an empty name, confirm gives false and saveChanges gives Cancel.
void TMainForm::connectFileCommands()
{
    TFileCommands::TDialogs d;
    d.saveName = [this](const QString& name) {
        return fPrompter ? fPrompter->saveFileName(this, name) : QString();
    };
    d.confirm = [this](const QString& text) {
        return fPrompter && fPrompter->ask(this, kAppTitle, text);
    };
    d.saveChanges = [this](const QString& text) {
        return fPrompter ? fPrompter->askSaveChanges(this, kAppTitle, text) : TSaveChoice::Cancel;
    };
    fFiles.setDialogs(std::move(d));
    connect(&fFiles, &TFileCommands::statusChanged, this, &TMainForm::setStatus);
    connect(&fFiles, &TFileCommands::failed, this, [this](const QString& text) {
        if (fPrompter)
            fPrompter->error(this, kAppTitle, text);
    });
    connect(&fFiles, &TFileCommands::deselectInstrument, fDevices.get(), &TDeviceList::clearChoice);
    connect(&fFiles, &TFileCommands::currentFileChanged, this, [this] { setStatus1(fDeviceText); });
    connect(&fFiles, &TFileCommands::recentChanged, this, &TMainForm::rebuildRecentMenu);
    // Every complete download and every file opened or saved also goes into the library.
    connectLibraryImports();
    connect(&fFiles, &TFileCommands::fileDone, this, &TMainForm::keepInLibrary);
    // Only a completed archive read that DownloadComplete accepts goes into the library, under the
    // connected port's name.
    connect(&fWorkspace, &TWorkspace::completed, this, [this](TOperationType op) {
        if (op == otArchReadComplete && DownloadComplete(fWorkspace))
            keepInLibrary(fWorkspace.connectedPort());
    });
}

void TMainForm::openFiles(const QStringList& files)
{
    fFiles.open(files);
}

// CSV series come from the selected results only, with no fallback to the rows shown.
void TMainForm::ActionExportSeriesExecute()
{
    keepTypedComment();
    const TQelBase* dev = fWorkspace.device();
    QList<int> rows = selectedResults();
    if (!dev || rows.isEmpty()) {
        setStatus(msg(msgNothingToSave));
        return;
    }
    const QString path = fPrompter->csvFileName(this, QStringLiteral("series.csv"));
    if (path.isEmpty())
        return;
    QString why;
    if (!exportSeriesCsv(dev->archive(), rows, Config.Lang, Config.Dimension, path, &why)) {
        fPrompter->error(this, QString(), msg(msgFileNotWritten).arg(path, why));
        return;
    }
    setStatus(withViewNote(msg(msgSeriesSaved).arg(QDir::toNativeSeparators(path))));
}

void TMainForm::ActionExportSeriesXlsxExecute()
{
    keepTypedComment();
    const TQelBase* dev = fWorkspace.device();
    // The selected results, or all the table shows.
    QList<int> rows = selectedResults();
    // With nothing selected, every result the table shows is exported.
    if (rows.isEmpty())
        rows = shownResults();
    if (!dev || rows.isEmpty()) {
        setStatus(msg(msgNothingToSave));
        return;
    }
    const QString path = fPrompter->seriesXlsxFileName(this, QStringLiteral("series.xlsx"));
    if (path.isEmpty())
        return;
    QString why;
    if (!exportSeriesXlsx(dev->archive(), rows, Config.Lang, Config.Dimension, path, &why)) {
        fPrompter->error(this, QString(), msg(msgFileNotWritten).arg(path, why));
        return;
    }
    setStatus(withViewNote(msg(msgSeriesSaved).arg(QDir::toNativeSeparators(path))));
}
