// The main window's results table: its building, filling and refreshing, the detail panel
// and the result shown, and the choice of unit.
#include "General.h"
#include "MainWindowParts.h"

#include "Prompter.h"
#include "app/PortSource.h"
#include "app/ResultsTable.h"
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

using namespace mainwindow;

void TMainForm::buildTableModels()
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
}

void TMainForm::buildTable()
{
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
    connectTablePopup();
    connect(BasicGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (!fSuppressSelect && current.isValid())
                    BasicGridSelectCell(resultOfRow(current.row()) + 1);
            });
    // Ctrl+click in compare mode is taken before the view sees it: the selection stays.
    BasicGrid->viewport()->installEventFilter(this);
}

void TMainForm::connectTablePopup()
{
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
}

void TMainForm::buildDetailPanel()
{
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
}

void TMainForm::buildFindBar()
{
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
}

void TMainForm::buildTableSplitter()
{
    // The statistics panel sits under the table, hidden until asked for.
    fStatsPanel = new TStatisticsPanel;
    fStatsPanel->hide();
    buildFindBar();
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
}

void TMainForm::buildStatusBar()
{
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

void TMainForm::buildViews()
{
    buildTableModels();
    buildTable();
    buildDetailPanel();

    DetailSplitter = new QSplitter(Qt::Horizontal);
    DetailSplitter->setObjectName(QStringLiteral("DetailSplitter"));
    buildTableSplitter();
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

    buildStatusBar();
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
    const int caption =
        metrics.horizontalAdvance(ColumnCaption(rcComment, fComments->lang(), puKPa)) + 15;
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
        FillResultsTable(fWorkspace, *fGrid, Config.Lang, requirementsInUse());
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
