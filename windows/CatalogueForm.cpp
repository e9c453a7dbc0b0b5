/*
 * A modal grid editor for the instrument's catalogue of materials or objects, built on a
 * TCatalogueEditor that owns the grid model and the rules for saving, restoring, files and
 * closing. prepare starts an editing session with a device and sizes the window to the grid. Each
 * way out (the save action, the exit action, the close box, Escape through reject) goes through
 * closeAllowed or finish, and fEditor.end() is called after the dialog is done. fClosing records
 * that closing has already been approved, so a later reject or close event does not ask again.
 * Name cells get a byte-limited validator and live status messages showing the room left.
 */
#include "CatalogueForm.h"

#include "Icons.h"
#include "app/Settings.h"
#include "i18n/Messages.h"
#include "windows/Prompter.h"
#include "windows/trans.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QStatusBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>
#include <QValidator>

namespace {

// A name as typed: what the code page lacks shows as the '?' it will be stored as, and a
// character that would take the name past its bytes is refused. The text the cell held
// when the typing began passes as it is: a longer name read from the instrument is
// written back whole while nobody changes it.
class TNameValidator : public QValidator
{
public:
    // `limit` is the name's size in bytes as given by the editor's nameLimit.
    TNameValidator(int limit, const QString& original, QObject* parent)
        : QValidator(parent), fLimit(limit), fOriginal(original)
    {}

    State validate(QString& input, int& pos) const override
    {
        // The unchanged original is accepted even when it exceeds the limit.
        if (input == fOriginal)
            return Acceptable;
        const QString stored = qelcat::storableName(input);
        if (stored != input) {
            // The cursor is set to the length of the converted text before it, so it stays behind
            // the same typed character even if conversion changes lengths.
            pos = int(qelcat::storableName(input.left(pos)).size());
            input = stored;
        }
        // Invalid makes the line edit drop the keystroke and emit inputRejected, which the
        // delegate turns into the name-full message.
        return qelcat::nameBytes(input) <= fLimit ? Acceptable : Invalid;
    }

private:
    int fLimit;
    QString fOriginal;
};

} // namespace

// The line edit of a name cell gets the validator and reports the room left as it changes.
class TNameDelegate : public QStyledItemDelegate
{
public:
    explicit TNameDelegate(TCatalogueForm* form) : QStyledItemDelegate(form), fForm(form) {}

    // Only a line edit in the name column is changed; every other cell keeps the standard editor.
    // The validator is parented to the edit, so it goes away with the edit.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override
    {
        QWidget* w = QStyledItemDelegate::createEditor(parent, option, index);
        auto* edit = qobject_cast<QLineEdit*>(w);
        if (!edit || index.column() != TCatalogueEditor::kNameColumn)
            return w;
        // The original is the cell's edit-role text at the moment editing starts, which is the
        // text the validator lets through unchanged.
        edit->setValidator(new TNameValidator(fForm->fEditor.nameLimit(),
                                              index.data(Qt::EditRole).toString(), edit));
        QObject::connect(edit, &QLineEdit::textChanged, fForm,
                         [form = fForm](const QString& text) { form->showNameRoom(text); });
        QObject::connect(edit, &QLineEdit::inputRejected, fForm,
                         [form = fForm] { form->showNameFull(); });
        // Recorded so that showCurrentRoom can count the text still being typed instead of the
        // model's value.
        fForm->fNameEdit = edit;
        return w;
    }

private:
    TCatalogueForm* fForm;
};

TCatalogueForm::TCatalogueForm(TCatalogueEditor::TKind kind, IPrompter* prompter, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      fEditor(kind), fPrompter(prompter)
{
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    fToolBar = new QToolBar(this);
    fToolBar->setObjectName(QStringLiteral("CatalogueToolBar"));
    fToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // Creates one toolbar action; the tooltip repeats the text because the toolbar shows icons
    // only.
    auto make = [this](const char* name, const char* text, const char* icon,
                       void (TCatalogueForm::*slot)()) {
        auto* a =
            new QAction(CommandIcon(QString::fromLatin1(icon)), QString::fromUtf8(text), this);
        a->setToolTip(a->text());
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, slot);
        fToolBar->addAction(a);
        return a;
    };
    setWindowTitle(kind == TCatalogueEditor::ckMaterials ? QStringLiteral("Материалы")
                                                         : QStringLiteral("Объекты"));
    ActionSave =
        make("ActionSave", "Записать в прибор", "device-write", &TCatalogueForm::ActionSaveExecute);
    ActionDefault = make("ActionDefault", "Восстановить заводские", "document-revert",
                         &TCatalogueForm::ActionDefaultExecute);
    ActionCancel =
        make("ActionCancel", "Выход", "application-exit", &TCatalogueForm::ActionCancelExecute);
    fToolBar->addSeparator();
    ActionSaveFile = make("ActionSaveFile", "Сохранить в файл…", "document-save",
                          &TCatalogueForm::ActionSaveFileExecute);
    ActionLoadFile = make("ActionLoadFile", "Загрузить из файла…", "document-open",
                          &TCatalogueForm::ActionLoadFileExecute);
    layout->addWidget(fToolBar);

    fView = new QTableView(this);
    fView->setObjectName(QStringLiteral("CatalogueGrid"));
    // The view shows the editor's own grid model, so typed values go straight into fEditor.
    fView->setModel(&fEditor.grid());
    fView->verticalHeader()->hide();
    // One line per cell: a coefficient fits its 68 pixels unbroken.
    fView->setWordWrap(false);
    fView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows have a fixed height of the font height plus 8, and fitToGrid uses the same height to
    // compute the window's height.
    fView->verticalHeader()->setDefaultSectionSize(fView->fontMetrics().height() + 8);
    fView->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    fView->horizontalHeader()->setHighlightSections(false);
    // Both scroll bars are off because fitToGrid sizes the window to show every row and column.
    fView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    fView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Any click or key on a cell starts editing it.
    fView->setEditTriggers(QAbstractItemView::AllEditTriggers);
    fView->setSelectionMode(QAbstractItemView::SingleSelection);
    fView->setItemDelegate(new TNameDelegate(this));
    layout->addWidget(fView);
    fStatus = new QStatusBar(this);
    fStatus->setObjectName(QStringLiteral("CatalogueStatus"));
    fStatus->setSizeGripEnabled(false);
    layout->addWidget(fStatus);
    // The status bar is refreshed whenever the current cell changes or an editor closes.
    connect(fView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { showCurrentRoom(); });
    connect(fView->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
            [this] { showCurrentRoom(); });
}

// The room left is the limit minus the name's bytes, never below 0; with a limit of 16 and a
// 10-byte name the message gets 6 and 16.
void TCatalogueForm::showNameRoom(const QString& text)
{
    const int limit = fEditor.nameLimit();
    const int left = qMax(0, limit - TCatalogueEditor::nameBytes(text));
    fStatus->showMessage(Msg(msgNameRoom, TLang(CurLang)).arg(left).arg(limit));
}

void TCatalogueForm::showNameFull()
{
    fStatus->showMessage(Msg(msgNameFull, TLang(CurLang)).arg(fEditor.nameLimit()));
}

void TCatalogueForm::showCurrentRoom()
{
    // While a name editor is open, its text is counted rather than the stored value.
    if (fNameEdit && fNameEdit->isVisible()) {
        showNameRoom(fNameEdit->text());
        return;
    }
    const QModelIndex cur = fView->currentIndex();
    // Only an editable name cell shows its room; any other cell clears the message.
    if (cur.isValid() && cur.column() == TCatalogueEditor::kNameColumn &&
        (cur.flags() & Qt::ItemIsEditable))
        showNameRoom(cur.data(Qt::EditRole).toString());
    else
        fStatus->clearMessage();
}

void TCatalogueForm::ApplyLanguage(TLang lang)
{
    if (lang == CurLang)
        return;
    TranslateForm(this, LangTarget(lang), fPrompter);
    CurLang = lang;
    // Shows the status message again, so it appears in the new language.
    showCurrentRoom();
}

// Resets fClosing so that a form reused after an earlier close asks again; the backup folder is
// set before the session begins.
void TCatalogueForm::prepare(std::shared_ptr<IQel> dev)
{
    fClosing = false;
    fEditor.setBackupFolder(CatalogueFolder());
    fEditor.begin(std::move(dev));
    fStatus->clearMessage();
    fitToGrid();
    if (QWidget* main = parentWidget())
        move(main->geometry().center() - rect().center());
}

bool TCatalogueForm::Execute(std::shared_ptr<IQel> dev)
{
    prepare(std::move(dev));
    exec();
    // The result is the editor's ExecResult, not the dialog code from exec.
    return fEditor.ExecResult;
}

// Same preparation as Execute, but returns at once without waiting for the window to close.
void TCatalogueForm::showFor(std::shared_ptr<IQel> dev)
{
    prepare(std::move(dev));
    show();
}

void TCatalogueForm::fitToGrid()
{
    TStringGrid& g = fEditor.grid();
    int width = 0;
    // The designed widths, or wider where the font would cut a cell's text.
    const QFontMetrics fm = fView->fontMetrics();
    // Each column keeps its designed width unless a cell's text plus 12 pixels needs more; a
    // 68-pixel column whose widest text measures 70 becomes 82.
    for (int c = 0; c < g.colCount(); ++c) {
        int w = g.colWidth(c);
        for (int r = 0; r < g.rowCountAll(); ++r)
            w = qMax(w, fm.horizontalAdvance(g.cell(c, r)) + 12);
        fView->setColumnWidth(c, w);
        width += w;
    }
    width += fEditor.kind() == TCatalogueEditor::ckMaterials ? 7 : 5;
    // The height is the header plus one row fewer than rowCountAll, the header standing in for the
    // remaining row.
    const int rows = fView->horizontalHeader()->sizeHint().height() +
                     (g.rowCountAll() - 1) * fView->verticalHeader()->defaultSectionSize();
    setFixedSize(width, rows + fToolBar->sizeHint().height() + 24 + fStatus->sizeHint().height());
}

void TCatalogueForm::showBadCell()
{
    const qelcat::TCell bad = fEditor.badCell();
    if (!bad.isValid())
        return;
    // The bad cell's row counts the header row, so one is subtracted to reach the model row.
    fView->setCurrentIndex(fEditor.grid().index(bad.row - 1, bad.col));
    if (fPrompter)
        fPrompter->error(this, windowTitle(), fEditor.badCellText(TLang(CurLang)));
}

void TCatalogueForm::commitOpenEditor()
{
    // A cell still being typed into counts as typed.
    QWidget* ed = QApplication::focusWidget();
    // A focus widget inside the view, other than the view itself, is taken as an open cell editor;
    // commitData and closeEditor are the view's protected slots, reached through invokeMethod.
    if (ed && ed != fView && fView->isAncestorOf(ed)) {
        QMetaObject::invokeMethod(fView, "commitData", Q_ARG(QWidget*, ed));
        QMetaObject::invokeMethod(
            fView, "closeEditor", Q_ARG(QWidget*, ed),
            Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
    }
}

bool TCatalogueForm::closeAllowed()
{
    commitOpenEditor();
    // With no session open, there is nothing to lose by closing.
    if (!fEditor.isOpen())
        return true;
    // mayClose gets the question as a callback; without a prompter the answer is always No.
    const bool ok = fEditor.mayClose([this] {
        return fPrompter ? fPrompter->askYesNoCancel(this, windowTitle(),
                                                     Msg(msgWriteToDevice, TLang(CurLang)))
                         : TAnswer::No;
    });
    // On refusal, showBadCell selects and reports a bad cell; it does nothing when there is none.
    if (!ok)
        showBadCell();
    return ok;
}

void TCatalogueForm::ActionSaveExecute()
{
    commitOpenEditor();
    if (!fEditor.save()) {
        showBadCell();
        return;
    }
    finish(Accepted);
}

void TCatalogueForm::finish(DialogCode code)
{
    // fClosing is set first, so any close event or reject reached while the dialog closes passes
    // without asking again.
    fClosing = true;
    QDialog::done(code);
    fEditor.end();
}

void TCatalogueForm::ActionDefaultExecute()
{
    // The factory values are restored without any question.
    fEditor.restoreFactory();
}

void TCatalogueForm::ActionCancelExecute()
{
    // Exit leaves like the close box: changes are not dropped without the question.
    if (closeAllowed())
        finish(Rejected);
}

// Closes a visible form as rejected without asking; a hidden form is left as it is.
void TCatalogueForm::abandon()
{
    if (isVisible())
        finish(Rejected);
}

void TCatalogueForm::ActionSaveFileExecute()
{
    commitOpenEditor();
    // An empty path, from a cancelled dialog or a missing prompter, leaves without saving.
    const QString path = fPrompter ? fPrompter->catalogueFileName(this, true) : QString();
    if (path.isEmpty())
        return;
    QString error;
    if (!fEditor.saveToFile(path, &error)) {
        // A failure tied to a cell is shown at that cell; any other failure is reported with the
        // editor's error text appended.
        if (fEditor.badCell().isValid())
            showBadCell();
        else if (fPrompter)
            fPrompter->error(this, windowTitle(),
                             Msg(msgCatalogueNotWritten, TLang(CurLang)) + error);
    }
}

void TCatalogueForm::ActionLoadFileExecute()
{
    const QString path = fPrompter ? fPrompter->catalogueFileName(this, false) : QString();
    if (path.isEmpty())
        return;
    QString error;
    // A failed load is reported only when there is a prompter to report it.
    if (!fEditor.loadFromFile(path, &error) && fPrompter)
        fPrompter->error(this, windowTitle(), Msg(msgCatalogueNotRead, TLang(CurLang)) + error);
}

void TCatalogueForm::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps the window open with its changes.
    if (!fClosing && !closeAllowed()) {
        event->ignore();
        return;
    }
    fClosing = true; // the dialog's own close goes through reject()
    QDialog::closeEvent(event);
    fEditor.end();
}

void TCatalogueForm::reject()
{
    // Escape and other rejects ask first unless closing was already approved.
    if (fClosing || closeAllowed()) {
        fClosing = true;
        QDialog::reject();
        fEditor.end();
    }
}
