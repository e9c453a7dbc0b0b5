// The library window's "Protocols…": the test protocols the library keeps, each given again
// byte for byte as issued, or amended by a new protocol that names the one it replaces.
#pragma once

#include "i18n/Lang.h"
#include "library/Library.h"

#include <QWidget>

class IPrompter;
class QLabel;
class QPushButton;
class QTableWidget;

class TLibraryProtocolsForm : public QWidget
{
    Q_OBJECT
public:
    // `library` and `prompter` stay owned by the caller and outlive the window.
    TLibraryProtocolsForm(TLibrary& library, IPrompter* prompter, TLang lang,
                          QWidget* parent = nullptr);

    QTableWidget* table() const { return fTable; }
    // The number of the protocol in the current row; empty when none is.
    QString currentNumber() const;

public slots:
    void ApplyLanguage(TLang lang);
    // The list again, as the library holds it now.
    void refresh();
    // The current protocol's PDF into a file the prompter names.
    void savePdf();
    // Asks for a protocol that amends the current one.
    void amend();

signals:
    void status(const QString& text);
    // A protocol replacing the one numbered `number` is to be issued.
    void amendRequested(const QString& number);

private:
    TLibrary& fLibrary;
    IPrompter* fPrompter;
    TLang fLang;
    QTableWidget* fTable = nullptr;
    QPushButton* fSave = nullptr;
    QPushButton* fAmend = nullptr;
    QPushButton* fClose = nullptr;
    QList<TProtocolRecord> fRecords;
};
