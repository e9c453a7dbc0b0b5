// Exports of a paginated report. Every export writes through a temporary file, so a file
// appears only when it is whole; a failed or cancelled export leaves nothing behind.
#pragma once

#include "ExportFormats.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class TReportEngine;

// A file made under a temporary name (private to its owner) gets the permissions a newly
// created file would have.
void giveNewFilePermissions(const QString& path);

// The files a picture export of `pages` pages writes: `path` itself for one page, else
// name_1.ext, name_2.ext, ... beside it.
QStringList pictureFileNames(const QString& path, int pages);

// Paints every page at 300 dpi into a PDF on A4 in the layout's orientation, titled with
// the report's title.
bool exportPdf(TReportEngine& engine, const QString& path, QString* error = nullptr,
               const TExportProgress& progress = {});

// Each page drawn at 150 dpi into a BMP, JPEG or GIF file, named as pictureFileNames says.
// The files appear together once all are written.
bool exportPictures(TReportEngine& engine, TExportFormat format, const QString& path,
                    QString* error = nullptr, const TExportProgress& progress = {});

// One self-contained UTF-8 HTML5 page: the title lines, the table with its header (and
// the comment column where the layout has one), the detail band's picture as an embedded
// PNG and its text.
bool exportHtml(TReportEngine& engine, const QString& path, QString* error = nullptr,
                const TExportProgress& progress = {});

// UTF-8 text without frames: the title lines, then the table with its columns aligned with
// spaces; empty lines are dropped and columns empty in every row left out.
bool exportText(TReportEngine& engine, const QString& path, QString* error = nullptr,
                const TExportProgress& progress = {});

// The reported rows of the table as shown plus the comment column, in UTF-8 with a
// byte-order mark, separated by the locale's list separator (";" where the decimal
// separator is a comma, else ","), quoted where needed.
bool exportCsv(TReportEngine& engine, const QString& path, QString* error = nullptr,
               const TExportProgress& progress = {});
// The list separator that CSV files use with a decimal separator.
QChar csvSeparator(QChar decimalSeparator);
// One CSV field: quoted, inner quotes doubled, where the separator, a quote, a line break
// or edge spaces would otherwise change what a reader sees.
QString csvField(const QString& text, QChar sep);

// The same rows as one spreadsheet: the header row bold and frozen, numbers as numbers,
// dates and times as such, comments as text, columns as wide as their texts. Texts are
// written whole, each character XML cannot carry shown as U+FFFD; a text longer than a cell
// holds is cut to end in "…" and counted in `notes`.
bool exportXlsx(TReportEngine& engine, const QString& path, QString* error = nullptr,
                const TExportProgress& progress = {}, TExportNotes* notes = nullptr);
