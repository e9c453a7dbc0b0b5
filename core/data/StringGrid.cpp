/*
 * Holds a table of cell texts as one row-major list, where grid row 0 is the caption row and grid
 * rows 1 and on are the model's rows 0 and on, hence the row + 1 and row - 1 conversions
 * throughout. Cell edits and row notes signal the view at once, except between beginFill and
 * endFill, where the fill depth suppresses every signal and a single model reset covers the whole
 * fill.
 */
#include "StringGrid.h"

#include <QColor>

TStringGrid::TStringGrid(QObject* parent) : QAbstractTableModel(parent) {}

void TStringGrid::setSize(int cols, int rows)
{
    // Negative sizes count as 0. The notes are cleared even when the size does not change.
    cols = qMax(0, cols);
    rows = qMax(0, rows);
    fRowNotes.clear();
    if (cols == fCols && rows == fRows)
        return;
    // Inside a fill, the fill's own reset covers this change.
    if (!fFillDepth)
        beginResetModel();
    // The overlap of the old and new shapes is moved across: going from 3×2 to 2×3 keeps 2 columns
    // of the 2 old rows.
    QList<QString> cells(qsizetype(cols) * rows);
    const int keepCols = qMin(cols, fCols);
    const int keepRows = qMin(rows, fRows);
    for (int r = 0; r < keepRows; ++r)
        for (int c = 0; c < keepCols; ++c)
            cells[qsizetype(r) * cols + c] = std::move(fCells[qsizetype(r) * fCols + c]);
    fCells = std::move(cells);
    fCols = cols;
    fRows = rows;
    if (!fFillDepth)
        endResetModel();
}

QString TStringGrid::cell(int col, int row) const
{
    // Cells outside the grid read as empty text.
    if (col < 0 || row < 0 || col >= fCols || row >= fRows)
        return {};
    return fCells[qsizetype(row) * fCols + col];
}

void TStringGrid::setCell(int col, int row, const QString& text)
{
    // Writes outside the grid are ignored.
    if (col < 0 || row < 0 || col >= fCols || row >= fRows)
        return;
    fCells[qsizetype(row) * fCols + col] = text;
    if (fFillDepth)
        return;
    // The caption row is the header, so changing it signals the header rather than a data cell.
    if (row == 0) {
        emit headerDataChanged(Qt::Horizontal, col, col);
    } else {
        const QModelIndex i = index(row - 1, col);
        emit dataChanged(i, i, {Qt::DisplayRole});
    }
}

void TStringGrid::beginFill()
{
    // Fills nest; only the outermost begin and end reset the model. An endFill without a beginFill
    // does nothing.
    if (fFillDepth++ == 0)
        beginResetModel();
}

void TStringGrid::endFill()
{
    if (fFillDepth > 0 && --fFillDepth == 0)
        endResetModel();
}

int TStringGrid::rowCount(const QModelIndex& parent) const
{
    // The caption row is not a data row; an empty grid gives 0, not -1.
    return parent.isValid() ? 0 : qMax(0, fRows - 1);
}

int TStringGrid::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : fCols;
}

void TStringGrid::setRowNote(int row, const QString& text)
{
    // The caption row and rows outside the grid take no note.
    if (row < 1 || row >= fRows)
        return;
    if (text.isEmpty())
        fRowNotes.remove(row);
    else
        fRowNotes.insert(row, text);
    // The tool tip and tint change with the note.
    if (!fFillDepth && fCols > 0)
        emit dataChanged(index(row - 1, 0), index(row - 1, fCols - 1),
                         {Qt::ToolTipRole, Qt::BackgroundRole});
}

QColor TStringGrid::noteColour()
{
    // Half-transparent, so that it reads on the light and the dark palette alike.
    return QColor(255, 160, 0, 70);
}

QVariant TStringGrid::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return cell(index.column(), index.row() + 1);
    case Qt::ToolTipRole:
        if (const auto it = fRowNotes.constFind(index.row() + 1); it != fRowNotes.cend())
            return *it;
        return {};
    case Qt::BackgroundRole:
        if (fRowNotes.contains(index.row() + 1))
            return noteColour();
        return {};
    default:
        return {};
    }
}

QVariant TStringGrid::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return cell(section, 0);
    // Data rows are numbered from 1 in the vertical header.
    return section + 1;
}

void TStringGrid::setColWidth(int col, int width)
{
    if (col < 0)
        return;
    // Growing the list fills the new columns with width 0.
    if (fColWidths.size() <= col)
        fColWidths.resize(col + 1);
    fColWidths[col] = width;
}

Qt::ItemFlags TStringGrid::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    // The model row is turned into a grid row before it is compared with the fixed rows; by
    // default only the caption row is fixed.
    if (fEditable && index.isValid() && index.row() + 1 >= fFixedRows)
        f |= Qt::ItemIsEditable;
    return f;
}

bool TStringGrid::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    // Goes through setCell, so an edit signals the view like any other cell change.
    setCell(index.column(), index.row() + 1, value.toString());
    return true;
}
