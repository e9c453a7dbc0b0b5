// The report preview window: pages shown as they come into view, print, page setup,
// export, zoom, page navigation and find.
#pragma once

#include "i18n/Lang.h"
#include "reports/PreparedReport.h"
#include "windows/ReportPageView.h"
#include "windows/WorkProgress.h"

#include <QDialog>
#include <QPointer>
#include <memory>

class QAction;
class QLabel;
class QLineEdit;
class QPrinter;
class QProgressDialog;
class QSpinBox;
class QStatusBar;
class QToolBar;
class IPrompter;

class TReportPreviewForm : public QDialog
{
    Q_OBJECT
public:
    // `prompter` asks for the printer and the export file and shows errors; it stays the
    // caller's.
    explicit TReportPreviewForm(IPrompter* prompter, QWidget* parent = nullptr);
    ~TReportPreviewForm() override;

    // Shows `report`, in place of the one shown, and brings the window up. False, with the
    // report dropped, while a print or an export is running.
    bool Execute(std::unique_ptr<TPreparedReport> report);
    void ApplyLanguage(TLang Value);

    void ActionPrintExecute();
    void ActionPageSetupExecute();
    void ActionExportExecute();
    void ActionZoomInExecute();
    void ActionZoomOutExecute();
    void ActionWholePageExecute();
    void ActionPageWidthExecute();
    void ActionZoom100Execute();
    void ActionFirstExecute();
    void ActionPriorExecute();
    void ActionNextExecute();
    void ActionLastExecute();
    void ActionFindExecute();
    void ActionFindNextExecute();
    void ActionCloseExecute() { close(); }

    // The seams of the commands: print onto `printer` as it is set up, export to `target`.
    bool printTo(QPrinter& printer);
    bool exportTo(const TExportTarget& target);

    // For tests and the main window.
    TPreparedReport* report() const { return fReport.get(); }
    TReportPreviewModel* model() const { return fModel.get(); }
    TReportPageView* pageView() const { return fView; }
    QSpinBox* pageBox() const { return fPageBox; }
    QLineEdit* findBox() const { return fFindBox; }
    QString statusText() const;
    bool busy() const { return fBusy; }
    // The progress of the work running now; null when none runs.
    QProgressDialog* progressDialog() const;
    TLang lang() const { return CurLang; }

signals:
    // A step of a print or an export: `done` of `total` pages or rows.
    void workProgress(int done, int total);

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void goToPage(int page);
    void showPageState();
    void setStatus(const QString& text);
    void preparePrinter();
    QAction* makeAction(const char* name, const char* text, const QIcon& icon,
                        const QList<QKeySequence>& keys, void (TReportPreviewForm::*handler)());
    void showKeysInTips(bool show);
    // The toolbar's groups, left to right: print and export, zoom, pages, find and close.
    void addFileCommands();
    void addZoomCommands();
    void addPageCommands();
    void addFindCommands();
    // The page box, the find box and the page view drive the preview.
    void connectControls();

    IPrompter* fPrompter;
    TLang CurLang = ruRU;
    std::unique_ptr<TPreparedReport> fReport;
    std::unique_ptr<TReportPreviewModel> fModel;
    std::unique_ptr<QPrinter> fPrinter; // made on the first print: it asks the print system
    bool fPrinterSetUp = false;         // for the report shown
    bool fBusy = false;
    QPointer<TWorkProgress> fWork;

    QToolBar* fToolBar = nullptr;
    TReportPageView* fView = nullptr;
    QSpinBox* fPageBox = nullptr;
    QLabel* fPagesLabel = nullptr;
    QLineEdit* fFindBox = nullptr;
    QStatusBar* fStatusBar = nullptr;
    QList<QAction*> fActions;
};
