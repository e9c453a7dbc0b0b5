// Ordering results, dropping copies of one measurement, and removing blocks of results.
#pragma once

#include "QelTypes.h"

#include <QList>
#include <QString>

// Order of results: negative when x comes first (newer; of one minute the higher number),
// 0 when both have the same date, time and number.
int CompareResults(const TCalcQEL& x, const TCalcQEL& y);

// What makes results copies of one measurement: the same date, time and number, and the
// same measured values (two instruments number their results each for itself). Equal
// bytes for copies, and only for them.
QByteArray MeasurementIdentity(const TCalcQEL& r);

// Sorts the results newest first and keeps one copy of each measurement: of copies with
// the same date, time, number and measured values, the first with the longest comment. `lastReaded`
// is how many results the last read or load brought; the new count is what of them stayed, never
// below 0.
TArchDupStat RemoveDuplicates(QList<TCalcQEL>& results, int lastReaded);

// The counts of a merge of several inputs, one after another into one list: the copies
// dropped over the whole merge, the results kept, and the results the later inputs added
// to the first. A lone input counts as its own load does: all it brought is new.
class TMergeCount
{
public:
    // Results held before the first load, merged with it: they are the first input.
    void addHeld(int count);
    // The counts RemoveDuplicates gave after loading the next input.
    void add(const TArchDupStat& step);
    int inputs() const { return fInputs; }
    TArchDupStat total() const;

private:
    int fInputs = 0;
    int32_t fDuplicates = 0;
    int32_t fUnique = 0;
    int32_t fFirstNew = 0;
    int32_t fLaterNew = 0;
};

// Removes up to `count` results from `start` on, as far as they exist; returns how many.
qsizetype RemoveResultBlock(QList<TCalcQEL>& results, qsizetype start, qsizetype count);

// The status line after an archive read or a merge: "Archive readed: D duplicate, U unique,
// N new entries. " with its closing blank.
QString ArchReadText(const TArchDupStat& stat, TLang lang);
// The same counts after opening a file: "File opened: D duplicate, U unique, N new entries."
QString FileOpenedText(const TArchDupStat& stat, TLang lang);

// The status line after a read that did not bring everything: "The archive was not read
// completely: R of T results, S series incomplete."
QString ArchIncompleteText(const TArchReadOutcome& outcome, TLang lang);
