// The main window and the results library: its window, imports and what is kept.
#include "General.h"
#include "MainWindowParts.h"

#include "Prompter.h"
#include "app/PortSource.h"
#include "data/CommentColumn.h"
#include "data/CommentText.h"
#include "data/Curves.h"
#include "data/Merge.h"
#include "data/ResultInstruments.h"
#include "data/ResultsProxy.h"
#include "data/StringGrid.h"
#include "data/Views.h"
#include "i18n/Messages.h"
#include "library/Library.h"
#include "reports/ReportGraph.h"
#include "reports/ReportLayout.h"
#include "reports/ReportStatistics.h"
#include "reports/SeriesCsv.h"
#include "windows/About.h"
#include "windows/ChartSink.h"
#include "windows/ClipboardCopy.h"
#include "windows/ElidingLabel.h"
#include "windows/FindBar.h"
#include "windows/GridFit.h"
#include "windows/HelpWindow.h"
#include "windows/Icons.h"
#include "windows/LibraryForm.h"
#include "windows/Materials.h"
#include "windows/Objects.h"
#include "windows/ReportHeader.h"
#include "windows/ReportPreviewForm.h"
#include "windows/ScreenShots.h"
#include "windows/StatisticsPanel.h"
#include "windows/trans.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QProgressBar>
#include <QProgressDialog>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

#include <cstring>

using namespace mainwindow;

TLibraryForm* TMainForm::libraryForm() const
{
    return fLibraryForm;
}

TLibrary* TMainForm::library()
{
    // Asked once per address and run; what is typed stays in memory only.
    fLibrary.setPasswordPrompt([this](const QString& address) {
        if (!fPrompter || fPasswordAsked.contains(address))
            return QString();
        fPasswordAsked << address;
        return fPrompter->libraryPassword(this, address);
    });
    TLibrary* lib = fLibrary.library();
    updateLibraryActions();
    if (!lib)
        setStatus(fLibrary.lastError());
    return lib;
}

void TMainForm::updateLibraryActions()
{
    const TLibrary* lib = fLibrary.opened();
    const bool readOnly = lib && lib->isReadOnly();
    for (QAction* a : fLibraryWrites)
        a->setEnabled(!readOnly);
}

void TMainForm::followLibraryLocation()
{
    const QString location = fLibrary.location();
    fFiles.setLibraryLocation(location);
    if (fPrompter)
        fPrompter->setLibraryLocation(location);
}

void TMainForm::ActionLibraryExecute()
{
    TLibrary* lib = library();
    if (!lib)
        return;
    const bool fresh = !fLibraryForm;
    if (fresh) {
        fLibraryForm =
            FollowLanguage(fLanguage, new TLibraryForm(*lib, fPrompter, this, &fLibrary));
        fLibraryForm->setAttribute(Qt::WA_DeleteOnClose);
        connect(fLibraryForm, &TLibraryForm::status, this, &TMainForm::setStatus);
        // The table's verdicts judge by what the library window states.
        connect(fLibraryForm, &TLibraryForm::requirementsChanged, this,
                &TMainForm::refreshKeepingSelection);
        connect(fLibraryForm, &TLibraryForm::openArchive, this,
                [this](const QString& file, const QList<TLibraryEntry>& entries) {
                    if (fFiles.openTaken(file))
                        fLibrary.taken(entries);
                });
        // Where the user leaves it is where it opens next time, in this run and the next.
        connect(fLibraryForm, &TLibraryForm::closing, this,
                [this] { Config.LibraryPlacement = fLibraryForm->saveGeometry(); });
    }
    fLibraryForm->show();
    // Placed once its layout has its size.
    if (fresh)
        placeLibraryForm();
    fLibraryForm->raise();
    fLibraryForm->activateWindow();
}

// The library window opens where the user left it, else beside the main window; either
// way wholly on the screen the main window is on, so that no part of it is out of reach.
void TMainForm::placeLibraryForm()
{
    const QScreen* screen = this->screen();
    const QRect room = screen ? screen->availableGeometry() : QRect();
    if (Config.LibraryPlacement.isEmpty() ||
        !fLibraryForm->restoreGeometry(Config.LibraryPlacement)) {
        const QSize size = fLibraryForm->sizeHint().expandedTo(QSize(640, 420));
        fLibraryForm->resize(size);
        fLibraryForm->move(frameGeometry().topRight() + QPoint(8, 0));
    }
    if (room.isEmpty())
        return;
    QRect frame = fLibraryForm->frameGeometry();
    // A frame not yet made has the size of the window alone.
    const QSize margins = frame.size() - fLibraryForm->geometry().size();
    if (frame.width() > room.width() || frame.height() > room.height())
        fLibraryForm->resize(fLibraryForm->size().boundedTo(room.size() - margins));
    frame = fLibraryForm->frameGeometry();
    // A window whose least size is still larger than the screen keeps its top-left corner
    // on the screen.
    frame.moveLeft(std::max(room.left(), std::min(frame.left(), room.right() + 1 - frame.width())));
    frame.moveTop(std::max(room.top(), std::min(frame.top(), room.bottom() + 1 - frame.height())));
    fLibraryForm->move(frame.topLeft());
}

bool TMainForm::libraryTakesImports()
{
    TLibrary* lib = library();
    if (lib && lib->isReadOnly())
        setStatus(Msg(msgLibReadOnly, Config.Lang).arg(lib->location()));
    return lib && !lib->isReadOnly() && fPrompter;
}

void TMainForm::ActionLibraryImportExecute()
{
    if (!libraryTakesImports())
        return;
    const QStringList paths = fPrompter->libraryImportPaths(this);
    if (!paths.isEmpty())
        importFiles(paths);
}

void TMainForm::ActionLibraryImportFolderExecute()
{
    if (!libraryTakesImports())
        return;
    const QString folder = fPrompter->libraryImportFolder(this);
    if (!folder.isEmpty())
        importFiles({folder});
}

void TMainForm::importFiles(const QStringList& paths)
{
    const TLang lang = Config.Lang;
    const quint64 job = fImporter->enqueueFiles(fLibrary.location(), lang, paths);
    // The window goes on meanwhile: the progress has a window of its own, not a modal one.
    auto* progress = new QProgressDialog(Msg(msgLibImporting, lang).arg(0).arg(0),
                                         Msg(msgCancel, lang), 0, 1, this);
    progress->setObjectName(QStringLiteral("LibraryImportProgress"));
    progress->setWindowTitle(kAppTitle);
    progress->setWindowModality(Qt::NonModal);
    progress->setAutoReset(false);
    progress->setAutoClose(false);
    progress->setMinimumDuration(300);
    progress->setValue(0);
    connect(progress, &QProgressDialog::canceled, this, [this, job] { fImporter->cancel(job); });
    connect(fImporter, &TLibraryImporter::fileProgress, progress,
            [progress, job, lang](quint64 j, qsizetype done, qsizetype total) {
                if (j != job)
                    return;
                progress->setLabelText(Msg(msgLibImporting, lang).arg(done).arg(total));
                progress->setMaximum(int(std::max<qsizetype>(1, total)));
                progress->setValue(int(std::min(done, total)));
            });
    connect(fImporter, &TLibraryImporter::filesImported, progress,
            [this, progress, job, lang](quint64 j, const TLibraryImportCount& count,
                                        const QStringList& failed, bool cancelled) {
                if (j != job)
                    return;
                progress->deleteLater();
                QString text = LibraryImportedText(count, lang);
                if (cancelled)
                    text += u' ' + Msg(msgLibFilesCancelled, lang);
                setStatus(text);
                if (fLibraryForm)
                    fLibraryForm->applyFilter();
                if (!failed.isEmpty() && fPrompter)
                    fPrompter->error(this, kAppTitle, failed.join(u'\n'));
            });
}

// The workspace's results go into the library, and their comments replace the library's
// as they stand here, shorter ones included: the user edited them.
void TMainForm::ActionSaveToLibraryExecute()
{
    keepTypedComment();
    const TQelBase* dev = fWorkspace.device();
    if (!dev || dev->archive().isEmpty() || (!fLibrary.isDemo() && !library()))
        return;
    QString text;
    const bool saved = fLibrary.save(
        dev->archive(),
        TLibraryService::SourceOf(fFiles.currentFileName(), fWorkspace.origins(), Config.Lang),
        text);
    setStatus(text);
    if (saved && fLibraryForm)
        fLibraryForm->applyFilter();
}

void TMainForm::ActionLibraryAddressExecute()
{
    if (!fPrompter)
        return;
    const std::optional<QString> address = fPrompter->libraryAddress(this, Config.Library);
    if (!address || *address == Config.Library)
        return;
    // The window shows the library it was opened on; a new address takes a new window.
    if (fLibraryForm)
        fLibraryForm->close();
    Config.Library = *address;
    followLibraryLocation();
    fPasswordAsked.clear();
    fLibrary.close();
    library();
}

// A library that cannot be opened or written says so in the status; the workspace is
// never touched by it.
void TMainForm::keepInLibrary(const QString& source)
{
    const TQelBase* dev = fWorkspace.device();
    if (!dev || dev->archive().isEmpty())
        return;
    if (fLibrary.isDemo() && Config.KeepInLibrary)
        setStatus(statusText(0) + u' ' + Msg(msgLibDemo, Config.Lang));
    if (!fLibrary.keepsAutomatically())
        return;
    // Opened here first, so that a password is asked for by the window, not the thread.
    if (!library())
        return;
    // Each result goes in under the instrument it came from, whatever file it is saved in.
    fImporter->enqueue(fLibrary.location(), Config.Lang, dev->archive(), source);
}

void TMainForm::connectLibraryImports()
{
    fImporter = new TLibraryImporter(this);
    // The import's progress and outcome follow what the status said before it (an open's
    // counts), not the text of the import before it.
    const auto base = [this] {
        const QString now = statusText(0);
        if (now != fImportStatus)
            fStatusBeforeImport = now;
        return fStatusBeforeImport;
    };
    connect(fImporter, &TLibraryImporter::progress, this, [this, base](qint64 done, qint64 total) {
        if (!fImporter->busy())
            return;
        base();
        fImportStatus = Msg(msgLibImporting, Config.Lang).arg(done).arg(total);
        setStatus(fImportStatus);
    });
    connect(fImporter, &TLibraryImporter::finished, this,
            [this, base](bool ok, const TLibraryImportCount& count, const QString& error) {
                const QString before = base();
                const QString outcome = ok ? TLibraryService::KeptText(count, Config.Lang) : error;
                fImportStatus = TLibraryService::FollowingText(before, outcome);
                setStatus(fImportStatus);
                if (ok && fLibraryForm)
                    fLibraryForm->applyFilter();
            });
}
