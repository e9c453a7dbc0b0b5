#include "ResultsTable.h"

#include "data/Views.h"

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
    AppendGridColumn(grid, ColumnCaption(rcVerdict, lang, grid.unit()), verdicts);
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
