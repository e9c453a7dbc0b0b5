/*
 * Builds the report preview window and runs its commands: a toolbar of actions, the page view and
 * a status bar, stacked top to bottom. Every command acts on the preview model, then refreshes the
 * view and the page controls. The model's current page is the one shared position: the page box,
 * the view's scrolling and find all set it, and showPageState copies it back into the box, the
 * label and the status bar. Print, export and find raise fBusy while they run, and new work,
 * closing, Escape and Execute all check it.
 */
#include "ReportPreviewForm.h"

#include "i18n/Messages.h"
#include "windows/Icons.h"
#include "windows/Prompter.h"
#include "windows/trans.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QProgressDialog>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Looks the icon up in the desktop theme by name and uses `fallback` when the theme has none.
QIcon themed(const char* name, const QIcon& fallback)
{
    return QIcon::fromTheme(QString::fromLatin1(name), fallback);
}

// Same as above, with a standard icon of the current application style as the fallback.
QIcon themed(const char* name, QStyle::StandardPixmap fallback)
{
    return themed(name, QApplication::style()->standardIcon(fallback));
}

} // namespace

// A top-level, non-modal window with its own min, max and close buttons, so it can stay open
// beside the main window.
TReportPreviewForm::TReportPreviewForm(IPrompter* prompter, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      fPrompter(prompter)
{
    setObjectName(QStringLiteral("ReportPreviewForm"));
    MarkComposed(this); // the title is the report's
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    fToolBar = new QToolBar(this);
    fToolBar->setIconSize(QSize(24, 24));
    layout->addWidget(fToolBar);
    fView = new TReportPageView(this);
    // Stretch 1 gives the page view all the height the toolbar and status bar leave.
    layout->addWidget(fView, 1);
    fStatusBar = new QStatusBar(this);
    fStatusBar->setSizeGripEnabled(true);
    layout->addWidget(fStatusBar);

    // The call order is the toolbar's left-to-right order; connectControls must come last because
    // it uses the page and find boxes made here.
    addFileCommands();
    addZoomCommands();
    addPageCommands();
    addFindCommands();
    connectControls();

    resize(900, 760);
    // Runs after every action exists, since it walks fActions.
    showKeysInTips(true);
    // With no report yet, the box is limited to 1..1 and the label shows 0 pages.
    showPageState();
}

TReportPreviewForm::~TReportPreviewForm() = default;

void TReportPreviewForm::addFileCommands()
{
    using S = QStyle;
    using F = TReportPreviewForm;
    QAction* print =
        makeAction("ActionPrint", "Печать...",
                   themed("document-print", CommandIcon(QStringLiteral("document-print"))),
                   {QKeySequence::Print}, &F::ActionPrintExecute);
    QAction* setup = makeAction("ActionPageSetup", "Параметры страницы...",
                                themed("document-page-setup", S::SP_FileDialogInfoView), {},
                                &F::ActionPageSetupExecute);
    QAction* exportA =
        makeAction("ActionExport", "Экспорт...", themed("document-export", S::SP_DialogSaveButton),
                   {QKeySequence::SaveAs}, &F::ActionExportExecute);
    fToolBar->addActions({print, setup, exportA});
    fToolBar->addSeparator();
}

void TReportPreviewForm::addZoomCommands()
{
    using S = QStyle;
    using F = TReportPreviewForm;
    QAction* zoomIn = makeAction("ActionZoomIn", "Увеличить", themed("zoom-in", S::SP_ArrowUp),
                                 {QKeySequence::ZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Equal)},
                                 &F::ActionZoomInExecute);
    QAction* zoomOut = makeAction("ActionZoomOut", "Уменьшить", themed("zoom-out", S::SP_ArrowDown),
                                  {QKeySequence::ZoomOut}, &F::ActionZoomOutExecute);
    QAction* whole = makeAction("ActionWholePage", "Страница целиком",
                                themed("zoom-fit-best", S::SP_TitleBarMaxButton), {},
                                &F::ActionWholePageExecute);
    QAction* width = makeAction("ActionPageWidth", "По ширине страницы",
                                themed("zoom-fit-width", S::SP_TitleBarShadeButton), {},
                                &F::ActionPageWidthExecute);
    QAction* actual =
        makeAction("ActionZoom100", "100 %", themed("zoom-original", S::SP_TitleBarNormalButton),
                   {QKeySequence(Qt::CTRL | Qt::Key_0)}, &F::ActionZoom100Execute);
    fToolBar->addActions({zoomIn, zoomOut, whole, width, actual});
    fToolBar->addSeparator();
}

void TReportPreviewForm::addPageCommands()
{
    using S = QStyle;
    using F = TReportPreviewForm;
    QAction* first =
        makeAction("ActionFirst", "Первая страница", themed("go-first", S::SP_MediaSkipBackward),
                   {QKeySequence(Qt::Key_Home), QKeySequence(Qt::CTRL | Qt::Key_Home)},
                   &F::ActionFirstExecute);
    QAction* prior = makeAction("ActionPrior", "Предыдущая страница",
                                themed("go-previous", S::SP_MediaSeekBackward),
                                {QKeySequence(Qt::Key_PageUp)}, &F::ActionPriorExecute);
    QAction* next =
        makeAction("ActionNext", "Следующая страница", themed("go-next", S::SP_MediaSeekForward),
                   {QKeySequence(Qt::Key_PageDown)}, &F::ActionNextExecute);
    QAction* last = makeAction(
        "ActionLast", "Последняя страница", themed("go-last", S::SP_MediaSkipForward),
        {QKeySequence(Qt::Key_End), QKeySequence(Qt::CTRL | Qt::Key_End)}, &F::ActionLastExecute);
    fToolBar->addActions({first, prior});
    fPageBox = new QSpinBox(fToolBar);
    fPageBox->setObjectName(QStringLiteral("PageBox"));
    // The value is taken on Enter or when focus leaves, so typing "12" does not first jump to page
    // 1.
    fPageBox->setKeyboardTracking(false);
    fPageBox->setRange(1, 1);
    fPageBox->setMinimumWidth(70);
    fToolBar->addWidget(fPageBox);
    fPagesLabel = new QLabel(fToolBar);
    MarkComposed(fPagesLabel); // the page count, set with every report
    fPagesLabel->setContentsMargins(4, 0, 6, 0);
    fToolBar->addWidget(fPagesLabel);
    fToolBar->addActions({next, last});
    fToolBar->addSeparator();
}

void TReportPreviewForm::addFindCommands()
{
    using S = QStyle;
    using F = TReportPreviewForm;
    // Find (Ctrl+F) only puts the focus into the box; its button is the box itself.
    makeAction("ActionFind", "Найти", themed("edit-find", S::SP_FileDialogContentsView),
               {QKeySequence::Find}, &F::ActionFindExecute);
    // Its ActionFind sibling above is not kept in a variable or put on the toolbar; makeAction
    // still adds it to the window and fActions, so Ctrl+F works and it gets a tip.
    QAction* findNext =
        makeAction("ActionFindNext", "Найти далее", themed("go-down-search", S::SP_ArrowForward),
                   {QKeySequence(Qt::Key_F3)}, &F::ActionFindNextExecute);
    QAction* closeA =
        makeAction("ActionClose", "Закрыть", themed("window-close", S::SP_DialogCloseButton), {},
                   &F::ActionCloseExecute);
    fFindBox = new QLineEdit(fToolBar);
    fFindBox->setObjectName(QStringLiteral("FindBox"));
    fFindBox->setClearButtonEnabled(true);
    fFindBox->setPlaceholderText(QStringLiteral("Найти"));
    fFindBox->setMaximumWidth(220);
    fToolBar->addWidget(fFindBox);
    fToolBar->addAction(findNext);
    fToolBar->addSeparator();
    fToolBar->addAction(closeA);
}

void TReportPreviewForm::connectControls()
{
    // The box counts from 1 and the model from 0: box value 5 goes to page index 4.
    connect(fPageBox, &QSpinBox::valueChanged, this, [this](int v) { goToPage(v - 1); });
    connect(fFindBox, &QLineEdit::returnPressed, this, &TReportPreviewForm::ActionFindNextExecute);
    // Editing the search text removes the mark of the last hit and repaints it away.
    connect(fFindBox, &QLineEdit::textChanged, this, [this] {
        if (fModel && fModel->marked()) {
            fModel->clearMark();
            fView->viewport()->update();
        }
    });
    // Scrolling only moves the model's current page and the controls; it does not call goToPage,
    // which would scroll again and clear the mark.
    connect(fView, &TReportPageView::pageInViewChanged, this, [this](int page) {
        if (fModel) {
            fModel->setCurrentPage(page);
            showPageState();
        }
    });
    // A positive step zooms in and any other value zooms out; each signal is one step, whatever
    // its size.
    connect(fView, &TReportPageView::zoomWheel, this, [this](int steps) {
        if (steps > 0)
            ActionZoomInExecute();
        else
            ActionZoomOutExecute();
    });
}

QAction* TReportPreviewForm::makeAction(const char* name, const char* text, const QIcon& icon,
                                        const QList<QKeySequence>& keys,
                                        void (TReportPreviewForm::*handler)())
{
    // The form owns the action.
    auto* a = new QAction(icon, QString::fromUtf8(text), this);
    a->setObjectName(QString::fromLatin1(name));
    a->setShortcuts(keys);
    // WindowShortcut plus addAction on the form makes the keys work even for actions not shown on
    // the toolbar.
    a->setShortcutContext(Qt::WindowShortcut);
    connect(a, &QAction::triggered, this, handler);
    addAction(a); // shortcuts work wherever the focus is in the window
    // fActions keeps every action for showKeysInTips.
    fActions.append(a);
    return a;
}

// The tips name the commands' keys; the keys are no dictionary texts, so they are added
// after the names are translated.
void TReportPreviewForm::showKeysInTips(bool show)
{
    for (QAction* a : std::as_const(fActions)) {
        const QKeySequence key = a->shortcut();
        // Example: "Печать..." with Ctrl+P gives the tip "Печать... (Ctrl+P)" in the platform's
        // key names; with `show` false or no key, the tip is just the text.
        a->setToolTip(!show || key.isEmpty() ? a->text()
                                             : a->text() + QStringLiteral(" (") +
                                                   key.toString(QKeySequence::NativeText) + u')');
    }
}

void TReportPreviewForm::ApplyLanguage(TLang Value)
{
    // The same language again changes nothing.
    if (Value == CurLang)
        return;
    // The tips are reset to bare texts so the translator sees only dictionary texts, then the keys
    // are appended to the translated names.
    showKeysInTips(false);
    TranslateForm(this, LangTarget(Value), fPrompter);
    showKeysInTips(true);
    // Set before showPageState so the page texts come out in the new language.
    CurLang = Value;
    showPageState();
}

bool TReportPreviewForm::Execute(std::unique_ptr<TPreparedReport> report)
{
    // While busy, the passed report is destroyed when this returns, as it was moved into the
    // by-value parameter.
    if (fBusy) {
        setStatus(Msg(msgBusy, CurLang));
        raise();
        return false;
    }
    // The view holds raw pointers to the engine and the model, so it is detached before the model
    // and report it points into are released.
    fView->setReport(nullptr, nullptr);
    fModel.reset();
    fReport = std::move(report);
    // A new report needs a fresh printer setup, so its orientation and title reach the printer.
    fPrinterSetUp = false;
    // A null report leaves the window without a model; the page controls keep the old report's
    // numbers.
    if (!fReport)
        return false;
    fModel = std::make_unique<TReportPreviewModel>(fReport->engine());
    fView->setReport(&fReport->engine(), fModel.get());
    setWindowTitle(fReport->title());
    // An empty status shows the "page of" line.
    setStatus(QString());
    showPageState();
    show();
    raise();
    activateWindow();
    fView->setFocus();
    return true;
}

QString TReportPreviewForm::statusText() const
{
    return fStatusBar->currentMessage();
}

void TReportPreviewForm::setStatus(const QString& text)
{
    // An empty text becomes "page X of N" when a report is shown; with none it clears the bar.
    if (text.isEmpty() && fModel)
        fStatusBar->showMessage(
            Msg(msgPageOf, CurLang).arg(fModel->currentPage() + 1).arg(fModel->pageCount()));
    else
        fStatusBar->showMessage(text);
}

void TReportPreviewForm::showPageState()
{
    // With no model, n is 0 and the box range is clamped to 1..1 by the max below.
    const int n = fModel ? fModel->pageCount() : 0;
    const int current = fModel ? fModel->currentPage() + 1 : 1;
    {
        // Without the blocker, setValue would fire valueChanged and goToPage, clearing the find
        // mark on every refresh.
        const QSignalBlocker block(fPageBox);
        fPageBox->setRange(1, std::max(1, n));
        fPageBox->setValue(current);
    }
    // Example: 12 pages with index 4 current give box 5, label for 12, status for 5 of 12.
    fPagesLabel->setText(Msg(msgOfPages, CurLang).arg(n));
    if (fModel)
        fStatusBar->showMessage(Msg(msgPageOf, CurLang).arg(current).arg(n));
}

QProgressDialog* TReportPreviewForm::progressDialog() const
{
    return fWork ? fWork->dialog() : nullptr;
}

void TReportPreviewForm::goToPage(int page)
{
    if (!fModel)
        return;
    // The view scrolls to the model's current page read back after the set, not to `page`, so a
    // number the model does not take as given (−1 from Prior on the first page, say) is followed
    // as the model keeps it.
    fModel->setCurrentPage(page);
    // Any move by page drops the find mark.
    fModel->clearMark();
    fView->scrollToPage(fModel->currentPage());
    showPageState();
}

void TReportPreviewForm::ActionFirstExecute()
{
    goToPage(0);
}
void TReportPreviewForm::ActionPriorExecute()
{
    if (fModel)
        goToPage(fModel->currentPage() - 1);
}
void TReportPreviewForm::ActionNextExecute()
{
    if (fModel)
        goToPage(fModel->currentPage() + 1);
}
void TReportPreviewForm::ActionLastExecute()
{
    if (fModel)
        goToPage(fModel->pageCount() - 1);
}

void TReportPreviewForm::ActionZoomInExecute()
{
    if (!fModel)
        return;
    // The model gets the viewport size and screen DPI along with the step; zoomChanged then has
    // the view lay out and repaint at the new factor.
    fModel->zoomIn(QSizeF(fView->viewport()->size()), fView->screenDpi());
    fView->zoomChanged();
}
void TReportPreviewForm::ActionZoomOutExecute()
{
    if (!fModel)
        return;
    fModel->zoomOut(QSizeF(fView->viewport()->size()), fView->screenDpi());
    fView->zoomChanged();
}
void TReportPreviewForm::ActionWholePageExecute()
{
    if (!fModel)
        return;
    fModel->setZoomMode(TZoomMode::WholePage);
    fView->zoomChanged();
}
void TReportPreviewForm::ActionPageWidthExecute()
{
    if (!fModel)
        return;
    fModel->setZoomMode(TZoomMode::PageWidth);
    fView->zoomChanged();
}
void TReportPreviewForm::ActionZoom100Execute()
{
    if (!fModel)
        return;
    fModel->setZoomFactor(1);
    fView->zoomChanged();
}

void TReportPreviewForm::ActionFindExecute()
{
    fFindBox->setFocus(Qt::ShortcutFocusReason);
    fFindBox->selectAll();
}

void TReportPreviewForm::ActionFindNextExecute()
{
    // The text is read first so an empty box only moves the focus there.
    const QString text = fFindBox->text();
    if (!fModel || fBusy)
        return;
    if (text.isEmpty()) {
        ActionFindExecute();
        return;
    }
    // A search through many pages lets the events in now and then.
    fBusy = true;
    QElapsedTimer sinceEvents;
    sinceEvents.start();
    // Events are let in at most once per 50 ms; the callback answers with the window's visibility.
    const std::optional<TFindHit> hit = fModel->findNext(text, [&](int) {
        if (sinceEvents.elapsed() >= 50) {
            fStatusBar->showMessage(Msg(msgSearching, CurLang));
            QCoreApplication::processEvents();
            sinceEvents.restart();
        }
        return isVisible();
    });
    fBusy = false;
    if (!hit) {
        // The viewport is repainted so that it matches the model's mark after a search that found
        // nothing.
        fView->viewport()->update();
        setStatus(Msg(msgNotFound, CurLang).arg(text));
        return;
    }
    fView->scrollToPage(hit->place.page);
    // The page's top comes first, then showMarked scrolls further if the hit cell is lower on the
    // page.
    fView->showMarked();
    showPageState();
}

void TReportPreviewForm::preparePrinter()
{
    // The printer is made on the first print or page setup, at high resolution.
    if (!fPrinter)
        fPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
    // Setup runs once per report, so what the user changes in the page setup or print dialogs is
    // kept for later prints.
    if (fPrinterSetUp || !fReport)
        return;
    // The paper of the layout, every millimetre of it ours: the layout has its margins.
    fPrinter->setFullPage(true);
    // Zero margins and full page give the whole A4 sheet to the report's layout, which carries its
    // own margins.
    fPrinter->setPageLayout(QPageLayout(QPageSize(QPageSize::A4),
                                        fReport->engine().layout().orientation,
                                        QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
    fPrinter->setDocName(fReport->title());
    fPrinterSetUp = true;
}

void TReportPreviewForm::ActionPrintExecute()
{
    if (!fReport || !fPrompter || fBusy)
        return;
    preparePrinter();
    // The dialog is told the page count; printing starts only when it is accepted.
    if (fPrompter->printSetup(this, *fPrinter, fModel->pageCount()))
        printTo(*fPrinter);
}

void TReportPreviewForm::ActionPageSetupExecute()
{
    if (!fReport || !fPrompter || fBusy)
        return;
    preparePrinter();
    fPrompter->pageSetup(this, *fPrinter);
}

bool TReportPreviewForm::printTo(QPrinter& printer)
{
    if (!fReport || fBusy)
        return false;
    // Page numbers are turned to 0-based indices. Range 3..5 gives 2..4; a reversed range 5..2
    // gives to = max(4, 1) = 4, one page; fromPage 0 means no range, so all pages print.
    int from = 0;
    int to = fModel->pageCount() - 1;
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        from = printer.fromPage() - 1;
        to = std::max(from, printer.toPage() - 1);
    } else if (printer.printRange() == QPrinter::CurrentPage) {
        from = to = fModel->currentPage();
    }
    fBusy = true;
    // fWork lets progressDialog and closeEvent reach the running work; its steps are passed on as
    // workProgress.
    auto* work = new TWorkProgress(this, Msg(msgPrinting, CurLang), CurLang);
    fWork = work;
    connect(work, &TWorkProgress::stepped, this, &TReportPreviewForm::workProgress);
    int painted = 0;
    const bool ok = paintPages(
        fReport->engine(), printer, from, to,
        [work, &printer](int done, int total) {
            if (work->step(done, total))
                return true;
            // Ends the job while it is open, so that the printer drops what it has.
            printer.abort();
            return false;
        },
        &painted);
    // Read before the progress object is deleted.
    const bool cancelled = work->cancelled();
    delete work;
    fBusy = false;
    // A file that was printed to holds no partial report.
    if (!ok && printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty())
        QFile::remove(printer.outputFileName());
    if (ok) {
        setStatus(Msg(msgPrinted, CurLang).arg(painted));
    } else if (cancelled) {
        setStatus(Msg(msgPrintCancelled, CurLang));
    } else {
        setStatus(Msg(msgPrintFailed, CurLang));
        if (fPrompter)
            fPrompter->error(this, windowTitle(), Msg(msgPrintFailed, CurLang));
    }
    return ok;
}

void TReportPreviewForm::ActionExportExecute()
{
    if (!fReport || !fPrompter || fBusy)
        return;
    // The suggested name is built from the report title for PDF; an empty result means the user
    // cancelled.
    const std::optional<TExportTarget> target = fPrompter->exportFileName(
        this, exportSuggestedName(fReport->title(), TExportFormat::Pdf), CurLang);
    if (target)
        exportTo(*target);
}

bool TReportPreviewForm::exportTo(const TExportTarget& target)
{
    if (!fReport || fBusy)
        return false;
    fBusy = true;
    auto* work = new TWorkProgress(this, Msg(msgExporting, CurLang), CurLang);
    fWork = work;
    connect(work, &TWorkProgress::stepped, this, &TReportPreviewForm::workProgress);
    QString error;
    TExportNotes notes;
    // ExportWithProgress writes the target, steps shown in `work`; `error` and `notes` then feed
    // the outcome text.
    const bool ok = ExportWithProgress(*work, fReport->engine(), target, &error, &notes);
    const bool cancelled = work->cancelled();
    delete work;
    fBusy = false;
    // One text serves both the status bar and the error box.
    const QString text = ExportOutcomeText(ok, cancelled, target, fReport->engine().pageCount(),
                                           error, CurLang, notes);
    setStatus(text);
    if (!ok && !cancelled && fPrompter)
        fPrompter->error(this, windowTitle(), text);
    return ok;
}

void TReportPreviewForm::closeEvent(QCloseEvent* event)
{
    // Running work is cancelled first; the window closes once it has stopped.
    if (fBusy) {
        // Cancelling the progress dialog asks the running print or export to stop; a find has no
        // dialog, so then the close is only ignored.
        if (QProgressDialog* d = progressDialog())
            d->cancel();
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TReportPreviewForm::keyPressEvent(QKeyEvent* event)
{
    // Escape closes the window, but not while work runs in it.
    if (event->key() == Qt::Key_Escape && fBusy)
        return;
    QDialog::keyPressEvent(event);
}
