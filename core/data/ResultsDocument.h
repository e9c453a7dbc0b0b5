// The results of a workspace: the list itself, the identity of the file last read into it,
// how many results the last download or file brought, and the edits of the list. It outlives
// any connection: a device object only appends a download into it.
#pragma once

#include "QelTypes.h"

#include <QList>
#include <QString>

class TStringGrid;
class ISeriesSink;

class TResultsDocument
{
public:
    const QList<TCalcQEL>& results() const { return fResults; }
    // The list itself, for the download that appends into it and fills the series.
    QList<TCalcQEL>& results() { return fResults; }
    qsizetype size() const { return fResults.size(); }

    // The identity record of the file last read; zero before one is.
    const TQelInfo& fileInfo() const { return fFileInfo; }
    // How many results the last download or file brought: RemoveDuplicates counts the new
    // ones among them.
    uint16_t lastReaded() const { return fLastReaded; }
    void setLastReaded(uint16_t count) { fLastReaded = count; }
    // Why the last LoadFromFile failed, in its language; left as it was by a success.
    QString lastError() const { return fLastError; }
    // What the last file read leaves the user to know (a damaged block of instruments);
    // empty for a file read whole.
    QString loadNote() const { return fLoadNote; }

    // Empty for an index that names no result; a comment for one is dropped.
    QString GetComment(int32_t Index) const;
    void SetComment(int32_t Index, const QString& Text);

    // Order of results: negative when x comes first (newer; of one minute the higher
    // number), 0 when both have the same date, time and number.
    static int CompareResults(const TCalcQEL& x, const TCalcQEL& y);
    // Sorts newest first and drops the copies; the new ones counted among lastReaded().
    TArchDupStat RemoveDuplicates();
    // Removes up to Count results from Start, as far as they exist.
    void RemoveResults(int32_t Start, int32_t Count);
    // Puts results back at Start; false, changing nothing, when Start is past the end or
    // the list would pass kMaxArchive.
    bool InsertResults(int32_t Start, const QList<TCalcQEL>& Results);
    // The index of the result with exactly this header, -1 when none holds it.
    int32_t FindResult(const TArchBase& Id) const;

    // Writes the results with `info` as the file's identity. Throws std::runtime_error with
    // the reason, in `lang`, when the file cannot be written.
    void SaveToFile(const QString& FileName, const TQelInfo& info, TLang lang) const;
    // Appends the file's results when the whole file is good; a bad one changes no result.
    bool LoadFromFile(const QString& FileName, TLang lang);

    // The table and the graph of the results (core/data/Views).
    void FillBasicGrid(TStringGrid& Grid, TLang lang, EPressureUnits unit);
    void FillGraph(ISeriesSink& Graph, int32_t Idx, TLang lang, EPressureUnits unit) const;

private:
    QList<TCalcQEL> fResults;
    TQelInfo fFileInfo{};
    uint16_t fLastReaded = 0;
    QString fLastError;
    QString fLoadNote;
};
