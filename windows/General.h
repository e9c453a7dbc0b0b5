// The main window: the results table, the graph and comment of the selected result, the
// instrument box and the commands. What the commands do is the workspace's and the device
// list's; the window shows their outcome.
#pragma once

#include "app/DeviceList.h"
#include "app/FileCommands.h"
#include "app/Language.h"
#include "app/LibraryService.h"
#include "app/Settings.h"
#include "app/Workspace.h"
#include "data/ProtocolForm.h"
#include "data/QelTypes.h"
#include "device/QelBase.h"
#include "reports/PreparedReport.h"
#include "reports/TestProtocol.h"

#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <optional>

class QAction;
class QActionGroup;
class QComboBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QSplitter;
class QTableView;
class IPortSource;
class IPrompter;
class TChartSink;
class TColumnFitter;
class TCommentColumn;
class TElidingLabel;
class TFindBar;
class TResultsProxy;
class THelpWindow;
class TScreenForm;
class TAboutBox;
class TStringGrid;
class TMatForm;
class TObjForm;
class TReportPreviewForm;
class TStatisticsPanel;
class TLibrary;
class TLibraryForm;
class TLibraryImporter;

class TMainForm : public QMainWindow
{
    Q_OBJECT
public:
    // `ports` and `prompter` stay owned by the caller and outlive the window. `fileArgs` are
    // the archives named on the command line: several are opened as one, as Open does.
    TMainForm(IPortSource* ports, IPrompter* prompter, const QStringList& fileArgs = {},
              QWidget* parent = nullptr);
    // One archive named (none if empty).
    TMainForm(IPortSource* ports, IPrompter* prompter, const QString& fileArg,
              QWidget* parent = nullptr)
        : TMainForm(ports, prompter, fileArg.isEmpty() ? QStringList() : QStringList{fileArg},
                    parent)
    {}
    ~TMainForm() override;

    // For tests and the status line.
    const TGuiConfig& config() const { return Config; }
    // A demonstration: its invented results never go into the library.
    void setDemo(bool on) { fLibrary.setDemo(on); }
    // The catalogue editors, for tests that drive them.
    TMatForm* matForm() const { return MatForm; }
    TObjForm* objForm() const { return ObjForm; }
    TWorkspace& workspace() { return fWorkspace; }
    TDeviceList& deviceList() { return *fDevices; }
    QString statusText(int panel) const;
    TStringGrid* grid() const { return fGrid; }
    // The table as shown: sorted and narrowed by the find bar over the grid.
    TResultsProxy* resultsProxy() const { return fProxy; }
    TFindBar* findBar() const { return fFindBar; }
    QTableView* basicGrid() const { return BasicGrid; }
    TChartSink* chart() const { return fChart; }
    QPlainTextEdit* commentMemo() const { return CommentMemo; }
    QComboBox* devSelectBox() const { return sDevSelectBox; }
    QProgressBar* progressBar() const { return ProgressBarLoad; }
    bool resultViewsShown() const;
    THelpWindow* helpWindow() const { return fHelp; }
    TFileCommands& fileCommands() { return fFiles; }
    TScreenForm* screenForm() const { return fScreenForm; }
    TAboutBox* aboutBox() const { return AboutBox; }
    int curLang() const { return CurLang; }
    TStatisticsPanel* statisticsPanel() const { return fStatsPanel; }
    // The report preview; null until the first report.
    TReportPreviewForm* reportPreview() const { return fReportPreview; }
    // The library window; null until Library → Open library.
    TLibraryForm* libraryForm() const;

public slots:
    void ScanDevices();
    void OnDeviceChange();
    void sDevSelectBoxChange();
    void CommentMemoExit();

    void ActionOpenExecute();
    void ActionSaveExecute();
    void ActionSaveAsExecute();
    void ActionReportExecute();
    // Reports → "Test protocol...": the selected results when several are, else every one
    // shown; the form the last protocol left, saved as PDF or printed.
    void ActionTestProtocolExecute();
    void ActionCloseFileExecute();
    void ActionExitExecute();
    void ActionReadExecute();
    void ActionMaterialsExecute();
    void ActionObjectsExecute();
    void ActionClockExecute();
    void ActionScreenshotExecute();
    void ActionSetSkinExecute();
    void ActionHelpExecute();
    void ActionAboutExecute();
    void ActionReportHeaderExecute();
    void ActionCopyTableExecute();
    void ActionCopySelectedExecute();
    void ActionReportSelExecute();
    void ActionRemoveExecute();
    void ActionRemoveFromListExecute();
    void ActionCopyDetailsExecute();
    void ActionCopyGraphExecute();
    void ActionResetZoomExecute();
    void ActionChangeDimensExecute();
    void ActionLangSelectExecute();
    void ActionExportExecute();
    void ActionUndoExecute();
    void ActionRedoExecute();
    void ActionLibraryExecute();
    void ActionLibraryImportExecute();
    void ActionLibraryAddressExecute();
    void ActionLibraryImportFolderExecute();
    void ActionSaveToLibraryExecute();
    // Count rows of the table as shown, from row First (the caption is row 0).
    void ShowResultsReport(int First, int Count);
    void ApplyLanguage(TLang Value);
    // Figures, curves and series of the selected results.
    void ActionStatisticsExecute();
    void ActionCopyStatisticsExecute();
    void ActionCompareCurvesExecute();
    void ActionCompareModeExecute();
    void ActionExportSeriesExecute();
    void ActionExportSeriesXlsxExecute();
    // The table sorted by a column's values (again: the other way), back in the results'
    // own order, and the find bar.
    void SortByColumn(int column);
    void ActionDefaultOrderExecute();
    void ActionFindExecute();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    struct TCaption
    {
        const char* text;
        const char* hint = nullptr;
    };

    QAction* makeAction(const char* name, const TCaption& caption, const QIcon& icon,
                        const QKeySequence& shortcut, void (TMainForm::*handler)());
    // The commands that the menus, the toolbar and the pop-up menus share.
    struct TCommands
    {
        QAction* open = nullptr;
        QAction* save = nullptr;
        QAction* saveAs = nullptr;
        QAction* report = nullptr;
        QAction* testProtocol = nullptr;
        QAction* exportFile = nullptr;
        QAction* closeFile = nullptr;
        QAction* exit = nullptr;
        QAction* read = nullptr;
        QAction* materials = nullptr;
        QAction* objects = nullptr;
        QAction* clock = nullptr;
        QAction* screenshot = nullptr;
        QAction* setSkin = nullptr;
        QAction* help = nullptr;
        QAction* about = nullptr;
        QAction* copyTable = nullptr;
        QAction* copySelected = nullptr;
        QAction* reportSel = nullptr;
        QAction* remove = nullptr;
        QAction* copyDetails = nullptr;
        QAction* copyGraph = nullptr;
        QAction* undo = nullptr;
        QAction* redo = nullptr;
        QAction* resetZoom = nullptr;
        QAction* copyStatistics = nullptr;
        QAction* compareCurves = nullptr;
        QAction* find = nullptr;
        QAction* defaultOrder = nullptr;
        QAction* exportSeries = nullptr;
        QAction* exportSeriesXlsx = nullptr;
    };
    void buildMenus();
    // A menu of the menu bar, or a submenu of `parent`.
    QMenu* makeMenu(QMenu* parent, const char* name, const TCaption& caption);
    void makeFileCommands(TCommands& c);
    void makeDeviceCommands(TCommands& c);
    // The window's look, the guide and the about box.
    void makeHelpCommands(TCommands& c);
    void makeEditCommands(TCommands& c);
    void makeViewCommands(TCommands& c);
    // File, Edit, View and Device.
    void buildCommandMenus(const TCommands& c);
    void buildUnitsMenu(QMenu* smParams);
    void buildLangMenu(QMenu* smParams);
    void buildParamsMenu(const TCommands& c);
    void buildLibraryMenu();
    void buildToolBar(const TCommands& c);
    void buildPopupMenus(const TCommands& c);
    void buildViews();
    // The grid, the comments over it and the proxy the table shows.
    void buildTableModels();
    void buildTable();
    // The table's pop-up menu, by the mouse and by the keyboard.
    void connectTablePopup();
    // The graph and the comment of the selected result.
    void buildDetailPanel();
    void buildFindBar();
    // The find bar, the table and the statistics panel under it.
    void buildTableSplitter();
    void buildStatusBar();
    // F10 and the Tab order of the panes.
    void buildKeyboard();
    // The title names the file (or the instrument of results in no file) and marks changes
    // not saved; refreshed once after each burst of changes.
    void connectTitle();
    void refreshTitle();
    void refreshDeleteCommands();
    void removeSelected(bool listOnly);
    // Splits the width between the table and the detail panel (see the .cpp).
    void balanceSplitter();
    QString msg(int id) const;
    // The language of what the windows do not own: the prompter's boxes and Qt's dialogs.
    void applyLanguageOutside(TLang Value);
    void CopyRowsToClipboard(int FirstRow, int Count);
    void copyResults(const QList<int>& results);
    void setStatus(const QString& text);
    void setStatus1(const QString& text);
    void openScreenForm();
    bool devicePrecondition();

    void FormCreate();
    void LoadConfig();
    void SaveConfig();
    void applySkin();
    void HideResultViews();
    void ShowResultViews();
    void FitGridColumns();
    // The width the comment column is given after the table's own columns.
    int commentColumnWidth() const;
    // The width a comment's cell text needs; 0 for none.
    int commentCellWidth(const QString& comment) const;
    // fCommentWidest over the results held.
    void measureComments();
    void BasicGridSelectCell(int row);
    void showComment(int index);
    // The comment box shows a text that no one typed: no draft for the table.
    void fillMemo(const QString& text);
    // What the comment box holds, in the form a result keeps.
    QString typedComment() const;
    // The detail panel shows the result at index: its graph and its comment; none when
    // index is not a result's.
    void showResult(int index);
    // Where the result the panel shows is now; -1 when it shows none or it is gone.
    int shownIndex() const;
    void showResults();
    // What a refilled table selects: the rows showing `results`, the one of `current` the
    // current row; or, when `row` >= 0, the row in that place (clamped to the rows shown).
    struct TTablePick
    {
        QList<int> results;
        int current = -1;
        int row = -1;
    };
    // Every change of the results or of how they read ends here: the table filled again
    // with `pick` selected, then the detail panel: the current row's result shown afresh
    // with its comment (`showAgain`), or the graph of the result it shows redrawn.
    void refreshViews(const TTablePick& pick, bool showAgain);
    // The same with the selection and the shown result as they are (a new unit, a language).
    void refreshKeepingSelection();
    void selectResults(const QList<int>& results, int current);
    // The panel follows the current row after the rows shown changed under it.
    void followCurrentRow();
    void applySort(int column, Qt::SortOrder order);
    void refreshFindCount();
    // After a command's outcome: how the table is sorted and narrowed; empty when it shows
    // every result in their own order.
    QString viewNote() const;
    QString withViewNote(const QString& outcome) const;

    // Rows of the table and the results they show meet only here.
    int resultOfRow(int row) const;
    QList<int> resultsOfRows(int First, int Count) const;
    // The current row's result; -1 for none.
    int currentResult() const;
    // The results shown, in the order shown.
    QList<int> shownResults() const;
    // The table rows of the selection, from 0, in the order shown.
    QList<int> selectedRows() const;
    // The results of the selected rows, in the order shown; the current one without a
    // selection.
    QList<int> selectedResults() const;
    // Reports the results given, in that order.
    void showReport(const QList<int>& results);

    bool BeginWorkspace(int Model);
    bool NewWorkspace(int Model);
    void CmdComplete(TOperationType Op);

    void DevChangeTimerTimer();
    void UpdateDeviceList(const QString& Port, bool Added);
    void connectWorkspace();
    void connectDeviceList();
    void connectFileCommands();
    void openFiles(const QStringList& files);
    void keepTypedComment();
    void rebuildRecentMenu(const QStringList& files);
    void keepInLibrary(const QString& source);
    void connectLibraryImports();

    TGuiConfig Config;
    int lastSelectRow = 0;
    // The result the detail panel shows, by its header: rows move under it as results are
    // deleted, merged or sorted, and the comment box belongs to it.
    std::optional<TArchBase> fShownId;
    TLang CurLang = ruRU; // the language the captions are in; the running switch reads it

    IPortSource* fPorts;
    IPrompter* fPrompter;
    QStringList fFileArgs;
    TWorkspace fWorkspace;
    TFileCommands fFiles{fWorkspace};
    // Every window follows it from when it is made (FollowLanguage).
    TLanguage fLanguage;
    QString fDeviceText;                   // status panel 1 before the file name
    std::unique_ptr<TDeviceList> fDevices; // after the workspace it uses, gone before it
    bool fSuppressSelect = false;
    bool fFillingMemo = false;
    QTimer fTitleTimer;
    int fPanelWidth = 0; // the detail panel's width where the window has room

    TStringGrid* fGrid = nullptr;
    TCommentColumn* fComments = nullptr;
    int fCommentWidest = 0; // the widest comment's cell text, as far as the column's most
    TResultsProxy* fProxy = nullptr;
    TFindBar* fFindBar = nullptr;
    TColumnFitter* fFitter = nullptr;
    TChartSink* fChart = nullptr;
    QSplitter* DetailSplitter = nullptr;
    QSplitter* CommentSplitter = nullptr;
    QTableView* BasicGrid = nullptr;
    QWidget* DetailPanel = nullptr;
    QPlainTextEdit* CommentMemo = nullptr;
    TElidingLabel* fPanel0 = nullptr;
    QLabel* fPanel1 = nullptr;
    QProgressBar* ProgressBarLoad = nullptr;
    QComboBox* sDevSelectBox = nullptr;

    QAction* smClockAuto = nullptr;
    QAction* smPrintComments = nullptr;
    QList<QAction*> fUnitItems;
    QActionGroup* fUnitGroup = nullptr;
    QMenu* smLang = nullptr;
    QAction* smRU = nullptr;
    QAction* smEN = nullptr;
    QMenu* BasicPopupMenu = nullptr;
    QMenu* DetailPopupMenu = nullptr;
    QMenu* smRecent = nullptr;
    THelpWindow* fHelp = nullptr;
    TScreenForm* fScreenForm = nullptr;
    TAboutBox* AboutBox = nullptr;

    // The editors open on the read that their command asked for.
    void connectCatalogues();
    TMatForm* MatForm = nullptr;
    TObjForm* ObjForm = nullptr;
    bool fMatWanted = false;
    bool fObjWanted = false;

    // Reports: the range of the last one, and the one preview window.
    int ReportFirstLine = 0;
    int ReportLinesTotal = 0;
    TReportPreviewForm* fReportPreview = nullptr;

    // The results the selection holds, in the order shown; every result shown when at most
    // one row is selected, since the figures of one result say nothing.
    QList<int> statisticsRows() const;
    // The panel's figures again, when it is shown.
    void refreshStatistics();
    // The requirements the table and the statistics judge by: the last protocol's.
    TRequirements requirementsInUse() const;
    // The form the last protocol left; nothing before the first.
    std::optional<TProtocolForm> rememberedProtocol() const;
    // Compare mode: Ctrl+click on a row adds its result's curve to the graph or takes it
    // away. The results compared, by header, in the order they came; the graph shows them
    // over one another from two on.
    QList<TArchBase> fCompared;
    QAction* ActionCompareMode = nullptr;
    QAction* ActionRemove = nullptr;
    QAction* ActionRemoveFromList = nullptr;
    // The result behind an index of the table; -1 for none.
    int resultOfView(const QModelIndex& index) const;
    void toggleCompared(int index);
    void showCompared();
    TStatisticsPanel* fStatsPanel = nullptr;
    QSplitter* TableSplitter = nullptr;
    QAction* ActionStatistics = nullptr;
    QAction* smPrintStatistics = nullptr;
    class TRowsTable;
    std::unique_ptr<TPreparedReport> prepareReport(const TReportChoice& choice,
                                                   const TRowsTable& table);

    // The library the window and the imports use, opened when first wanted.
    TLibrary* library();
    // The commands that write into the library, disabled while it is read-only.
    QList<QAction*> fLibraryWrites;
    void updateLibraryActions();
    // The library's location for the file commands and dialogs, which refuse its files.
    void followLibraryLocation();
    // Archive files and folders into the library away from the window, with a progress
    // window and Cancel.
    void importFiles(const QStringList& paths);
    // The library is open and may be written; a read-only one says so in the status bar.
    bool libraryTakesImports();
    void placeLibraryForm();
    // The status's note of the rows shown, `before` the view changed, made to say what it
    // shows now.
    void followViewNote(const QString& before);
    TLibraryService fLibrary{Config};
    QPointer<TLibraryForm> fLibraryForm;
    // Imports after downloads and files, away from the window; the status they follow,
    // and the last one they showed.
    TLibraryImporter* fImporter = nullptr;
    QString fStatusBeforeImport;
    QString fImportStatus;
    // Addresses whose password was asked for in this run.
    QStringList fPasswordAsked;
};
