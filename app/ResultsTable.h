// The results table of a workspace as every front end shows it.
#pragma once

#include "Workspace.h"
#include "data/StringGrid.h"
#include "data/Verdicts.h"

// The results' columns of the workspace's results, then, when they come from more than one
// instrument, the Instrument column naming each one's, then, when a requirement applies to
// any of them, the Verdict column judging each one. Nothing without results; the caller
// brackets the fill (beginFill, endFill) when a view watches the grid.
void FillResultsTable(const TWorkspace& workspace, TStringGrid& grid, TLang lang,
                      const TRequirements& requirements = {});
