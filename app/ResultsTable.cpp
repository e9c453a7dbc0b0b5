#include "ResultsTable.h"

#include "data/Views.h"

void FillResultsTable(const TWorkspace& workspace, TStringGrid& grid, TLang lang)
{
    TQelBase* dev = workspace.device();
    if (!dev)
        return;
    dev->UpdateBasicGrid(grid);
    FillInstrumentColumn(grid, workspace.instrumentNames(), lang);
}
