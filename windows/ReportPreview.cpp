/*
 * Implements the report preview window: a toolbar of actions, the scrollable page view and a
 * status bar, driven by a TReportPreviewModel that holds the current page, zoom and search mark.
 * Execute takes a prepared report, builds a fresh model and attaches both to the view. Navigation,
 * zoom and find actions update the model first and then ask the view to lay out or scroll again,
 * while the view's pageInViewChanged feeds scrolling back into the model and the page box.
 * Printing and export run synchronously under a TWorkProgress whose step pumps events and reports
 * cancellation; while they run, fBusy blocks other long commands, closing and Escape.
 */
#include "ReportPreview.h"

#include "i18n/Messages.h"
#include "windows/Prompter.h"
#include "windows/trans.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrinter>
#include <QProgressDialog>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

// ---------------------------------------------------------------- texts

namespace {

QIcon themed(const char* name, QStyle::StandardPixmap fallback)
{
    // Falls back to a style icon when the desktop theme has no icon of that name.
    return QIcon::fromTheme(QString::fromLatin1(name),
                            QApplication::style()->standardIcon(fallback));
}

} // namespace

// ---------------------------------------------------------------- progress

TWorkProgress::TWorkProgress(QWidget* parent, const QString& label, TLang lang) : QObject(parent)
{
    // The range starts at 0 to 1; each step replaces it with the real total.
    fDialog = new QProgressDialog(label, Msg(msgCancel, lang), 0, 1, parent);
    fDialog->setWindowTitle(parent ? parent->windowTitle() : QString());
    // While it runs no other command may change what is being written.
    fDialog->setWindowModality(Qt::ApplicationModal);
    // Without auto reset and auto close, the dialog stays up when the value reaches the maximum,
    // and it ends only when the owner deletes it.
    fDialog->setAutoReset(false);
    fDialog->setAutoClose(false);
    // Jobs that finish within 300 ms never show the dialog.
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
        // A total of 0 still gets a range of 1, and done is capped at the maximum: step(5, 0)
        // shows 1 of 1.
        fDialog->setMaximum(std::max(1, total));
        fDialog->setValue(std::min(done, std::max(1, total)));
    }
    emit stepped(done, total);
    // Lets the Cancel button and repaints be handled while the job runs synchronously.
    QCoreApplication::processEvents();
    // A dialog that no longer exists counts as cancelled; once set, fCancelled stays, so every
    // later step returns false.
    if (!fDialog || fDialog->wasCanceled())
        fCancelled = true;
    return !fCancelled;
}

bool ExportWithProgress(TWorkProgress& work, TReportEngine& engine, const TExportTarget& target,
                        QString* error, TExportNotes* notes)
{
    // The export's progress callback returns whatever step returns, which is false from the first
    // step after cancelling.
    return exportReport(
        engine, target.format, target.path, error,
        [&work](int done, int total) { return work.step(done, total); }, notes);
}

QString ExportOutcomeText(bool written, bool cancelled, const TExportTarget& target, int pages,
                          const QString& error, TLang lang, const TExportNotes& notes)
{
    if (written) {
        // Picture formats write one file per page and the others one file; with three picture
        // pages, the first file's full path is shown followed by the last file's bare name.
        const QStringList files =
            pictureFileNames(target.path, exportIsPicture(target.format) ? pages : 1);
        QString shown = QDir::toNativeSeparators(files.first());
        if (files.size() > 1)
            shown += QStringLiteral(" … ") + QFileInfo(files.last()).fileName();
        QString text = Msg(msgExported, lang).arg(shown);
        // The note about cut comments is added only when some were cut; the count chooses the
        // plural form.
        if (notes.cutComments > 0)
            text += QStringLiteral("; ") +
                    MsgN(msgCommentsCut, notes.cutComments, lang).arg(notes.cutComments);
        return text;
    }
    if (cancelled)
        return Msg(msgExportCancelled, lang);
    // The failure text is the generic message followed directly by the engine's error.
    return Msg(msgExportFailed, lang) + error;
}

// ---------------------------------------------------------------- the page view

TReportPageView::TReportPageView(QWidget* parent) : QAbstractScrollArea(parent)
{
    setObjectName(QStringLiteral("PageView"));
    setFocusPolicy(Qt::StrongFocus);
    // The viewport background is never auto-filled, since paintEvent paints all of it.
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(40);
    horizontalScrollBar()->setSingleStep(40);
}

void TReportPageView::setReport(TReportEngine* engine, TReportPreviewModel* model)
{
    fEngine = engine;
    fModel = model;
    // The cache holds images of the previous engine's pages, so it is emptied along with the
    // report.
    fCache.clear();
    fCacheOrder.clear();
    fPainted = 0;
    fLastInView = -1;
    updateScrollBars();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    viewport()->update();
}

double TReportPageView::screenDpi() const
{
    return logicalDpiY();
}

double TReportPageView::zoom() const
{
    return fModel ? fModel->zoomFactor(QSizeF(viewport()->size()), screenDpi()) : 1;
}

QSize TReportPageView::pageSizePx() const
{
    if (!fModel)
        return {};
    // Millimetres / 25.4 give inches, and dpi and zoom turn those into pixels; each side is at
    // least 1 px.
    const QSizeF px = fModel->pageSizeMm() / 25.4 * screenDpi() * zoom();
    return QSize(std::max(1, qRound(px.width())), std::max(1, qRound(px.height())));
}

int TReportPageView::pageTop(int page) const
{
    return TReportPreviewModel::kPageGap +
           page * (pageSizePx().height() + TReportPreviewModel::kPageGap);
}

int TReportPageView::contentLeft() const
{
    const int w = pageSizePx().width();
    const int vw = viewport()->width();
    const int content = w + 2 * TReportPreviewModel::kPageGap;
    // The page is centred when it and both gaps fit; otherwise it starts one gap in from the
    // scrolled content's left edge.
    if (content <= vw)
        return (vw - w) / 2;
    return TReportPreviewModel::kPageGap - horizontalScrollBar()->value();
}

void TReportPageView::updateScrollBars()
{
    const int n = fModel ? fModel->pageCount() : 0;
    const QSize page = pageSizePx();
    const QSize vp = viewport()->size();
    // A 64-bit sum, so long reports cannot overflow before the clamp.
    const qint64 height =
        TReportPreviewModel::kPageGap + qint64(n) * (page.height() + TReportPreviewModel::kPageGap);
    const int width = page.width() + 2 * TReportPreviewModel::kPageGap;
    verticalScrollBar()->setPageStep(vp.height());
    verticalScrollBar()->setRange(0, int(std::clamp<qint64>(height - vp.height(), 0, INT_MAX)));
    horizontalScrollBar()->setPageStep(vp.width());
    horizontalScrollBar()->setRange(0, std::max(0, width - vp.width()));
}

void TReportPageView::zoomChanged()
{
    const int page = fModel ? fModel->currentPage() : 0;
    // Guarded so that a clamped scroll value does not overwrite the model's current page through
    // scrollContentsBy.
    fAdjusting = true;
    updateScrollBars();
    fAdjusting = false;
    scrollToPage(page);
    viewport()->update();
}

void TReportPageView::scrollToPage(int page)
{
    fAdjusting = true;
    // The page's top minus the leading gap equals page * step, so the gap above the page stays in
    // view.
    verticalScrollBar()->setValue(pageTop(page) - TReportPreviewModel::kPageGap);
    fAdjusting = false;
    viewport()->update();
    // The last pages cannot all come to the top: the page in view is the true one.
    fLastInView = pageInView();
    emit pageInViewChanged(fLastInView);
}

int TReportPageView::pageInView() const
{
    if (!fModel || fModel->pageCount() == 0)
        return 0;
    const int step = pageSizePx().height() + TReportPreviewModel::kPageGap;
    const int y = verticalScrollBar()->value() + viewport()->height() / 3;
    // Integer division by the page step, clamped to the last page so that scrolling past the end
    // still names a real page.
    return std::clamp(y / std::max(1, step), 0, fModel->pageCount() - 1);
}

void TReportPageView::showMarked()
{
    if (!fModel || !fModel->marked())
        return;
    const TFindHit hit = *fModel->marked();
    // Pixels per millimetre at the present zoom.
    const double k = screenDpi() * zoom() / 25.4;
    const QRect cell(qRound(hit.cell.rect.left() * k),
                     pageTop(hit.place.page) + qRound(hit.cell.rect.top() * k),
                     qRound(hit.cell.rect.width() * k), qRound(hit.cell.rect.height() * k));
    QScrollBar* v = verticalScrollBar();
    // Scrolls only when the cell is not wholly in view, and then puts its top a third of the way
    // down.
    if (cell.top() < v->value() || cell.bottom() > v->value() + viewport()->height())
        v->setValue(cell.top() - viewport()->height() / 3);
    QScrollBar* h = horizontalScrollBar();
    // The cell's x in content pixels, matching contentLeft's gap when the page is wider than the
    // viewport.
    const int x = cell.left() + TReportPreviewModel::kPageGap;
    if (x < h->value() || x + cell.width() > h->value() + viewport()->width())
        h->setValue(x - viewport()->width() / 3);
    // Updated without a signal, so the next scroll compares against the page now shown.
    fLastInView = pageInView();
    viewport()->update();
}

QImage TReportPageView::pageImage(int page)
{
    const double z = zoom();
    // A change of zoom drops every cached image, since each was rendered at the old size.
    if (z != fCachedZoom) {
        fCache.clear();
        fCacheOrder.clear();
        fCachedZoom = z;
    }
    fCacheOrder.removeOne(page);
    fCacheOrder.append(page);
    if (const auto it = fCache.constFind(page); it != fCache.constEnd())
        return *it;
    // Painted at the screen's own pixels, so that text stays sharp on a dense screen; drawn
    // into the page's rectangle.
    const QImage img = fEngine->pageImage(page, screenDpi() * z * devicePixelRatioF());
    fCache.insert(page, img);
    // Eviction takes pages from the front of the order, the least recently requested ones.
    while (fCacheOrder.size() > kCachedPages)
        fCache.remove(fCacheOrder.takeFirst());
    ++fPainted;
    emit pagePainted(page);
    return img;
}

void TReportPageView::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), palette().color(QPalette::Dark));
    if (!fEngine || !fModel || fModel->pageCount() == 0)
        return;
    const QSize page = pageSizePx();
    const int y0 = verticalScrollBar()->value();
    const int left = contentLeft();
    const int step = page.height() + TReportPreviewModel::kPageGap;
    // Pages before this one end above the viewport and are not rendered.
    const int first = std::max(0, (y0 - TReportPreviewModel::kPageGap) / std::max(1, step));
    const std::optional<TFindHit> marked = fModel->marked();
    const double k = screenDpi() * zoom() / 25.4;
    for (int i = first; i < fModel->pageCount(); ++i) {
        const int top = pageTop(i) - y0;
        // Stops at the first page that starts below the viewport, so only visible pages reach
        // pageImage.
        if (top >= viewport()->height())
            break;
        const QRect r(QPoint(left, top), page);
        p.fillRect(r.translated(3, 3), QColor(0, 0, 0, 60));
        p.drawImage(r, pageImage(i));
        // The marked cell is drawn over its page in translucent yellow, with an orange outline one
        // pixel outside it.
        if (marked && marked->place.page == i) {
            const QRectF& mm = marked->cell.rect;
            const QRectF cell(left + mm.left() * k, top + mm.top() * k, mm.width() * k,
                              mm.height() * k);
            p.fillRect(cell, QColor(255, 200, 0, 90));
            p.setPen(QPen(QColor(230, 120, 0), 2));
            p.drawRect(cell.adjusted(-1, -1, 1, 1));
        }
    }
}

void TReportPageView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Read before the ranges change, because that change may clamp the scroll value.
    const int page = fModel ? fModel->currentPage() : 0;
    fAdjusting = true;
    updateScrollBars();
    fAdjusting = false;
    // A fitted zoom follows the window's size; the page in view stays.
    if (fModel && fModel->zoomMode() != TZoomMode::Factor)
        scrollToPage(page);
}

void TReportPageView::scrollContentsBy(int, int)
{
    viewport()->update();
    if (fAdjusting)
        return;
    const int page = pageInView();
    if (page != fLastInView) {
        fLastInView = page;
        emit pageInViewChanged(page);
    }
}

void TReportPageView::wheelEvent(QWheelEvent* event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        const int delta = event->angleDelta().y();
        // Ctrl with the wheel zooms by one step per event and never scrolls.
        if (delta != 0)
            emit zoomWheel(delta > 0 ? 1 : -1);
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

// ---------------------------------------------------------------- the window

TReportPreviewForm::TReportPreviewForm(IPrompter* prompter, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      fPrompter(prompter)
{
    setObjectName(QStringLiteral("ReportPreviewForm"));
    MarkComposed(this); // the title is the report's
    // Not modal, so the windows behind it stay usable while the preview is open.
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    fToolBar = new QToolBar(this);
    fToolBar->setIconSize(QSize(24, 24));
    layout->addWidget(fToolBar);
    fView = new TReportPageView(this);
    layout->addWidget(fView, 1);
    fStatusBar = new QStatusBar(this);
    fStatusBar->setSizeGripEnabled(true);
    layout->addWidget(fStatusBar);

    using S = QStyle;
    using F = TReportPreviewForm;
    // makeAction registers each action on the window with its shortcuts and handler; the toolbar
    // shows only the ones added to it below.
    QAction* print = makeAction("ActionPrint", "Печать...",
                                themed("document-print", S::SP_FileDialogDetailedView),
                                {QKeySequence::Print}, &F::ActionPrintExecute);
    QAction* setup = makeAction("ActionPageSetup", "Параметры страницы...",
                                themed("document-page-setup", S::SP_FileDialogInfoView), {},
                                &F::ActionPageSetupExecute);
    QAction* exportA =
        makeAction("ActionExport", "Экспорт...", themed("document-export", S::SP_DialogSaveButton),
                   {QKeySequence::SaveAs}, &F::ActionExportExecute);
    // Zoom in also answers Ctrl with =, besides the platform's zoom-in key.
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
    QAction* find =
        makeAction("ActionFind", "Найти", themed("edit-find", S::SP_FileDialogContentsView),
                   {QKeySequence::Find}, &F::ActionFindExecute);
    QAction* findNext =
        makeAction("ActionFindNext", "Найти далее", themed("go-down-search", S::SP_ArrowForward),
                   {QKeySequence(Qt::Key_F3)}, &F::ActionFindNextExecute);
    QAction* closeA =
        makeAction("ActionClose", "Закрыть", themed("window-close", S::SP_DialogCloseButton), {},
                   &F::ActionCloseExecute);
    fToolBar->addActions({print, setup, exportA});
    fToolBar->addSeparator();
    fToolBar->addActions({zoomIn, zoomOut, whole, width, actual});
    fToolBar->addSeparator();
    fToolBar->addActions({first, prior});
    fPageBox = new QSpinBox(fToolBar);
    fPageBox->setObjectName(QStringLiteral("PageBox"));
    // Without keyboard tracking, typing a number does not jump at each digit; the value takes
    // effect when it is confirmed or stepped.
    fPageBox->setKeyboardTracking(false);
    // One page only, until a report sets the real range.
    fPageBox->setRange(1, 1);
    fPageBox->setMinimumWidth(70);
    fToolBar->addWidget(fPageBox);
    fPagesLabel = new QLabel(fToolBar);
    MarkComposed(fPagesLabel); // the page count, set with every report
    fPagesLabel->setContentsMargins(4, 0, 6, 0);
    fToolBar->addWidget(fPagesLabel);
    fToolBar->addActions({next, last});
    fToolBar->addSeparator();
    fFindBox = new QLineEdit(fToolBar);
    fFindBox->setObjectName(QStringLiteral("FindBox"));
    fFindBox->setClearButtonEnabled(true);
    fFindBox->setPlaceholderText(QStringLiteral("Найти"));
    fFindBox->setMaximumWidth(220);
    fToolBar->addWidget(fFindBox);
    // Find (Ctrl+F) only puts the focus into the box; its button is the box itself.
    Q_UNUSED(find);
    fToolBar->addAction(findNext);
    fToolBar->addSeparator();
    fToolBar->addAction(closeA);

    // The box counts from 1, the model from 0.
    connect(fPageBox, &QSpinBox::valueChanged, this, [this](int v) { goToPage(v - 1); });
    connect(fFindBox, &QLineEdit::returnPressed, this, &F::ActionFindNextExecute);
    // Editing the search text drops the old mark and its highlight.
    connect(fFindBox, &QLineEdit::textChanged, this, [this] {
        if (fModel && fModel->marked()) {
            fModel->clearMark();
            fView->viewport()->update();
        }
    });
    // A scroll by the user moves the model's current page and refreshes the box and the status
    // bar.
    connect(fView, &TReportPageView::pageInViewChanged, this, [this](int page) {
        if (fModel) {
            fModel->setCurrentPage(page);
            showPageState();
        }
    });
    connect(fView, &TReportPageView::zoomWheel, this, [this](int steps) {
        if (steps > 0)
            ActionZoomInExecute();
        else
            ActionZoomOutExecute();
    });

    resize(900, 760);
    // The tips are built once all actions exist.
    showKeysInTips(true);
    showPageState();
}

TReportPreviewForm::~TReportPreviewForm() = default;

QAction* TReportPreviewForm::makeAction(const char* name, const char* text, const QIcon& icon,
                                        const QList<QKeySequence>& keys,
                                        void (TReportPreviewForm::*handler)())
{
    auto* a = new QAction(icon, QString::fromUtf8(text), this);
    a->setObjectName(QString::fromLatin1(name));
    a->setShortcuts(keys);
    // Window context lets the shortcuts fire from any child widget, such as the find box.
    a->setShortcutContext(Qt::WindowShortcut);
    connect(a, &QAction::triggered, this, handler);
    addAction(a); // shortcuts work wherever the focus is in the window
    fActions.append(a);
    return a;
}

// The tips name the commands' keys; the keys are no dictionary texts, so they are added
// after the names are translated.
void TReportPreviewForm::showKeysInTips(bool show)
{
    for (QAction* a : std::as_const(fActions)) {
        // Only the primary shortcut is shown, in parentheses after the action's name.
        const QKeySequence key = a->shortcut();
        a->setToolTip(!show || key.isEmpty() ? a->text()
                                             : a->text() + QStringLiteral(" (") +
                                                   key.toString(QKeySequence::NativeText) + u')');
    }
}

void TReportPreviewForm::ApplyLanguage(TLang Value)
{
    if (Value == CurLang)
        return;
    // The tips go back to bare names so the translation sees its own texts; the keys are added
    // again afterwards.
    showKeysInTips(false);
    TranslateForm(this, LangTarget(Value), fPrompter);
    showKeysInTips(true);
    CurLang = Value;
    showPageState();
}

bool TReportPreviewForm::Execute(std::unique_ptr<TPreparedReport> report)
{
    // A new report cannot replace one that is being printed, exported or searched; the window is
    // raised instead.
    if (fBusy) {
        setStatus(Msg(msgBusy, CurLang));
        raise();
        return false;
    }
    // The view lets go of the old engine and model before they are destroyed.
    fView->setReport(nullptr, nullptr);
    fModel.reset();
    fReport = std::move(report);
    // The printer takes the new report's layout the next time it is prepared.
    fPrinterSetUp = false;
    // With no report, the view stays detached and the window is not shown.
    if (!fReport)
        return false;
    fModel = std::make_unique<TReportPreviewModel>(fReport->engine());
    fView->setReport(&fReport->engine(), fModel.get());
    setWindowTitle(fReport->title());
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
    // An empty text stands for the page position, such as page 3 of 10.
    if (text.isEmpty() && fModel)
        fStatusBar->showMessage(
            Msg(msgPageOf, CurLang).arg(fModel->currentPage() + 1).arg(fModel->pageCount()));
    else
        fStatusBar->showMessage(text);
}

void TReportPreviewForm::showPageState()
{
    const int n = fModel ? fModel->pageCount() : 0;
    const int current = fModel ? fModel->currentPage() + 1 : 1;
    {
        // Blocked so that setting the value does not call goToPage and clear the mark.
        const QSignalBlocker block(fPageBox);
        // At least 1, because the spin box's range cannot be empty.
        fPageBox->setRange(1, std::max(1, n));
        fPageBox->setValue(current);
    }
    fPagesLabel->setText(Msg(msgOfPages, CurLang).arg(n));
    // Without a model, the status bar keeps its message.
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
    // The view scrolls to the page the model reports back, not to the argument as passed; Prior on
    // the first page passes -1.
    fModel->setCurrentPage(page);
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
    // The model gets the same viewport size and dpi the view passes to zoomFactor; zoomChanged
    // then resets the bars and returns to the current page.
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
    // At factor 1, the page's millimetres are converted at the screen's logical dpi.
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
    const QString text = fFindBox->text();
    // fBusy also keeps a second search from starting through the events the first one lets in.
    if (!fModel || fBusy)
        return;
    // An empty text only moves the focus to the box.
    if (text.isEmpty()) {
        ActionFindExecute();
        return;
    }
    // A search through many pages lets the events in now and then.
    fBusy = true;
    QElapsedTimer sinceEvents;
    sinceEvents.start();
    // The callback runs during the search; it lets events in at most every 50 ms and keeps the
    // search going while the window is visible.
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
        fView->viewport()->update();
        setStatus(Msg(msgNotFound, CurLang).arg(text));
        return;
    }
    // The page is brought to the top first; showMarked then scrolls again if the cell itself is
    // out of view.
    fView->scrollToPage(hit->place.page);
    fView->showMarked();
    showPageState();
}

void TReportPreviewForm::preparePrinter()
{
    // One printer for the window's lifetime, so the user's choices persist between prints.
    if (!fPrinter)
        fPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
    // The report's layout is applied once per report, so page setup the user has done since is not
    // overwritten.
    if (fPrinterSetUp || !fReport)
        return;
    // The paper of the layout, every millimetre of it ours: the layout has its margins.
    fPrinter->setFullPage(true);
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
    // fModel exists whenever fReport does, since Execute creates both; printing starts only when
    // the setup dialog is accepted.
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
    int from = 0;
    int to = fModel->pageCount() - 1;
    // Printer pages count from 1: pages 3 to 5 become 2 to 4, and a reversed range such as 5 to 3
    // prints page 5 only.
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        from = printer.fromPage() - 1;
        to = std::max(from, printer.toPage() - 1);
    } else if (printer.printRange() == QPrinter::CurrentPage) {
        from = to = fModel->currentPage();
    }
    fBusy = true;
    auto* work = new TWorkProgress(this, Msg(msgPrinting, CurLang), CurLang);
    fWork = work;
    // Each step is also forwarded to workProgress.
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
    const bool cancelled = work->cancelled();
    // The progress and its dialog are deleted before fBusy is cleared.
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
    // The suggested name is built for PDF; the prompter returns both the format and the path.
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
    const bool ok = ExportWithProgress(*work, fReport->engine(), target, &error, &notes);
    const bool cancelled = work->cancelled();
    delete work;
    fBusy = false;
    // The engine's page count decides how many picture file names the message covers.
    const QString text = ExportOutcomeText(ok, cancelled, target, fReport->engine().pageCount(),
                                           error, CurLang, notes);
    setStatus(text);
    // A cancelled export shows only in the status bar; a failure also gets an error box.
    if (!ok && !cancelled && fPrompter)
        fPrompter->error(this, windowTitle(), text);
    return ok;
}

void TReportPreviewForm::closeEvent(QCloseEvent* event)
{
    // Running work is cancelled first; the window closes once it has stopped.
    if (fBusy) {
        // Cancelling makes the job's next step report cancellation.
        if (QProgressDialog* d = progressDialog())
            d->cancel();
        // The close is refused while work runs.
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
