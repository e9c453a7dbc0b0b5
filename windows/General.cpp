// The main window: its making, start-up and settings, language, title and status, and the
// files dropped on it. The other rooms of the window each have a file of their own (Main*.cpp).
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

namespace mainwindow {

QPalette darkPalette()
{
    QPalette p;
    const QColor window(45, 45, 48), base(30, 30, 30), text(220, 220, 220);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, window);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, QColor(38, 79, 120));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(86, 156, 214));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(120, 120, 120));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(120, 120, 120));
    return p;
}

// The flag of a language: the Russian tricolour, the cross of England.
QIcon langIcon(TLang lang)
{
    QPixmap pm(24, 16);
    pm.fill(Qt::white);
    QPainter p(&pm);
    if (lang == enUS) {
        const QColor red(0xce, 0x11, 0x24);
        p.fillRect(10, 0, 4, 16, red);
        p.fillRect(0, 6, 24, 4, red);
    } else {
        p.fillRect(0, 5, 24, 6, QColor(0x00, 0x39, 0xa6));
        p.fillRect(0, 11, 24, 5, QColor(0xd5, 0x2b, 0x1e));
    }
    p.setPen(QColor(0, 0, 0, 90));
    p.drawRect(pm.rect().adjusted(0, 0, -1, -1));
    return QIcon(pm);
}

QIcon icon(const char* name)
{
    return CommandIcon(QString::fromLatin1(name));
}

} // namespace mainwindow

namespace {

QStringList droppedFiles(const QMimeData* mime)
{
    QStringList files;
    if (mime)
        for (const QUrl& url : mime->urls())
            if (url.isLocalFile())
                files.append(url.toLocalFile());
    return files;
}

} // namespace

TMainForm::TMainForm(IPortSource* ports, IPrompter* prompter, const QStringList& fileArgs,
                     QWidget* parent)
    : QMainWindow(parent), fPorts(ports), fPrompter(prompter), fFileArgs(fileArgs)
{
    setWindowTitle(kAppTitle);
    // The title names the file and its changes; the dictionary has no part in it.
    MarkComposed(this);
    setMinimumSize(800, 600);
    setMaximumSize(2560, 1440);
    resize(1100, 680);
    buildViews();
    buildMenus();
    buildKeyboard();
    fDevices = std::make_unique<TDeviceList>(fPorts, fWorkspace);
    // A new language reaches the texts of the results first, then each window as it was
    // made, then Qt's own dialogs.
    connect(&fLanguage, &TLanguage::changed, &fWorkspace, &TWorkspace::setLang);
    connect(&fLanguage, &TLanguage::changed, this, [this] {
        if (fWorkspace.device())
            refreshKeepingSelection();
    });
    FollowLanguage(fLanguage, this);
    AboutBox = FollowLanguage(fLanguage, new TAboutBox(fPrompter, this));
    connectCatalogues();
    fScreenForm = FollowLanguage(fLanguage, new TScreenForm(fWorkspace, fPrompter, this));
    connect(&fLanguage, &TLanguage::changed, this, &TMainForm::applyLanguageOutside);
    connectWorkspace();
    connectDeviceList();
    connectFileCommands();
    connectTitle();
    setAcceptDrops(true);
    FormCreate();
}

// The workspace releases its device object, silent, as it goes.
TMainForm::~TMainForm()
{
    // The library window reads the library until it goes.
    delete fLibraryForm;
}

void TMainForm::connectWorkspace()
{
    fWorkspace.setAsk([this](TWorkspace::TQuestion, const QString& text) {
        return fPrompter && fPrompter->ask(this, kAppTitle, text);
    });
    connect(&fWorkspace, &TWorkspace::statusChanged, this, &TMainForm::setStatus);
    connect(&fWorkspace, &TWorkspace::status1Changed, this, &TMainForm::setStatus1);
    connect(&fWorkspace, &TWorkspace::progressChanged, this, [this](int done, int total) {
        // Until the instrument announces its count, the bar runs without a text.
        if (total <= 0) {
            ProgressBarLoad->setRange(0, 0);
            return;
        }
        ProgressBarLoad->setRange(0, total);
        ProgressBarLoad->setValue(done);
    });
    connect(&fWorkspace, &TWorkspace::hideResults, this, &TMainForm::HideResultViews);
    fLibrary.follow(fWorkspace, [this](const QString& error) { setStatus(error); });
    connect(&fWorkspace, &TWorkspace::showResults, this, &TMainForm::showResults);
    connect(&fWorkspace, &TWorkspace::workspaceReplaced, this, [this] {
        lastSelectRow = 0;
        fShownId.reset();
        fCompared.clear();
    });
    connect(&fWorkspace, &TWorkspace::progressStopped, this, [this] {
        ProgressBarLoad->setRange(0, 1);
        ProgressBarLoad->reset();
    });
    connect(&fWorkspace, &TWorkspace::resultsEdited, this,
            [this](const QList<int>& results, int current) {
                // The comment may be the one that changed: shown again even for the same
                // result.
                refreshViews({results, current}, true);
                FitGridColumns();
            });
    connect(smClockAuto, &QAction::toggled, &fWorkspace, &TWorkspace::setAutoClock);
    // A screen that reaches the window itself opens the screen window; losing the
    // instrument closes it.
    connect(&fWorkspace, &TWorkspace::completed, this, [this](TOperationType op) {
        if (op == otScreenReady && !fScreenForm->isOpen() && !fScreenForm->takeLateScreen())
            openScreenForm();
    });
    connect(&fWorkspace, &TWorkspace::instrumentLost, fScreenForm, [this] {
        if (fScreenForm->isOpen())
            fScreenForm->close();
    });
}

void TMainForm::connectDeviceList()
{
    TDeviceList* list = fDevices.get();
    // The box mirrors the list; programmatic changes of the box never count as a choice.
    connect(list, &TDeviceList::entriesCleared, sDevSelectBox, &QComboBox::clear);
    connect(list, &TDeviceList::entryAdded, sDevSelectBox,
            [this](const QString& name) { sDevSelectBox->addItem(name); });
    connect(list, &TDeviceList::entryRemoved, sDevSelectBox, &QComboBox::removeItem);
    connect(list, &TDeviceList::currentChanged, sDevSelectBox, &QComboBox::setCurrentIndex);
    connect(list, &TDeviceList::choiceWanted, sDevSelectBox, [this] {
        if (sDevSelectBox->count() > 1 && !sDevSelectBox->view()->isVisible())
            sDevSelectBox->showPopup();
    });
    connect(list, &TDeviceList::statusChanged, this, &TMainForm::setStatus);
    // The next Save asks for a name, even when results of a file were merged in.
    connect(list, &TDeviceList::instrumentChosen, &fFiles, &TFileCommands::instrumentChosen);
}

void TMainForm::connectTitle()
{
    // Refreshed once after a burst of changes: comparing the results with the file's
    // can take a while with a full archive.
    fTitleTimer.setSingleShot(true);
    fTitleTimer.setInterval(0);
    connect(&fTitleTimer, &QTimer::timeout, this, &TMainForm::refreshTitle);
    const auto later = [this] { fTitleTimer.start(); };
    connect(&fWorkspace, &TWorkspace::statusChanged, this, later);
    connect(&fWorkspace, &TWorkspace::status1Changed, this, later);
    connect(&fWorkspace, &TWorkspace::resultsEdited, this, later);
    connect(&fWorkspace, &TWorkspace::showResults, this, later);
    connect(&fWorkspace, &TWorkspace::hideResults, this, later);
    connect(&fWorkspace, &TWorkspace::workspaceReplaced, this, later);
    connect(&fFiles, &TFileCommands::statusChanged, this, later);
    connect(&fFiles, &TFileCommands::currentFileChanged, this, later);
    // Typing marks the comment once, not at every key.
    connect(CommentMemo->document(), &QTextDocument::modificationChanged, this, later);
}

void TMainForm::refreshTitle()
{
    const QString file = fFiles.currentFileName();
    const TQelBase* dev = fWorkspace.device();
    QString name;
    if (!file.isEmpty())
        name = QFileInfo(file).fileName();
    else if (dev)
        name = dev->GetDeviceName(); // results in no file: the instrument's
    const bool changed = fWorkspace.isModified() || CommentMemo->document()->isModified();
    if (changed)
        name += u'*';
    setWindowTitle(name.isEmpty() ? kAppTitle : name + QStringLiteral(" — ") + kAppTitle);
    refreshDeleteCommands();
}

void TMainForm::ApplyLanguage(TLang Value)
{
    fComments->setLang(Value);
    if (Value == CurLang)
        return;
    TranslateForm(this, LangTarget(Value), fPrompter);
    CurLang = Value;
    smLang->setIcon(langIcon(Value));
    FitGridColumns();
    refreshStatistics();
    refreshFindCount();
}

void TMainForm::applyLanguageOutside(TLang Value)
{
    if (fPrompter)
        fPrompter->setLang(Value);
    // Without Qt's translation its dialogs stay in English.
    LoadQtTranslation(Value);
}

QString TMainForm::msg(int id) const
{
    return Msg(TMsg(id), Config.Lang);
}

void TMainForm::setStatus(const QString& text)
{
    fPanel0->setFullText(text);
}

void TMainForm::setStatus1(const QString& text)
{
    fDeviceText = text;
    const QString file = fFiles.currentFileName();
    fPanel1->setText(file.isEmpty() ? text
                                    : text + QStringLiteral(" — ") + QFileInfo(file).fileName());
    fPanel1->setToolTip(QDir::toNativeSeparators(file));
}

QString TMainForm::statusText(int panel) const
{
    return panel == 0 ? fPanel0->fullText() : fPanel1->text();
}

bool TMainForm::resultViewsShown() const
{
    return DetailSplitter->isVisibleTo(this) && !ProgressBarLoad->isVisibleTo(this);
}

void TMainForm::FormCreate()
{
    LoadConfig();
    HideResultViews();
    // An archive that cannot be opened ends the start here, after its error box.
    if (!fFileArgs.isEmpty() && !fFiles.open(fFileArgs))
        return;
    // The scan waits for identities; it runs once the window is up, so it never holds
    // the window back.
    QTimer::singleShot(0, this, &TMainForm::ScanDevices);
}

void TMainForm::LoadConfig()
{
    if (ConfigFileExists()) {
        ::LoadConfig(Config);
        if (!Config.Placement.isEmpty())
            restoreGeometry(Config.Placement);
        for (QAction* a : fUnitItems)
            a->setChecked(a->data().toInt() == Config.Dimension);
    } else {
        QString error;
        if (!CreateConfigFolders(&error) && fPrompter)
            fPrompter->error(this, kAppTitle, error);
        Config.Lang = fPrompter ? fPrompter->askLanguage(this) : ruRU;
        // The menu shows the unit in force, kPa, from the first start.
        for (QAction* a : fUnitItems)
            a->setChecked(a->data().toInt() == Config.Dimension);
    }
    fFiles.setRecentFiles(Config.Recent);
    fFiles.setSaveFolder(Config.SaveFolder);
    followLibraryLocation();
    if (fPrompter)
        fPrompter->setExportFolder(Config.ExportFolder);
    smClockAuto->setChecked(Config.AutoClock);
    smPrintComments->setChecked(Config.PrintComments);
    fPanelWidth = Config.VertSplitter;
    balanceSplitter();
    CommentSplitter->setSizes({qMax(100, height() - Config.HorizSplitter), Config.HorizSplitter});
    applySkin();
    smRU->setChecked(Config.Lang == ruRU);
    smEN->setChecked(Config.Lang == enUS);
    // The first language is applied outside the windows even when it is the one they have.
    if (fLanguage.lang() == Config.Lang)
        applyLanguageOutside(Config.Lang);
    fLanguage.set(Config.Lang);
    fWorkspace.setDimension(Config.Dimension);
    fWorkspace.setAutoClock(smClockAuto->isChecked());
    setStatus(msg(msgReady));
    setStatus1(msg(msgNotConnected));
}

void TMainForm::SaveConfig()
{
    Config.Placement = saveGeometry();
    if (fLibraryForm && fLibraryForm->isVisible())
        Config.LibraryPlacement = fLibraryForm->saveGeometry();
    // The width the user chose, not the one a small window left.
    if (fPanelWidth > 0)
        Config.VertSplitter = fPanelWidth;
    Config.SaveFolder = fFiles.saveFolder();
    if (fPrompter)
        Config.ExportFolder = fPrompter->exportFolder();
    if (CommentMemo->height() > 0)
        Config.HorizSplitter = CommentMemo->height();
    Config.AutoClock = smClockAuto->isChecked();
    Config.PrintComments = smPrintComments->isChecked();
    const QString error = ::SaveConfig(Config);
    if (!error.isEmpty() && fPrompter)
        fPrompter->error(this, kAppTitle, error);
}

void TMainForm::applySkin()
{
    static const QPalette standard = QApplication::palette();
    if (!Config.SkinEnable) {
        QApplication::setPalette(standard);
        return;
    }
    const bool dark = Config.Skin == kDarkSkin;
    if (QStyle* s = QStyleFactory::create(dark ? QStringLiteral("Fusion") : Config.Skin))
        QApplication::setStyle(s);
    QApplication::setPalette(dark ? darkPalette() : QApplication::style()->standardPalette());
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    keepTypedComment();
    if (!fFiles.mayDiscard()) {
        event->ignore();
        return;
    }
    SaveConfig();
    // The window never waits for the library (another program's write, a server that
    // stopped answering): what is being written into it is cancelled and rolled back.
    fImporter->cancel();
    event->accept();
}

void TMainForm::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    balanceSplitter();
    FitGridColumns();
}

void TMainForm::ActionReportHeaderExecute()
{
    TReportHeaderForm form(fPrompter, this);
    FollowLanguage(fLanguage, &form);
    form.load(Config);
    if (form.exec() == QDialog::Accepted)
        form.store(Config);
}

void TMainForm::ActionAboutExecute()
{
    AboutBox->exec();
}

void TMainForm::ActionLangSelectExecute()
{
    // The clicked item's new mark says the language: a click on the one in use has taken
    // its mark off, which chooses the other.
    auto* clicked = qobject_cast<QAction*>(sender());
    const bool english = clicked == smRU ? !smRU->isChecked() : smEN->isChecked();
    Config.Lang = english ? enUS : ruRU;
    smEN->setChecked(english);
    smRU->setChecked(!english);
    fLanguage.set(Config.Lang);
    setStatus(msg(msgLangChanged));
    fTitleTimer.start(); // the instrument's name is in the language
}

void TMainForm::ActionExitExecute()
{
    close();
}

void TMainForm::ActionHelpExecute()
{
    if (!fHelp)
        fHelp = new THelpWindow(this);
    // Beside the program in a build or on Windows; in the data folder once installed.
    const QString bin = QCoreApplication::applicationDirPath();
    const QString beside = bin + QStringLiteral("/Help");
    fHelp->showGuide(QFileInfo::exists(beside)
                         ? beside
                         : QDir::cleanPath(bin + QStringLiteral("/../share/qel-connect/Help")),
                     Config.Lang);
}

void TMainForm::ActionSetSkinExecute()
{
    QStringList skins = QStyleFactory::keys();
    skins.append(kDarkSkin);
    const QString none = msg(msgSkinSystem);
    skins.prepend(none);
    const int current = Config.SkinEnable ? qMax(0, int(skins.indexOf(Config.Skin))) : 0;
    if (!fPrompter)
        return;
    // Titled after its command, without the command's access key and dots.
    QString title = StripMnemonic(findChild<QAction*>(QStringLiteral("ActionSetSkin"))->text());
    while (title.endsWith(u'.') || title.endsWith(QChar(0x2026)))
        title.chop(1);
    QString label;
    TranslateText(QStringLiteral("&Стиль окон:"), LangTarget(Config.Lang), label);
    const int index = fPrompter->chooseItem(this, title, label, skins, current);
    if (index < 0 || index >= skins.size())
        return;
    const QString chosen = skins[index];
    Config.SkinEnable = chosen != none;
    if (Config.SkinEnable)
        Config.Skin = chosen;
    applySkin();
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event)
{
    dragMoveEvent(event);
}

void TMainForm::dragMoveEvent(QDragMoveEvent* event)
{
    if (droppedFiles(event->mimeData()).isEmpty())
        event->ignore();
    else
        event->acceptProposedAction();
}

// Dropped files open as chosen in the open dialog, refusals included.
void TMainForm::dropEvent(QDropEvent* event)
{
    const QStringList files = droppedFiles(event->mimeData());
    if (files.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    keepTypedComment();
    openFiles(files);
}
