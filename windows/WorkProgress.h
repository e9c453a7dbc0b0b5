// Long work on a window's thread shown with a Cancel button, and exports run that way.
#pragma once

#include "i18n/Lang.h"
#include "reports/PreparedReport.h"

#include <QObject>
#include <QPointer>

class QProgressDialog;
class QWidget;

// Long work on the window's thread: a progress dialog with Cancel that keeps every window
// answering between steps.
class TWorkProgress : public QObject
{
    Q_OBJECT
public:
    TWorkProgress(QWidget* parent, const QString& label, TLang lang);
    ~TWorkProgress() override;
    // Shows `done` of `total`, lets the events in, and says whether to go on.
    bool step(int done, int total);
    bool cancelled() const { return fCancelled; }
    QProgressDialog* dialog() const;

signals:
    void stepped(int done, int total);

private:
    QPointer<QProgressDialog> fDialog;
    bool fCancelled = false;
};

// Writes `engine` to `target`, its steps shown by `work`. True when written; otherwise
// work.cancelled() tells a cancel from a failure, whose reason is in `error`.
bool ExportWithProgress(TWorkProgress& work, TReportEngine& engine, const TExportTarget& target,
                        QString* error, TExportNotes* notes = nullptr);
// The status text of a finished export of `pages` pages (naming the first and last file of
// pictures, and what `notes` say was cut), or the error box's text of a failed one.
QString ExportOutcomeText(bool written, bool cancelled, const TExportTarget& target, int pages,
                          const QString& error, TLang lang, const TExportNotes& notes = {});
