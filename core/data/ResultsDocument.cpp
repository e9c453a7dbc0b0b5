/*
 * Holds the workspace's results and hands the list to the archive, merge and view helpers, which
 * do the real work. The document itself bounds indices and records what the last file read left
 * behind. LoadFromFile sets fLastReaded, which RemoveDuplicates then uses to count the new
 * results, so a load must come before the dedupe that reports on it.
 */
#include "ResultsDocument.h"

#include "ArchiveFile.h"
#include "Merge.h"
#include "Views.h"

#include <algorithm>
#include <cstring>

QString TResultsDocument::GetComment(int32_t Index) const
{
    if (Index < 0 || Index >= fResults.size())
        return {};
    return fResults[Index].UserComment;
}

void TResultsDocument::SetComment(int32_t Index, const QString& Text)
{
    if (Index < 0 || Index >= fResults.size())
        return;
    fResults[Index].UserComment = Text;
}

int TResultsDocument::CompareResults(const TCalcQEL& x, const TCalcQEL& y)
{
    return ::CompareResults(x, y);
}

TArchDupStat TResultsDocument::RemoveDuplicates()
{
    return ::RemoveDuplicates(fResults, fLastReaded);
}

void TResultsDocument::RemoveResults(int32_t Start, int32_t Count)
{
    RemoveResultBlock(fResults, Start, Count);
}

bool TResultsDocument::InsertResults(int32_t Start, const QList<TCalcQEL>& Results)
{
    // Start equal to the size appends; both limits are checked before anything changes, so a
    // refusal leaves the list as it was.
    if (Start < 0 || Start > fResults.size() || fResults.size() + Results.size() > kMaxArchive)
        return false;
    // Opens Results.size() empty slots and copies over them; with 5 results, Start 2 and 3 new,
    // the new ones fill 2..4 and the old 2..4 move to 5..7.
    fResults.insert(Start, Results.size(), TCalcQEL{});
    std::copy(Results.cbegin(), Results.cend(), fResults.begin() + Start);
    return true;
}

int32_t TResultsDocument::FindResult(const TArchBase& Id) const
{
    for (qsizetype i = 0; i < fResults.size(); ++i)
        if (const TArchBase b = fResults[i].base(); std::memcmp(&b, &Id, sizeof Id) == 0)
            return int32_t(i);
    return -1;
}

void TResultsDocument::SaveToFile(const QString& FileName, const TQelInfo& info, TLang lang) const
{
    SaveArchiveFile(FileName, info, fResults, lang);
}

bool TResultsDocument::LoadFromFile(const QString& FileName, TLang lang)
{
    // Read aside and appended only when the whole file is good: a bad file must not cost
    // the results already held.
    TQelInfo info{};
    QList<TCalcQEL> loaded;
    // LoadArchiveFile writes fLastError and fLoadNote itself; on failure nothing below runs, so
    // fResults, fLastReaded and fFileInfo keep their values.
    if (!LoadArchiveFile(FileName, fResults.size(), lang, info, loaded, fLastError, &fLoadNote))
        return false;
    fLastReaded = uint16_t(loaded.size());
    fResults.append(std::move(loaded));
    fFileInfo = info;
    return true;
}

void TResultsDocument::FillBasicGrid(TStringGrid& Grid, TLang lang, EPressureUnits unit)
{
    ::FillBasicGrid(Grid, fResults, lang, unit);
}

void TResultsDocument::FillGraph(ISeriesSink& Graph, int32_t Idx, TLang lang,
                                 EPressureUnits unit) const
{
    // An index naming no result leaves the graph untouched.
    if (Idx < 0 || Idx >= fResults.size())
        return;
    ::FillGraph(Graph, fResults[Idx], lang, unit);
}
