#include "ResultsProxy.h"

#include "CommentColumn.h"
#include "CommentText.h"
#include "ResultColumns.h"
#include "Statistics.h"
#include "StringGrid.h"

#include <algorithm>
#include <cmath>

namespace {

// A cell's value for ordering; undefined where the table shows "—".
struct SortKey
{
    bool defined = true;
    double number = 0;
    QString text;
    bool isText = false;
};

// The value the table shows, as the one table of result columns reads it: numbers rounded
// as shown, so that rows showing the same number keep their own order. The date column
// orders by the moment, W by its number.
SortKey keyOf(const TCalcQEL& c, EResultColumn column, EPressureUnits unit)
{
    SortKey k;
    if (column == rcW) {
        k.number = c.w();
        return k;
    }
    const QVariant v = ColumnValue(column, c, unit);
    if (v.isNull()) {
        k.defined = false;
        return k;
    }
    switch (v.typeId()) {
    case QMetaType::QDate: {
        const QTime t = ColumnValue(rcTime, c, unit).toTime();
        k.number = double(v.toDate().toJulianDay()) * 86400.0 +
                   (t.isValid() ? t.msecsSinceStartOfDay() / 1000.0 : 0.0);
        break;
    }
    case QMetaType::QTime:
        k.number = v.toTime().msecsSinceStartOfDay();
        break;
    case QMetaType::QString:
        k.isText = true;
        k.text = v.toString();
        break;
    default:
        k.number = v.toDouble();
        k.defined = std::isfinite(k.number);
    }
    return k;
}

} // namespace

bool ResultBlock(QList<int> results, int* start, int* count)
{
    std::sort(results.begin(), results.end());
    results.erase(std::unique(results.begin(), results.end()), results.end());
    if (results.isEmpty() || results.first() < 0 ||
        results.last() - results.first() + 1 != results.size())
        return false;
    *start = results.first();
    *count = int(results.size());
    return true;
}

void ResultRowsTable(const TStringGrid& grid, const QList<TCalcQEL>& results,
                     const QList<int>& rows, TStringGrid& outGrid, QList<TCalcQEL>& outResults)
{
    QList<int> valid;
    for (int i : rows)
        if (i >= 0 && i < results.size() && i + 1 < grid.rowCountAll())
            valid.append(i);
    const int cols = grid.colCount();
    outResults.clear();
    outResults.reserve(valid.size());
    outGrid.beginFill();
    outGrid.setSize(cols, int(valid.size()) + 1);
    outGrid.setUnit(grid.unit());
    for (int c = 0; c < cols; ++c) {
        outGrid.setCell(c, 0, grid.cell(c, 0));
        outGrid.setColWidth(c, grid.colWidth(c));
    }
    for (int row = 1; row <= valid.size(); ++row) {
        const int i = valid[row - 1];
        for (int c = 0; c < cols; ++c)
            outGrid.setCell(c, row, grid.cell(c, i + 1));
        outGrid.setRowNote(row, grid.rowNote(i + 1));
        outResults.append(results[i]);
    }
    outGrid.endFill();
}

TResultsProxy::TResultsProxy(QObject* parent) : QSortFilterProxyModel(parent)
{
    setSortCaseSensitivity(Qt::CaseInsensitive);
}

void TResultsProxy::setResults(TResultsOf results)
{
    fResults = std::move(results);
    invalidate();
}

const QList<TCalcQEL>* TResultsProxy::results() const
{
    return fResults ? fResults() : nullptr;
}

void TResultsProxy::setFindText(const QString& text)
{
    if (text == fFind)
        return;
    fFind = text;
    fFindFolded = text.toCaseFolded();
    invalidateRowsFilter();
}

void TResultsProxy::setDefaultOrder()
{
    sort(-1, Qt::AscendingOrder);
}

int TResultsProxy::resultAt(int row) const
{
    const QModelIndex src = mapToSource(index(row, 0));
    const QList<TCalcQEL>* list = results();
    if (!src.isValid() || !list || src.row() >= list->size())
        return -1;
    return src.row();
}

QList<int> TResultsProxy::shownResults() const
{
    QList<int> out;
    const int rows = rowCount();
    out.reserve(rows);
    for (int r = 0; r < rows; ++r) {
        const int i = resultAt(r);
        if (i >= 0)
            out.append(i);
    }
    return out;
}

QList<int> TResultsProxy::resultsInRows(QList<int> rows) const
{
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    QList<int> out;
    for (int r : rows) {
        const int i = resultAt(r);
        if (i >= 0)
            out.append(i);
    }
    return out;
}

int TResultsProxy::rowOfResult(int result) const
{
    if (!sourceModel() || result < 0)
        return -1;
    const QModelIndex i = mapFromSource(sourceModel()->index(result, 0));
    return i.isValid() ? i.row() : -1;
}

int TResultsProxy::resultCount() const
{
    const QList<TCalcQEL>* list = results();
    return list ? int(list->size()) : 0;
}

bool TResultsProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const QList<TCalcQEL>* list = results();
    const int a = left.row();
    const int b = right.row();
    // The grid may be shown through the comment column.
    const auto* comments = qobject_cast<const TCommentColumn*>(sourceModel());
    const bool byComment = comments && left.column() == comments->column();
    // The record's columns order by their values; the others (the instrument) by their text.
    const bool byRecord = left.column() < RecordColumnCount();
    if (!list || a >= list->size() || b >= list->size() || (!byRecord && !byComment))
        return QSortFilterProxyModel::lessThan(left, right);
    const auto column = EResultColumn(left.column());
    const auto* grid =
        qobject_cast<const TStringGrid*>(comments ? comments->sourceModel() : sourceModel());
    const EPressureUnits unit = grid ? grid->unit() : puKPa;
    // Comments order by their whole text as stored; a result without one has no value.
    const auto commentKey = [](const TCalcQEL& c) {
        SortKey k;
        k.isText = true;
        k.text = CommentWholeText(c.UserComment).trimmed();
        k.defined = !k.text.isEmpty();
        return k;
    };
    const SortKey ka = byComment ? commentKey((*list)[a]) : keyOf((*list)[a], column, unit);
    const SortKey kb = byComment ? commentKey((*list)[b]) : keyOf((*list)[b], column, unit);
    // "—" goes last whichever way the column is sorted; the view reverses the order of
    // lessThan for a descending sort.
    if (ka.defined != kb.defined)
        return sortOrder() == Qt::AscendingOrder ? ka.defined : kb.defined;
    if (ka.defined) {
        if (ka.isText) {
            const int c = ka.text.compare(kb.text, Qt::CaseInsensitive);
            if (c != 0)
                return c < 0;
            if (ka.text != kb.text)
                return ka.text < kb.text;
        } else if (ka.number != kb.number) {
            return ka.number < kb.number;
        }
    }
    // Equal values keep the results' own order in both directions: the sort starts from
    // whatever order was shown before, so without this ties would depend on history.
    return sortOrder() == Qt::AscendingOrder ? a < b : b < a;
}

bool TResultsProxy::filterAcceptsRow(int sourceRow, const QModelIndex&) const
{
    const QList<TCalcQEL>* list = results();
    if (!list || sourceRow >= list->size())
        return fFind.isEmpty(); // the empty row of an empty table
    if (fFind.isEmpty())
        return true;
    const TCalcQEL& c = (*list)[sourceRow];
    const auto holds = [this](const QString& text) {
        return text.toCaseFolded().contains(fFindFolded);
    };
    return holds(StatKeyOf(c, TStatGrouping::Object)) ||
           holds(StatKeyOf(c, TStatGrouping::Material)) || holds(c.UserComment);
}
