/*
 * An identity proxy that adds one read-only comment column after the source model's columns.
 * Comment text comes from the results list returned by the fResults callback, indexed by row,
 * except for the one row that holds a draft. setDraft and commentChanged update that draft and
 * emit cellsChanged. index, parent, sibling and mapToSource are overridden so that the extra
 * column has indexes of its own with no source index behind them, while every other cell passes
 * through unchanged.
 */
#include "CommentColumn.h"

#include "CommentText.h"
#include "ResultColumns.h"

TCommentColumn::TCommentColumn(QObject* parent) : QIdentityProxyModel(parent)
{
    // A refill may leave the draft's row to another result.
    connect(this, &QAbstractItemModel::modelReset, this, [this] {
        fDraftRow = -1;
        fDraft.clear();
    });
}

void TCommentColumn::setResults(TResultsOf results)
{
    beginResetModel();
    fResults = std::move(results);
    endResetModel();
}

const QList<TCalcQEL>* TCommentColumn::results() const
{
    return fResults ? fResults() : nullptr;
}

void TCommentColumn::setLang(TLang lang)
{
    if (lang == fLang)
        return;
    fLang = lang;
    if (const int c = column(); c >= 0)
        emit headerDataChanged(Qt::Horizontal, c, c);
}

int TCommentColumn::column() const
{
    // The comment column's index equals the source's column count, so a source with 6 columns puts
    // the comment at column 6. The value is -1, meaning no extra column, when there is no source
    // or it has no columns.
    const int cols = sourceModel() ? sourceModel()->columnCount() : 0;
    return cols > 0 ? cols : -1;
}

void TCommentColumn::commentChanged(int result)
{
    // Once the result's real comment changes, the draft for that row is dropped and the stored
    // text shows again.
    if (result == fDraftRow) {
        fDraftRow = -1;
        fDraft.clear();
    }
    emit cellsChanged();
}

void TCommentColumn::setDraft(int result, const QString& text)
{
    fDraftRow = result;
    fDraft = result >= 0 ? text : QString();
    emit cellsChanged();
}

QString TCommentColumn::commentOf(int row) const
{
    // A draft takes the place of the stored comment for its row. Rows outside the list give an
    // empty string.
    if (row == fDraftRow)
        return fDraft;
    const QList<TCalcQEL>* list = results();
    return list && row >= 0 && row < list->size() ? (*list)[row].UserComment : QString();
}

bool TCommentColumn::isComment(const QModelIndex& index) const
{
    return index.isValid() && index.model() == this && index.column() == column();
}

int TCommentColumn::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    const int c = column();
    return c < 0 ? 0 : c + 1;
}

QModelIndex TCommentColumn::index(int row, int column, const QModelIndex& parent) const
{
    // The source has no such column, so the index is made here rather than mapped.
    if (!parent.isValid() && column >= 0 && column == this->column() && row >= 0 &&
        row < rowCount())
        return createIndex(row, column);
    return QIdentityProxyModel::index(row, column, parent);
}

QModelIndex TCommentColumn::parent(const QModelIndex& child) const
{
    return isComment(child) ? QModelIndex() : QIdentityProxyModel::parent(child);
}

QModelIndex TCommentColumn::sibling(int row, int column, const QModelIndex& idx) const
{
    // Goes back through index(), so a move from a source cell into the comment column lands on the
    // proxy-made index.
    return idx.isValid() ? index(row, column) : QModelIndex();
}

QModelIndex TCommentColumn::mapToSource(const QModelIndex& proxyIndex) const
{
    return isComment(proxyIndex) ? QModelIndex() : QIdentityProxyModel::mapToSource(proxyIndex);
}

QVariant TCommentColumn::data(const QModelIndex& index, int role) const
{
    if (!isComment(index))
        return QIdentityProxyModel::data(index, role);
    // The row's own note and tint, where the comment has nothing to say.
    const QModelIndex rowStart = this->index(index.row(), 0);
    switch (role) {
    case Qt::DisplayRole:
        return CommentCellText(commentOf(index.row()));
    case Qt::ToolTipRole:
        // When the comment gives no tooltip, the row's first cell supplies its own.
        if (const QString tip = CommentToolTip(commentOf(index.row())); !tip.isEmpty())
            return tip;
        return rowStart.data(role);
    case Qt::BackgroundRole:
        return rowStart.data(role);
    default:
        return {};
    }
}

QVariant TCommentColumn::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && section >= 0 && section == column())
        return role == Qt::DisplayRole ? QVariant(ColumnCaption(rcComment, fLang, puKPa))
                                       : QVariant();
    return QIdentityProxyModel::headerData(section, orientation, role);
}

Qt::ItemFlags TCommentColumn::flags(const QModelIndex& index) const
{
    return isComment(index) ? Qt::ItemIsEnabled | Qt::ItemIsSelectable
                            : QIdentityProxyModel::flags(index);
}
