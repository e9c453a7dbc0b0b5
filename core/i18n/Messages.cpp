/*
 * Turns message ids into shown text by indexing a constant table of (Russian, English) pairs in
 * the order of the TMsg enum. PluralOf reduces a count to one of three grammatical forms, using
 * the Russian rules or the English ones. MsgN uses a second table to connect each counting
 * message's many form to its one and few forms, and swaps in the form PluralOf picks. The two
 * tables share no state beyond the enum: each lookup is a plain array index, so the text table's
 * order is the contract every caller depends on.
 */
#include "Messages.h"

namespace {
// Indexed directly by TMsg, so each entry's position must equal its enum value; the trailing
// comments name that value. Adding or moving a text here without the same change in the enum
// shifts every later message by one place. Entries that begin or end with a space, or end in ": ",
// are pieces that other text is joined to. Placeholders such as %1 are left in the text for the
// caller to fill. A few entries carry the same words in both languages.
constexpr TBiText kMessages[] = {
    {"Прибор не выбран", "Device not selected"},                     // msgDevNotSelected
    {"Архив прочитан: ", "Archive readed: "},                        // msgArchRead
    {"Материалы прочитаны", "Materials readed"},                     // msgMatRead
    {"Материалы записаны успешно", "Materials writed successfully"}, // msgMatWritten
    {"Объекты прочитаны", "Objects readed"},                         // msgObjRead
    {"Объекты записаны успешно", "Objects writed successfully"},     // msgObjWritten
    {"Прибор отключен", "Device disconnected"},                      // msgDevDisconnected
    {"Часы синхронизованы успешно", "Clock synced successfully"},    // msgClockSynced
    {"Выбранные результаты удалены", "Selected results removed"},    // msgResultsRemoved
    {"Результаты скопированы", "Results copied"},                    // msgResultsCopied
    {"Идет чтение архива...", "Archive is being read..."},           // msgArchReading
    {" повторяющихся, ", " duplicate, "},                            // msgDuplicates
    {" уникальных, ", " unique, "},                                  // msgUnique
    {" новых записей.", " new entries."},                            // msgNewEntries
    {"Не подключен", "Not connected"},                               // msgNotConnected
    {"Файл сохранен", "File saved"},                                 // msgFileSaved
    {"Файл открыт: ", "File opened: "},                              // msgFileOpened
    {"Выбранный файл существует. Перезаписать?",
     "The selected file exists. Overwrite?"},                 // msgOverwrite
    {"Готов.", "Ready."},                                     // msgReady
    {"Нечего сохранять", "Nothing to save"},                  // msgNothingToSave
    {"Нечего печатать", "Nothing to print"},                  // msgNothingToPrint
    {"Язык изменен - Русский", "Language changed - English"}, // msgLangChanged
    {"Измеренные значения воздухопроницаемости",
     "Measured values of air permeability"}, // msgReportTitle
    {"отчет создан", "report created on"},   // msgReportDate
    {"Сформировать отчет по выделенному блоку? (\"Нет\" - по всему архиву)",
     "Generate a report on the selected block? (\"No\" - for the entire archive)"}, // msgReportSelection
    {"Файл не читается или испорчен: ",
     "The file is unreadable or corrupted: "},                                 // msgFileCorrupted
    {" от ", ", "},                                                            // msgVersionDateSep
    {"Не удалось подключиться - порт занят", "Failed to connect - port busy"}, // msgPortBusy
    {"Записать изменения в прибор?", "Write changes to device?"},              // msgWriteToDevice
    {"Объединить результаты из файлов/приборов?",
     "Merge results from files/devices?"},          // msgMergeResults
    {"Скриншот скопирован.", "Screenshot copied."}, // msgScreenCopied
    {"Идет измерение, чтение архива невозможно.",
     "Measurement is in progress, the archive cannot be read."}, // msgMeasIsGoing
    {"Прибор не отвечает", "Instrument does not answer"},        // msgNoAnswer
    {"Архив превысит 65535 результатов, чтение отменено",
     "The archive would exceed 65535 results; nothing was added"},      // msgArchTooLarge
    {"Прибор не ответил на порту ", "No instrument answered on port "}, // msgNoIdentity
    {"Удалить %1 результатов из прибора? Отменить это нельзя.",
     "Delete %1 results from the instrument? This cannot be undone."},   // msgDeleteFromDevice
    {"Файл справки не найден: ", "The user guide file was not found: "}, // msgHelpMissing
    {"Архив прочитан не полностью: %1 из %2 результатов, неполных серий: %3.",
     "The archive was not read completely: %1 of %2 results, %3 series incomplete."},
    // msgArchIncomplete
    {"Сохранить изменения?", "Save changes?"}, // msgSaveChanges
    {"Файл не найден и убран из списка: ",
     "File not found, removed from the list: "}, // msgRecentMissing
    {"Снимка ещё нет", "No screen yet"},         // msgNoScreenYet
    {"Строка %1, столбец %2: это не число, которое прибор может хранить. Ничего не записано.",
     "Row %1, column %2: not a number the instrument can store. Nothing was written."},
    // msgBadCoef
    {"Файл каталога не прочитан: ", "The catalogue file was not read: "}, // msgCatalogueNotRead
    {"Файл каталога не записан: ",
     "The catalogue file was not written: "},                 // msgCatalogueNotWritten
    {"Страница %1 из %2", "Page %1 of %2"},                   // msgPageOf
    {"из %1", "of %1"},                                       // msgOfPages
    {"Текст «%1» не найден", "Text \"%1\" not found"},        // msgNotFound
    {"Печать отчёта...", "Printing the report..."},           // msgPrinting
    {"Экспорт отчёта...", "Exporting the report..."},         // msgExporting
    {"Поиск...", "Searching..."},                             // msgSearching
    {"Отмена", "Cancel"},                                     // msgCancel
    {"Напечатано страниц: %1", "Pages printed: %1"},          // msgPrinted
    {"Печать отменена", "Printing cancelled"},                // msgPrintCancelled
    {"Отчёт не напечатан", "The report was not printed"},     // msgPrintFailed
    {"Отчёт сохранён: %1", "Report exported: %1"},            // msgExported
    {"Экспорт отменён", "Export cancelled"},                  // msgExportCancelled
    {"Отчёт не сохранён: ", "The report was not exported: "}, // msgExportFailed
    {"Дождитесь окончания печати или экспорта", "Wait until printing or export ends"}, // msgBusy
    {"(системный)", "(system)"},                                         // msgSkinSystem
    {"(нет)", "(none)"},                                                 // msgNoLogo
    {"Рисунок не читается: ", "The picture cannot be read: "},           // msgBadPicture
    {"Не удалось создать папку %1", "Cannot create the folder %1"},      // msgNoFolder
    {"No version information found", "No version information found"},    // msgNoVersion
    {"No translate for:", "No translate for:"},                          // msgNoTranslate
    {"Рисунки (%1)", "Pictures (%1)"},                                   // msgPictureFilter
    {"Каталог (*.json)", "Catalogue (*.json)"},                          // msgCatalogueFilter
    {"Не удалось записать файл %1: %2", "Cannot write the file %1: %2"}, // msgFileNotWritten
    {"Не удалось открыть файл: ", "Cannot open the file: "},             // msgFileNotOpened
    {"Ошибка чтения файла: ", "Cannot read the file: "},                 // msgFileNotRead
    {"Файл обрывается ", "The file ends "},                              // msgFileEnds
    {"внутри записи прибора", "inside the device identity"},             // msgFileEndsInIdentity
    {"внутри числа результатов", "inside the result count"},             // msgFileEndsInCount
    {"внутри записи результата %1", "inside the record of result %1"},   // msgFileEndsInRecord
    {"внутри числа отсчётов результата %1",
     "inside the sample count of result %1"}, // msgFileEndsInSampleCount
    {"посреди отсчётов результата %1",
     "in the middle of the samples of result %1"}, // msgFileEndsInSamples
    {"внутри длины комментария результата %1",
     "inside the comment length of result %1"}, // msgFileEndsInCommentSize
    {"посреди комментария результата %1",
     "in the middle of the comment of result %1"}, // msgFileEndsInComment
    {"В файле меньше результатов, чем указано (%1)",
     "The file holds fewer results than its count says (%1)"}, // msgFileFewerResults
    {"Недостаточно памяти для чтения файла",
     "Not enough memory to read the file"},       // msgFileNoMemory
    {"Давление, ", "Pressure, "},                 // msgAxisPressure
    {"Время, с", "Time, s"},                      // msgAxisTime
    {"Нет серии давления", "No pressure series"}, // msgNoSeries
    {"Серия давления прочитана не полностью",
     "The pressure series was not read completely"},           // msgSeriesIncomplete
    {"неполных серий: %1", "incomplete series: %1"},           // msgSavedIncomplete
    {"Отменено: %1", "Undone: %1"},                            // msgUndone
    {"Повторено: %1", "Redone: %1"},                           // msgRedone
    {"удаление результатов (%1)", "deletion of results (%1)"}, // msgEditDeletion
    {"изменение комментария", "comment edit"},                 // msgEditComment
    {"Нечего отменять", "Nothing to undo"},                    // msgNothingToUndo
    {"Нечего повторять", "Nothing to redo"},                   // msgNothingToRedo
    {" повторяющаяся, ", " duplicate, "},                      // msgDuplicatesOne
    {" повторяющиеся, ", " duplicate, "},                      // msgDuplicatesFew
    {" уникальная, ", " unique, "},                            // msgUniqueOne
    {" уникальные, ", " unique, "},                            // msgUniqueFew
    {" новая запись.", " new entry."},                         // msgNewEntriesOne
    {" новые записи.", " new entries."},                       // msgNewEntriesFew
    {"Удалить %1 результат из прибора? Отменить это нельзя.",
     "Delete %1 result from the instrument? This cannot be undone."}, // msgDeleteFromDeviceOne
    {"Удалить %1 результата из прибора? Отменить это нельзя.",
     "Delete %1 results from the instrument? This cannot be undone."}, // msgDeleteFromDeviceFew
    {"Архив прочитан не полностью: %1 из %2 результата, неполных серий: %3.",
     "The archive was not read completely: %1 of %2 result, %3 series incomplete."},
    // msgArchIncompleteOne
    {"файл не найден", "file not found"},       // msgErrFileNotFound
    {"папка не найдена", "folder not found"},   // msgErrFolderNotFound
    {"доступ запрещён", "access denied"},       // msgErrAccessDenied
    {"это папка, а не файл", "it is a folder"}, // msgErrIsFolder
    {"диск заполнен", "disk full"},             // msgErrDiskFull
    {"ошибка чтения", "read error"},            // msgErrRead
    {"ошибка записи", "write error"},           // msgErrWrite

    // A catalogue name being typed.
    {"Имя: осталось байт %1 из %2", "Name: %1 of %2 bytes left"}, // msgNameRoom
    {"Имя длиннее %1 байт не поместится в прибор",
     "A name longer than %1 bytes does not fit the device"}, // msgNameFull

    {"Прибор: ", "Instrument: "},              // msgReportInstrument
    {"Ошибка передачи", "Transmission error"}, // msgLineError
    {"%1 комментариев обрезано до предела ячейки",
     "%1 comments were cut to the cell limit"}, // msgCommentsCut
    {"%1 комментарий обрезан до предела ячейки",
     "%1 comment was cut to the cell limit"}, // msgCommentsCutOne
    {"%1 комментария обрезаны до предела ячейки",
     "%1 comments were cut to the cell limit"}, // msgCommentsCutFew
    {"Импортировано: новых %1, уже были %2, комментариев обновлено %3.",
     "Imported: %1 new, %2 already held, %3 comments updated."},  // msgLibImported
    {"Это не адрес библиотеки: %1", "Not a library address: %1"}, // msgLibBadAddress
    {"Не установлен драйвер базы данных %1",
     "The database driver %1 is not installed"},                                 // msgLibNoDriver
    {"Библиотека %1 не открывается: %2", "The library %1 cannot be opened: %2"}, // msgLibNotOpened
    {"Файл %1 не является библиотекой или испорчен",
     "The file %1 is not a library or is corrupted"}, // msgLibNotDatabase
    {"Библиотека %1 создана более новой версией программы (схема %2, программа знает до %3); "
     "она оставлена как есть.",
     "The library %1 was made by a newer version of the program (schema %2, this one knows up to "
     "%3); it is left as it is."}, // msgLibNewer
    {"Библиотека %1 открыта только для чтения: в ней ничего не изменено.",
     "The library %1 is read-only: nothing in it was changed."}, // msgLibReadOnly
    {"Импорт в библиотеку не выполнен, библиотека осталась прежней: ",
     "The import into the library failed, the library is as it was: "}, // msgLibImportFailed
    {"Импорт отменен, библиотека осталась прежней.",
     "The import was cancelled, the library is as it was."},        // msgLibCancelled
    {"библиотека не открыта", "the library is not open"},           // msgLibClosed
    {"Библиотека не читается: ", "The library cannot be read: "},   // msgLibQueryFailed
    {"запись %1 испорчена", "row %1 is damaged"},                   // msgLibDamagedRow
    {"Нет результатов, отвечающих условиям.", "No results match."}, // msgLibNothingSelected
    {"Выбрано %1 результатов, а файл вмещает не более %2.",
     "%1 results are selected, a file holds at most %2."}, // msgLibTooMany
    {"Удалено из библиотеки результатов: %1.",
     "Results deleted from the library: %1."},            // msgLibDeleted
    {"Удаление требует --yes.", "Deleting needs --yes."}, // msgLibNeedYes
    {"Пароль для %1: ", "Password for %1: "},             // msgLibPassword
    {"Сервер библиотеки %1 не отвечает; связь с ним прервана через %2 с.",
     "The library server %1 does not answer; the link to it was ended after %2 s."}, // msgLibNoAnswer
    {"%1 из %2 результатов", "%1 of %2 results"},                                    // msgShownOf
    {"%1 из %2 результата", "%1 of %2 result"}, // msgShownOfOne
    {"Выделите подряд идущие результаты прибора",
     "Select consecutive results of the instrument"},          // msgNotOneBlock
    {"Статистика скопирована", "Statistics copied"},           // msgStatsCopied
    {"Статистика %1 результатов", "Statistics of %1 results"}, // msgStatsOf
    {"Статистика %1 результата", "Statistics of %1 result"},   // msgStatsOfOne
    {"Сравниваются первые %1 из %2 выделенных результатов",
     "The first %1 of %2 selected results are compared"}, // msgCurvesLeftOut
    {" (показанные строки: %1 из %2, в показанном порядке)",
     " (rows shown: %1 of %2, in the order shown)"},       // msgShownRowsNote
    {"Нет выделенных результатов", "No results selected"}, // msgNoSelection
    {"Серии сохранены: %1", "Series saved: %1"},           // msgSeriesSaved
    {"%1 из %2 результатов", "%1 of %2 results"},          // msgLibCountOf
    {"Удалить из библиотеки результатов: %1?",
     "Delete %1 results from the library?"},                         // msgLibDeleteAsk
    {"Записано результатов: %1 в %2.", "%1 results written to %2."}, // msgLibExported
    {"В библиотеку: %1 из %2…", "Into the library: %1 of %2…"},      // msgLibImporting
    {"Новых в библиотеке: %1.", "New in the library: %1."},          // msgLibKeptNew
    {"Комментариев записано в библиотеку: %1.",
     "Comments written to the library: %1."},  // msgLibCommentsSaved
    {"Пароль библиотеки", "Library password"}, // msgLibPasswordTitle
    {"%1 — файл библиотеки результатов, а не архив: программа его не открывает и не "
     "перезаписывает.",
     "%1 is a file of the results library, not an archive: it is neither opened nor "
     "overwritten."},               // msgLibOwnFile
    {"только чтение", "read-only"}, // msgLibReadOnlyMark
    {"Импорт отменен; файлы, импортированные до отмены, остались в библиотеке.",
     "The import was cancelled; the files imported before stay in the library."}, // msgLibFilesCancelled
    {"Не удалось прочитать папку: ", "Cannot read the folder: "}, // msgLibFolderNotRead
    {"сортировка по «%1», по возрастанию; показаны строки: %2 из %3",
     "sorted by %1, ascending; rows shown: %2 of %3"}, // msgViewSortedUp
    {"сортировка по «%1», по убыванию; показаны строки: %2 из %3",
     "sorted by %1, descending; rows shown: %2 of %3"},    // msgViewSortedDown
    {"показаны строки: %1 из %2", "rows shown: %1 of %2"}, // msgViewFiltered
    {"Режим сравнения: Ctrl+щелчок по строке добавляет её кривую или убирает",
     "Compare mode: Ctrl+click on a row adds its curve or takes it away"}, // msgCompareMode
    {"%1 не добавлен: сравниваются не более %2 кривых",
     "%1 is not added: at most %2 curves are compared"}, // msgCurvesFull
    {"Сведения о приборах результатов в файле повреждены: все результаты отнесены к прибору "
     "из заголовка файла.",
     "The file's record of the instrument of each result is damaged: every result is taken "
     "as measured by the instrument its header names."}, // msgFileInstrumentsDamaged
    {"не сохранено в файл", "not saved to a file"},      // msgLibSourceUnsaved
    {"Демонстрационные результаты не сохраняются в библиотеку.",
     "Demonstration results are not kept in the library."}, // msgLibDemo
    {"Удалить %1 результат из библиотеки?",
     "Delete %1 result from the library?"}, // msgLibDeleteAskOne
    {"Удалить %1 результата из библиотеки?",
     "Delete %1 results from the library?"}, // msgLibDeleteAskFew
    {"Для сравнения выделите не меньше двух результатов",
     "Select at least two results to compare"}, // msgCompareTwo
    {"Добавить результаты из библиотеки к результатам в окне?",
     "Add the results from the library to those in the window?"}, // msgMergeLibrary
};
// Catches an enum value added without a text, or a text without a value, when the program is
// built; two entries that are swapped still have the right count, so this check does not catch
// them.
static_assert(sizeof(kMessages) / sizeof(kMessages[0]) == msgCount_);
} // namespace

// Bounds the id and then lets TBiText pick the language: enUS gives the English text and any other
// value gives the Russian one.
QString Msg(TMsg id, TLang lang)
{
    // TMsg is an int enum, so a value cast from a number can fall outside the table; msgCount_
    // itself is out of range too. Either one gives an empty string instead of a read past the
    // array.
    if (id < 0 || id >= msgCount_)
        return {};
    return kMessages[id](lang);
}

// Only the size of n counts, so -1 and 1 take the same form.
TPlural PluralOf(qint64 n, TLang lang)
{
    // Negating in unsigned arithmetic keeps the most negative qint64 well defined: for n = -2^63,
    // -n would overflow a qint64, but 0 - quint64(n) gives 2^63. Example: n = -21 gives m = 21.
    const quint64 m = n < 0 ? 0 - quint64(n) : quint64(n);
    // English has no few form: 1 gives one, and 0, 2 and every larger count give many.
    if (lang == enUS)
        return m == 1 ? plOne : plMany;
    // The Russian form depends on the last digit and on the last two digits. Example: 112 gives
    // last = 2 and lastTwo = 12.
    const quint64 last = m % 10;
    const quint64 lastTwo = m % 100;
    // Endings 1, 21, 31, 101 give one, but 11 and 111 do not: their lastTwo is 11, so they fall
    // through and, because their last digit is 1, they also fail the few test and end as many.
    if (last == 1 && lastTwo != 11)
        return plOne;
    // Last digit 2 to 4 gives few, except 12, 13 and 14 in the last two places. Example: 23 and
    // 104 give few (lastTwo 23 and 4); 112 gives many because lastTwo is 12.
    if (last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14))
        return plFew;
    // Everything left over: 0, 5 to 20, 25 to 30, 111, 112, and so on.
    return plMany;
}

namespace {
// The counting texts: their many form, then the one and the few form (the many form again
// where both languages use it for few).
struct Forms
{
    // many is the key that MsgN searches for; one and few are the entries it returns in their
    // place.
    TMsg many, one, few;
};
// Each row lists a message whose text depends on a count. Where the few slot repeats the many id
// (msgArchIncomplete, msgShownOf, msgStatsOf), a Russian few count such as 3 shows the many text.
// For msgArchIncomplete and msgShownOf the one form is counted by %2, so the caller must pass that
// number as n and not %1. Each many id should appear only once, because the search stops at the
// first match.
constexpr Forms kForms[] = {
    {msgDuplicates, msgDuplicatesOne, msgDuplicatesFew},
    {msgUnique, msgUniqueOne, msgUniqueFew},
    {msgNewEntries, msgNewEntriesOne, msgNewEntriesFew},
    {msgDeleteFromDevice, msgDeleteFromDeviceOne, msgDeleteFromDeviceFew},
    {msgArchIncomplete, msgArchIncompleteOne, msgArchIncomplete},
    {msgCommentsCut, msgCommentsCutOne, msgCommentsCutFew},
    {msgShownOf, msgShownOfOne, msgShownOf},
    {msgStatsOf, msgStatsOfOne, msgStatsOf},
    {msgLibDeleteAsk, msgLibDeleteAskOne, msgLibDeleteAskFew},
};
} // namespace

// A linear search over the nine rows of kForms. An id that is not a many key, including a one or
// few id passed directly, comes back from Msg unchanged.
QString MsgN(TMsg id, qint64 n, TLang lang)
{
    for (const Forms& f : kForms) {
        // Only the many id is a key; the rows' one and few ids are never matched here.
        if (f.many != id)
            continue;
        // n is only used to choose the form; the caller still fills its value into the
        // placeholder, if there is one.
        switch (PluralOf(n, lang)) {
        case plOne:
            return Msg(f.one, lang);
        case plFew:
            return Msg(f.few, lang);
        // The many form is the id's own text, so this case just leaves the loop and uses the Msg
        // call below.
        case plMany:
            break;
        }
        // Stops the search after the row that matched, whatever form was chosen.
        break;
    }
    // Reached for the many form of a listed id, and for any id that kForms does not list.
    return Msg(id, lang);
}
