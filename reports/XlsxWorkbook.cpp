/*
 * Writes a workbook into a hidden temporary file beside its target and moves it into place only
 * when it is complete. start reserves that name and opens libxlsxwriter on it; place replaces the
 * target. The destructor removes the partial file unless place succeeded.
 */
#include "XlsxWorkbook.h"

#include "ReportExport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <xlsxwriter.h>

TXlsxWorkbook::~TXlsxWorkbook()
{
    if (!fPlaced && !fPart.isEmpty())
        QFile::remove(fPart);
}

lxw_workbook* TXlsxWorkbook::start(QString& error)
{
    const QFileInfo target(fPath);
    // A dot-prefixed name in the target's folder, so the rename stays on one file system.
    QTemporaryFile reserve(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                           QStringLiteral(".XXXXXX"));
    if (!reserve.open()) {
        error = reserve.errorString();
        return nullptr;
    }
    // The name stays reserved by the empty file, which the workbook then overwrites.
    reserve.setAutoRemove(false);
    fPart = reserve.fileName();
    reserve.close();
    const QByteArray fileName = QFile::encodeName(fPart);
    fTmpDir = QFile::encodeName(QDir::tempPath());
    // Constant-memory mode is on, with its scratch files in the system temporary folder.
    lxw_workbook_options options{LXW_TRUE, fTmpDir.data(), LXW_FALSE};
    lxw_workbook* book = workbook_new_opt(fileName.constData(), &options);
    if (!book)
        error = QStringLiteral("cannot start the workbook");
    return book;
}

bool TXlsxWorkbook::place(QString& error)
{
    // Any existing target is removed first, because the rename does not overwrite a file.
    QFile::remove(fPath);
    if (!QFile::rename(fPart, fPath)) {
        error = QStringLiteral("cannot rename the workbook to %1").arg(fPath);
        return false;
    }
    fPlaced = true;
    giveNewFilePermissions(fPath);
    return true;
}
