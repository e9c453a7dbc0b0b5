// The main window's rows and the results they show: which result a row holds, the
// selection and the current row, the order of the rows and the find bar's count.
#include "General.h"

#include "data/ResultsProxy.h"
#include "i18n/Messages.h"
#include "windows/FindBar.h"

#include <QHeaderView>
#include <QTableView>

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

int TMainForm::shownIndex() const
{
    const TQelBase* dev = fWorkspace.device();
    if (!dev || !fShownId)
        return -1;
    return dev->FindResult(*fShownId);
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
