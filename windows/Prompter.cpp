/*
 * Implements the prompter with Qt's message boxes, input dialogs, print dialogs and file dialogs.
 * The file dialogs here come from MakeFileDialog, which uses Qt's own dialog outside Windows and
 * attaches an icon provider that tells icons and types from file names alone. GuardFileDialogs
 * does the same for the file dialogs Qt builds itself, by watching Show events across the whole
 * application. Each file question hands its dialog to chosen, which runs it and refuses any pick
 * that IsLibraryFile places in the library location set by setLibraryLocation. Titles designed in
 * Russian go through title, which uses the language set by setLang, and exportFileName keeps the
 * last export folder between calls.
 */
#include "Prompter.h"

#include "app/LibraryFile.h"
#include "i18n/Messages.h"
#include "windows/LangForm.h"
#include "windows/trans.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QStandardPaths>

namespace {
// The archive files' filter, in the dialogs' language.
QString archiveFilter(TLang lang)
{
    return TBiText{"Файл КЕЛ-1.x (*.qel1x)", "QEL-1.x File (*.qel1x)"}(lang);
}

// Icons and types told by names alone. Qt's own provider reads the first bytes of a file
// whose name says too little (an SQLite log or shared index), and the platform's file
// icons may do the same; a descriptor closed after that drops the locks the database
// driver holds on the file.
class TNameIconProvider : public QFileIconProvider
{
public:
    // Redeclared so that the QFileInfo overload below does not hide the base class's
    // icon(IconType), which it calls for folders, drives and files without a theme icon.
    QIcon icon(IconType type) const override { return QFileIconProvider::icon(type); }
    QIcon icon(const QFileInfo& info) const override
    {
        // Folders and drives get the generic icons straight away; only regular files go through
        // the name-based type.
        if (!info.isFile())
            return icon(info.isRoot() ? Drive : Folder);
        const QMimeType mime = byName(info);
        // A theme icon for the exact type falls back to the theme icon of its generic type, and
        // then to the plain file icon when the theme has neither.
        const QIcon themed =
            QIcon::fromTheme(mime.iconName(), QIcon::fromTheme(mime.genericIconName()));
        return themed.isNull() ? icon(File) : themed;
    }
    QString type(const QFileInfo& info) const override
    {
        if (!info.isFile())
            return QFileIconProvider::type(info);
        const QMimeType mime = byName(info);
        // Gives the readable description when the type database has one, and the type's name
        // otherwise.
        return mime.comment().isEmpty() ? mime.name() : mime.comment();
    }

private:
    static QMimeType byName(const QFileInfo& info)
    {
        // MatchExtension looks at the name only, so the file is never opened; an unknown extension
        // yields the database's default type.
        return QMimeDatabase().mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    }
};

// Owned by its dialog and made after the dialog's model, so that it goes after the model.
class TIconProviderHolder : public QObject
{
public:
    explicit TIconProviderHolder(QFileDialog* dialog) : QObject(dialog)
    {
        // The event filter searches for this name, so a dialog that already has a holder never
        // gets a second one.
        setObjectName(QStringLiteral("NameIconProvider"));
        // The dialog keeps only a pointer to the member provider, which lives exactly as long as
        // this holder.
        dialog->setIconProvider(&icons);
    }
    TNameIconProvider icons;
};

// Gives the dialogs Qt makes itself (the print dialog's "print to file") the same icons,
// as they show: until then their model has told no file's type.
class TFileDialogGuard : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only Show events of file dialogs matter; the search for a direct child with the holder's
        // name skips dialogs made by MakeFileDialog and dialogs shown again.
        if (event->type() == QEvent::Show) {
            auto* d = qobject_cast<QFileDialog*>(watched);
            if (d && !d->findChild<QObject*>(QStringLiteral("NameIconProvider"),
                                             Qt::FindDirectChildrenOnly))
                new TIconProviderHolder(d);
        }
        // Returning false lets every event, Show included, go on to its target unchanged.
        return false;
    }
};

} // namespace

void GuardFileDialogs(QApplication& app)
{
#ifndef Q_OS_WIN
    // Outside Windows the whole application avoids native dialogs, so the dialogs Qt makes itself
    // are Qt widgets the filter can reach.
    app.setAttribute(Qt::AA_DontUseNativeDialogs);
#endif
    // The filter is parented to the application and sees every object's events, so it is installed
    // once.
    app.installEventFilter(new TFileDialogGuard(&app));
}

std::unique_ptr<QFileDialog> MakeFileDialog(QWidget* parent, const QString& caption,
                                            const QString& start, const QString& filter)
{
    auto d = std::make_unique<QFileDialog>(parent, caption, start, filter);
#ifndef Q_OS_WIN
    // The desktop's own chooser runs in this process and reads files to tell their types.
    // Windows locks a file per handle, so that its native dialog cannot drop another's.
    d->setOption(QFileDialog::DontUseNativeDialog);
#endif
    // Built after the dialog, hence after its model; the dialog takes ownership, so the pointer is
    // not kept.
    new TIconProviderHolder(d.get());
    return d;
}

QStringList TDialogPrompter::chosen(QFileDialog& d, QWidget* parent)
{
    // Runs the dialog modally; one refused file discards the whole selection, so callers taking
    // value(0) get an empty string.
    if (d.exec() != QDialog::Accepted)
        return {};
    const QStringList files = d.selectedFiles();
    for (const QString& file : files) {
        // Each selected path is checked against the library in use; the first match shows
        // msgLibOwnFile with the path in native separators and ends the choice.
        if (IsLibraryFile(file, fLibraryLocation)) {
            error(parent, QGuiApplication::applicationDisplayName(),
                  Msg(msgLibOwnFile, fLang).arg(QDir::toNativeSeparators(file)));
            return {};
        }
    }
    return files;
}

TMissingText SayMissingText(IPrompter* prompter, QWidget* parent)
{
    if (!prompter)
        return {};
    // The message is for the developer who left a text out, so it stays in Russian.
    return [prompter, parent](const QString& text) {
        // msgNoTranslate is read for ruRU whatever fLang is, and the missing text follows on its
        // own line.
        prompter->message(parent, Msg(msgNoTranslate, ruRU) + u'\n' + text);
    };
}

void TranslateForm(QWidget* Form, const QString& Target, IPrompter* prompter)
{
    TranslateForm(Form, Target, SayMissingText(prompter, Form));
}

QString TDialogPrompter::title(const char* russian) const
{
    QString result;
    // LangTarget turns the prompter's language into the target form TranslateText takes.
    TranslateText(QString::fromUtf8(russian), LangTarget(fLang), result);
    return result;
}

bool TDialogPrompter::ask(QWidget* parent, const QString& title, const QString& question)
{
    // Yes is the default button, so Enter answers Yes.
    return QMessageBox::question(parent, title, question, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::Yes) == QMessageBox::Yes;
}

TAnswer TDialogPrompter::askYesNoCancel(QWidget* parent, const QString& title,
                                        const QString& question)
{
    switch (QMessageBox::question(parent, title, question,
                                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                  QMessageBox::Yes)) {
    case QMessageBox::Yes:
        return TAnswer::Yes;
    case QMessageBox::No:
        return TAnswer::No;
    default:
        return TAnswer::Cancel; // Escape and the box's close button too
    }
}

TLang TDialogPrompter::askLanguage(QWidget* parent)
{
    TLanguageForm form(parent);
    // The result of exec is not checked: the form's Lang field is read however the form was
    // closed.
    form.exec();
    return LangFromInt(form.Lang);
}

TSaveChoice TDialogPrompter::askSaveChanges(QWidget* parent, const QString& title,
                                            const QString& question)
{
    switch (QMessageBox::question(parent, title, question,
                                  QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                                  QMessageBox::Save)) {
    case QMessageBox::Save:
        return TSaveChoice::Save;
    case QMessageBox::Discard:
        return TSaveChoice::Discard;
    default:
        return TSaveChoice::Cancel; // the box closed by Escape or its close button too
    }
}

QStringList TDialogPrompter::openFileNames(QWidget* parent, const QString& name)
{
    // The file dialogs of Qt demand existing files on open and an existing folder on save.
    const auto d = MakeFileDialog(parent, title("Открыть"), name, archiveFilter(fLang));
    // ExistingFiles lets the user pick several files, each of which must exist.
    d->setFileMode(QFileDialog::ExistingFiles);
    return chosen(*d, parent);
}

QString TDialogPrompter::saveFileName(QWidget* parent, const QString& name)
{
    // No default suffix: a name without one gets it from the window, which also asks
    // about overwriting.
    const auto d = MakeFileDialog(parent, title("Сохранить как..."), name, archiveFilter(fLang));
    d->setAcceptMode(QFileDialog::AcceptSave);
    d->setOption(QFileDialog::DontConfirmOverwrite);
    // value(0) gives the single chosen path, or an empty string when chosen returns nothing.
    return chosen(*d, parent).value(0);
}

QStringList TDialogPrompter::libraryImportPaths(QWidget* parent)
{
    const auto d =
        MakeFileDialog(parent, title("Импорт файлов..."), QString(), archiveFilter(fLang));
    d->setFileMode(QFileDialog::ExistingFiles);
    return chosen(*d, parent);
}

std::optional<QString> TDialogPrompter::libraryAddress(QWidget* parent, const QString& current)
{
    bool ok = false;
    const QString text = QInputDialog::getText(
        parent, title("Библиотека..."), title("Файл SQLite или адрес postgresql://user@host/db:"),
        QLineEdit::Normal, current, &ok);
    // Only Cancel gives nullopt; an accepted empty field comes back as an empty string, and any
    // text is trimmed of surrounding spaces.
    return ok ? std::optional<QString>(text.trimmed()) : std::nullopt;
}

QString TDialogPrompter::libraryExportFileName(QWidget* parent, TLang lang)
{
    // The archive filter is listed first, so it is the one selected at start; it uses fLang, while
    // the export formats' filters and the caption use `lang`.
    QStringList filters{archiveFilter(fLang)};
    for (const TExportFormat f : exportFormats())
        filters << exportFilter(f, lang);
    QString caption;
    TranslateText(QStringLiteral("Экспорт..."), LangTarget(lang), caption);
    const auto d = MakeFileDialog(parent, caption, QStringLiteral("library.qel1x"),
                                  filters.join(QStringLiteral(";;")));
    // Unlike saveFileName, this dialog confirms overwriting and sets no default suffix.
    d->setAcceptMode(QFileDialog::AcceptSave);
    return chosen(*d, parent).value(0);
}

QString TDialogPrompter::libraryImportFolder(QWidget* parent)
{
    const auto d = MakeFileDialog(parent, title("Импорт папки..."), QString(), QString());
    d->setFileMode(QFileDialog::Directory);
    // Directory mode with ShowDirsOnly hides files and returns one folder.
    d->setOption(QFileDialog::ShowDirsOnly);
    return chosen(*d, parent).value(0);
}

QString TDialogPrompter::libraryPassword(QWidget* parent, const QString& address)
{
    bool ok = false;
    const QString password = QInputDialog::getText(
        parent, Msg(msgLibPasswordTitle, fLang), Msg(msgLibPassword, fLang).arg(address).trimmed(),
        QLineEdit::Password, QString(), &ok);
    // Cancel and an accepted empty field both return an empty string.
    return ok ? password : QString();
}

void TDialogPrompter::error(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::critical(parent, title, text);
}

void TDialogPrompter::message(QWidget* parent, const QString& text)
{
    QMessageBox::information(parent, QGuiApplication::applicationDisplayName(), text);
}

QString TDialogPrompter::catalogueFileName(QWidget* parent, bool save)
{
    const QString filter = Msg(msgCatalogueFilter, fLang);
    const auto d =
        MakeFileDialog(parent, save ? title("Сохранить в файл…") : title("Загрузить из файла…"),
                       QString(), filter);
    if (save) {
        d->setAcceptMode(QFileDialog::AcceptSave);
        // setDefaultSuffix appends .json to a name typed without an extension; loading needs an
        // existing file instead.
        d->setDefaultSuffix(QStringLiteral("json"));
    } else {
        d->setFileMode(QFileDialog::ExistingFile);
    }
    return chosen(*d, parent).value(0);
}

QString TDialogPrompter::saveTyped(QWidget* parent, const char* russianTitle, const QString& name,
                                   const QString& filter, const QString& suffix)
{
    const auto d = MakeFileDialog(parent, title(russianTitle), name, filter);
    d->setAcceptMode(QFileDialog::AcceptSave);
    // saveTyped leaves overwrite confirmation on, as the interface promises for PDF, CSV and XLSX.
    d->setDefaultSuffix(suffix);
    return chosen(*d, parent).value(0);
}

QString TDialogPrompter::pdfFileName(QWidget* parent, const QString& name)
{
    return saveTyped(parent, "Протокол испытаний...", name, QStringLiteral("PDF (*.pdf)"),
                     QStringLiteral("pdf"));
}

QString TDialogPrompter::csvFileName(QWidget* parent, const QString& name)
{
    return saveTyped(parent, "Серии (CSV)...", name, QStringLiteral("CSV (*.csv)"),
                     QStringLiteral("csv"));
}

QString TDialogPrompter::seriesXlsxFileName(QWidget* parent, const QString& name)
{
    return saveTyped(parent, "Серии (XLSX)...", name, QStringLiteral("Excel (*.xlsx)"),
                     QStringLiteral("xlsx"));
}

QString TDialogPrompter::pictureFileName(QWidget* parent)
{
    QStringList patterns;
    // One pattern per format Qt's image reader can load, for example png and jpg giving "*.png
    // *.jpg", put into the msgPictureFilter text.
    for (const QByteArray& f : QImageReader::supportedImageFormats())
        patterns.append(QStringLiteral("*.") + QString::fromLatin1(f));
    const auto d = MakeFileDialog(parent, title("Выбор логотипа"), QString(),
                                  Msg(msgPictureFilter, fLang).arg(patterns.join(u' ')));
    d->setFileMode(QFileDialog::ExistingFile);
    return chosen(*d, parent).value(0);
}

bool TDialogPrompter::printSetup(QWidget* parent, QPrinter& printer, int pageCount)
{
    QPrintDialog d(&printer, parent);
    // qMax keeps the range valid when pageCount is zero or negative: the range is then 1 to 1.
    d.setMinMax(1, qMax(1, pageCount));
    d.setOption(QAbstractPrintDialog::PrintPageRange);
    d.setOption(QAbstractPrintDialog::PrintCurrentPage);
    // The print-to-file chooser this option offers is one of the dialogs GuardFileDialogs reaches.
    d.setOption(QAbstractPrintDialog::PrintToFile);
    return d.exec() == QDialog::Accepted;
}

bool TDialogPrompter::pageSetup(QWidget* parent, QPrinter& printer)
{
    QPageSetupDialog d(&printer, parent);
    return d.exec() == QDialog::Accepted;
}

std::optional<TExportTarget> TDialogPrompter::exportFileName(QWidget* parent, const QString& name,
                                                             TLang lang)
{
    // A bare name goes into the folder of the last export, the documents folder at first.
    if (fExportFolder.isEmpty())
        fExportFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QFileInfo given(name);
    // An absolute name keeps its own folder; a relative or bare name starts in the kept folder,
    // and only its file name is preselected.
    const QString folder = given.isAbsolute() ? given.absolutePath() : fExportFolder;
    QStringList filters;
    const QList<TExportFormat> formats = exportFormats();
    for (const TExportFormat f : formats)
        filters.append(exportFilter(f, lang));
    QString caption;
    TranslateText(QStringLiteral("Экспорт..."), LangTarget(lang), caption);
    const auto dialog = MakeFileDialog(parent, caption, folder, filters.join(QStringLiteral(";;")));
    QFileDialog& d = *dialog;
    d.setAcceptMode(QFileDialog::AcceptSave);
    d.selectFile(given.fileName());
    // The dialog adds the chosen format's extension itself, so that it asks about
    // overwriting the file that is really written.
    const auto suffixFor = [&](const QString& filter) {
        d.setDefaultSuffix(
            exportExtension(formats.value(qMax<qsizetype>(0, filters.indexOf(filter)))));
    };
    QObject::connect(&d, &QFileDialog::filterSelected, &d, suffixFor);
    // The first filter follows the extension of `name`, PDF when none is recognised; suffixFor
    // runs directly so the suffix matches it before the user picks another.
    const TExportFormat initial = exportFormatForPath(name).value_or(TExportFormat::Pdf);
    d.selectNameFilter(exportFilter(initial, lang));
    suffixFor(exportFilter(initial, lang));
    const QString path = chosen(d, parent).value(0);
    if (path.isEmpty())
        return std::nullopt;
    // Only an accepted path updates the kept folder, which exportFolder reports to the window.
    fExportFolder = QFileInfo(path).absolutePath();
    // The format comes from the filter selected when the dialog closed, not from the extension
    // typed.
    const qsizetype format = filters.indexOf(d.selectedNameFilter());
    return exportTargetFor(path, formats.value(qMax<qsizetype>(0, format)));
}

std::unique_ptr<QInputDialog> MakeChoiceDialog(QWidget* parent, const QString& title,
                                               const QString& label, const QStringList& items,
                                               int current)
{
    auto d = std::make_unique<QInputDialog>(parent);
    d->setWindowTitle(title);
    d->setLabelText(label);
    d->setComboBoxItems(items);
    d->setComboBoxEditable(false);
    // An out-of-range `current`, -1 included, leaves the combo box on its own first item.
    if (current >= 0 && current < items.size())
        d->setTextValue(items[current]);
    // The title bar holds the title and the window's buttons: the dialog is at least as
    // wide as both, in the bold font many desktops give titles.
    QFont titleFont = d->font();
    titleFont.setBold(true);
    // The 140 pixels allow for the title bar's buttons and margins; a title 200 pixels wide in
    // bold makes the dialog at least 340 wide.
    const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(title) + 140;
    d->setMinimumWidth(qMax(d->sizeHint().width(), titleWidth));
    return d;
}

int TDialogPrompter::chooseItem(QWidget* parent, const QString& title, const QString& label,
                                const QStringList& items, int current)
{
    const std::unique_ptr<QInputDialog> d = MakeChoiceDialog(parent, title, label, items, current);
    if (d->exec() != QDialog::Accepted)
        return -1;
    // The text is mapped back to its index; the combo box is not editable, so the text is one of
    // the items unless the list is empty, which gives -1 as a cancel does.
    return int(items.indexOf(d->textValue()));
}
