// The figures of the reported results as a block after the report's table.
#pragma once

#include "ReportLayout.h"
#include "i18n/Lang.h"

#include <QList>
#include <QStringList>

// Adds a "Statistics" heading and the cells (the header row first, as StatisticsCells gives
// them) as a framed table after the records of a table layout. A layout that has its own
// block after the records (the single result's) is left as it is, as are empty cells.
void applyStatistics(TReportLayout& layout, const QList<QStringList>& cells, TLang lang);
