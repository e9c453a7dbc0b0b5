// The results table as its view shows it: the grid's columns, then each result's comment on
// one line, whole in its tool tip. The column belongs to the view alone: copies, reports and
// exports read the grid and write the comments their own way.
#pragma once

#include "data/QelTypes.h"
#include "i18n/Lang.h"

#include <QIdentityProxyModel>
#include <QString>
#include <functional>

class TCommentColumn : public QIdentityProxyModel
{
    Q_OBJECT
public:
    // The results behind the grid's rows (grid row r + 1 is result r); null when none.
    using TResultsOf = std::function<const QList<TCalcQEL>*()>;

    explicit TCommentColumn(QObject* parent = nullptr);

    void setResults(TResultsOf results);
    // The language of the caption.
    void setLang(TLang lang);
    TLang lang() const { return fLang; }
    // The column of the comments: the one after the grid's; -1 while the grid has none.
    int column() const;
    // The comment of a result changed: its cell shows it.
    void commentChanged(int result);
    // A comment being typed for a result, in the form the result keeps: its cell shows it
    // until it is stored (commentChanged) or another draft takes its place. A result of -1
    // drops the draft.
    void setDraft(int result, const QString& text);

    int columnCount(const QModelIndex& parent = {}) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    QModelIndex sibling(int row, int column, const QModelIndex& idx) const override;
    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    // A comment cell shows another text: the views paint it again. The change is not told as
    // dataChanged, which would make a proxy above sort and narrow the rows at once, moving or
    // hiding the row whose comment is being written; the rows follow the comments at the
    // table's next fill, as they always have.
    void cellsChanged();

private:
    const QList<TCalcQEL>* results() const;
    // The comment the cell of `row` shows: the draft, or the result's own.
    QString commentOf(int row) const;
    bool isComment(const QModelIndex& index) const;

    TResultsOf fResults;
    TLang fLang = ruRU;
    int fDraftRow = -1;
    QString fDraft;
};
