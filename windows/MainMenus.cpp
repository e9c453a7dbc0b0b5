// The main window's commands: actions, menus, toolbar, pop-up menus and keys.
#include "General.h"
#include "MainWindowParts.h"

#include "Prompter.h"
#include "app/PortSource.h"
#include "data/CommentColumn.h"
#include "data/CommentText.h"
#include "data/Curves.h"
#include "data/Merge.h"
#include "data/ResultInstruments.h"
#include "data/ResultsProxy.h"
#include "data/StringGrid.h"
#include "data/Views.h"
#include "i18n/Messages.h"
#include "library/Library.h"
#include "reports/ReportGraph.h"
#include "reports/ReportLayout.h"
#include "reports/ReportStatistics.h"
#include "reports/SeriesCsv.h"
#include "windows/About.h"
#include "windows/ChartSink.h"
#include "windows/ClipboardCopy.h"
#include "windows/ElidingLabel.h"
#include "windows/FindBar.h"
#include "windows/GridFit.h"
#include "windows/HelpWindow.h"
#include "windows/Icons.h"
#include "windows/LibraryForm.h"
#include "windows/Materials.h"
#include "windows/Objects.h"
#include "windows/ReportHeader.h"
#include "windows/ReportPreviewForm.h"
#include "windows/ScreenShots.h"
#include "windows/StatisticsPanel.h"
#include "windows/trans.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QProgressBar>
#include <QProgressDialog>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <cstring>

using namespace mainwindow;

QAction* TMainForm::makeAction(const char* name, const TCaption& caption, const QIcon& ico,
                               const QKeySequence& shortcut, void (TMainForm::*handler)())
{
    auto* a = new QAction(ico, QString::fromUtf8(caption.text), this);
    a->setObjectName(QString::fromLatin1(name));
    // The hint is the caption unless the command has one of its own.
    a->setToolTip(QString::fromUtf8(caption.hint ? caption.hint : caption.text));
    if (!shortcut.isEmpty())
        a->setShortcut(shortcut);
    connect(a, &QAction::triggered, this, handler);
    addAction(a); // shortcuts work wherever the focus is
    return a;
}

void TMainForm::buildMenus()
{
    auto* ActionOpen = makeAction("ActionOpen", {"Открыть"}, icon("document-open"),
                                  QKeySequence::Open, &TMainForm::ActionOpenExecute);
    auto* ActionSave = makeAction("ActionSave", {"Сохранить"}, icon("document-save"),
                                  QKeySequence::Save, &TMainForm::ActionSaveExecute);
    auto* ActionSaveAs = makeAction("ActionSaveAs", {"Сохранить как..."}, icon("document-save-as"),
                                    {}, &TMainForm::ActionSaveAsExecute);
    auto* ActionReport =
        makeAction("ActionReport", {"Печать...", "Напечатать отчёт"}, icon("document-print"),
                   QKeySequence::Print, &TMainForm::ActionReportExecute);
    auto* ActionExport = makeAction("ActionExport", {"Экспорт..."}, icon("document-export"), {},
                                    &TMainForm::ActionExportExecute);
    auto* ActionCloseFile = makeAction("ActionCloseFile", {"Закрыть"}, icon("document-close"), {},
                                       &TMainForm::ActionCloseFileExecute);
    auto* ActionExit =
        makeAction("ActionExit", {"Выход"}, icon("application-exit"),
                   QKeySequence(Qt::ALT | Qt::Key_F4), &TMainForm::ActionExitExecute);
    auto* ActionRead = makeAction("ActionRead", {"Чтение из прибора"}, icon("device-read"),
                                  QKeySequence(Qt::Key_F5), &TMainForm::ActionReadExecute);
    auto* ActionMaterials = makeAction("ActionMaterials", {"Редактирование материалов"},
                                       icon("materials"), {}, &TMainForm::ActionMaterialsExecute);
    auto* ActionObjects = makeAction("ActionObjects", {"Редактирование объектов"}, icon("objects"),
                                     {}, &TMainForm::ActionObjectsExecute);
    auto* ActionClock = makeAction("ActionClock", {"Синхронизация времени"}, icon("clock"), {},
                                   &TMainForm::ActionClockExecute);
    auto* ActionScreenshot =
        makeAction("ActionScreenshot", {"Снимок экрана"}, icon("video-display"), {},
                   &TMainForm::ActionScreenshotExecute);
    auto* ActionSetSkin =
        makeAction("ActionSetSkin", {"Внешний вид..."}, icon("preferences-desktop-theme"), {},
                   &TMainForm::ActionSetSkinExecute);
    auto* ActionHelp = makeAction("ActionHelp", {"Вызов справки"}, icon("help-contents"),
                                  QKeySequence::HelpContents, &TMainForm::ActionHelpExecute);
    auto* ActionAbout = makeAction("ActionAbout", {"О программе"}, icon("help-about"), {},
                                   &TMainForm::ActionAboutExecute);
    auto* ActionCopyTable = makeAction("ActionCopyTable", {"Копировать таблицу"},
                                       icon("copy-table"), {}, &TMainForm::ActionCopyTableExecute);
    auto* ActionCopySelected =
        makeAction("ActionCopySelected", {"Копировать выделенное"}, icon("edit-copy"),
                   QKeySequence::Copy, &TMainForm::ActionCopySelectedExecute);
    auto* ActionReportSel =
        makeAction("ActionReportSel", {"Отчет по выделенному", nullptr}, icon("print-selection"),
                   {}, &TMainForm::ActionReportSelExecute);
    auto* ActionRemove = makeAction("ActionRemove", {"Удалить результаты"}, icon("edit-delete"),
                                    QKeySequence::Delete, &TMainForm::ActionRemoveExecute);
    ActionRemoveFromList = makeAction("ActionRemoveFromList", {"Убрать из списка"},
                                      icon("list-remove"), QKeySequence(Qt::CTRL | Qt::Key_Delete),
                                      &TMainForm::ActionRemoveFromListExecute);
    auto* ActionCopyDetails =
        makeAction("ActionCopyDetails", {"Копировать как таблицу"}, icon("copy-table"), {},
                   &TMainForm::ActionCopyDetailsExecute);
    auto* ActionCopyGraph = makeAction("ActionCopyGraph", {"Копировать как картинку"},
                                       icon("copy-image"), {}, &TMainForm::ActionCopyGraphExecute);
    auto* ActionUndo = makeAction("ActionUndo", {"Отменить"}, icon("edit-undo"), QKeySequence::Undo,
                                  &TMainForm::ActionUndoExecute);
    auto* ActionRedo =
        makeAction("ActionRedo", {"Повторить"}, icon("edit-redo"),
                   QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), &TMainForm::ActionRedoExecute);
    auto* ActionResetZoom =
        makeAction("ActionResetZoom", {"Исходный масштаб"}, icon("zoom-original"), {},
                   &TMainForm::ActionResetZoomExecute);
    ActionStatistics = makeAction("ActionStatistics", {"Статистика"}, {},
                                  QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S),
                                  &TMainForm::ActionStatisticsExecute);
    ActionStatistics->setCheckable(true);
    auto* ActionCopyStatistics =
        makeAction("ActionCopyStatistics", {"Копировать статистику"}, icon("copy-table"), {},
                   &TMainForm::ActionCopyStatisticsExecute);
    auto* ActionCompareCurves = makeAction("ActionCompareCurves", {"Сравнить кривые"}, {}, {},
                                           &TMainForm::ActionCompareCurvesExecute);
    ActionCompareMode =
        makeAction("ActionCompareMode", {"Режим сравнения"}, {}, QKeySequence(Qt::CTRL | Qt::Key_M),
                   &TMainForm::ActionCompareModeExecute);
    ActionCompareMode->setCheckable(true);
    auto* ActionFind = makeAction("ActionFind", {"Найти в таблице"}, {}, QKeySequence::Find,
                                  &TMainForm::ActionFindExecute);
    auto* ActionDefaultOrder = makeAction("ActionDefaultOrder", {"Порядок по умолчанию"}, {}, {},
                                          &TMainForm::ActionDefaultOrderExecute);
    auto* ActionExportSeries = makeAction("ActionExportSeries", {"Серии (CSV)..."}, {}, {},
                                          &TMainForm::ActionExportSeriesExecute);
    // The table's shortcuts act on the table only, not on the comment being typed.
    for (QAction* a : {ActionCopySelected, ActionRemove, ActionRemoveFromList}) {
        removeAction(a);
        BasicGrid->addAction(a);
        a->setShortcutContext(Qt::WidgetShortcut);
    }

    auto menu = [this](QMenu* parent, const char* name, const TCaption& caption) {
        const QString title = QString::fromUtf8(caption.text);
        QMenu* m = parent ? parent->addMenu(title) : menuBar()->addMenu(title);
        m->setObjectName(QString::fromLatin1(name));
        return m;
    };
    QMenu* smFile = menu(nullptr, "smFile", {"Файл"});
    smFile->addActions(
        {ActionOpen, ActionSave, ActionSaveAs, ActionReport, ActionExport, ActionExportSeries});
    smRecent = menu(smFile, "smRecent", {"Последние файлы"});
    smFile->addSeparator();
    smFile->addActions({ActionCloseFile, ActionExit});
    QMenu* smEdit = menu(nullptr, "smEdit", {"Правка"});
    smEdit->addActions({ActionUndo, ActionRedo});
    smEdit->addSeparator();
    smEdit->addActions({ActionCopySelected, ActionRemoveFromList, ActionRemove});
    smEdit->addSeparator();
    smEdit->addAction(ActionFind);
    QMenu* smView = menu(nullptr, "smView", {"Вид"});
    smView->addActions(
        {ActionStatistics, ActionCopyStatistics, ActionCompareCurves, ActionCompareMode});
    QMenu* smDevice = menu(nullptr, "smDevice", {"Прибор"});
    smDevice->addActions(
        {ActionRead, ActionMaterials, ActionObjects, ActionClock, ActionScreenshot});
    QMenu* smParams = menu(nullptr, "smParams", {"Параметры"});
    QMenu* smDimens = menu(smParams, "smDimens", {"Единицы измерения"});
    fUnitGroup = new QActionGroup(this);
    const TCaption units[] = {{"кПа"}, {"Атм."}, {"кгс/см²"}, {"мм рт.ст."}};
    const char* unitNames[] = {"smKPa", "smAtm", "smKgs", "smMmHg"};
    for (int i = 0; i < 4; ++i) {
        QAction* a = smDimens->addAction(QString::fromUtf8(units[i].text));
        a->setObjectName(QString::fromLatin1(unitNames[i]));
        a->setCheckable(true);
        a->setData(i);
        fUnitGroup->addAction(a);
        connect(a, &QAction::triggered, this, &TMainForm::ActionChangeDimensExecute);
        fUnitItems.append(a);
    }
    smLang = menu(smParams, "smLang", {"Язык(Language)"});
    smLang->setIcon(langIcon(ruRU)); // the menu shows the flag of the language in use
    // A click on the language in use takes its mark off, and the other one comes in.
    auto* langGroup = new QActionGroup(this);
    langGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    smRU = smLang->addAction(QStringLiteral("Русский"));
    smEN = smLang->addAction(QStringLiteral("English"));
    for (QAction* a : {smRU, smEN}) {
        a->setCheckable(true);
        langGroup->addAction(a);
        connect(a, &QAction::triggered, this, &TMainForm::ActionLangSelectExecute);
    }
    smRU->setIcon(langIcon(ruRU));
    smEN->setIcon(langIcon(enUS));
    smRU->setObjectName(QStringLiteral("smRU"));
    smEN->setObjectName(QStringLiteral("smEN"));
    smClockAuto = smParams->addAction(QStringLiteral("Автоустановка часов"));
    smClockAuto->setObjectName(QStringLiteral("smClockAuto"));
    smClockAuto->setCheckable(true);
    smClockAuto->setChecked(true);
    smPrintComments = smParams->addAction(QStringLiteral("Печатать комментарии"));
    smPrintComments->setObjectName(QStringLiteral("smPrintComments"));
    smPrintComments->setCheckable(true);
    smPrintStatistics = smParams->addAction(QStringLiteral("Печатать статистику"));
    smPrintStatistics->setObjectName(QStringLiteral("smPrintStatistics"));
    smPrintStatistics->setCheckable(true);
    smParams->addAction(ActionDefaultOrder);
    auto* ActionReportHeader = makeAction("ActionReportHeader", {"Заголовок отчета..."}, {}, {},
                                          &TMainForm::ActionReportHeaderExecute);
    smParams->addAction(ActionReportHeader);
    smParams->addAction(ActionSetSkin);
    auto* ActionLibraryAddress = makeAction("ActionLibraryAddress", {"Библиотека..."}, {}, {},
                                            &TMainForm::ActionLibraryAddressExecute);
    smParams->addAction(ActionLibraryAddress);
    QMenu* smLibrary = menu(nullptr, "smLibrary", {"Библиотека"});
    smLibrary->addAction(makeAction("ActionLibrary", {"Открыть библиотеку"}, {},
                                    QKeySequence(Qt::CTRL | Qt::Key_L),
                                    &TMainForm::ActionLibraryExecute));
    fLibraryWrites = {makeAction("ActionLibraryImport", {"Импорт файлов..."}, {}, {},
                                 &TMainForm::ActionLibraryImportExecute),
                      makeAction("ActionLibraryImportFolder", {"Импорт папки..."}, {}, {},
                                 &TMainForm::ActionLibraryImportFolderExecute),
                      makeAction("ActionSaveToLibrary", {"Сохранить в библиотеку"}, {}, {},
                                 &TMainForm::ActionSaveToLibraryExecute)};
    smLibrary->addActions(fLibraryWrites);
    QMenu* smHelp = menu(nullptr, "smHelp", {"Справка"});
    smHelp->addActions({ActionHelp, ActionAbout});

    QToolBar* tb = addToolBar(QStringLiteral("MainToolBar"));
    tb->setObjectName(QStringLiteral("MainToolBar"));
    tb->setMovable(false);
    tb->setIconSize(QSize(24, 24));
    tb->addActions({ActionOpen, ActionSave, ActionReport, ActionCloseFile});
    sDevSelectBox = new QComboBox;
    sDevSelectBox->setObjectName(QStringLiteral("sDevSelectBox"));
    sDevSelectBox->setMinimumWidth(170);
    sDevSelectBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    connect(sDevSelectBox, &QComboBox::activated, this, &TMainForm::sDevSelectBoxChange);
    tb->addWidget(sDevSelectBox);
    tb->addActions({ActionRead, ActionMaterials, ActionObjects, ActionClock});

    BasicPopupMenu = new QMenu(this);
    BasicPopupMenu->setObjectName(QStringLiteral("BasicPopupMenu"));
    BasicPopupMenu->addActions(
        {ActionCopyTable, ActionCopySelected, ActionReportSel, ActionRemoveFromList, ActionRemove});
    BasicPopupMenu->addSeparator();
    BasicPopupMenu->addActions({ActionCopyStatistics, ActionCompareCurves, ActionCompareMode});
    DetailPopupMenu = new QMenu(this);
    DetailPopupMenu->addActions({ActionCopyDetails, ActionCopyGraph, ActionExportSeries});
    DetailPopupMenu->addSeparator();
    DetailPopupMenu->addAction(ActionResetZoom);
    PlaceMnemonics(this);
}

void TMainForm::buildKeyboard()
{
    // F10 opens the menu bar at its first menu, as Alt and a menu's letter open that menu.
    auto* menuKey = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(menuKey, &QShortcut::activated, this, [this] {
        const QList<QAction*> menus = menuBar()->actions();
        if (!menus.isEmpty())
            menuBar()->setActiveAction(menus.first());
    });
    // Tab goes round the panes: table, graph, comment, instrument box.
    fChart->view()->setFocusPolicy(Qt::StrongFocus);
    setTabOrder(BasicGrid, fChart->view());
    setTabOrder(fChart->view(), CommentMemo);
    setTabOrder(CommentMemo, sDevSelectBox);
}

void TMainForm::refreshDeleteCommands()
{
    // Results read from an instrument can go from the list alone or from the instrument
    // too; results of files only from the list, under the command's usual name.
    const bool inInstrument = fWorkspace.device() && !fWorkspace.isLoadTypeFile();
    ActionRemoveFromList->setVisible(inInstrument);
    auto* remove = findChild<QAction*>(QStringLiteral("ActionRemove"));
    QString text = QString::fromUtf8(inInstrument ? "Удалить в приборе..." : "Удалить результаты");
    if (CurLang != ruRU)
        TranslateText(text, LangTarget(CurLang), text);
    remove->setText(WithMnemonic(text));
    remove->setToolTip(StripMnemonic(text));
}

void TMainForm::rebuildRecentMenu(const QStringList& files)
{
    Config.Recent = files;
    // The action chosen may be the one running this: it goes once its signal is done.
    for (QAction* old : smRecent->actions()) {
        smRecent->removeAction(old);
        old->setObjectName(QString());
        old->deleteLater();
    }
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString file = files[i];
        QAction* a = smRecent->addAction(
            QStringLiteral("&%1 %2").arg(i + 1).arg(QDir::toNativeSeparators(file)));
        a->setObjectName(QStringLiteral("RecentFile%1").arg(i + 1));
        MarkComposed(a); // a file name, the same in every language
        connect(a, &QAction::triggered, this, [this, file] {
            keepTypedComment();
            fFiles.openRecent(file);
        });
    }
}
