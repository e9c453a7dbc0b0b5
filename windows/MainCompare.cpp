// The main window's figures of a series of tests and its compared curves.
#include "General.h"
#include "MainWindowParts.h"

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

using namespace mainwindow;

QList<int> TMainForm::statisticsRows() const
{
    // With no selection or a single selected row the figures cover every shown result; only a
    // selection of two or more narrows them to itself.
    const QList<int> rows = selectedResults();
    return rows.size() <= 1 ? shownResults() : rows;
}

void TMainForm::refreshStatistics()
{
    // A hidden panel is not computed, so callers that need figures make it visible before calling.
    if (!fStatsPanel || fStatsPanel->isHidden())
        return;
    const TQelBase* dev = fWorkspace.device();
    const QList<TCalcQEL> none;
    const QList<TCalcQEL>& results = dev ? dev->archive() : none;
    const QList<int> rows = statisticsRows();
    // Results of several objects are told apart.
    TStatGrouping by = TStatGrouping::None;
    // Every row's object key is compared with the first row's, and one difference switches to
    // per-object grouping; rows of objects A, A, B give Object, and no rows leave None.
    for (int r : rows)
        if (StatKeyOf(results[r], TStatGrouping::Object) !=
            StatKeyOf(results[rows.first()], TStatGrouping::Object))
            by = TStatGrouping::Object;
    fStatsPanel->setFigures(ResultStatistics(results, rows, by, Config.Dimension), by, Config.Lang,
                            Config.Dimension,
                            MsgN(msgStatsOf, rows.size(), Config.Lang).arg(rows.size()));
    const std::optional<TProtocolForm> form = rememberedProtocol();
    const TRequirements requirements = requirementsInUse();
    QList<TCalcQEL> judged;
    for (int r : rows)
        judged.append(results[r]);
    // Without a remembered protocol form each result is judged on its own, and with no
    // requirements the verdicts are an empty list and nothing is judged.
    const TDecisionRule rule = form ? form->rule : TDecisionRule::EachResult;
    fStatsPanel->setVerdicts(requirements.isEmpty() ? QList<TObjectJudgement>()
                                                    : JudgeObjects(judged, requirements, rule),
                             rule, Config.Lang);
}

void TMainForm::ActionStatisticsExecute()
{
    // The panel is shown before the refresh, since a refresh of a hidden panel does nothing.
    fStatsPanel->setVisible(ActionStatistics->isChecked());
    refreshStatistics();
}

void TMainForm::ActionCopyStatisticsExecute()
{
    // With no results the clipboard is left as it was and only the status tells why.
    if (!fWorkspace.device() || fWorkspace.device()->archive().isEmpty()) {
        setStatus(msg(msgNoSelection));
        return;
    }
    // The figures of the selection whether the panel is shown or not.
    const bool hidden = fStatsPanel->isHidden();
    // The panel is shown for the refresh, its figures are taken as MIME data, and then it goes
    // back to how it was; without the showing, stale or empty figures would be copied.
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
    // Comparing needs two rows: none selected gives msgNoSelection, one gives msgCompareTwo.
    if (!dev || rows.size() < 2) {
        setStatus(msg(rows.isEmpty() ? msgNoSelection : msgCompareTwo));
        return;
    }
    const TOverlay overlay = MakeOverlay(dev->archive(), rows, Config.Lang, Config.Dimension);
    fChart->setOverlay(overlay);
    fShownId.reset();
    // Compare mode goes on from these: a Ctrl+click adds to them.
    fCompared.clear();
    // Only the first overlay.curves.size() selected rows are remembered; with three rows and two
    // curves, rows[2] is not kept.
    for (qsizetype i = 0; i < overlay.curves.size(); ++i)
        fCompared.append(dev->archive()[rows[i]].base());
    // When rows were left out, the status reports the curves drawn against the rows selected, say
    // 2 of 3.
    if (overlay.leftOut > 0)
        setStatus(withViewNote(msg(msgCurvesLeftOut).arg(overlay.curves.size()).arg(rows.size())));
    else
        setStatus(viewNote());
}

void TMainForm::ActionCompareModeExecute()
{
    // Turning the mode on only sets the status; the compared list is kept until the mode is turned
    // off.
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
    // With no valid current row, -1 is passed on.
    showResult(BasicGrid->currentIndex().isValid() ? resultOfView(BasicGrid->currentIndex()) : -1);
}

int TMainForm::resultOfView(const QModelIndex& index) const
{
    // Only an index of the fProxy model maps to a result; any other model, or an invalid index,
    // gives -1.
    return index.isValid() && index.model() == fProxy ? resultOfRow(index.row()) : -1;
}

void TMainForm::toggleCompared(int index)
{
    const TQelBase* dev = fWorkspace.device();
    if (!dev || index < 0)
        return;
    const auto same = [](const TArchBase& a, const TArchBase& b) {
        // Results are told apart by comparing every byte of their TArchBase.
        return std::memcmp(&a, &b, sizeof a) == 0;
    };
    // The first Ctrl+click compares with the result shown.
    if (fCompared.isEmpty() && fShownId)
        fCompared.append(*fShownId);
    // The clicked result leaves the list if it is there, is refused with a status when kMaxCurves
    // are already listed, and is added otherwise.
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
    // Ids the device no longer finds are dropped from fCompared, and the rest keep their order;
    // without a device every id is dropped.
    for (const TArchBase& id : std::as_const(fCompared))
        if (const int i = dev ? dev->FindResult(id) : -1; i >= 0) {
            rows.append(i);
            still.append(id);
        }
    fCompared = still;
    if (rows.size() >= 2) {
        // A comment typed into the box is stored before the box is emptied and made read-only, or
        // it would be lost.
        CommentMemoExit();
        fChart->setOverlay(MakeOverlay(dev->archive(), rows, Config.Lang, Config.Dimension));
        fShownId.reset();
        fillMemo(QString());
        CommentMemo->setReadOnly(true); // a comment belongs to one result
        return;
    }
    // One curve or none: the single view of it, or of the current row.
    fShownId.reset();
    // One remaining id shows that result alone; none falls back to the grid's current row.
    showResult(rows.isEmpty() ? resultOfView(BasicGrid->currentIndex()) : rows.first());
}
