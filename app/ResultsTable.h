// The results table of a workspace as every front end shows it.
#pragma once

#include "Workspace.h"
#include "data/StringGrid.h"

// The results' columns of the workspace's results, then, when they come from more than one
// instrument, the Instrument column naming each one's. Nothing without results; the caller
// brackets the fill (beginFill, endFill) when a view watches the grid.
void FillResultsTable(const TWorkspace& workspace, TStringGrid& grid, TLang lang);
