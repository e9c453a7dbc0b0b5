// Results for report tests: `n` results numbered from 1, each with a comment naming it (kept
// as the comment box stores it), and the results table filled from them.
#pragma once

#include "ResultBuilder.h"
#include "data/CommentText.h"
#include "data/StringGrid.h"
#include "data/Views.h"
#include "reports/ReportDataSet.h"

namespace {

struct Fixture
{
    explicit Fixture(int n, TLang lang = enUS)
    {
        for (int i = 0; i < n; ++i)
            results << TResultBuilder()
                           .number(uint16_t(i + 1))
                           .at({24, 3, 5, 7, 9})
                           .air(10132)
                           .m(0.75f)
                           .comment(CommentLinesToString({QStringLiteral("note %1").arg(i + 1)}))
                           .build();
        FillBasicGrid(grid, results, lang, puKPa);
    }
    TReportDataSet dataSet(int first, int count, TLang lang = enUS)
    {
        TReportDataSet d(grid, results, lang);
        d.ReportFirstLine = first;
        d.ReportLinesTotal = count;
        return d;
    }
    QList<TCalcQEL> results;
    TStringGrid grid;
};

} // namespace
