// The library window: the results the library holds, found by a filter, shown in a table
// that reads them page by page, summarised per group, opened, exported or deleted.
#pragma once

#include "data/QelTypes.h"
#include "i18n/Lang.h"
#include "library/Library.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QWidget>

class IPrompter;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTableWidget;

// The results a filter takes, read from the library a page at a time as rows are shown; a
// million results cost a count and the pages looked at.
class TLibraryModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int kPage = 200;
    TLibraryModel(TLibrary& library, QObject* parent = nullptr);

    void setFilter(const TLibraryFilter& filter);
    void setLanguage(TLang lang, EPressureUnits unit);
    const TLibraryFilter& filter() const { return fFilter; }
    qint64 total() const { return fTotal; }
    // The entry shown in `row`; null when the library cannot give it.
    const TLibraryEntry* entry(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    TLibrary& fLibrary;
    TLibraryFilter fFilter;
    qint64 fTotal = 0;
    TLang fLang = ruRU;
    EPressureUnits fUnit = puKPa;
    mutable QHash<qint64, QList<TLibraryEntry>> fPages;
};

class TLibraryForm : public QWidget
{
    Q_OBJECT
public:
    // `library` and `prompter` stay owned by the caller and outlive the window.
    TLibraryForm(TLibrary& library, IPrompter* prompter, QWidget* parent = nullptr);

    TLibraryModel* model() const { return fModel; }
    QTableView* table() const { return fTable; }
    QTableWidget* statsTable() const { return fStats; }
    QString countText() const;
    // The filter bar's filter.
    TLibraryFilter barFilter() const;
    // The selected results, or all the filter takes when none is selected.
    TLibraryFilter chosen() const;
    QString statsText() const;

public slots:
    void ApplyLanguage(TLang lang);
    void applyFilter();
    void refreshStats();
    void copyStats();
    void openChosen();
    void deleteChosen();
    void exportChosen();

signals:
    // An archive file holding the chosen results, to become the workspace.
    void openArchive(const QString& fileName, const QList<TQelInfo>& identities);
    void status(const QString& text);

private:
    TLibrary& fLibrary;
    IPrompter* fPrompter;
    TLang fLang = ruRU;
    TLibraryModel* fModel = nullptr;
    QTableView* fTable = nullptr;
    QLineEdit* fSearch = nullptr;
    QLineEdit* fObject = nullptr;
    QLineEdit* fMaterial = nullptr;
    QLineEdit* fInstrument = nullptr;
    QDateEdit* fFrom = nullptr;
    QDateEdit* fTo = nullptr;
    QLabel* fCount = nullptr;
    QComboBox* fGroup = nullptr;
    QTableWidget* fStats = nullptr;
    QList<QLabel*> fLabels;
    QList<QPushButton*> fButtons;
};

// Imports the archive files among `paths`, folders searched for *.qel1x, with a progress
// dialog and Cancel; unreadable files are named and skipped. The status text of it all.
QString ImportIntoLibrary(QWidget* parent, TLibrary& library, const QStringList& paths, TLang lang,
                          QStringList* failed = nullptr);
