// The formats a report is exported to, in one table: every list, file filter, extension
// test and help line about them is read from it.
#pragma once

#include "i18n/Lang.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <span>

class TReportEngine;

enum class TExportFormat
{
    Pdf,
    Html,
    Text,
    Bmp,
    Jpeg,
    Gif,
    Csv,
    Xlsx
};

// What an export had to change to fit its format, for its outcome to tell.
struct TExportNotes
{
    int cutComments = 0; // comments longer than a spreadsheet cell holds, cut with a mark
};

// Called with the work done so far and the whole (pages or rows); returning false cancels.
using TExportProgress = std::function<bool(int done, int total)>;

using TExportWriter = bool (*)(TReportEngine& engine, TExportFormat format, const QString& path,
                               QString* error, const TExportProgress& progress,
                               TExportNotes* notes);

struct TExportFormatInfo
{
    TExportFormat id;
    TBiText label;
    const char* extensions[2]; // the usual one first; the second may be null
    bool pagedPictures;        // one picture file per page
    TExportWriter write;
};

// Every format, in the order a file dialog offers them.
std::span<const TExportFormatInfo> exportFormatTable();
const TExportFormatInfo& exportFormatInfo(TExportFormat format);
QList<TExportFormat> exportFormats();

// The format that a file name's extension names (case ignored; "jpeg" as "jpg", "htm" as
// "html"), or none.
std::optional<TExportFormat> exportFormatForPath(const QString& path);
// The usual extension of a format, without the dot.
QString exportExtension(TExportFormat format);
// Every extension of every format, without dots, as "pdf, html, ... or xlsx" in `lang`.
QString exportExtensionList(TLang lang);
// Whether the format writes each page as a picture file of its own.
bool exportIsPicture(TExportFormat format);
// The dialog filter of a format, as "PDF (*.pdf)".
QString exportFilter(TExportFormat format, TLang lang = enUS);

// Writes the report in `format` to `path`. Returns false with `error` set when it cannot be
// written or when `progress` cancels it.
bool exportReport(TReportEngine& engine, TExportFormat format, const QString& path,
                  QString* error = nullptr, const TExportProgress& progress = {},
                  TExportNotes* notes = nullptr);

// A file to export to and its format.
struct TExportTarget
{
    QString path;
    TExportFormat format = TExportFormat::Pdf;
};

// A name from a file dialog with the filter chosen: the format its extension names, else
// the filter's, with the filter's extension appended.
TExportTarget exportTargetFor(const QString& path, TExportFormat filterFormat);
// The file name an export suggests: the report's title as a file name.
QString exportSuggestedName(const QString& title, TExportFormat format);
