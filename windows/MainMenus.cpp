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

// Creates one command, parented to the window, which therefore owns it. The name becomes the
// object name and the caption's UTF-8 text becomes the label. The handler is a member function
// that runs on each trigger. Callers keep the returned pointer in a TCommands slot or a field, and
// the menus, toolbar and pop-ups are built from those.
QAction* TMainForm::makeAction(const char* name, const TCaption& caption, const QIcon& ico,
                               const QKeySequence& shortcut, void (TMainForm::*handler)())
{
    // The caption literals are UTF-8 Cyrillic, so they are read with fromUtf8; the Latin1 object
    // name is what menus and tests can look the command up by.
    auto* a = new QAction(ico, QString::fromUtf8(caption.text), this);
    a->setObjectName(QString::fromLatin1(name));
    // The hint is the caption unless the command has one of its own.
    a->setToolTip(QString::fromUtf8(caption.hint ? caption.hint : caption.text));
    // Callers pass {} for commands without a key, such as Save As; an empty sequence leaves the
    // action with no shortcut at all.
    if (!shortcut.isEmpty())
        a->setShortcut(shortcut);
    connect(a, &QAction::triggered, this, handler);
    addAction(a); // shortcuts work wherever the focus is
    return a;
}

// A null parent puts the menu on the menu bar, after those made before it, so the order of calls
// decides the bar's order: File, Edit, View, Device, Parameters, Library, Help as buildMenus runs.
// Any other parent makes a submenu.
QMenu* TMainForm::makeMenu(QMenu* parent, const char* name, const TCaption& caption)
{
    const QString title = QString::fromUtf8(caption.text);
    QMenu* m = parent ? parent->addMenu(title) : menuBar()->addMenu(title);
    m->setObjectName(QString::fromLatin1(name));
    return m;
}

// Each make*Commands only fills slots of the TCommands it is given; nothing is placed in a menu
// until buildCommandMenus and the other build steps read them.
void TMainForm::makeFileCommands(TCommands& c)
{
    c.open = makeAction("ActionOpen", {"Открыть"}, icon("document-open"), QKeySequence::Open,
                        &TMainForm::ActionOpenExecute);
    c.save = makeAction("ActionSave", {"Сохранить"}, icon("document-save"), QKeySequence::Save,
                        &TMainForm::ActionSaveExecute);
    c.saveAs = makeAction("ActionSaveAs", {"Сохранить как..."}, icon("document-save-as"), {},
                          &TMainForm::ActionSaveAsExecute);
    // This caption carries a hint of its own, so its tool tip differs from its menu text; commands
    // given only a text show that text as tip.
    c.report = makeAction("ActionReport", {"Печать...", "Напечатать отчёт"}, icon("document-print"),
                          QKeySequence::Print, &TMainForm::ActionReportExecute);
    // No icon is passed, so the command shows as text only wherever it is placed.
    c.testProtocol = makeAction("ActionTestProtocol", {"Протокол испытаний..."}, {},
                                QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P),
                                &TMainForm::ActionTestProtocolExecute);
    c.exportFile = makeAction("ActionExport", {"Экспорт..."}, icon("document-export"), {},
                              &TMainForm::ActionExportExecute);
    c.closeFile = makeAction("ActionCloseFile", {"Закрыть"}, icon("document-close"), {},
                             &TMainForm::ActionCloseFileExecute);
    c.exit = makeAction("ActionExit", {"Выход"}, icon("application-exit"),
                        QKeySequence(Qt::ALT | Qt::Key_F4), &TMainForm::ActionExitExecute);
}

void TMainForm::makeDeviceCommands(TCommands& c)
{
    c.read = makeAction("ActionRead", {"Чтение из прибора"}, icon("device-read"),
                        QKeySequence(Qt::Key_F5), &TMainForm::ActionReadExecute);
    c.materials = makeAction("ActionMaterials", {"Редактирование материалов"}, icon("materials"),
                             {}, &TMainForm::ActionMaterialsExecute);
    c.objects = makeAction("ActionObjects", {"Редактирование объектов"}, icon("objects"), {},
                           &TMainForm::ActionObjectsExecute);
    c.clock = makeAction("ActionClock", {"Синхронизация времени"}, icon("clock"), {},
                         &TMainForm::ActionClockExecute);
    c.screenshot = makeAction("ActionScreenshot", {"Снимок экрана"}, icon("video-display"), {},
                              &TMainForm::ActionScreenshotExecute);
}

void TMainForm::makeHelpCommands(TCommands& c)
{
    c.setSkin = makeAction("ActionSetSkin", {"Внешний вид..."}, icon("preferences-desktop-theme"),
                           {}, &TMainForm::ActionSetSkinExecute);
    c.help = makeAction("ActionHelp", {"Вызов справки"}, icon("help-contents"),
                        QKeySequence::HelpContents, &TMainForm::ActionHelpExecute);
    c.about = makeAction("ActionAbout", {"О программе"}, icon("help-about"), {},
                         &TMainForm::ActionAboutExecute);
}

// ActionRemove and ActionRemoveFromList are also kept as fields, because refreshDeleteCommands
// later renames the one and hides the other as the loaded results change.
void TMainForm::makeEditCommands(TCommands& c)
{
    c.copyTable = makeAction("ActionCopyTable", {"Копировать таблицу"}, icon("copy-table"), {},
                             &TMainForm::ActionCopyTableExecute);
    c.copySelected = makeAction("ActionCopySelected", {"Копировать выделенное"}, icon("edit-copy"),
                                QKeySequence::Copy, &TMainForm::ActionCopySelectedExecute);
    // A null hint behaves as an omitted one: makeAction falls back to the caption for the tool
    // tip.
    c.reportSel = makeAction("ActionReportSel", {"Отчет по выделенному", nullptr},
                             icon("print-selection"), {}, &TMainForm::ActionReportSelExecute);
    // The chained assignment stores the same action in the TCommands slot and in the field, so the
    // menus and refreshDeleteCommands act on one object.
    c.remove = ActionRemove =
        makeAction("ActionRemove", {"Удалить результаты"}, icon("edit-delete"),
                   QKeySequence::Delete, &TMainForm::ActionRemoveExecute);
    ActionRemoveFromList = makeAction("ActionRemoveFromList", {"Убрать из списка"},
                                      icon("list-remove"), QKeySequence(Qt::CTRL | Qt::Key_Delete),
                                      &TMainForm::ActionRemoveFromListExecute);
    c.copyDetails = makeAction("ActionCopyDetails", {"Копировать как таблицу"}, icon("copy-table"),
                               {}, &TMainForm::ActionCopyDetailsExecute);
    c.copyGraph = makeAction("ActionCopyGraph", {"Копировать как картинку"}, icon("copy-image"), {},
                             &TMainForm::ActionCopyGraphExecute);
    c.undo = makeAction("ActionUndo", {"Отменить"}, icon("edit-undo"), QKeySequence::Undo,
                        &TMainForm::ActionUndoExecute);
    c.redo =
        makeAction("ActionRedo", {"Повторить"}, icon("edit-redo"),
                   QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), &TMainForm::ActionRedoExecute);
}

// Statistics and compare mode are checkable, so their checked state is a mode of the window;
// eventFilter reads ActionCompareMode's mark on every Ctrl+click in the table.
void TMainForm::makeViewCommands(TCommands& c)
{
    c.resetZoom = makeAction("ActionResetZoom", {"Исходный масштаб"}, icon("zoom-original"), {},
                             &TMainForm::ActionResetZoomExecute);
    ActionStatistics = makeAction("ActionStatistics", {"Статистика"}, {},
                                  QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S),
                                  &TMainForm::ActionStatisticsExecute);
    ActionStatistics->setCheckable(true);
    c.copyStatistics = makeAction("ActionCopyStatistics", {"Копировать статистику"},
                                  icon("copy-table"), {}, &TMainForm::ActionCopyStatisticsExecute);
    c.compareCurves = makeAction("ActionCompareCurves", {"Сравнить кривые"}, {}, {},
                                 &TMainForm::ActionCompareCurvesExecute);
    ActionCompareMode =
        makeAction("ActionCompareMode", {"Режим сравнения"}, {}, QKeySequence(Qt::CTRL | Qt::Key_M),
                   &TMainForm::ActionCompareModeExecute);
    ActionCompareMode->setCheckable(true);
    c.find = makeAction("ActionFind", {"Найти в таблице"}, {}, QKeySequence::Find,
                        &TMainForm::ActionFindExecute);
    c.defaultOrder = makeAction("ActionDefaultOrder", {"Порядок по умолчанию"}, {}, {},
                                &TMainForm::ActionDefaultOrderExecute);
    c.exportSeries = makeAction("ActionExportSeries", {"Серии (CSV)..."}, {}, {},
                                &TMainForm::ActionExportSeriesExecute);
    c.exportSeriesXlsx = makeAction("ActionExportSeriesXlsx", {"Серии (XLSX)..."}, {}, {},
                                    &TMainForm::ActionExportSeriesXlsxExecute);
}

// Must run after every make*Commands call, since it adds the TCommands slots and the
// ActionRemoveFromList, ActionStatistics and ActionCompareMode fields that those calls fill.
void TMainForm::buildCommandMenus(const TCommands& c)
{
    QMenu* smFile = makeMenu(nullptr, "smFile", {"Файл"});
    smFile->addActions({c.open, c.save, c.saveAs, c.report, c.testProtocol, c.exportFile,
                        c.exportSeries, c.exportSeriesXlsx});
    // smRecent is kept as a field because rebuildRecentMenu replaces its items; it sits after the
    // export commands and before Close and Exit.
    smRecent = makeMenu(smFile, "smRecent", {"Последние файлы"});
    smFile->addSeparator();
    smFile->addActions({c.closeFile, c.exit});
    QMenu* smEdit = makeMenu(nullptr, "smEdit", {"Правка"});
    smEdit->addActions({c.undo, c.redo});
    smEdit->addSeparator();
    smEdit->addActions({c.copySelected, ActionRemoveFromList, c.remove});
    smEdit->addSeparator();
    smEdit->addAction(c.find);
    QMenu* smView = makeMenu(nullptr, "smView", {"Вид"});
    smView->addActions({ActionStatistics, c.copyStatistics, c.compareCurves, ActionCompareMode});
    QMenu* smDevice = makeMenu(nullptr, "smDevice", {"Прибор"});
    smDevice->addActions({c.read, c.materials, c.objects, c.clock, c.screenshot});
}

// Four checkable units share one QActionGroup, exclusive by default, so checking one unchecks the
// rest. Each carries its position 0..3 as data, and ActionChangeDimensExecute turns the checked
// one's data into Config.Dimension through UnitFromInt. None is checked here.
void TMainForm::buildUnitsMenu(QMenu* smParams)
{
    QMenu* smDimens = makeMenu(smParams, "smDimens", {"Единицы измерения"});
    fUnitGroup = new QActionGroup(this);
    const TCaption units[] = {{"кПа"}, {"Атм."}, {"кгс/см²"}, {"мм рт.ст."}};
    const char* unitNames[] = {"smKPa", "smAtm", "smKgs", "smMmHg"};
    // The bound 4 matches both arrays, and fUnitItems keeps the actions in the same order as their
    // data values.
    for (int i = 0; i < 4; ++i) {
        QAction* a = smDimens->addAction(QString::fromUtf8(units[i].text));
        a->setObjectName(QString::fromLatin1(unitNames[i]));
        a->setCheckable(true);
        a->setData(i);
        fUnitGroup->addAction(a);
        connect(a, &QAction::triggered, this, &TMainForm::ActionChangeDimensExecute);
        fUnitItems.append(a);
    }
}

// Both language items trigger ActionLangSelectExecute and neither is checked here. smLang is a
// field so that its icon can change with the language.
void TMainForm::buildLangMenu(QMenu* smParams)
{
    smLang = makeMenu(smParams, "smLang", {"Язык(Language)"});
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
}

// Built as a submenu chain: units, language, then the plain settings. The settings items have no
// handler connected here, so a click only flips their mark. Automatic clock setting starts
// checked, and both print options start unchecked.
void TMainForm::buildParamsMenu(const TCommands& c)
{
    QMenu* smParams = makeMenu(nullptr, "smParams", {"Параметры"});
    buildUnitsMenu(smParams);
    buildLangMenu(smParams);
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
    smParams->addAction(c.defaultOrder);
    // Kept only in a local: the window owns it through makeAction, and the menu is its single
    // place.
    auto* ActionReportHeader = makeAction("ActionReportHeader", {"Заголовок отчета..."}, {}, {},
                                          &TMainForm::ActionReportHeaderExecute);
    smParams->addAction(ActionReportHeader);
    smParams->addAction(c.setSkin);
    auto* ActionLibraryAddress = makeAction("ActionLibraryAddress", {"Библиотека..."}, {}, {},
                                            &TMainForm::ActionLibraryAddressExecute);
    smParams->addAction(ActionLibraryAddress);
}

// The three library-writing commands are kept together in fLibraryWrites, apart from the open
// command, so they can be handled as one list.
void TMainForm::buildLibraryMenu()
{
    QMenu* smLibrary = makeMenu(nullptr, "smLibrary", {"Библиотека"});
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
}

// The toolbar cannot be moved and shows 24-pixel icons. The instrument box sits between the file
// commands and the device commands.
void TMainForm::buildToolBar(const TCommands& c)
{
    QToolBar* tb = addToolBar(QStringLiteral("MainToolBar"));
    tb->setObjectName(QStringLiteral("MainToolBar"));
    tb->setMovable(false);
    tb->setIconSize(QSize(24, 24));
    tb->addActions({c.open, c.save, c.report, c.closeFile});
    sDevSelectBox = new QComboBox;
    sDevSelectBox->setObjectName(QStringLiteral("sDevSelectBox"));
    // AdjustToContents widens the box to its longest entry but never below 170 pixels.
    sDevSelectBox->setMinimumWidth(170);
    sDevSelectBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // QComboBox::activated fires only on a user's choice, so filling or setting the box in code
    // does not call sDevSelectBoxChange.
    connect(sDevSelectBox, &QComboBox::activated, this, &TMainForm::sDevSelectBoxChange);
    tb->addWidget(sDevSelectBox);
    tb->addActions({c.read, c.materials, c.objects, c.clock});
}

// BasicPopupMenu serves the table and DetailPopupMenu the graph; both are owned by the window.
// Copy Table, Report Selection, Copy Details, Copy Graph and Reset Zoom are reached only through
// these pop-ups.
void TMainForm::buildPopupMenus(const TCommands& c)
{
    BasicPopupMenu = new QMenu(this);
    BasicPopupMenu->setObjectName(QStringLiteral("BasicPopupMenu"));
    BasicPopupMenu->addActions(
        {c.copyTable, c.copySelected, c.reportSel, ActionRemoveFromList, c.remove});
    BasicPopupMenu->addSeparator();
    BasicPopupMenu->addActions({c.copyStatistics, c.compareCurves, ActionCompareMode});
    DetailPopupMenu = new QMenu(this);
    DetailPopupMenu->addActions({c.copyDetails, c.copyGraph, c.exportSeries});
    DetailPopupMenu->addSeparator();
    DetailPopupMenu->addAction(c.resetZoom);
}

// The order matters: the commands exist before anything uses them, and the toolbar creates
// sDevSelectBox, which buildKeyboard needs. BasicGrid must already exist, because the loop below
// adds actions to it. PlaceMnemonics comes last, once every menu and action above exists.
void TMainForm::buildMenus()
{
    TCommands c;
    makeFileCommands(c);
    makeDeviceCommands(c);
    makeHelpCommands(c);
    makeEditCommands(c);
    makeViewCommands(c);
    // The table's shortcuts act on the table only, not on the comment being typed.
    for (QAction* a : {c.copySelected, c.remove, ActionRemoveFromList}) {
        // The action is taken off the window so that only the table carries it. With
        // WidgetShortcut, Ctrl+C, Delete and Ctrl+Delete fire only while the table itself has
        // focus, and the menus still trigger them by click.
        removeAction(a);
        BasicGrid->addAction(a);
        a->setShortcutContext(Qt::WidgetShortcut);
    }

    buildCommandMenus(c);
    buildParamsMenu(c);
    buildLibraryMenu();
    QMenu* smHelp = makeMenu(nullptr, "smHelp", {"Справка"});
    smHelp->addActions({c.help, c.about});

    buildToolBar(c);
    buildPopupMenus(c);
    PlaceMnemonics(this);
}

// Dereferences fChart, BasicGrid, CommentMemo and sDevSelectBox, so it must run after the views
// and the toolbar are built.
void TMainForm::buildKeyboard()
{
    // F10 opens the menu bar at its first menu, as Alt and a menu's letter open that menu.
    auto* menuKey = new QShortcut(QKeySequence(Qt::Key_F10), this);
    // With an empty menu bar the key does nothing; otherwise the first menu added, File, is
    // opened.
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

// Called whenever the loaded results change. With no device, inInstrument is false: Remove From
// List is hidden and Remove keeps its ordinary caption.
void TMainForm::refreshDeleteCommands()
{
    // Results read from an instrument can go from the list alone or from the instrument
    // too; results of files only from the list, under the command's usual name.
    const bool inInstrument = fWorkspace.device() && !fWorkspace.isLoadTypeFile();
    ActionRemoveFromList->setVisible(inInstrument);
    QString text = QString::fromUtf8(inInstrument ? "Удалить в приборе..." : "Удалить результаты");
    // The Russian text is the source; for any other language it is translated in place, the same
    // string serving as input and output.
    if (CurLang != ruRU)
        TranslateText(text, LangTarget(CurLang), text);
    ActionRemove->setText(WithMnemonic(text));
    ActionRemove->setToolTip(StripMnemonic(text));
}

// Config.Recent takes the list first, then every old item is replaced. An empty list leaves the
// submenu empty.
void TMainForm::rebuildRecentMenu(const QStringList& files)
{
    Config.Recent = files;
    // The action chosen may be the one running this: it goes once its signal is done.
    for (QAction* old : smRecent->actions()) {
        smRecent->removeAction(old);
        // The old item's name is cleared at once, so the new item that takes the same RecentFileN
        // name is the only one under it until deleteLater removes the old one.
        old->setObjectName(QString());
        old->deleteLater();
    }
    // Items are numbered from 1 with & before the number, so a key picks them. For example, two
    // files "a" and "b" give "&1 a" and "&2 b", named RecentFile1 and RecentFile2.
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString file = files[i];
        QAction* a = smRecent->addAction(
            QStringLiteral("&%1 %2").arg(i + 1).arg(QDir::toNativeSeparators(file)));
        a->setObjectName(QStringLiteral("RecentFile%1").arg(i + 1));
        MarkComposed(a); // a file name, the same in every language
        // The lambda captures the path as stored, not the native-separator text shown.
        // keepTypedComment runs before openRecent, while the current results are still loaded.
        connect(a, &QAction::triggered, this, [this, file] {
            keepTypedComment();
            fFiles.openRecent(file);
        });
    }
}
