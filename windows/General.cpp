#include "General.h"

#include "Prompter.h"
#include "app/PortSource.h"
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

namespace {

const QString kDarkSkin = QStringLiteral("Fusion (dark)");
const QString kAppTitle = QStringLiteral("QEL-1.Connect");
// The detail panel gives way to the table down to this width; the table keeps at least
// kMinTableWidth when the user widens the panel.
constexpr int kMinDetailWidth = 220;
constexpr int kMinTableWidth = 200;
// The results table's Object and Material columns take the spare width.
const QList<int> kStretchColumns{4, 5};

QPalette darkPalette()
{
    QPalette p;
    const QColor window(45, 45, 48), base(30, 30, 30), text(220, 220, 220);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, window);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, QColor(38, 79, 120));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(86, 156, 214));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(120, 120, 120));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(120, 120, 120));
    return p;
}

// The flag of a language: the Russian tricolour, the cross of England.
QIcon langIcon(TLang lang)
{
    QPixmap pm(24, 16);
    pm.fill(Qt::white);
    QPainter p(&pm);
    if (lang == enUS) {
        const QColor red(0xce, 0x11, 0x24);
        p.fillRect(10, 0, 4, 16, red);
        p.fillRect(0, 6, 24, 4, red);
    } else {
        p.fillRect(0, 5, 24, 6, QColor(0x00, 0x39, 0xa6));
        p.fillRect(0, 11, 24, 5, QColor(0xd5, 0x2b, 0x1e));
    }
    p.setPen(QColor(0, 0, 0, 90));
    p.drawRect(pm.rect().adjusted(0, 0, -1, -1));
    return QIcon(pm);
}

QIcon icon(const char* name)
{
    return CommandIcon(QString::fromLatin1(name));
}

} // namespace

// Results as a table for the copy and report commands: the grid itself when they are one
// block in the results' own order, else a table of their rows in the order given.
class TMainForm::TRowsTable
{
public:
    TRowsTable(const TStringGrid& grid, const QList<TCalcQEL>& results, const QList<int>& rows)
    {
        bool block = !rows.isEmpty() && rows.first() >= 0 && rows.last() < results.size() &&
                     rows.last() + 1 < grid.rowCountAll();
        for (qsizetype k = 1; block && k < rows.size(); ++k)
            block = rows[k] == rows[0] + k;
        if (block) {
            fGridIn = &grid;
            fResultsIn = &results;
            fFirst = rows.first() + 1;
            fCount = int(rows.size());
            return;
        }
        ResultRowsTable(grid, results, rows, fOwnGrid, fOwnResults);
        fCount = int(fOwnResults.size());
    }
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

TMainForm::TMainForm(IPortSource* ports, IPrompter* prompter, const QStringList& fileArgs,
                     QWidget* parent)
    : QMainWindow(parent), fPorts(ports), fPrompter(prompter), fFileArgs(fileArgs)
{
    setWindowTitle(kAppTitle);
    // The title names the file and its changes; the dictionary has no part in it.
    MarkComposed(this);
    setMinimumSize(800, 600);
    setMaximumSize(2560, 1440);
    resize(1100, 680);
    buildViews();
    buildMenus();
    buildKeyboard();
    fDevices = std::make_unique<TDeviceList>(fPorts, fWorkspace);
    // A new language reaches the texts of the results first, then each window as it was
    // made, then Qt's own dialogs.
    connect(&fLanguage, &TLanguage::changed, &fWorkspace, &TWorkspace::setLang);
    connect(&fLanguage, &TLanguage::changed, this, [this] {
        if (fWorkspace.device())
            refreshKeepingSelection();
    });
    FollowLanguage(fLanguage, this);
    AboutBox = FollowLanguage(fLanguage, new TAboutBox(fPrompter, this));
    connectCatalogues();
    fScreenForm = FollowLanguage(fLanguage, new TScreenForm(fWorkspace, fPrompter, this));
    connect(&fLanguage, &TLanguage::changed, this, &TMainForm::applyLanguageOutside);
    connectWorkspace();
    connectDeviceList();
    connectFileCommands();
    connectTitle();
    setAcceptDrops(true);
    FormCreate();
}

// The workspace releases its device object, silent, as it goes.
TMainForm::~TMainForm()
{
    // The library window reads the library until it goes.
    delete fLibraryForm;
}

void TMainForm::connectWorkspace()
{
    fWorkspace.setAsk([this](TWorkspace::TQuestion, const QString& text) {
        return fPrompter && fPrompter->ask(this, kAppTitle, text);
    });
    connect(&fWorkspace, &TWorkspace::statusChanged, this, &TMainForm::setStatus);
    connect(&fWorkspace, &TWorkspace::status1Changed, this, &TMainForm::setStatus1);
    connect(&fWorkspace, &TWorkspace::progressChanged, this, [this](int done, int total) {
        // Until the instrument announces its count, the bar runs without a text.
        if (total <= 0) {
            ProgressBarLoad->setRange(0, 0);
            return;
        }
        ProgressBarLoad->setRange(0, total);
        ProgressBarLoad->setValue(done);
    });
    connect(&fWorkspace, &TWorkspace::hideResults, this, &TMainForm::HideResultViews);
    connect(&fWorkspace, &TWorkspace::showResults, this, &TMainForm::showResults);
    connect(&fWorkspace, &TWorkspace::workspaceReplaced, this, [this] {
        lastSelectRow = 0;
        fShownId.reset();
        fCompared.clear();
        fLibrary.forgetTaken();
    });
    connect(&fWorkspace, &TWorkspace::progressStopped, this, [this] {
        ProgressBarLoad->setRange(0, 1);
        ProgressBarLoad->reset();
    });
    connect(&fWorkspace, &TWorkspace::resultsEdited, this,
            [this](const QList<int>& results, int current) {
                // The comment may be the one that changed: shown again even for the same
                // result.
                refreshViews({results, current}, true);
                FitGridColumns();
            });
    connect(smClockAuto, &QAction::toggled, &fWorkspace, &TWorkspace::setAutoClock);
    // A screen that reaches the window itself opens the screen window; losing the
    // instrument closes it.
    connect(&fWorkspace, &TWorkspace::completed, this, [this](TOperationType op) {
        if (op == otScreenReady && !fScreenForm->isOpen() && !fScreenForm->takeLateScreen())
            openScreenForm();
    });
    connect(&fWorkspace, &TWorkspace::instrumentLost, fScreenForm, [this] {
        if (fScreenForm->isOpen())
            fScreenForm->close();
    });
}

void TMainForm::connectDeviceList()
{
    TDeviceList* list = fDevices.get();
    // The box mirrors the list; programmatic changes of the box never count as a choice.
    connect(list, &TDeviceList::entriesCleared, sDevSelectBox, &QComboBox::clear);
    connect(list, &TDeviceList::entryAdded, sDevSelectBox,
            [this](const QString& name) { sDevSelectBox->addItem(name); });
    connect(list, &TDeviceList::entryRemoved, sDevSelectBox, &QComboBox::removeItem);
    connect(list, &TDeviceList::currentChanged, sDevSelectBox, &QComboBox::setCurrentIndex);
    connect(list, &TDeviceList::choiceWanted, sDevSelectBox, [this] {
        if (sDevSelectBox->count() > 1 && !sDevSelectBox->view()->isVisible())
            sDevSelectBox->showPopup();
    });
    connect(list, &TDeviceList::statusChanged, this, &TMainForm::setStatus);
    // The next Save asks for a name, even when results of a file were merged in.
    connect(list, &TDeviceList::instrumentChosen, &fFiles, &TFileCommands::instrumentChosen);
}

// ---------------------------------------------------------------- building

QAction* TMainForm::makeAction(const char* name, const TCaption& caption, const QIcon& ico,
                               const QKeySequence& shortcut, void (TMainForm::*handler)())
{
    auto* a = new QAction(ico, QString::fromUtf8(caption.text), this);
    a->setObjectName(QString::fromLatin1(name));
    // The hint is the caption unless the command has one of its own.
    a->setToolTip(QString::fromUtf8(caption.hint ? caption.hint : caption.text));
    if (!shortcut.isEmpty())
        a->setShortcut(shortcut);
    connect(a, &QAction::triggered, this, handler);
    addAction(a); // shortcuts work wherever the focus is
    return a;
}

void TMainForm::buildViews()
{
    fGrid = new TStringGrid(this);
    const auto results = [this]() -> const QList<TCalcQEL>* {
        const TQelBase* dev = fWorkspace.device();
        return dev ? &dev->archive() : nullptr;
    };
    // The comments are a column of the view only: copies, reports and exports read the grid
    // and write the comments their own way.
    fComments = new TCommentColumn(this);
    fComments->setSourceModel(fGrid);
    fComments->setResults(results);
    // The table shows the grid through the proxy, which sorts and narrows it; the grid and
    // the results keep their own order.
    fProxy = new TResultsProxy(this);
    fProxy->setSourceModel(fComments);
    fProxy->setResults(results);
    BasicGrid = new QTableView;
    BasicGrid->setObjectName(QStringLiteral("BasicGrid"));
    BasicGrid->setModel(fProxy);
    connect(fComments, &TCommentColumn::cellsChanged, BasicGrid->viewport(),
            qOverload<>(&QWidget::update));
    QHeaderView* header = BasicGrid->horizontalHeader();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(false);
    connect(header, &QHeaderView::sectionClicked, this, &TMainForm::SortByColumn);
    BasicGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Ctrl+click picks scattered results for reports, comparison and export.
    BasicGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    BasicGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    BasicGrid->verticalHeader()->setDefaultSectionSize(24);
    BasicGrid->verticalHeader()->hide();
    BasicGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    BasicGrid->setWordWrap(false);
    BasicGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    // Tab leaves the table for the graph; the arrows move between the cells.
    BasicGrid->setTabKeyNavigation(false);
    fFitter = new TColumnFitter(BasicGrid, *fGrid, this);
    fFitter->setStretchColumns(kStretchColumns);
    connect(fFitter, &TColumnFitter::measured, this, [this] { balanceSplitter(); });
    connect(BasicGrid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { BasicPopupMenu->popup(BasicGrid->mapToGlobal(p)); });
    // From the keyboard too, at the current row, where no platform maps the keys itself.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::SHIFT | Qt::Key_F10), QKeySequence(Qt::Key_Menu)}) {
        auto* menuKey = new QShortcut(keys, BasicGrid, nullptr, nullptr, Qt::WidgetShortcut);
        connect(menuKey, &QShortcut::activated, this, [this] {
            const QRect cell = BasicGrid->visualRect(BasicGrid->currentIndex());
            const QPoint at = cell.isValid() ? cell.center() : QPoint(0, 0);
            BasicPopupMenu->popup(BasicGrid->viewport()->mapToGlobal(at));
        });
    }
    connect(BasicGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (!fSuppressSelect && current.isValid())
                    BasicGridSelectCell(resultOfRow(current.row()) + 1);
            });
    // Ctrl+click in compare mode is taken before the view sees it: the selection stays.
    BasicGrid->viewport()->installEventFilter(this);

    fChart = new TChartSink(this);
    fChart->view()->setObjectName(QStringLiteral("PressChart"));
    fChart->view()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(fChart->view(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { DetailPopupMenu->popup(fChart->view()->mapToGlobal(p)); });

    CommentMemo = new QPlainTextEdit;
    CommentMemo->setObjectName(QStringLiteral("CommentMemo"));
    CommentMemo->installEventFilter(this);
    CommentMemo->viewport()->installEventFilter(this);
    // A tab inside a comment would split the columns of a copied table.
    CommentMemo->setTabChangesFocus(true);
    // The table's comment follows the typing; it is stored when the box is left.
    connect(CommentMemo, &QPlainTextEdit::textChanged, this, [this] {
        if (!fFillingMemo)
            fComments->setDraft(shownIndex(), typedComment());
    });

    CommentSplitter = new QSplitter(Qt::Vertical);
    CommentSplitter->addWidget(fChart->view());
    CommentSplitter->addWidget(CommentMemo);
    CommentSplitter->setStretchFactor(0, 1);
    CommentSplitter->setHandleWidth(6);
    DetailPanel = new QWidget;
    DetailPanel->setObjectName(QStringLiteral("DetailPanel"));
    auto* detailLayout = new QVBoxLayout(DetailPanel);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detailLayout->addWidget(CommentSplitter);

    DetailSplitter = new QSplitter(Qt::Horizontal);
    DetailSplitter->setObjectName(QStringLiteral("DetailSplitter"));
    // The statistics panel sits under the table, hidden until asked for.
    fStatsPanel = new TStatisticsPanel;
    fStatsPanel->hide();
    // The find bar sits over the table, hidden until Ctrl+F.
    fFindBar = new TFindBar;
    fFindBar->hide();
    connect(fFindBar, &TFindBar::findChanged, this, [this](const QString& text) {
        const QString before = viewNote();
        fProxy->setFindText(text);
        refreshFindCount();
        followCurrentRow();
        refreshStatistics();
        followViewNote(before);
    });
    connect(fFindBar, &TFindBar::closed, this, [this] {
        const QString before = viewNote();
        fProxy->setFindText(QString());
        followCurrentRow();
        refreshStatistics();
        BasicGrid->setFocus();
        followViewNote(before);
    });
    auto* tableBox = new QWidget;
    tableBox->setObjectName(QStringLiteral("TableBox"));
    auto* tableLayout = new QVBoxLayout(tableBox);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    tableLayout->setSpacing(2);
    tableLayout->addWidget(fFindBar);
    tableLayout->addWidget(BasicGrid);
    TableSplitter = new QSplitter(Qt::Vertical);
    TableSplitter->setObjectName(QStringLiteral("TableSplitter"));
    TableSplitter->addWidget(tableBox);
    TableSplitter->addWidget(fStatsPanel);
    TableSplitter->setStretchFactor(0, 3);
    TableSplitter->setStretchFactor(1, 1);
    TableSplitter->setChildrenCollapsible(false);
    connect(BasicGrid->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { refreshStatistics(); });
    DetailSplitter->addWidget(TableSplitter);
    DetailSplitter->addWidget(DetailPanel);
    DetailSplitter->setStretchFactor(0, 1);
    DetailSplitter->setChildrenCollapsible(false);
    // The width the user gives the panel is the one it keeps where the window has room.
    connect(DetailSplitter, &QSplitter::splitterMoved, this, [this] {
        fPanelWidth = DetailPanel->width();
        fFitter->spread();
    });
    setCentralWidget(DetailSplitter);

    fPanel0 = new TElidingLabel;
    fPanel0->setObjectName(QStringLiteral("StatusPanel0"));
    fPanel1 = new QLabel;
    fPanel1->setObjectName(QStringLiteral("StatusPanel1"));
    fPanel1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    fPanel1->setMinimumWidth(150); // the instrument, then the file

    ProgressBarLoad = new QProgressBar;
    ProgressBarLoad->setObjectName(QStringLiteral("ProgressBarLoad"));
    ProgressBarLoad->setTextVisible(true);
    ProgressBarLoad->setFormat(QStringLiteral("%v / %m")); // results downloaded of those announced
    // The message shares the bar with the progress while a read runs and has the rest of it
    // otherwise; it asks for no width of its own, so that a long one is shortened, never
    // the window widened.
    fPanel0->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusBar()->addWidget(fPanel0, 1);
    statusBar()->addWidget(ProgressBarLoad, 1);
    statusBar()->addPermanentWidget(fPanel1);
}

void TMainForm::buildMenus()
{
    auto* ActionOpen = makeAction("ActionOpen", {"Открыть"}, icon("document-open"),
                                  QKeySequence::Open, &TMainForm::ActionOpenExecute);
    auto* ActionSave = makeAction("ActionSave", {"Сохранить"}, icon("document-save"),
                                  QKeySequence::Save, &TMainForm::ActionSaveExecute);
    auto* ActionSaveAs = makeAction("ActionSaveAs", {"Сохранить как..."}, icon("document-save-as"),
                                    {}, &TMainForm::ActionSaveAsExecute);
    auto* ActionReport =
        makeAction("ActionReport", {"Печать...", "Напечатать отчёт"}, icon("document-print"),
                   QKeySequence::Print, &TMainForm::ActionReportExecute);
    auto* ActionExport = makeAction("ActionExport", {"Экспорт..."}, icon("document-export"), {},
                                    &TMainForm::ActionExportExecute);
    auto* ActionCloseFile = makeAction("ActionCloseFile", {"Закрыть"}, icon("document-close"), {},
                                       &TMainForm::ActionCloseFileExecute);
    auto* ActionExit =
        makeAction("ActionExit", {"Выход"}, icon("application-exit"),
                   QKeySequence(Qt::ALT | Qt::Key_F4), &TMainForm::ActionExitExecute);
    auto* ActionRead = makeAction("ActionRead", {"Чтение из прибора"}, icon("device-read"),
                                  QKeySequence(Qt::Key_F5), &TMainForm::ActionReadExecute);
    auto* ActionMaterials = makeAction("ActionMaterials", {"Редактирование материалов"},
                                       icon("materials"), {}, &TMainForm::ActionMaterialsExecute);
    auto* ActionObjects = makeAction("ActionObjects", {"Редактирование объектов"}, icon("objects"),
                                     {}, &TMainForm::ActionObjectsExecute);
    auto* ActionClock = makeAction("ActionClock", {"Синхронизация времени"}, icon("clock"), {},
                                   &TMainForm::ActionClockExecute);
    auto* ActionScreenshot =
        makeAction("ActionScreenshot", {"Снимок экрана"}, icon("video-display"), {},
                   &TMainForm::ActionScreenshotExecute);
    auto* ActionSetSkin =
        makeAction("ActionSetSkin", {"Внешний вид..."}, icon("preferences-desktop-theme"), {},
                   &TMainForm::ActionSetSkinExecute);
    auto* ActionHelp = makeAction("ActionHelp", {"Вызов справки"}, icon("help-contents"),
                                  QKeySequence::HelpContents, &TMainForm::ActionHelpExecute);
    auto* ActionAbout = makeAction("ActionAbout", {"О программе"}, icon("help-about"), {},
                                   &TMainForm::ActionAboutExecute);
    auto* ActionCopyTable = makeAction("ActionCopyTable", {"Копировать таблицу"},
                                       icon("copy-table"), {}, &TMainForm::ActionCopyTableExecute);
    auto* ActionCopySelected =
        makeAction("ActionCopySelected", {"Копировать выделенное"}, icon("edit-copy"),
                   QKeySequence::Copy, &TMainForm::ActionCopySelectedExecute);
    auto* ActionReportSel =
        makeAction("ActionReportSel", {"Отчет по выделенному", nullptr}, icon("print-selection"),
                   {}, &TMainForm::ActionReportSelExecute);
    auto* ActionRemove = makeAction("ActionRemove", {"Удалить результаты"}, icon("edit-delete"),
                                    QKeySequence::Delete, &TMainForm::ActionRemoveExecute);
    ActionRemoveFromList = makeAction("ActionRemoveFromList", {"Убрать из списка"},
                                      icon("list-remove"), QKeySequence(Qt::CTRL | Qt::Key_Delete),
                                      &TMainForm::ActionRemoveFromListExecute);
    auto* ActionCopyDetails =
        makeAction("ActionCopyDetails", {"Копировать как таблицу"}, icon("copy-table"), {},
                   &TMainForm::ActionCopyDetailsExecute);
    auto* ActionCopyGraph = makeAction("ActionCopyGraph", {"Копировать как картинку"},
                                       icon("copy-image"), {}, &TMainForm::ActionCopyGraphExecute);
    auto* ActionUndo = makeAction("ActionUndo", {"Отменить"}, icon("edit-undo"), QKeySequence::Undo,
                                  &TMainForm::ActionUndoExecute);
    auto* ActionRedo =
        makeAction("ActionRedo", {"Повторить"}, icon("edit-redo"),
                   QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), &TMainForm::ActionRedoExecute);
    auto* ActionResetZoom =
        makeAction("ActionResetZoom", {"Исходный масштаб"}, icon("zoom-original"), {},
                   &TMainForm::ActionResetZoomExecute);
    ActionStatistics = makeAction("ActionStatistics", {"Статистика"}, {},
                                  QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S),
                                  &TMainForm::ActionStatisticsExecute);
    ActionStatistics->setCheckable(true);
    auto* ActionCopyStatistics =
        makeAction("ActionCopyStatistics", {"Копировать статистику"}, icon("copy-table"), {},
                   &TMainForm::ActionCopyStatisticsExecute);
    auto* ActionCompareCurves = makeAction("ActionCompareCurves", {"Сравнить кривые"}, {}, {},
                                           &TMainForm::ActionCompareCurvesExecute);
    ActionCompareMode =
        makeAction("ActionCompareMode", {"Режим сравнения"}, {}, QKeySequence(Qt::CTRL | Qt::Key_M),
                   &TMainForm::ActionCompareModeExecute);
    ActionCompareMode->setCheckable(true);
    auto* ActionFind = makeAction("ActionFind", {"Найти в таблице"}, {}, QKeySequence::Find,
                                  &TMainForm::ActionFindExecute);
    auto* ActionDefaultOrder = makeAction("ActionDefaultOrder", {"Порядок по умолчанию"}, {}, {},
                                          &TMainForm::ActionDefaultOrderExecute);
    auto* ActionExportSeries = makeAction("ActionExportSeries", {"Серии (CSV)..."}, {}, {},
                                          &TMainForm::ActionExportSeriesExecute);
    // The table's shortcuts act on the table only, not on the comment being typed.
    for (QAction* a : {ActionCopySelected, ActionRemove, ActionRemoveFromList}) {
        removeAction(a);
        BasicGrid->addAction(a);
        a->setShortcutContext(Qt::WidgetShortcut);
    }

    auto menu = [this](QMenu* parent, const char* name, const TCaption& caption) {
        const QString title = QString::fromUtf8(caption.text);
        QMenu* m = parent ? parent->addMenu(title) : menuBar()->addMenu(title);
        m->setObjectName(QString::fromLatin1(name));
        return m;
    };
    QMenu* smFile = menu(nullptr, "smFile", {"Файл"});
    smFile->addActions(
        {ActionOpen, ActionSave, ActionSaveAs, ActionReport, ActionExport, ActionExportSeries});
    smRecent = menu(smFile, "smRecent", {"Последние файлы"});
    smFile->addSeparator();
    smFile->addActions({ActionCloseFile, ActionExit});
    QMenu* smEdit = menu(nullptr, "smEdit", {"Правка"});
    smEdit->addActions({ActionUndo, ActionRedo});
    smEdit->addSeparator();
    smEdit->addActions({ActionCopySelected, ActionRemoveFromList, ActionRemove});
    smEdit->addSeparator();
    smEdit->addAction(ActionFind);
    QMenu* smView = menu(nullptr, "smView", {"Вид"});
    smView->addActions(
        {ActionStatistics, ActionCopyStatistics, ActionCompareCurves, ActionCompareMode});
    QMenu* smDevice = menu(nullptr, "smDevice", {"Прибор"});
    smDevice->addActions(
        {ActionRead, ActionMaterials, ActionObjects, ActionClock, ActionScreenshot});
    QMenu* smParams = menu(nullptr, "smParams", {"Параметры"});
    QMenu* smDimens = menu(smParams, "smDimens", {"Единицы измерения"});
    fUnitGroup = new QActionGroup(this);
    const TCaption units[] = {{"кПа"}, {"Атм."}, {"кгс/см²"}, {"мм рт.ст."}};
    const char* unitNames[] = {"smKPa", "smAtm", "smKgs", "smMmHg"};
    for (int i = 0; i < 4; ++i) {
        QAction* a = smDimens->addAction(QString::fromUtf8(units[i].text));
        a->setObjectName(QString::fromLatin1(unitNames[i]));
        a->setCheckable(true);
        a->setData(i);
        fUnitGroup->addAction(a);
        connect(a, &QAction::triggered, this, &TMainForm::ActionChangeDimensExecute);
        fUnitItems.append(a);
    }
    smLang = menu(smParams, "smLang", {"Язык(Language)"});
    smLang->setIcon(langIcon(ruRU)); // the menu shows the flag of the language in use
    // A click on the language in use takes its mark off, and the other one comes in.
    auto* langGroup = new QActionGroup(this);
    langGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    smRU = smLang->addAction(QStringLiteral("Русский"));
    smEN = smLang->addAction(QStringLiteral("English"));
    for (QAction* a : {smRU, smEN}) {
        a->setCheckable(true);
        langGroup->addAction(a);
        connect(a, &QAction::triggered, this, &TMainForm::ActionLangSelectExecute);
    }
    smRU->setIcon(langIcon(ruRU));
    smEN->setIcon(langIcon(enUS));
    smRU->setObjectName(QStringLiteral("smRU"));
    smEN->setObjectName(QStringLiteral("smEN"));
    smClockAuto = smParams->addAction(QStringLiteral("Автоустановка часов"));
    smClockAuto->setObjectName(QStringLiteral("smClockAuto"));
    smClockAuto->setCheckable(true);
    smClockAuto->setChecked(true);
    smPrintComments = smParams->addAction(QStringLiteral("Печатать комментарии"));
    smPrintComments->setObjectName(QStringLiteral("smPrintComments"));
    smPrintComments->setCheckable(true);
    smPrintStatistics = smParams->addAction(QStringLiteral("Печатать статистику"));
    smPrintStatistics->setObjectName(QStringLiteral("smPrintStatistics"));
    smPrintStatistics->setCheckable(true);
    smParams->addAction(ActionDefaultOrder);
    auto* ActionReportHeader = makeAction("ActionReportHeader", {"Заголовок отчета..."}, {}, {},
                                          &TMainForm::ActionReportHeaderExecute);
    smParams->addAction(ActionReportHeader);
    smParams->addAction(ActionSetSkin);
    auto* ActionLibraryAddress = makeAction("ActionLibraryAddress", {"Библиотека..."}, {}, {},
                                            &TMainForm::ActionLibraryAddressExecute);
    smParams->addAction(ActionLibraryAddress);
    QMenu* smLibrary = menu(nullptr, "smLibrary", {"Библиотека"});
    smLibrary->addAction(makeAction("ActionLibrary", {"Открыть библиотеку"}, {},
                                    QKeySequence(Qt::CTRL | Qt::Key_L),
                                    &TMainForm::ActionLibraryExecute));
    fLibraryWrites = {makeAction("ActionLibraryImport", {"Импорт файлов..."}, {}, {},
                                 &TMainForm::ActionLibraryImportExecute),
                      makeAction("ActionLibraryImportFolder", {"Импорт папки..."}, {}, {},
                                 &TMainForm::ActionLibraryImportFolderExecute),
                      makeAction("ActionSaveToLibrary", {"Сохранить в библиотеку"}, {}, {},
                                 &TMainForm::ActionSaveToLibraryExecute)};
    smLibrary->addActions(fLibraryWrites);
    QMenu* smHelp = menu(nullptr, "smHelp", {"Справка"});
    smHelp->addActions({ActionHelp, ActionAbout});

    QToolBar* tb = addToolBar(QStringLiteral("MainToolBar"));
    tb->setObjectName(QStringLiteral("MainToolBar"));
    tb->setMovable(false);
    tb->setIconSize(QSize(24, 24));
    tb->addActions({ActionOpen, ActionSave, ActionReport, ActionCloseFile});
    sDevSelectBox = new QComboBox;
    sDevSelectBox->setObjectName(QStringLiteral("sDevSelectBox"));
    sDevSelectBox->setMinimumWidth(170);
    sDevSelectBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    connect(sDevSelectBox, &QComboBox::activated, this, &TMainForm::sDevSelectBoxChange);
    tb->addWidget(sDevSelectBox);
    tb->addActions({ActionRead, ActionMaterials, ActionObjects, ActionClock});

    BasicPopupMenu = new QMenu(this);
    BasicPopupMenu->setObjectName(QStringLiteral("BasicPopupMenu"));
    BasicPopupMenu->addActions(
        {ActionCopyTable, ActionCopySelected, ActionReportSel, ActionRemoveFromList, ActionRemove});
    BasicPopupMenu->addSeparator();
    BasicPopupMenu->addActions({ActionCopyStatistics, ActionCompareCurves, ActionCompareMode});
    DetailPopupMenu = new QMenu(this);
    DetailPopupMenu->addActions({ActionCopyDetails, ActionCopyGraph, ActionExportSeries});
    DetailPopupMenu->addSeparator();
    DetailPopupMenu->addAction(ActionResetZoom);
    PlaceMnemonics(this);
}

void TMainForm::buildKeyboard()
{
    // F10 opens the menu bar at its first menu, as Alt and a menu's letter open that menu.
    auto* menuKey = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(menuKey, &QShortcut::activated, this, [this] {
        const QList<QAction*> menus = menuBar()->actions();
        if (!menus.isEmpty())
            menuBar()->setActiveAction(menus.first());
    });
    // Tab goes round the panes: table, graph, comment, instrument box.
    fChart->view()->setFocusPolicy(Qt::StrongFocus);
    setTabOrder(BasicGrid, fChart->view());
    setTabOrder(fChart->view(), CommentMemo);
    setTabOrder(CommentMemo, sDevSelectBox);
}

void TMainForm::connectTitle()
{
    // Refreshed once after a burst of changes: comparing the results with the file's
    // can take a while with a full archive.
    fTitleTimer.setSingleShot(true);
    fTitleTimer.setInterval(0);
    connect(&fTitleTimer, &QTimer::timeout, this, &TMainForm::refreshTitle);
    const auto later = [this] { fTitleTimer.start(); };
    connect(&fWorkspace, &TWorkspace::statusChanged, this, later);
    connect(&fWorkspace, &TWorkspace::status1Changed, this, later);
    connect(&fWorkspace, &TWorkspace::resultsEdited, this, later);
    connect(&fWorkspace, &TWorkspace::showResults, this, later);
    connect(&fWorkspace, &TWorkspace::hideResults, this, later);
    connect(&fWorkspace, &TWorkspace::workspaceReplaced, this, later);
    connect(&fFiles, &TFileCommands::statusChanged, this, later);
    connect(&fFiles, &TFileCommands::currentFileChanged, this, later);
    // Typing marks the comment once, not at every key.
    connect(CommentMemo->document(), &QTextDocument::modificationChanged, this, later);
}

void TMainForm::refreshTitle()
{
    const QString file = fFiles.currentFileName();
    const TQelBase* dev = fWorkspace.device();
    QString name;
    if (!file.isEmpty())
        name = QFileInfo(file).fileName();
    else if (dev)
        name = dev->GetDeviceName(); // results in no file: the instrument's
    const bool changed = fWorkspace.isModified() || CommentMemo->document()->isModified();
    if (changed)
        name += u'*';
    setWindowTitle(name.isEmpty() ? kAppTitle : name + QStringLiteral(" — ") + kAppTitle);
    refreshDeleteCommands();
}

void TMainForm::refreshDeleteCommands()
{
    // Results read from an instrument can go from the list alone or from the instrument
    // too; results of files only from the list, under the command's usual name.
    const bool inInstrument = fWorkspace.device() && !fWorkspace.isLoadTypeFile();
    ActionRemoveFromList->setVisible(inInstrument);
    auto* remove = findChild<QAction*>(QStringLiteral("ActionRemove"));
    QString text = QString::fromUtf8(inInstrument ? "Удалить в приборе..." : "Удалить результаты");
    if (CurLang != ruRU)
        TranslateText(text, LangTarget(CurLang), text);
    remove->setText(WithMnemonic(text));
    remove->setToolTip(StripMnemonic(text));
}

void TMainForm::ApplyLanguage(TLang Value)
{
    fComments->setLang(Value);
    if (Value == CurLang)
        return;
    TranslateForm(this, LangTarget(Value), fPrompter);
    CurLang = Value;
    smLang->setIcon(langIcon(Value));
    FitGridColumns();
    refreshStatistics();
    refreshFindCount();
}

void TMainForm::applyLanguageOutside(TLang Value)
{
    if (fPrompter)
        fPrompter->setLang(Value);
    // Without Qt's translation its dialogs stay in English.
    LoadQtTranslation(Value);
}

QString TMainForm::msg(int id) const
{
    return Msg(TMsg(id), Config.Lang);
}

void TMainForm::setStatus(const QString& text)
{
    fPanel0->setFullText(text);
}

void TMainForm::setStatus1(const QString& text)
{
    fDeviceText = text;
    const QString file = fFiles.currentFileName();
    fPanel1->setText(file.isEmpty() ? text
                                    : text + QStringLiteral(" — ") + QFileInfo(file).fileName());
    fPanel1->setToolTip(QDir::toNativeSeparators(file));
}

QString TMainForm::statusText(int panel) const
{
    return panel == 0 ? fPanel0->fullText() : fPanel1->text();
}

bool TMainForm::resultViewsShown() const
{
    return DetailSplitter->isVisibleTo(this) && !ProgressBarLoad->isVisibleTo(this);
}

// ---------------------------------------------------------------- start-up and settings

void TMainForm::FormCreate()
{
    LoadConfig();
    HideResultViews();
    // An archive that cannot be opened ends the start here, after its error box.
    if (!fFileArgs.isEmpty() && !fFiles.open(fFileArgs))
        return;
    // The scan waits for identities; it runs once the window is up, so it never holds
    // the window back.
    QTimer::singleShot(0, this, &TMainForm::ScanDevices);
}

void TMainForm::LoadConfig()
{
    if (ConfigFileExists()) {
        ::LoadConfig(Config);
        if (!Config.Placement.isEmpty())
            restoreGeometry(Config.Placement);
        for (QAction* a : fUnitItems)
            a->setChecked(a->data().toInt() == Config.Dimension);
    } else {
        QString error;
        if (!CreateConfigFolders(&error) && fPrompter)
            fPrompter->error(this, kAppTitle, error);
        Config.Lang = fPrompter ? fPrompter->askLanguage(this) : ruRU;
        // The menu shows the unit in force, kPa, from the first start.
        for (QAction* a : fUnitItems)
            a->setChecked(a->data().toInt() == Config.Dimension);
    }
    fFiles.setRecentFiles(Config.Recent);
    fFiles.setSaveFolder(Config.SaveFolder);
    followLibraryLocation();
    if (fPrompter)
        fPrompter->setExportFolder(Config.ExportFolder);
    smClockAuto->setChecked(Config.AutoClock);
    smPrintComments->setChecked(Config.PrintComments);
    fPanelWidth = Config.VertSplitter;
    balanceSplitter();
    CommentSplitter->setSizes({qMax(100, height() - Config.HorizSplitter), Config.HorizSplitter});
    applySkin();
    smRU->setChecked(Config.Lang == ruRU);
    smEN->setChecked(Config.Lang == enUS);
    // The first language is applied outside the windows even when it is the one they have.
    if (fLanguage.lang() == Config.Lang)
        applyLanguageOutside(Config.Lang);
    fLanguage.set(Config.Lang);
    fWorkspace.setDimension(Config.Dimension);
    fWorkspace.setAutoClock(smClockAuto->isChecked());
    setStatus(msg(msgReady));
    setStatus1(msg(msgNotConnected));
}

void TMainForm::SaveConfig()
{
    Config.Placement = saveGeometry();
    if (fLibraryForm && fLibraryForm->isVisible())
        Config.LibraryPlacement = fLibraryForm->saveGeometry();
    // The width the user chose, not the one a small window left.
    if (fPanelWidth > 0)
        Config.VertSplitter = fPanelWidth;
    Config.SaveFolder = fFiles.saveFolder();
    if (fPrompter)
        Config.ExportFolder = fPrompter->exportFolder();
    if (CommentMemo->height() > 0)
        Config.HorizSplitter = CommentMemo->height();
    Config.AutoClock = smClockAuto->isChecked();
    Config.PrintComments = smPrintComments->isChecked();
    const QString error = ::SaveConfig(Config);
    if (!error.isEmpty() && fPrompter)
        fPrompter->error(this, kAppTitle, error);
}

void TMainForm::applySkin()
{
    static const QPalette standard = QApplication::palette();
    if (!Config.SkinEnable) {
        QApplication::setPalette(standard);
        return;
    }
    const bool dark = Config.Skin == kDarkSkin;
    if (QStyle* s = QStyleFactory::create(dark ? QStringLiteral("Fusion") : Config.Skin))
        QApplication::setStyle(s);
    QApplication::setPalette(dark ? darkPalette() : QApplication::style()->standardPalette());
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    keepTypedComment();
    if (!fFiles.mayDiscard()) {
        event->ignore();
        return;
    }
    SaveConfig();
    // The window never waits for the library (another program's write, a server that
    // stopped answering): what is being written into it is cancelled and rolled back.
    fImporter->cancel();
    event->accept();
}

// ---------------------------------------------------------------- views

void TMainForm::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    balanceSplitter();
    FitGridColumns();
}

void TMainForm::HideResultViews()
{
    CommentMemoExit();
    fChart->clear();
    fChart->resetZoom();
    DetailSplitter->hide();
    ProgressBarLoad->show();
    // Empty and without a text: it runs only once a download has begun.
    ProgressBarLoad->setRange(0, 1);
    ProgressBarLoad->reset();
}

void TMainForm::ShowResultViews()
{
    DetailSplitter->show();
    ProgressBarLoad->hide();
}

void TMainForm::FitGridColumns()
{
    fFitter->setTrailingWidth(commentColumnWidth());
    fFitter->start();
}

// As wide as its caption or the widest comment shown, but never so wide that the table's own
// columns go out of view for it: the cell then ends in "…" and the tool tip holds all.
int TMainForm::commentColumnWidth() const
{
    const QFontMetrics metrics(BasicGrid->font());
    const int caption = metrics.horizontalAdvance(Msg(msgComment, fComments->lang())) + 15;
    return qMax(caption, qMin(fCommentWidest, CommentColumnMost(metrics)));
}

int TMainForm::commentCellWidth(const QString& comment) const
{
    // Padded as the fitter pads the grid's columns.
    return comment.isEmpty()
               ? 0
               : QFontMetrics(BasicGrid->font()).horizontalAdvance(CommentCellText(comment)) + 15;
}

void TMainForm::measureComments()
{
    fCommentWidest = 0;
    const TQelBase* dev = fWorkspace.device();
    if (!dev)
        return;
    // Once one comment needs the column's most, the others need not be measured.
    const int most = CommentColumnMost(QFontMetrics(BasicGrid->font()));
    for (const TCalcQEL& r : dev->archive()) {
        fCommentWidest = qMax(fCommentWidest, commentCellWidth(r.UserComment));
        if (fCommentWidest >= most)
            break;
    }
}

// The table gets the width its columns need first; the panel keeps the width chosen for it
// as far as the window leaves room, and gives way down to kMinDetailWidth.
void TMainForm::balanceSplitter()
{
    const int total = DetailSplitter->width() - DetailSplitter->handleWidth();
    if (total <= 0)
        return;
    const int natural = fFitter->naturalWidth();
    int panel = fPanelWidth;
    if (natural > 0) {
        const int need = natural + fGrid->colCount() + 1 + 2 * BasicGrid->frameWidth() +
                         BasicGrid->verticalScrollBar()->sizeHint().width();
        panel = qMax(qMin(panel, total - need), qMin(panel, kMinDetailWidth));
    }
    panel = qBound(0, panel, qMax(0, total - kMinTableWidth));
    const QList<int> sizes{total - panel, panel};
    if (DetailSplitter->sizes() != sizes)
        DetailSplitter->setSizes(sizes);
}

int TMainForm::resultOfRow(int row) const
{
    return fProxy->resultAt(row);
}

// The results of table rows First..First+Count-1, counted from 1 as the grid's rows are.
QList<int> TMainForm::resultsOfRows(int First, int Count) const
{
    QList<int> results;
    for (int row = qMax(First, 1); row < First + Count; ++row)
        if (const int r = resultOfRow(row - 1); r >= 0)
            results.append(r);
    return results;
}

int TMainForm::currentResult() const
{
    const QModelIndex current = BasicGrid->currentIndex();
    return current.isValid() ? resultOfRow(current.row()) : -1;
}

QList<int> TMainForm::shownResults() const
{
    return fProxy->shownResults();
}

QList<int> TMainForm::selectedRows() const
{
    QList<int> rows;
    for (const QModelIndex& i : BasicGrid->selectionModel()->selectedRows())
        rows.append(i.row());
    if (rows.isEmpty() && BasicGrid->currentIndex().isValid())
        rows.append(BasicGrid->currentIndex().row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

QList<int> TMainForm::selectedResults() const
{
    return fProxy->resultsInRows(selectedRows());
}

void TMainForm::showComment(int index)
{
    const QStringList lines = CommentStringToLines(fWorkspace.device()->GetComment(index));
    QString text = lines.join(u'\n');
    // A last empty line is a line of its own; without the break it would read as none.
    if (!lines.isEmpty() && lines.last().isEmpty())
        text += u'\n';
    fillMemo(text);
}

void TMainForm::fillMemo(const QString& text)
{
    fFillingMemo = true;
    CommentMemo->setPlainText(text);
    CommentMemo->document()->setModified(false);
    fFillingMemo = false;
}

QString TMainForm::typedComment() const
{
    const QString text = CommentMemo->toPlainText();
    QStringList lines;
    if (!text.isEmpty()) {
        lines = text.split(u'\n');
        if (lines.size() > 1 && lines.last().isEmpty())
            lines.removeLast();
    }
    return CommentLinesToString(lines);
}

int TMainForm::shownIndex() const
{
    const TQelBase* dev = fWorkspace.device();
    if (!dev || !fShownId)
        return -1;
    return dev->FindResult(*fShownId);
}

void TMainForm::showResult(int index)
{
    const TQelBase* dev = fWorkspace.device();
    if (!dev || index < 0 || index >= dev->archive().size()) {
        fChart->clear();
        fChart->resetZoom();
        fillMemo(QString());
        fShownId.reset();
        lastSelectRow = 0;
    } else {
        fWorkspace.device()->UpdateGraph(*fChart, index);
        showComment(index);
        fShownId = dev->archive()[index].base();
        lastSelectRow = index + 1;
    }
    // Text typed with no result shown would belong to none.
    CommentMemo->setReadOnly(!fShownId);
}

void TMainForm::BasicGridSelectCell(int row)
{
    if (!fWorkspace.device())
        return;
    // Another row chosen: its own curve, the compared ones let go.
    fCompared.clear();
    // The result shown already is not shown again. Rows are compared by the result they
    // hold, since deletions and merges move results between rows.
    if (fShownId && shownIndex() == row - 1) {
        lastSelectRow = row;
        return;
    }
    // An edit not yet stored goes to the result it was written for, before the box changes.
    CommentMemoExit();
    showResult(row - 1);
}

void TMainForm::CommentMemoExit()
{
    // Only what the user changed is stored, and only into the result the box shows.
    if (!fWorkspace.device() || !CommentMemo->document()->isModified())
        return;
    CommentMemo->document()->setModified(false);
    const int index = shownIndex();
    if (index < 0)
        return;
    fWorkspace.setComment(index, typedComment());
    commentToLibrary(index);
    fTitleTimer.start();
    fComments->commentChanged(index);
    // A comment wider than the column had room for widens it, up to its most.
    const TQelBase* dev = fWorkspace.device();
    if (dev && index < dev->archive().size())
        fCommentWidest = qMax(fCommentWidest, commentCellWidth(dev->archive()[index].UserComment));
    if (const int width = commentColumnWidth(); width != fFitter->trailingWidth()) {
        fFitter->setTrailingWidth(width);
        fFitter->spread();
    }
}

void TMainForm::commentToLibrary(int index)
{
    const TQelBase* dev = fWorkspace.device();
    if (dev && index >= 0 && index < dev->archive().size() &&
        !fLibrary.commentEdited(dev->archive()[index]))
        setStatus(fLibrary.lastError());
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == BasicGrid->viewport() && (event->type() == QEvent::MouseButtonPress ||
                                             event->type() == QEvent::MouseButtonDblClick)) {
        const auto* e = static_cast<QMouseEvent*>(event);
        const bool press = event->type() == QEvent::MouseButtonPress;
        const int index = resultOfView(BasicGrid->indexAt(e->position().toPoint()));
        if (e->button() == Qt::LeftButton && ActionCompareMode->isChecked() &&
            (e->modifiers() & Qt::ControlModifier)) {
            if (press)
                toggleCompared(index);
            return true; // the selection stays as it is
        }
        // Any other click on a row, the current one too, shows that row's own curve.
        if (e->button() == Qt::LeftButton && press && !fCompared.isEmpty() && index >= 0) {
            CommentMemoExit();
            fCompared.clear();
            fShownId.reset();
            showResult(index);
        }
    }
    if (watched == CommentMemo && event->type() == QEvent::FocusOut)
        CommentMemoExit();
    // Files dropped on the comment box are opened, not typed in as their names.
    if (watched == CommentMemo->viewport()) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
            if (static_cast<QDropEvent*>(event)->mimeData()->hasUrls()) {
                dragMoveEvent(static_cast<QDragMoveEvent*>(event));
                return true;
            }
            break;
        case QEvent::Drop:
            if (static_cast<QDropEvent*>(event)->mimeData()->hasUrls()) {
                dropEvent(static_cast<QDropEvent*>(event));
                return true;
            }
            break;
        default:
            break;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// The table, the graph of its first row's result and its comment, as after a read or an
// open.
void TMainForm::showResults()
{
    CommentMemoExit();
    ShowResultViews();
    refreshViews({{}, -1, 0}, true);
    FitGridColumns();
}

void TMainForm::selectResults(const QList<int>& results, int current)
{
    QItemSelectionModel* sel = BasicGrid->selectionModel();
    QList<int> rows;
    int currentRow = -1;
    for (int r : results) {
        const int row = fProxy->rowOfResult(r);
        if (row < 0)
            continue;
        rows.append(row);
        if (r == current || currentRow < 0)
            currentRow = row;
    }
    if (rows.isEmpty()) {
        sel->clear();
        return;
    }
    // Runs of rows next to each other make one range each.
    std::sort(rows.begin(), rows.end());
    const int lastCol = fProxy->columnCount() - 1;
    QItemSelection selection;
    for (qsizetype i = 0; i < rows.size();) {
        qsizetype j = i + 1;
        while (j < rows.size() && rows[j] == rows[j - 1] + 1)
            ++j;
        selection.select(fProxy->index(rows[i], 0), fProxy->index(rows[j - 1], lastCol));
        i = j;
    }
    sel->setCurrentIndex(fProxy->index(currentRow, 0), QItemSelectionModel::NoUpdate);
    sel->select(selection, QItemSelectionModel::ClearAndSelect);
}

void TMainForm::refreshViews(const TTablePick& pick, bool showAgain)
{
    // Filling and selecting are no choice of the user's: the panel follows below instead.
    fSuppressSelect = true;
    if (fWorkspace.device()) {
        // One reset of the table for both: the results' columns, then where each came from
        // when the results are of several instruments.
        const bool byComment =
            fProxy->sortColumn() >= 0 && fProxy->sortColumn() == fComments->column();
        fGrid->beginFill();
        fWorkspace.device()->UpdateBasicGrid(*fGrid);
        FillInstrumentColumn(*fGrid, fWorkspace.instrumentNames(), Config.Lang);
        fGrid->endFill();
        measureComments();
        // The comments stay sorted when the instrument column comes or goes before them.
        if (byComment && fProxy->sortColumn() != fComments->column())
            applySort(fComments->column(), fProxy->sortOrder());
    }
    if (pick.row >= 0) {
        // Only rows that show a result: an empty table's blank row stands for none.
        const int rows = int(shownResults().size());
        const int row = qMin(pick.row, rows - 1);
        selectResults(row >= 0 ? QList<int>{resultOfRow(row)} : QList<int>(), -1);
    } else {
        selectResults(pick.results, pick.current);
    }
    fSuppressSelect = false;
    if (showAgain) {
        fCompared.clear();
        fShownId.reset();
        showResult(currentResult());
    } else if (!fCompared.isEmpty()) {
        showCompared(); // in the new unit or language
    } else if (const int shown = shownIndex(); shown >= 0 && shown == currentResult()) {
        fWorkspace.device()->UpdateGraph(*fChart, shown);
    } else if (fShownId) {
        // The find no longer shows the row (its comment changed since): the panel follows
        // the rows that are shown.
        followCurrentRow();
    }
    refreshFindCount();
    // A new unit or language leaves the selection as it was: the figures follow here.
    refreshStatistics();
}

void TMainForm::refreshKeepingSelection()
{
    QList<int> selected;
    for (const QModelIndex& i : BasicGrid->selectionModel()->selectedRows())
        selected.append(resultOfRow(i.row()));
    const int current = currentResult();
    if (selected.isEmpty())
        selected.append(current);
    refreshViews({selected, current}, false);
}

void TMainForm::followCurrentRow()
{
    if (!fWorkspace.device())
        return;
    int result = currentResult();
    if (result < 0 && !shownResults().isEmpty()) {
        // The current row went with the find: the first row shown takes its place.
        fSuppressSelect = true;
        result = resultOfRow(0);
        selectResults({result}, result);
        fSuppressSelect = false;
    } else if (result >= 0 && !BasicGrid->selectionModel()->hasSelection()) {
        // The rows chosen went with the find and the current row moved on: the row the
        // panel shows is the one the commands take, and it is seen to be.
        fSuppressSelect = true;
        selectResults({result}, result);
        fSuppressSelect = false;
    }
    if (fShownId && shownIndex() == result)
        return;
    CommentMemoExit();
    showResult(result);
}

void TMainForm::applySort(int column, Qt::SortOrder order)
{
    fProxy->sort(column, order);
    QHeaderView* header = BasicGrid->horizontalHeader();
    header->setSortIndicatorShown(column >= 0);
    header->setSortIndicator(column, order);
    if (BasicGrid->currentIndex().isValid())
        BasicGrid->scrollTo(BasicGrid->currentIndex());
}

void TMainForm::SortByColumn(int column)
{
    if (column < 0 || column >= fProxy->columnCount())
        return;
    const bool again = fProxy->sortColumn() == column;
    applySort(column, again && fProxy->sortOrder() == Qt::AscendingOrder ? Qt::DescendingOrder
                                                                         : Qt::AscendingOrder);
}

void TMainForm::ActionDefaultOrderExecute()
{
    applySort(-1, Qt::AscendingOrder);
}

void TMainForm::ActionFindExecute()
{
    fFindBar->open();
    refreshFindCount();
}

void TMainForm::refreshFindCount()
{
    if (fFindBar->isHidden())
        return;
    fFindBar->setCount(int(shownResults().size()), fProxy->resultCount(), Config.Lang);
}

QString TMainForm::viewNote() const
{
    if (fProxy->showsAsIs())
        return {};
    const int shown = int(shownResults().size());
    const int total = fProxy->resultCount();
    const int column = fProxy->sortColumn();
    if (column < 0)
        return msg(msgViewFiltered).arg(shown).arg(total);
    return msg(fProxy->sortOrder() == Qt::AscendingOrder ? msgViewSortedUp : msgViewSortedDown)
        .arg(fProxy->headerData(column, Qt::Horizontal).toString())
        .arg(shown)
        .arg(total);
}

void TMainForm::followViewNote(const QString& before)
{
    // A status that named the rows shown before names the rows shown now.
    QString status = statusText(0);
    const QString tail = QStringLiteral(" (") + before + u')';
    if (before.isEmpty() || !status.endsWith(tail))
        return;
    status.chop(tail.size());
    setStatus(withViewNote(status));
}

QString TMainForm::withViewNote(const QString& outcome) const
{
    const QString note = viewNote();
    return note.isEmpty() ? outcome : outcome + QStringLiteral(" (") + note + u')';
}

void TMainForm::ActionChangeDimensExecute()
{
    auto* item = qobject_cast<QAction*>(sender());
    if (item)
        item->setChecked(true);
    for (QAction* a : fUnitItems)
        if (a->isChecked()) {
            Config.Dimension = UnitFromInt(a->data().toInt());
            break;
        }
    fWorkspace.setDimension(Config.Dimension);
    if (!fWorkspace.device())
        return;
    // The selection and the shown result stay as they are; only the numbers change.
    refreshKeepingSelection();
    FitGridColumns();
}

// ---------------------------------------------------------------- workspace and commands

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

void TMainForm::sDevSelectBoxChange()
{
    if (sDevSelectBox->currentText().isEmpty())
        return;
    fDevices->sDevSelectBoxChange(sDevSelectBox->currentIndex());
}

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
                if (!fWorkspace.device())
                    return;
                form->Execute(fWorkspace.ActiveDevice());
            },
            Qt::QueuedConnection);
    });
    // An editor never outlives the device object or the instrument it edits.
    auto abandon = [this] {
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
    if (!fWorkspace.device() || !resultViewsShown()) {
        setStatus(msg(msgDevNotSelected));
        return;
    }
    CommentMemoExit();
    // Exactly the results selected, wherever the sort and the find have put them.
    const QList<int> rows = selectedRows();
    if (rows.isEmpty() || !fWorkspace.removeResultSet(selectedResults()) || !fWorkspace.device())
        return;
    // The row that takes the place of the first one deleted, or the last one left.
    refreshViews({{}, -1, rows.first()}, true);
    FitGridColumns();
}

void TMainForm::ActionRemoveFromListExecute()
{
    if (!fWorkspace.device() || !resultViewsShown()) {
        setStatus(msg(msgDevNotSelected));
        return;
    }
    CommentMemoExit();
    const QList<int> rows = selectedRows();
    if (rows.isEmpty() || !fWorkspace.removeFromList(selectedResults()))
        return;
    setStatus(msg(msgResultsRemoved));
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
    const QStringList files =
        fPrompter->openFileNames(this, current.isEmpty() ? Config.OpenFolder : current);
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
void TMainForm::ActionReportHeaderExecute()
{
    TReportHeaderForm form(fPrompter, this);
    FollowLanguage(fLanguage, &form);
    form.load(Config);
    if (form.exec() == QDialog::Accepted)
        form.store(Config);
}
void TMainForm::ActionAboutExecute()
{
    AboutBox->exec();
}

TLibraryForm* TMainForm::libraryForm() const
{
    return fLibraryForm;
}

TLibrary* TMainForm::library()
{
    // Asked once per address and run; what is typed stays in memory only.
    fLibrary.setPasswordPrompt([this](const QString& address) {
        if (!fPrompter || fPasswordAsked.contains(address))
            return QString();
        fPasswordAsked << address;
        return fPrompter->libraryPassword(this, address);
    });
    TLibrary* lib = fLibrary.library();
    updateLibraryActions();
    if (!lib)
        setStatus(fLibrary.lastError());
    return lib;
}

void TMainForm::updateLibraryActions()
{
    const TLibrary* lib = fLibrary.opened();
    const bool readOnly = lib && lib->isReadOnly();
    for (QAction* a : fLibraryWrites)
        a->setEnabled(!readOnly);
}

void TMainForm::followLibraryLocation()
{
    const QString location = fLibrary.location();
    fFiles.setLibraryLocation(location);
    if (fPrompter)
        fPrompter->setLibraryLocation(location);
}

void TMainForm::ActionLibraryExecute()
{
    TLibrary* lib = library();
    if (!lib)
        return;
    const bool fresh = !fLibraryForm;
    if (fresh) {
        fLibraryForm =
            FollowLanguage(fLanguage, new TLibraryForm(*lib, fPrompter, this, &fLibrary));
        fLibraryForm->setAttribute(Qt::WA_DeleteOnClose);
        connect(fLibraryForm, &TLibraryForm::status, this, &TMainForm::setStatus);
        connect(fLibraryForm, &TLibraryForm::openArchive, this,
                [this](const QString& file, const QList<TLibraryEntry>& entries) {
                    if (fFiles.openTaken(file))
                        fLibrary.taken(entries);
                });
        // Where the user leaves it is where it opens next time, in this run and the next.
        connect(fLibraryForm, &TLibraryForm::closing, this,
                [this] { Config.LibraryPlacement = fLibraryForm->saveGeometry(); });
    }
    fLibraryForm->show();
    // Placed once its layout has its size.
    if (fresh)
        placeLibraryForm();
    fLibraryForm->raise();
    fLibraryForm->activateWindow();
}

// The library window opens where the user left it, else beside the main window; either
// way wholly on the screen the main window is on, so that no part of it is out of reach.
void TMainForm::placeLibraryForm()
{
    const QScreen* screen = this->screen();
    const QRect room = screen ? screen->availableGeometry() : QRect();
    if (Config.LibraryPlacement.isEmpty() ||
        !fLibraryForm->restoreGeometry(Config.LibraryPlacement)) {
        const QSize size = fLibraryForm->sizeHint().expandedTo(QSize(640, 420));
        fLibraryForm->resize(size);
        fLibraryForm->move(frameGeometry().topRight() + QPoint(8, 0));
    }
    if (room.isEmpty())
        return;
    QRect frame = fLibraryForm->frameGeometry();
    // A frame not yet made has the size of the window alone.
    const QSize margins = frame.size() - fLibraryForm->geometry().size();
    if (frame.width() > room.width() || frame.height() > room.height())
        fLibraryForm->resize(fLibraryForm->size().boundedTo(room.size() - margins));
    frame = fLibraryForm->frameGeometry();
    frame.moveLeft(qBound(room.left(), frame.left(), room.right() + 1 - frame.width()));
    frame.moveTop(qBound(room.top(), frame.top(), room.bottom() + 1 - frame.height()));
    fLibraryForm->move(frame.topLeft());
}

bool TMainForm::libraryTakesImports()
{
    TLibrary* lib = library();
    if (lib && lib->isReadOnly())
        setStatus(Msg(msgLibReadOnly, Config.Lang).arg(lib->location()));
    return lib && !lib->isReadOnly() && fPrompter;
}

void TMainForm::ActionLibraryImportExecute()
{
    if (!libraryTakesImports())
        return;
    const QStringList paths = fPrompter->libraryImportPaths(this);
    if (!paths.isEmpty())
        importFiles(paths);
}

void TMainForm::ActionLibraryImportFolderExecute()
{
    if (!libraryTakesImports())
        return;
    const QString folder = fPrompter->libraryImportFolder(this);
    if (!folder.isEmpty())
        importFiles({folder});
}

void TMainForm::importFiles(const QStringList& paths)
{
    const TLang lang = Config.Lang;
    const quint64 job = fImporter->enqueueFiles(fLibrary.location(), lang, paths);
    // The window goes on meanwhile: the progress has a window of its own, not a modal one.
    auto* progress = new QProgressDialog(Msg(msgLibImporting, lang).arg(0).arg(0),
                                         Msg(msgCancel, lang), 0, 1, this);
    progress->setObjectName(QStringLiteral("LibraryImportProgress"));
    progress->setWindowTitle(kAppTitle);
    progress->setWindowModality(Qt::NonModal);
    progress->setAutoReset(false);
    progress->setAutoClose(false);
    progress->setMinimumDuration(300);
    progress->setValue(0);
    connect(progress, &QProgressDialog::canceled, this, [this, job] { fImporter->cancel(job); });
    connect(fImporter, &TLibraryImporter::fileProgress, progress,
            [progress, job, lang](quint64 j, qsizetype done, qsizetype total) {
                if (j != job)
                    return;
                progress->setLabelText(Msg(msgLibImporting, lang).arg(done).arg(total));
                progress->setMaximum(int(std::max<qsizetype>(1, total)));
                progress->setValue(int(std::min(done, total)));
            });
    connect(fImporter, &TLibraryImporter::filesImported, progress,
            [this, progress, job, lang](quint64 j, const TLibraryImportCount& count,
                                        const QStringList& failed, bool cancelled) {
                if (j != job)
                    return;
                progress->deleteLater();
                QString text = LibraryImportedText(count, lang);
                if (cancelled)
                    text += u' ' + Msg(msgLibFilesCancelled, lang);
                setStatus(text);
                if (fLibraryForm)
                    fLibraryForm->applyFilter();
                if (!failed.isEmpty() && fPrompter)
                    fPrompter->error(this, kAppTitle, failed.join(u'\n'));
            });
}

// The workspace's results go into the library, and their comments replace the library's
// as they stand here, shorter ones included: the user edited them.
void TMainForm::ActionSaveToLibraryExecute()
{
    keepTypedComment();
    const TQelBase* dev = fWorkspace.device();
    if (!dev || dev->archive().isEmpty() || (!fLibrary.isDemo() && !library()))
        return;
    QString text;
    const bool saved = fLibrary.save(
        dev->archive(),
        TLibraryService::SourceOf(fFiles.currentFileName(), fWorkspace.origins(), Config.Lang),
        text);
    setStatus(text);
    if (saved && fLibraryForm)
        fLibraryForm->applyFilter();
}

void TMainForm::ActionLibraryAddressExecute()
{
    if (!fPrompter)
        return;
    const std::optional<QString> address = fPrompter->libraryAddress(this, Config.Library);
    if (!address || *address == Config.Library)
        return;
    // The window shows the library it was opened on; a new address takes a new window.
    if (fLibraryForm)
        fLibraryForm->close();
    Config.Library = *address;
    followLibraryLocation();
    fPasswordAsked.clear();
    fLibrary.close();
    library();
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

void TMainForm::showReport(const QList<int>& results)
{
    keepTypedComment();
    const QList<TCalcQEL> none;
    const TQelBase* dev = fWorkspace.device();
    const TRowsTable table(*fGrid, dev ? dev->archive() : none, results);
    const TReportChoice c = chooseReport(int(table.results().size()), table.first(), table.count(),
                                         smPrintComments->isChecked(), Config.Lang);
    if (c.kind == TReportKind::None) {
        setStatus(c.status);
        return;
    }
    ReportFirstLine = c.First;
    ReportLinesTotal = c.Count;
    std::unique_ptr<TPreparedReport> report = prepareReport(c, table);
    if (!fReportPreview)
        fReportPreview = FollowLanguage(fLanguage, new TReportPreviewForm(fPrompter, this));
    if (const QString note = viewNote(); !note.isEmpty())
        setStatus(note.left(1).toUpper() + note.mid(1));
    fReportPreview->Execute(std::move(report));
}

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
        report->engine().paginate();
    }
    return report;
}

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
        cancelled = work.cancelled();
    }
    const QString text = ExportOutcomeText(ok, cancelled, *target, report->engine().pageCount(),
                                           error, Config.Lang, notes);
    setStatus(ok ? withViewNote(text) : text);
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

void TMainForm::copyResults(const QList<int>& results)
{
    const QList<TCalcQEL> none;
    const TQelBase* dev = fWorkspace.device();
    const TRowsTable table(*fGrid, dev ? dev->archive() : none, results);
    QGuiApplication::clipboard()->setMimeData(
        TableRowsMime(table.grid(), table.results(), table.first(), table.count(), Config.Lang));
    setStatus(withViewNote(msg(msgResultsCopied)));
}

void TMainForm::ActionLangSelectExecute()
{
    // The clicked item's new mark says the language: a click on the one in use has taken
    // its mark off, which chooses the other.
    auto* clicked = qobject_cast<QAction*>(sender());
    const bool english = clicked == smRU ? !smRU->isChecked() : smEN->isChecked();
    Config.Lang = english ? enUS : ruRU;
    smEN->setChecked(english);
    smRU->setChecked(!english);
    fLanguage.set(Config.Lang);
    setStatus(msg(msgLangChanged));
    fTitleTimer.start(); // the instrument's name is in the language
}

void TMainForm::ActionExitExecute()
{
    close();
}

void TMainForm::ActionHelpExecute()
{
    if (!fHelp)
        fHelp = new THelpWindow(this);
    // Beside the program in a build or on Windows; in the data folder once installed.
    const QString bin = QCoreApplication::applicationDirPath();
    const QString beside = bin + QStringLiteral("/Help");
    fHelp->showGuide(QFileInfo::exists(beside)
                         ? beside
                         : QDir::cleanPath(bin + QStringLiteral("/../share/qel-connect/Help")),
                     Config.Lang);
}

void TMainForm::ActionSetSkinExecute()
{
    QStringList skins = QStyleFactory::keys();
    skins.append(kDarkSkin);
    const QString none = msg(msgSkinSystem);
    skins.prepend(none);
    const int current = Config.SkinEnable ? qMax(0, int(skins.indexOf(Config.Skin))) : 0;
    if (!fPrompter)
        return;
    // Titled after its command, without the command's access key and dots.
    QString title = StripMnemonic(findChild<QAction*>(QStringLiteral("ActionSetSkin"))->text());
    while (title.endsWith(u'.') || title.endsWith(QChar(0x2026)))
        title.chop(1);
    QString label;
    TranslateText(QStringLiteral("&Стиль окон:"), LangTarget(Config.Lang), label);
    const int index = fPrompter->chooseItem(this, title, label, skins, current);
    if (index < 0 || index >= skins.size())
        return;
    const QString chosen = skins[index];
    Config.SkinEnable = chosen != none;
    if (Config.SkinEnable)
        Config.Skin = chosen;
    applySkin();
}

// ---------------------------------------------------------------- discovery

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

// ---------------------------------------------------------------- archive files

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
    connect(&fWorkspace, &TWorkspace::completed, this, [this](TOperationType op) {
        if (op == otArchReadComplete && fWorkspace.device() &&
            fWorkspace.device()->GetReadOutcome().complete())
            keepInLibrary(fWorkspace.connectedPort());
    });
}

// A library that cannot be opened or written says so in the status; the workspace is
// never touched by it.
void TMainForm::keepInLibrary(const QString& source)
{
    const TQelBase* dev = fWorkspace.device();
    if (!dev || dev->archive().isEmpty())
        return;
    if (fLibrary.isDemo() && Config.KeepInLibrary)
        setStatus(statusText(0) + u' ' + Msg(msgLibDemo, Config.Lang));
    if (!fLibrary.keepsAutomatically())
        return;
    // Opened here first, so that a password is asked for by the window, not the thread.
    if (!library())
        return;
    // Each result goes in under the instrument it came from, whatever file it is saved in.
    fImporter->enqueue(fLibrary.location(), Config.Lang, dev->archive(), source);
}

void TMainForm::connectLibraryImports()
{
    fImporter = new TLibraryImporter(this);
    // The import's progress and outcome follow what the status said before it (an open's
    // counts), not the text of the import before it.
    const auto base = [this] {
        const QString now = statusText(0);
        if (now != fImportStatus)
            fStatusBeforeImport = now;
        return fStatusBeforeImport;
    };
    connect(fImporter, &TLibraryImporter::progress, this, [this, base](qint64 done, qint64 total) {
        if (!fImporter->busy())
            return;
        base();
        fImportStatus = Msg(msgLibImporting, Config.Lang).arg(done).arg(total);
        setStatus(fImportStatus);
    });
    connect(fImporter, &TLibraryImporter::finished, this,
            [this, base](bool ok, const TLibraryImportCount& count, const QString& error) {
                const QString before = base();
                const QString outcome = ok ? TLibraryService::KeptText(count, Config.Lang) : error;
                fImportStatus = TLibraryService::FollowingText(before, outcome);
                setStatus(fImportStatus);
                if (ok && fLibraryForm)
                    fLibraryForm->applyFilter();
            });
}

void TMainForm::openFiles(const QStringList& files)
{
    fFiles.open(files);
}

// A comment typed but not yet stored (a shortcut does not move the focus) goes with the
// results into the file or the question about them.
void TMainForm::keepTypedComment()
{
    CommentMemoExit();
}

void TMainForm::ActionUndoExecute()
{
    CommentMemoExit();
    fWorkspace.undo();
}

void TMainForm::ActionRedoExecute()
{
    CommentMemoExit();
    fWorkspace.redo();
}

void TMainForm::rebuildRecentMenu(const QStringList& files)
{
    Config.Recent = files;
    // The action chosen may be the one running this: it goes once its signal is done.
    for (QAction* old : smRecent->actions()) {
        smRecent->removeAction(old);
        old->setObjectName(QString());
        old->deleteLater();
    }
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString file = files[i];
        QAction* a = smRecent->addAction(
            QStringLiteral("&%1 %2").arg(i + 1).arg(QDir::toNativeSeparators(file)));
        a->setObjectName(QStringLiteral("RecentFile%1").arg(i + 1));
        MarkComposed(a); // a file name, the same in every language
        connect(a, &QAction::triggered, this, [this, file] {
            keepTypedComment();
            fFiles.openRecent(file);
        });
    }
}

namespace {
QStringList droppedFiles(const QMimeData* mime)
{
    QStringList files;
    if (mime)
        for (const QUrl& url : mime->urls())
            if (url.isLocalFile())
                files.append(url.toLocalFile());
    return files;
}
} // namespace

void TMainForm::dragEnterEvent(QDragEnterEvent* event)
{
    dragMoveEvent(event);
}

void TMainForm::dragMoveEvent(QDragMoveEvent* event)
{
    if (droppedFiles(event->mimeData()).isEmpty())
        event->ignore();
    else
        event->acceptProposedAction();
}

// Dropped files open as chosen in the open dialog, refusals included.
void TMainForm::dropEvent(QDropEvent* event)
{
    const QStringList files = droppedFiles(event->mimeData());
    if (files.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    keepTypedComment();
    openFiles(files);
}

// ---------------------------------------------------------------- figures and curves

QList<int> TMainForm::statisticsRows() const
{
    const QList<int> rows = selectedResults();
    return rows.size() <= 1 ? shownResults() : rows;
}

void TMainForm::refreshStatistics()
{
    if (!fStatsPanel || fStatsPanel->isHidden())
        return;
    const TQelBase* dev = fWorkspace.device();
    const QList<TCalcQEL> none;
    const QList<TCalcQEL>& results = dev ? dev->archive() : none;
    const QList<int> rows = statisticsRows();
    // Results of several objects are told apart.
    TStatGrouping by = TStatGrouping::None;
    for (int r : rows)
        if (StatKeyOf(results[r].ArchRes, TStatGrouping::Object) !=
            StatKeyOf(results[rows.first()].ArchRes, TStatGrouping::Object))
            by = TStatGrouping::Object;
    fStatsPanel->setFigures(ResultStatistics(results, rows, by, Config.Dimension), by, Config.Lang,
                            Config.Dimension,
                            MsgN(msgStatsOf, rows.size(), Config.Lang).arg(rows.size()));
}

void TMainForm::ActionStatisticsExecute()
{
    fStatsPanel->setVisible(ActionStatistics->isChecked());
    refreshStatistics();
}

void TMainForm::ActionCopyStatisticsExecute()
{
    if (!fWorkspace.device() || fWorkspace.device()->archive().isEmpty()) {
        setStatus(msg(msgNoSelection));
        return;
    }
    // The figures of the selection whether the panel is shown or not.
    const bool hidden = fStatsPanel->isHidden();
    fStatsPanel->setVisible(true);
    refreshStatistics();
    QGuiApplication::clipboard()->setMimeData(fStatsPanel->mime());
    fStatsPanel->setVisible(!hidden);
    setStatus(withViewNote(msg(msgStatsCopied)));
}

void TMainForm::ActionCompareCurvesExecute()
{
    const QList<int> rows = selectedResults();
    const TQelBase* dev = fWorkspace.device();
    if (!dev || rows.size() < 2) {
        setStatus(msg(rows.isEmpty() ? msgNoSelection : msgCompareTwo));
        return;
    }
    const TOverlay overlay = MakeOverlay(dev->archive(), rows, Config.Lang, Config.Dimension);
    fChart->setOverlay(overlay);
    fShownId.reset();
    // Compare mode goes on from these: a Ctrl+click adds to them.
    fCompared.clear();
    for (qsizetype i = 0; i < overlay.curves.size(); ++i)
        fCompared.append(dev->archive()[rows[i]].base());
    if (overlay.leftOut > 0)
        setStatus(withViewNote(msg(msgCurvesLeftOut).arg(overlay.curves.size()).arg(rows.size())));
    else
        setStatus(viewNote());
}

void TMainForm::ActionCompareModeExecute()
{
    if (ActionCompareMode->isChecked()) {
        setStatus(msg(msgCompareMode));
        return;
    }
    // Leaving the mode leaves the current row's own curve.
    setStatus(QString());
    if (fCompared.isEmpty())
        return;
    fCompared.clear();
    fShownId.reset();
    showResult(BasicGrid->currentIndex().isValid() ? resultOfView(BasicGrid->currentIndex()) : -1);
}

int TMainForm::resultOfView(const QModelIndex& index) const
{
    return index.isValid() && index.model() == fProxy ? resultOfRow(index.row()) : -1;
}

void TMainForm::toggleCompared(int index)
{
    const TQelBase* dev = fWorkspace.device();
    if (!dev || index < 0)
        return;
    const auto same = [](const TArchBase& a, const TArchBase& b) {
        return std::memcmp(&a, &b, sizeof a) == 0;
    };
    // The first Ctrl+click compares with the result shown.
    if (fCompared.isEmpty() && fShownId)
        fCompared.append(*fShownId);
    const TArchBase id = dev->archive()[index].base();
    const auto it = std::find_if(fCompared.begin(), fCompared.end(),
                                 [&](const TArchBase& c) { return same(c, id); });
    if (it != fCompared.end()) {
        fCompared.erase(it);
    } else if (fCompared.size() >= kMaxCurves) {
        setStatus(msg(msgCurvesFull).arg(ResultTitle(dev->archive()[index])).arg(kMaxCurves));
        return;
    } else {
        fCompared.append(id);
    }
    setStatus(msg(msgCompareMode));
    showCompared();
}

void TMainForm::showCompared()
{
    const TQelBase* dev = fWorkspace.device();
    QList<int> rows;
    QList<TArchBase> still;
    for (const TArchBase& id : std::as_const(fCompared))
        if (const int i = dev ? dev->FindResult(id) : -1; i >= 0) {
            rows.append(i);
            still.append(id);
        }
    fCompared = still;
    if (rows.size() >= 2) {
        CommentMemoExit();
        fChart->setOverlay(MakeOverlay(dev->archive(), rows, Config.Lang, Config.Dimension));
        fShownId.reset();
        fillMemo(QString());
        CommentMemo->setReadOnly(true); // a comment belongs to one result
        return;
    }
    // One curve or none: the single view of it, or of the current row.
    fShownId.reset();
    showResult(rows.isEmpty() ? resultOfView(BasicGrid->currentIndex()) : rows.first());
}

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
