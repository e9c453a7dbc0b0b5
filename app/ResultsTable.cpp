#include "ResultsTable.h"

#include "data/Views.h"

#include <QHash>

namespace {

// The Verdict column after the others: each result's verdict, empty where no requirement
// applies. No column when none applies to any result.
void fillVerdictColumn(TStringGrid& grid, const QList<TCalcQEL>& results,
                       const TRequirements& requirements, TLang lang)
{
    const int rows = grid.rowCountAll();
    if (requirements.isEmpty() || results.size() != rows - 1)
        return;
    QStringList verdicts;
    bool any = false;
    for (const TCalcQEL& r : results) {
        const TVerdict v = ResultVerdict(r, requirements);
        any = any || v != TVerdict::None;
        verdicts.append(VerdictText(v, lang));
    }
    if (!any)
        return;
    const int col = grid.colCount();
    // A new size takes the rows' notes away: they are put back.
    QHash<int, QString> notes;
    for (int r = 1; r < rows; ++r)
        if (const QString n = grid.rowNote(r); !n.isEmpty())
            notes.insert(r, n);
    grid.beginFill();
    grid.setSize(col + 1, rows);
    grid.setCell(col, 0, ColumnCaption(rcVerdict, lang, grid.unit()));
    for (int r = 1; r < rows; ++r)
        grid.setCell(col, r, verdicts[r - 1]);
    for (auto it = notes.cbegin(); it != notes.cend(); ++it)
        grid.setRowNote(it.key(), it.value());
    grid.endFill();
}

} // namespace

void FillResultsTable(const TWorkspace& workspace, TStringGrid& grid, TLang lang,
                      const TRequirements& requirements)
{
    TQelBase* dev = workspace.device();
    if (!dev)
        return;
    dev->UpdateBasicGrid(grid);
    FillInstrumentColumn(grid, workspace.instrumentNames(), lang);
    fillVerdictColumn(grid, dev->archive(), requirements, lang);
}
