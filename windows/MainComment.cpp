// The main window's comment box: the comment of the result shown, stored as it is left,
// and the undo of the changes to the results.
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
