/*
 * Runs long work on the window's thread behind a progress dialog with Cancel, and writes reports
 * through it. Each step() updates the dialog, emits stepped, lets events in, then reads Cancel;
 * ExportWithProgress hands step() to exportReport, so Cancel stops the export.
 */
#include "WorkProgress.h"

#include "i18n/Messages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProgressDialog>
#include <QWidget>
#include <algorithm>

TWorkProgress::TWorkProgress(QWidget* parent, const QString& label, TLang lang) : QObject(parent)
{
    fDialog = new QProgressDialog(label, Msg(msgCancel, lang), 0, 1, parent);
    fDialog->setWindowTitle(parent ? parent->windowTitle() : QString());
    // While it runs no other command may change what is being written.
    fDialog->setWindowModality(Qt::ApplicationModal);
    // With both off, reaching the maximum neither resets nor hides the dialog, so a finished step
    // keeps wasCanceled() readable.
    fDialog->setAutoReset(false);
    fDialog->setAutoClose(false);
    fDialog->setMinimumDuration(300);
    fDialog->setValue(0);
}

TWorkProgress::~TWorkProgress()
{
    delete fDialog;
}

QProgressDialog* TWorkProgress::dialog() const
{
    return fDialog.data();
}

bool TWorkProgress::step(int done, int total)
{
    if (fDialog) {
        // max(1, total) keeps the range non-empty: step(5, 0) sets maximum 1 and value 1.
        fDialog->setMaximum(std::max(1, total));
        fDialog->setValue(std::min(done, std::max(1, total)));
    }
    emit stepped(done, total);
    QCoreApplication::processEvents();
    // A dialog already deleted counts as a cancel, and a cancel once seen stays, whatever later
    // steps report.
    if (!fDialog || fDialog->wasCanceled())
        fCancelled = true;
    return !fCancelled;
}

bool ExportWithProgress(TWorkProgress& work, TReportEngine& engine, const TExportTarget& target,
                        QString* error, TExportNotes* notes)
{
    return exportReport(
        engine, target.format, target.path, error,
        [&work](int done, int total) { return work.step(done, total); }, notes);
}

QString ExportOutcomeText(bool written, bool cancelled, const TExportTarget& target, int pages,
                          const QString& error, TLang lang, const TExportNotes& notes)
{
    if (written) {
        // A picture export writes one file per page; every other format writes one file.
        const QStringList files =
            pictureFileNames(target.path, exportIsPicture(target.format) ? pages : 1);
        QString shown = QDir::toNativeSeparators(files.first());
        // Three files show as the first full path, " … ", then the last file's name alone.
        if (files.size() > 1)
            shown += QStringLiteral(" … ") + QFileInfo(files.last()).fileName();
        QString text = Msg(msgExported, lang).arg(shown);
        if (notes.cutComments > 0)
            text += QStringLiteral("; ") +
                    MsgN(msgCommentsCut, notes.cutComments, lang).arg(notes.cutComments);
        return text;
    }
    if (cancelled)
        return Msg(msgExportCancelled, lang);
    return Msg(msgExportFailed, lang) + error;
}
