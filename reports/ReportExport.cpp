/*
 * Writes a report's pages to files. exportPdf paints every page through a PDF writer into a
 * QSaveFile, and exportPictures renders each page as an image and encodes it as BMP, JPEG or GIF,
 * one file per page. Both keep their output only after every page has succeeded, so a failure, or
 * a progress callback returning false, discards what was written. Picture pages go into hidden
 * temporary files in the target folder, are renamed onto their names at the end, and then get the
 * permissions an ordinary new file would have.
 */
#include "ReportExport.h"

#include "GifWriter.h"
#include "PdfWriter.h"
#include "ReportEngine.h"

#include <QFileInfo>
#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QSaveFile>
#include <QTemporaryFile>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

void giveNewFilePermissions(const QString& path)
{
#ifdef Q_OS_UNIX
    // umask can only be read by setting it, so it is set to 0 and at once restored to the value it
    // returned.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // With the common mask 022 this gives 0644: the owner reads and writes, and group and others
    // only read.
    const mode_t mode = 0666 & ~mask;
    using P = QFileDevice;
    QFileDevice::Permissions perms;
    const std::pair<mode_t, QFileDevice::Permissions> bits[] = {
        {S_IRUSR, P::ReadOwner | P::ReadUser},
        {S_IWUSR, P::WriteOwner | P::WriteUser},
        {S_IRGRP, P::ReadGroup},
        {S_IWGRP, P::WriteGroup},
        {S_IROTH, P::ReadOther},
        {S_IWOTH, P::WriteOther}};
    for (const auto& [bit, perm] : bits)
        if (mode & bit)
            perms |= perm;
    QFile::setPermissions(path, perms);
#else
    Q_UNUSED(path); // temporary files there take the folder's permissions
#endif
}

QStringList pictureFileNames(const QString& path, int pages)
{
    if (pages <= 1)
        return {path};
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    QString stem = path;
    // Drops the dot and suffix so the number goes before it: "out/report.png" with 3 pages gives
    // out/report_1.png to out/report_3.png, and "out/report" gives out/report_1 to out/report_3.
    if (!suffix.isEmpty())
        stem.chop(suffix.size() + 1);
    QStringList names;
    names.reserve(pages);
    for (int i = 1; i <= pages; ++i)
        names.append(suffix.isEmpty() ? QStringLiteral("%1_%2").arg(stem).arg(i)
                                      : QStringLiteral("%1_%2.%3").arg(stem).arg(i).arg(suffix));
    return names;
}

namespace {

constexpr double kPictureDpi = 150;

// `tick` reaches only the GIF writer, which can stop on it. A format with no case here fails with
// the generic message.
bool writePicture(const QImage& img, TExportFormat format, QIODevice& out, QString* error,
                  const std::function<bool()>& tick)
{
    bool ok = false;
    switch (format) {
    case TExportFormat::Bmp:
        ok = img.save(&out, "BMP");
        break;
    case TExportFormat::Jpeg:
        // 90 is the JPEG quality on Qt's 0 to 100 scale.
        ok = img.save(&out, "JPG", 90);
        break;
    case TExportFormat::Gif:
        return writeGif(img, out, error, tick);
    default:
        break;
    }
    if (!ok && error)
        *error = QStringLiteral("cannot write the picture");
    return ok;
}

} // namespace

bool exportPictures(TReportEngine& engine, TExportFormat format, const QString& path,
                    QString* error, const TExportProgress& progress)
{
    const int pages = engine.pageCount();
    const QStringList names = pictureFileNames(path, pages);
    // Each page goes into a temporary file beside its name; the names are taken only when
    // every page is written, so that a failed or cancelled export leaves no pages behind.
    // A page's file is let go once written: an open file per page would run out of file
    // descriptors on a long report.
    QStringList parts;
    // Every failure path goes through here. It sets the message and deletes the temporaries listed
    // in `parts`, so that list must hold exactly the files still to remove.
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        for (const QString& part : std::as_const(parts))
            QFile::remove(part);
        return false;
    };
    for (int i = 0; i < pages; ++i) {
        if (progress && !progress(i, pages))
            return fail(QStringLiteral("cancelled"));
        const QFileInfo target(names[i]);
        // The temporary sits in the target's own folder with a leading dot, so it is hidden on
        // Unix and the final rename stays within one folder.
        QTemporaryFile part(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                            QStringLiteral(".XXXXXX"));
        if (!part.open())
            return fail(part.errorString());
        QString why;
        // The window stays answered while a page is encoded.
        const auto tick = [&] { return !progress || progress(i, pages); };
        const QImage page = engine.pageImage(i, kPictureDpi);
        if (!tick())
            return fail(QStringLiteral("cancelled"));
        if (!writePicture(page, format, part, &why, tick) || !part.flush())
            return fail(why.isEmpty() ? part.errorString() : why);
        // Without this, the QTemporaryFile destructor would delete the finished page at the end of
        // the iteration.
        part.setAutoRemove(false);
        parts.append(part.fileName());
    } // the temporary file's descriptor is closed here
    for (int i = 0; i < pages; ++i) {
        // QFile::rename does not overwrite, so an older file of the same name is removed first.
        QFile::remove(names[i]);
        QFile moved(parts[i]);
        if (!moved.rename(names[i])) {
            const QString why = moved.errorString();
            // Pages already renamed are deleted and their entries dropped from `parts`, which
            // leaves `fail` to remove only the temporaries not yet moved.
            for (int k = 0; k < i; ++k)
                QFile::remove(names[k]);
            parts.remove(0, i);
            return fail(why);
        }
        giveNewFilePermissions(names[i]);
    }
    if (progress)
        progress(pages, pages);
    return true;
}

bool exportPdf(TReportEngine& engine, const QString& path, QString* error,
               const TExportProgress& progress)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    {
        // A4 in the layout's orientation with no margins. The writer gets the full sheet size in
        // mm, so the engine paints onto the whole page.
        const QPageLayout page(QPageSize(QPageSize::A4), engine.layout().orientation,
                               QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
        TPdfWriter pdf(&file, page.fullRect(QPageLayout::Millimeter).size());
        pdf.setTitle(engine.title());
        pdf.setCreator(QStringLiteral("QEL-1.Connect"));
        QPainter p;
        if (!p.begin(&pdf)) {
            if (error)
                *error = QStringLiteral("cannot start the PDF");
            // cancelWriting makes the QSaveFile discard what it holds, so the file at `path` stays
            // as it was.
            file.cancelWriting();
            return false;
        }
        for (int i = 0; i < engine.pageCount(); ++i) {
            if (progress && !progress(i, engine.pageCount())) {
                p.end();
                file.cancelWriting();
                if (error)
                    *error = QStringLiteral("cancelled");
                return false;
            }
            // The writer starts on its first page, so a new page is opened only from the second
            // page on.
            if (i > 0)
                pdf.newPage();
            engine.paintPage(p, i);
        }
        // The painter is ended first, so failed() is read only after all drawing is done.
        p.end();
        if (pdf.failed()) {
            if (error)
                *error = file.errorString();
            file.cancelWriting();
            return false;
        }
    }
    // Nothing at `path` changes before commit(), which puts the written file in place.
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}
