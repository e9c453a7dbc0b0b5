#include "Prompter.h"

#include "i18n/Messages.h"
#include "windows/LangForm.h"
#include "windows/trans.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QStandardPaths>

namespace {
const QString kArchiveFilter = QStringLiteral("QEL-1.x File (*.qel1x)");
}

TMissingText SayMissingText(IPrompter* prompter, QWidget* parent)
{
    if (!prompter)
        return {};
    // The message is for the developer who left a text out, so it stays in Russian.
    return [prompter, parent](const QString& text) {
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
    TranslateText(QString::fromUtf8(russian), LangTarget(fLang), result);
    return result;
}

bool TDialogPrompter::ask(QWidget* parent, const QString& title, const QString& question)
{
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
    return QFileDialog::getOpenFileNames(parent, title("Открыть"), name, kArchiveFilter);
}

QString TDialogPrompter::saveFileName(QWidget* parent, const QString& name)
{
    // No default suffix: a name without one gets it from the window, which also asks
    // about overwriting.
    return QFileDialog::getSaveFileName(parent, title("Сохранить как..."), name, kArchiveFilter,
                                        nullptr, QFileDialog::DontConfirmOverwrite);
}

QStringList TDialogPrompter::libraryImportPaths(QWidget* parent)
{
    return QFileDialog::getOpenFileNames(parent, title("Импорт файлов..."), QString(),
                                         kArchiveFilter);
}

std::optional<QString> TDialogPrompter::libraryAddress(QWidget* parent, const QString& current)
{
    bool ok = false;
    const QString text = QInputDialog::getText(
        parent, title("Библиотека..."), title("Файл SQLite или адрес postgresql://user@host/db:"),
        QLineEdit::Normal, current, &ok);
    return ok ? std::optional<QString>(text.trimmed()) : std::nullopt;
}

QString TDialogPrompter::libraryPassword(QWidget* parent, const QString& address)
{
    bool ok = false;
    const QString password = QInputDialog::getText(
        parent, Msg(msgLibPasswordTitle, fLang), Msg(msgLibPassword, fLang).arg(address).trimmed(),
        QLineEdit::Password, QString(), &ok);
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
    if (!save)
        return QFileDialog::getOpenFileName(parent, title("Загрузить из файла…"), QString(),
                                            filter);
    QFileDialog d(parent, title("Сохранить в файл…"), QString(), filter);
    d.setAcceptMode(QFileDialog::AcceptSave);
    d.setDefaultSuffix(QStringLiteral("json"));
    return d.exec() == QDialog::Accepted ? d.selectedFiles().value(0) : QString();
}

QString TDialogPrompter::csvFileName(QWidget* parent, const QString& name)
{
    QFileDialog d(parent, title("Серии (CSV)..."), name, QStringLiteral("CSV (*.csv)"));
    d.setAcceptMode(QFileDialog::AcceptSave);
    d.setDefaultSuffix(QStringLiteral("csv"));
    return d.exec() == QDialog::Accepted ? d.selectedFiles().value(0) : QString();
}

QString TDialogPrompter::pictureFileName(QWidget* parent)
{
    QStringList patterns;
    for (const QByteArray& f : QImageReader::supportedImageFormats())
        patterns.append(QStringLiteral("*.") + QString::fromLatin1(f));
    return QFileDialog::getOpenFileName(
        parent, title("Выбор логотипа"), QString(),
        Msg(msgPictureFilter, fLang).arg(patterns.join(QLatin1Char(' '))));
}

bool TDialogPrompter::printSetup(QWidget* parent, QPrinter& printer, int pageCount)
{
    QPrintDialog d(&printer, parent);
    d.setMinMax(1, qMax(1, pageCount));
    d.setOption(QAbstractPrintDialog::PrintPageRange);
    d.setOption(QAbstractPrintDialog::PrintCurrentPage);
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
    const QString folder = given.isAbsolute() ? given.absolutePath() : fExportFolder;
    QStringList filters;
    const QList<TExportFormat> formats = exportFormats();
    for (const TExportFormat f : formats)
        filters.append(exportFilter(f, lang));
    QString caption;
    TranslateText(QStringLiteral("Экспорт..."), LangTarget(lang), caption);
    QFileDialog d(parent, caption, folder, filters.join(QStringLiteral(";;")));
    d.setAcceptMode(QFileDialog::AcceptSave);
    d.selectFile(given.fileName());
    // The dialog adds the chosen format's extension itself, so that it asks about
    // overwriting the file that is really written.
    const auto suffixFor = [&](const QString& filter) {
        d.setDefaultSuffix(
            exportExtension(formats.value(qMax<qsizetype>(0, filters.indexOf(filter)))));
    };
    QObject::connect(&d, &QFileDialog::filterSelected, &d, suffixFor);
    const TExportFormat initial = exportFormatForPath(name).value_or(TExportFormat::Pdf);
    d.selectNameFilter(exportFilter(initial, lang));
    suffixFor(exportFilter(initial, lang));
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty())
        return std::nullopt;
    const QString path = d.selectedFiles().first();
    fExportFolder = QFileInfo(path).absolutePath();
    const qsizetype chosen = filters.indexOf(d.selectedNameFilter());
    return exportTargetFor(path, formats.value(qMax<qsizetype>(0, chosen)));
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
    if (current >= 0 && current < items.size())
        d->setTextValue(items[current]);
    // The title bar holds the title and the window's buttons: the dialog is at least as
    // wide as both, in the bold font many desktops give titles.
    QFont titleFont = d->font();
    titleFont.setBold(true);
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
    return int(items.indexOf(d->textValue()));
}
