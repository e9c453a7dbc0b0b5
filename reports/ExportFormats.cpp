/*
 * Keeps one constant table of export formats and answers every question about them from it:
 * lookups by id or by file extension, dialog filters, extension lists, suggested file names, and
 * the writing itself through each entry's writer pointer. Entries are searched linearly in table
 * order, so the first entry whose id or extension matches wins. The table's order is also the
 * order that lists and dialogs show.
 */
#include "ExportFormats.h"

#include "ReportExport.h"

namespace {

using F = TExportFormat;

// Writers of the formats that take neither the format nor notes.
template <bool (*W)(TReportEngine&, const QString&, QString*, const TExportProgress&)>
bool plain(TReportEngine& engine, TExportFormat, const QString& path, QString* error,
           const TExportProgress& progress, TExportNotes*)
{
    // One instantiation per writer, so each fits TExportWriter while the format and notes
    // arguments are dropped.
    return W(engine, path, error, progress);
}

bool pictures(TReportEngine& engine, TExportFormat format, const QString& path, QString* error,
              const TExportProgress& progress, TExportNotes*)
{
    // The three picture formats share one writer, so the format is passed on; here it is all that
    // tells them apart.
    return exportPictures(engine, format, path, error, progress);
}

bool xlsx(TReportEngine& engine, TExportFormat, const QString& path, QString* error,
          const TExportProgress& progress, TExportNotes* notes)
{
    return exportXlsx(engine, path, error, progress, notes);
}

const TExportFormatInfo kFormats[] = {
    {F::Pdf, {"PDF", "PDF"}, {"pdf", nullptr}, false, plain<exportPdf>},
    {F::Html, {"HTML", "HTML"}, {"html", "htm"}, false, plain<exportHtml>},
    {F::Text, {"TXT", "TXT"}, {"txt", nullptr}, false, plain<exportText>},
    {F::Bmp, {"BMP", "BMP"}, {"bmp", nullptr}, true, pictures},
    {F::Jpeg, {"JPEG", "JPEG"}, {"jpg", "jpeg"}, true, pictures},
    {F::Gif, {"GIF", "GIF"}, {"gif", nullptr}, true, pictures},
    {F::Csv, {"CSV", "CSV"}, {"csv", nullptr}, false, plain<exportCsv>},
    {F::Xlsx, {"Excel", "Excel"}, {"xlsx", nullptr}, false, xlsx},
};

} // namespace

std::span<const TExportFormatInfo> exportFormatTable()
{
    return kFormats;
}

const TExportFormatInfo& exportFormatInfo(TExportFormat format)
{
    for (const TExportFormatInfo& f : kFormats)
        if (f.id == format)
            return f;
    // An id not in the table falls back to the first entry, PDF, so callers always get a valid
    // reference.
    return kFormats[0];
}

QList<TExportFormat> exportFormats()
{
    QList<TExportFormat> out;
    for (const TExportFormatInfo& f : kFormats)
        out.append(f.id);
    return out;
}

std::optional<TExportFormat> exportFormatForPath(const QString& path)
{
    if (!path.contains(QLatin1Char('.')))
        return std::nullopt;
    // Only the text after the last dot counts, compared lower-case: "Out.JPEG" gives "jpeg" and so
    // Jpeg, while "a.tar.gz" gives "gz" and no format.
    const QString ext = path.section(QLatin1Char('.'), -1).toLower();
    for (const TExportFormatInfo& f : kFormats)
        for (const char* e : f.extensions)
            if (e && ext == QLatin1String(e))
                return f.id;
    return std::nullopt;
}

QString exportExtension(TExportFormat format)
{
    return QString::fromLatin1(exportFormatInfo(format).extensions[0]);
}

QString exportExtensionList(TLang lang)
{
    QStringList names;
    for (const TExportFormatInfo& f : kFormats)
        names.append(QString::fromLatin1(f.extensions[0]));
    // Joined as "a, b or c": with the table above this ends "..., csv or xlsx". Only each format's
    // first extension is listed.
    const QString last = names.takeLast();
    return names.join(QStringLiteral(", ")) + TBiText{" или ", " or "}(lang) + last;
}

bool exportIsPicture(TExportFormat format)
{
    return exportFormatInfo(format).pagedPictures;
}

QString exportFilter(TExportFormat format, TLang lang)
{
    const TExportFormatInfo& f = exportFormatInfo(format);
    QStringList patterns;
    for (const char* e : f.extensions)
        if (e)
            patterns.append(QStringLiteral("*.") + QLatin1String(e));
    // Every non-null extension becomes a pattern: Jpeg gives "JPEG (*.jpg *.jpeg)".
    return f.label(lang) + QStringLiteral(" (") + patterns.join(u' ') + u')';
}

bool exportReport(TReportEngine& engine, TExportFormat format, const QString& path, QString* error,
                  const TExportProgress& progress, TExportNotes* notes)
{
    for (const TExportFormatInfo& f : kFormats)
        if (f.id == format)
            return f.write(engine, format, path, error, progress, notes);
    // Reached only for an id absent from the table; unlike exportFormatInfo, there is no fallback
    // to PDF here.
    if (error)
        *error = QStringLiteral("unknown format");
    return false;
}

TExportTarget exportTargetFor(const QString& path, TExportFormat filterFormat)
{
    // An extension the table knows overrides the filter: "out.gif" with the CSV filter stays
    // "out.gif" as GIF, while "out" with it becomes "out.csv" as CSV.
    if (const std::optional<TExportFormat> named = exportFormatForPath(path))
        return TExportTarget{path, *named};
    return TExportTarget{path + u'.' + exportExtension(filterFormat), filterFormat};
}

QString exportSuggestedName(const QString& title, TExportFormat format)
{
    QString name = title.trimmed();
    // The listed path and wildcard characters, and control characters below a blank, become '_':
    // "Q1: sales/costs" gives "Q1_ sales_costs".
    for (QChar& c : name)
        if (QStringLiteral("/\\:*?\"<>|").contains(c) || c < u' ')
            c = u'_';
    // A title that is empty after trimming gives "report", e.g. "report.pdf".
    if (name.isEmpty())
        name = QStringLiteral("report");
    return name + u'.' + exportExtension(format);
}
