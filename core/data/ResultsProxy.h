// The results table as the user arranges it: sorted by a column's values and narrowed to
// the rows whose texts hold what is looked for. A view over the grid; the results keep
// their order.
#pragma once

#include "data/QelTypes.h"

#include <QList>
#include <QSortFilterProxyModel>
#include <QString>
#include <functional>

class TStringGrid;

// The results as one block in their own (the instrument's) order: its first position and
// length. False when they are none or leave gaps, whatever order they come in; each
// position counts once.
bool ResultBlock(QList<int> results, int* start, int* count);

// The given results (indexes into `results`, in the order given) as a table of their own:
// the caption row of `grid`, then the row of each, and beside it the results in that order.
void ResultRowsTable(const TStringGrid& grid, const QList<TCalcQEL>& results,
                     const QList<int>& rows, TStringGrid& outGrid, QList<TCalcQEL>& outResults);

// Its source is the grid, or the grid seen through a TCommentColumn, whose column sorts by the
// comments' text, those without one last either way.
class TResultsProxy : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    // The results behind the grid's rows (grid row r + 1 is result r); null when none.
    using TResultsOf = std::function<const QList<TCalcQEL>*()>;

    explicit TResultsProxy(QObject* parent = nullptr);

    void setResults(TResultsOf results);
    // Rows whose object, material or comment holds the text, letter case aside (Latin and
    // Cyrillic alike); an empty text shows every row.
    void setFindText(const QString& text);
    QString findText() const { return fFind; }
    // The results' own order again.
    void setDefaultOrder();
    // Every result shown, in the results' own order.
    bool showsAsIs() const { return sortColumn() < 0 && fFind.isEmpty(); }

    // The result shown in a row of this model; -1 when the row shows none.
    int resultAt(int row) const;
    // The results shown, in the order shown.
    QList<int> shownResults() const;
    // The results in the given rows of this model, in the order shown, each once.
    QList<int> resultsInRows(QList<int> rows) const;
    // The row of this model that shows a result; -1 when it is not shown.
    int rowOfResult(int result) const;
    int resultCount() const;

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    const QList<TCalcQEL>* results() const;

    TResultsOf fResults;
    QString fFind;
    QString fFindFolded;
};
