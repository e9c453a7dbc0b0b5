// Every text the program composes at run time, as (Russian, English) pairs.
#pragma once

#include "Lang.h"

#include <QString>

enum TMsg : int
{
    msgDevNotSelected,
    msgArchRead,
    msgMatRead,
    msgMatWritten,
    msgObjRead,
    msgObjWritten,
    msgDevDisconnected,
    msgClockSynced,
    msgResultsRemoved,
    msgResultsCopied,
    msgArchReading,
    msgDuplicates,
    msgUnique,
    msgNewEntries,
    msgNotConnected,
    msgFileSaved,
    msgFileOpened,
    msgOverwrite,
    msgReady,
    msgNothingToSave,
    msgNothingToPrint,
    msgLangChanged,
    msgReportTitle,
    msgReportDate,
    msgReportSelection,
    msgFileCorrupted,
    msgVersionDateSep,
    msgPortBusy,
    msgWriteToDevice,
    msgMergeResults,
    msgScreenCopied,
    msgMeasIsGoing,
    // Texts of the link's own checks and of the command line.
    msgNoAnswer,
    msgArchTooLarge,
    msgNoIdentity,
    msgDeleteFromDevice, // %1: the number of results
    msgHelpMissing,      // followed by the file's path
    msgArchIncomplete,
    msgSaveChanges,
    msgRecentMissing, // followed by the file's path
    msgNoScreenYet,
    msgBadCoef,             // %1: the row, %2: the column's caption
    msgCatalogueNotRead,    // followed by the reason
    msgCatalogueNotWritten, // followed by the reason
    // Texts of the report preview and of report printing and export.
    msgPageOf,   // %1 of %2
    msgOfPages,  // after the page box: of %1 pages
    msgNotFound, // %1: the text looked for
    msgPrinting,
    msgExporting,
    msgSearching,
    msgCancel,
    msgPrinted, // %1: pages
    msgPrintCancelled,
    msgPrintFailed,
    msgExported, // %1: the file
    msgExportCancelled,
    msgExportFailed, // followed by the reason
    msgBusy,
    // Texts of the main window's own choices and of the report header window.
    msgSkinSystem,
    msgNoLogo,
    msgBadPicture, // followed by the file and the reason
    msgNoFolder,   // %1: the folder
    msgNoVersion,
    msgNoTranslate,     // followed by a line break and the text
    msgPictureFilter,   // %1: the patterns
    msgCatalogueFilter, // the name of the catalogue files' filter
    // Texts of the archive files and of the graph.
    msgFileNotWritten, // %1: the file, %2: the reason
    msgFileNotOpened,  // followed by the reason
    msgFileNotRead,    // followed by the reason
    msgFileEnds,       // followed by one of the places below
    msgFileEndsInIdentity,
    msgFileEndsInCount,
    msgFileEndsInRecord,      // %1: the result, from 1
    msgFileEndsInSampleCount, // %1: the result
    msgFileEndsInSamples,     // %1: the result
    msgFileEndsInCommentSize, // %1: the result
    msgFileEndsInComment,     // %1: the result
    msgFileFewerResults,      // %1: the count the file gives
    msgFileNoMemory,
    msgAxisPressure, // followed by the unit
    msgAxisTime,
    // Texts of the detail panel, of incomplete series and of undo.
    msgNoSeries,
    msgSeriesIncomplete,
    msgSavedIncomplete, // %1: the number of series
    msgUndone,          // %1: what
    msgRedone,          // %1: what
    msgEditDeletion,    // %1: the number of results
    msgEditComment,
    msgNothingToUndo,
    msgNothingToRedo,
    // The one and few forms of the counting texts above (MsgN picks them).
    msgDuplicatesOne,
    msgDuplicatesFew,
    msgUniqueOne,
    msgUniqueFew,
    msgNewEntriesOne,
    msgNewEntriesFew,
    msgDeleteFromDeviceOne,
    msgDeleteFromDeviceFew,
    msgArchIncompleteOne, // counted by %2
    // Why a file could not be read or written, after the texts that name the file.
    msgErrFileNotFound,
    msgErrFolderNotFound,
    msgErrAccessDenied,
    msgErrIsFolder,
    msgErrDiskFull,
    msgErrRead,
    msgErrWrite,
    // A catalogue name being typed, counted in the bytes of the instrument's code page.
    msgNameRoom, // %1: bytes left, %2: bytes a name may take
    msgNameFull, // %1: bytes a name may take
    // The instrument a report's results come from, followed by its name.
    msgReportInstrument,
    // A reply damaged on the line, asked for again until the tries ran out.
    msgLineError,
    // Comments longer than a spreadsheet cell holds, cut with a mark (%1: how many); the one
    // and few forms follow.
    msgCommentsCut,
    msgCommentsCutOne,
    msgCommentsCutFew,
    // Texts of the results library.
    msgLibImported,     // %1 new, %2 already held, %3 comments updated
    msgLibBadAddress,   // %1: the address
    msgLibNoDriver,     // %1: the driver
    msgLibNotOpened,    // %1: the library, %2: the reason
    msgLibNotDatabase,  // %1: the file
    msgLibNewer,        // %1: the library, %2: its schema, %3: the program's
    msgLibReadOnly,     // %1: the library
    msgLibImportFailed, // followed by the reason
    msgLibCancelled,
    msgLibClosed,
    msgLibQueryFailed, // followed by the reason
    msgLibDamagedRow,  // %1: the row
    msgLibNothingSelected,
    msgLibTooMany, // %1: the results selected, %2: the most a file holds
    msgLibDeleted, // %1: the number of results
    msgLibNeedYes,
    msgLibPassword, // %1: the address
    msgLibNoAnswer, // %1: the library, %2: seconds
    // The table sorted and narrowed, the figures and curves of a series of tests.
    msgShownOf, // %1 of %2 results; the one form follows, counted by %2
    msgShownOfOne,
    msgNotOneBlock,
    msgStatsCopied,
    msgStatsOf, // figures of %1 results
    msgStatsOfOne,
    msgCurvesLeftOut, // %1: the results compared, %2: those asked for
    msgShownRowsNote, // after a command's outcome: %1 of %2 rows as shown
    msgNoSelection,
    msgSeriesSaved,      // %1: the file
    msgLibCountOf,       // %1 of %2 results
    msgLibDeleteAsk,     // %1: the number of results
    msgLibExported,      // %1: the number of results, %2: the file
    msgLibImporting,     // %1 of %2 results
    msgLibKeptNew,       // %1: the results the library did not hold
    msgLibCommentsSaved, // %1: the comments written
    msgLibPasswordTitle,
    msgLibOwnFile,      // %1: the file
    msgLibReadOnlyMark, // after the library window's title
    msgLibFilesCancelled,
    msgLibFolderNotRead, // followed by the reason
    // How the main table is sorted and narrowed, after a command's outcome.
    msgViewSortedUp,   // %1: the column, %2 of %3 rows shown
    msgViewSortedDown, // %1: the column, %2 of %3 rows shown
    msgViewFiltered,   // %1 of %2 rows shown
    msgCompareMode,
    msgCurvesFull, // %1: the result not added, %2: the most curves
    msgFileInstrumentsDamaged,
    msgLibSourceUnsaved,
    msgLibDemo,
    msgLibDeleteAskOne,
    msgLibDeleteAskFew,
    msgCompareTwo,
    msgMergeLibrary,
    msgCount_
};

// The text of a message in a language.
QString Msg(TMsg id, TLang lang);

// The form a noun counted by n takes: Russian has three, chosen by n % 10 and n % 100
// (1, 21, 101: one; 2-4, 22-24: few; 0, 5-20, 25-30, 111: many), English two (1: one,
// every other number: many).
enum TPlural
{
    plOne,
    plFew,
    plMany
};
TPlural PluralOf(qint64 n, TLang lang);
// A text that shows a count, in the form for the count n; any other message as Msg gives
// it. The catalogue's own text of such a message is its many form.
QString MsgN(TMsg id, qint64 n, TLang lang);
