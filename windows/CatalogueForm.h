// The editor window of one catalogue: a toolbar over the grid. What a key, a save or a
// close does is decided by TCatalogueEditor; this class only shows it.
#pragma once

#include "app/CatalogueEditor.h"
#include "i18n/Lang.h"

#include <QDialog>
#include <QPointer>

class QAction;
class QLineEdit;
class QStatusBar;
class QTableView;
class QToolBar;
class IPrompter;

class TCatalogueForm : public QDialog
{
    Q_OBJECT
public:
    TCatalogueForm(TCatalogueEditor::TKind kind, IPrompter* prompter, QWidget* parent);

    // Shows the window modally for the device object's catalogue, read just before;
    // returns ExecResult.
    bool Execute(std::shared_ptr<IQel> dev);
    // The same without waiting: the window is shown and Execute's work is done as it
    // closes.
    void showFor(std::shared_ptr<IQel> dev);
    void ApplyLanguage(TLang lang);
    // The instrument went away: the window closes without a question.
    void abandon();

    int CurLang = ruRU;
    TCatalogueEditor& editor() { return fEditor; }
    QTableView* grid() const { return fView; }
    // Shows the room left in the name being typed or under the cursor.
    QStatusBar* statusBar() const { return fStatus; }

    void ActionSaveExecute();
    void ActionDefaultExecute();
    void ActionCancelExecute();
    void ActionSaveFileExecute();
    void ActionLoadFileExecute();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override; // Escape and the close box both ask first

private:
    friend class TNameDelegate;
    void prepare(std::shared_ptr<IQel> dev);
    void fitToGrid();
    void showBadCell();
    void commitOpenEditor();
    // Asks the write question when there are changes; false keeps the window open.
    bool closeAllowed();
    // Closes the window, its question already answered.
    void finish(DialogCode code);
    // The room left in a name of this text, or what stopped a character, in the status bar.
    void showNameRoom(const QString& text);
    void showNameFull();
    void showCurrentRoom();

    TCatalogueEditor fEditor;
    IPrompter* fPrompter;
    QToolBar* fToolBar;
    QTableView* fView;
    QStatusBar* fStatus;
    QPointer<QLineEdit> fNameEdit; // the name cell being typed in
    QAction* ActionSave;
    QAction* ActionDefault;
    QAction* ActionCancel;
    QAction* ActionSaveFile;
    QAction* ActionLoadFile;
    bool fClosing = false;
};
