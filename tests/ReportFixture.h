// Results for report tests: `n` results numbered from 1, each with a comment naming it (kept
// as the comment box stores it), and the results table filled from them.
#pragma once

#include "data/CommentText.h"
#include "data/StringGrid.h"
#include "data/Views.h"
#include "reports/ReportDataSet.h"

namespace {

struct Fixture
{
    explicit Fixture(int n, TLang lang = enUS)
    {
        for (int i = 0; i < n; ++i) {
            TCalcQEL c;
            c.ArchRes.Base.Num = uint16_t(i + 1);
            c.ArchRes.Base.DateTime = {24, 3, 5, 7, 9};
            c.ArchRes.AirCode = 10132;
            c.ArchRes.M = 0.75f;
            c.UserComment = CommentLinesToString({QStringLiteral("note %1").arg(i + 1)});
            results.append(c);
        }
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
