// Questions and file dialogs go through this interface, so that tests can answer them.
#pragma once

#include "app/Answer.h"
#include "app/FileCommands.h"
#include "i18n/Lang.h"
#include "reports/PreparedReport.h"
#include "windows/trans.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QApplication;
class QFileDialog;
class QInputDialog;
class QPrinter;
class QWidget;

class IPrompter
{
public:
    virtual ~IPrompter() = default;
    // A Yes/No question; true for Yes.
    virtual bool ask(QWidget* parent, const QString& title, const QString& question) = 0;
    // A question with Yes, No and Cancel. A prompter without a box of its own asks the
    // Yes/No question, whose answer is never Cancel.
    virtual TAnswer askYesNoCancel(QWidget* parent, const QString& title, const QString& question)
    {
        return ask(parent, title, question) ? TAnswer::Yes : TAnswer::No;
    }
    // Save, Discard or Cancel for results not in a file.
    virtual TSaveChoice askSaveChanges(QWidget* parent, const QString& title,
                                       const QString& question) = 0;
    // The first-start language question.
    virtual TLang askLanguage(QWidget* parent) = 0;
    // File dialogs with the archive filter, showing `name`: the open dialog takes one or
    // more existing files, the save dialog a name whose folder exists and never asks
    // about overwriting. Empty when cancelled.
    virtual QStringList openFileNames(QWidget* parent, const QString& name) = 0;
    virtual QString saveFileName(QWidget* parent, const QString& name) = 0;
    // An error that stops a command.
    virtual void error(QWidget* parent, const QString& title, const QString& text) = 0;
    // A plain message, closed by the user (a text missing from the dictionary).
    virtual void message(QWidget* parent, const QString& text)
    {
        Q_UNUSED(parent);
        Q_UNUSED(text);
    }
    // The language of the dialogs' own titles from now on.
    virtual void setLang(TLang lang) { Q_UNUSED(lang); }
    // The results library in use (an SQLite file or a server's address): a file dialog
    // refuses its files.
    virtual void setLibraryLocation(const QString& location) { Q_UNUSED(location); }
    // A PDF file to write (a test protocol), showing `name`; the dialog asks about
    // overwriting. Empty when cancelled.
    virtual QString pdfFileName(QWidget* parent, const QString& name)
    {
        return saveFileName(parent, name);
    }
    // A CSV file to write, showing `name`; the dialog asks about overwriting. Empty when
    // cancelled.
    virtual QString csvFileName(QWidget* parent, const QString& name)
    {
        Q_UNUSED(parent);
        Q_UNUSED(name);
        return {};
    }
    // A workbook of series to write, showing `name`; the dialog asks about overwriting.
    // Empty when cancelled.
    virtual QString seriesXlsxFileName(QWidget* parent, const QString& name)
    {
        Q_UNUSED(parent);
        Q_UNUSED(name);
        return {};
    }
    // A catalogue file ("*.json") to save into or to load; empty when cancelled.
    virtual QString catalogueFileName(QWidget* parent, bool save)
    {
        Q_UNUSED(parent);
        Q_UNUSED(save);
        return {};
    }
    // A picture to open (the report header's logo); empty when cancelled.
    virtual QString pictureFileName(QWidget* parent)
    {
        Q_UNUSED(parent);
        return {};
    }
    // The print dialog and the page setup dialog over `printer`; false when cancelled.
    virtual bool printSetup(QWidget* parent, QPrinter& printer, int pageCount)
    {
        Q_UNUSED(parent);
        Q_UNUSED(printer);
        Q_UNUSED(pageCount);
        return false;
    }
    virtual bool pageSetup(QWidget* parent, QPrinter& printer)
    {
        Q_UNUSED(parent);
        Q_UNUSED(printer);
        return false;
    }
    // One of `items`, `current` first chosen, under `label`; -1 when cancelled.
    virtual int chooseItem(QWidget* parent, const QString& title, const QString& label,
                           const QStringList& items, int current)
    {
        Q_UNUSED(parent);
        Q_UNUSED(title);
        Q_UNUSED(label);
        Q_UNUSED(items);
        Q_UNUSED(current);
        return -1;
    }
    // The folder the export dialog starts in when it is given a bare name: the one of the
    // last export, kept between runs by the window.
    virtual QString exportFolder() const { return {}; }
    virtual void setExportFolder(const QString& folder) { Q_UNUSED(folder); }
    // A file to export a report to, in one of the eight formats, showing `name`; none
    // when cancelled.
    virtual std::optional<TExportTarget> exportFileName(QWidget* parent, const QString& name,
                                                        TLang lang)
    {
        Q_UNUSED(parent);
        Q_UNUSED(name);
        Q_UNUSED(lang);
        return std::nullopt;
    }
    // Archive files to import into the library; empty when cancelled.
    virtual QStringList libraryImportPaths(QWidget* parent) { return openFileNames(parent, {}); }
    // A file to write library results to: an archive file, or a report in any format by
    // its extension; empty when cancelled.
    virtual QString libraryExportFileName(QWidget* parent, TLang lang)
    {
        Q_UNUSED(lang);
        return saveFileName(parent, QStringLiteral("library.qel1x"));
    }
    // A folder whose archive files, at any depth, go into the library; empty when cancelled.
    virtual QString libraryImportFolder(QWidget* parent)
    {
        Q_UNUSED(parent);
        return {};
    }
    // The password of the library at `address`, typed unseen; empty when cancelled.
    virtual QString libraryPassword(QWidget* parent, const QString& address)
    {
        Q_UNUSED(parent);
        Q_UNUSED(address);
        return {};
    }
    // The library's SQLite file or postgresql:// address, starting from `current` (empty for
    // the default); nullopt when cancelled.
    virtual std::optional<QString> libraryAddress(QWidget* parent, const QString& current)
    {
        Q_UNUSED(parent);
        Q_UNUSED(current);
        return std::nullopt;
    }
};

// The real dialogs.
class TDialogPrompter : public IPrompter
{
public:
    bool ask(QWidget* parent, const QString& title, const QString& question) override;
    TAnswer askYesNoCancel(QWidget* parent, const QString& title, const QString& question) override;
    TSaveChoice askSaveChanges(QWidget* parent, const QString& title,
                               const QString& question) override;
    TLang askLanguage(QWidget* parent) override;
    QStringList openFileNames(QWidget* parent, const QString& name) override;
    QString saveFileName(QWidget* parent, const QString& name) override;
    void error(QWidget* parent, const QString& title, const QString& text) override;
    void message(QWidget* parent, const QString& text) override;
    void setLang(TLang lang) override { fLang = lang; }
    void setLibraryLocation(const QString& location) override { fLibraryLocation = location; }
    QString catalogueFileName(QWidget* parent, bool save) override;
    QString pdfFileName(QWidget* parent, const QString& name) override;
    QString csvFileName(QWidget* parent, const QString& name) override;
    QString seriesXlsxFileName(QWidget* parent, const QString& name) override;
    QString pictureFileName(QWidget* parent) override;
    bool printSetup(QWidget* parent, QPrinter& printer, int pageCount) override;
    bool pageSetup(QWidget* parent, QPrinter& printer) override;
    std::optional<TExportTarget> exportFileName(QWidget* parent, const QString& name,
                                                TLang lang) override;
    int chooseItem(QWidget* parent, const QString& title, const QString& label,
                   const QStringList& items, int current) override;
    QString exportFolder() const override { return fExportFolder; }
    void setExportFolder(const QString& folder) override { fExportFolder = folder; }
    QStringList libraryImportPaths(QWidget* parent) override;
    std::optional<QString> libraryAddress(QWidget* parent, const QString& current) override;
    QString libraryPassword(QWidget* parent, const QString& address) override;
    QString libraryImportFolder(QWidget* parent) override;
    QString libraryExportFileName(QWidget* parent, TLang lang) override;

private:
    // A dialog's title, designed in Russian, in the language in force.
    QString title(const char* russian) const;
    // A file to write of one type: the dialog proposes `name`, shows `filter`, adds `suffix`
    // to a name without one and asks about overwriting.
    QString saveTyped(QWidget* parent, const char* russianTitle, const QString& name,
                      const QString& filter, const QString& suffix);
    // The files chosen in `d`, or none when it was cancelled or a file of the library was
    // chosen (said in an error box).
    QStringList chosen(QFileDialog& d, QWidget* parent);
    TLang fLang = ruRU;
    QString fExportFolder;
    QString fLibraryLocation;
};

// A file dialog of the program: Qt's own, whose icons and types come from names alone,
// so that listing a folder opens none of its files (see app/LibraryFile.h).
std::unique_ptr<QFileDialog> MakeFileDialog(QWidget* parent, const QString& caption,
                                            const QString& start, const QString& filter);
// The same for every file dialog of `app`, those Qt makes itself included; once, at start.
void GuardFileDialogs(QApplication& app);

// The dialog of chooseItem: a list under its label, wide enough for its whole title.
std::unique_ptr<QInputDialog> MakeChoiceDialog(QWidget* parent, const QString& title,
                                               const QString& label, const QStringList& items,
                                               int current);

// A text missing from the dictionary said by `prompter` ("No translate for:") over `parent`;
// nothing is said without a prompter.
TMissingText SayMissingText(IPrompter* prompter, QWidget* parent);
// Translates a window whose missing texts the prompter says over it.
void TranslateForm(QWidget* Form, const QString& Target, IPrompter* prompter);
