// The main window on the offscreen platform, against the instrument stand-in on a pty.
#include "CutTexts.h"
#include "FakePortSource.h"
#include "ResultBuilder.h"
#include "TestSupport.h"
#include "WindowTexts.h"
#include "data/StringGrid.h"
#include "data/Views.h"
#include "i18n/Messages.h"
#include "library/Library.h"
#include "reports/ReportGraph.h"
#include "sim/QelSim.h"
#include "sim/SimArchive.h"
#include "windows/About.h"
#include "windows/ChartSink.h"
#include "windows/General.h"
#include "windows/GridFit.h"
#include "windows/HelpWindow.h"
#include "windows/Icons.h"
#include "windows/Materials.h"
#include "windows/Objects.h"
#include "windows/Prompter.h"
#include "windows/ReportHeader.h"
#include "windows/ReportPreviewForm.h"
#include "windows/ScreenShots.h"
#include "windows/trans.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QSplitter>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QValueAxis>

namespace {

// Answers every dialog the window would open from queues the test fills beforehand, and records
// what was asked. Each queue is read from the front. An empty queue gives the answer of a
// dismissed dialog: No for a question, Cancel for the save-changes question, no files for Open and
// an empty name for Save. A test that fills too few answers therefore sees the cautious outcome,
// not an arbitrary one.
class ScriptedPrompter : public IPrompter
{
public:
    bool ask(QWidget*, const QString&, const QString& question) override
    {
        // The question is logged before it is answered, so `questions` holds every question asked,
        // in order, even after `answers` has run out.
        questions.append(question);
        // An empty `answers` list gives false, the same as a No, so a question the test did not
        // expect leaves things as they were.
        return answers.isEmpty() ? false : answers.takeFirst();
    }
    TLang askLanguage(QWidget*) override
    {
        // Counted so a test can tell whether the first-start language question came up. The value
        // of `language` is returned on every call.
        ++languageAsked;
        return language;
    }
    TSaveChoice askSaveChanges(QWidget*, const QString&, const QString& question) override
    {
        questions.append(question);
        // Cancel when the test queued nothing: an unexpected save-changes question keeps the held
        // results instead of discarding them.
        return saveChoices.isEmpty() ? TSaveChoice::Cancel : saveChoices.takeFirst();
    }
    QStringList openFileNames(QWidget*, const QString& name) override
    {
        // Counts every open dialog, also the cancelled ones, and records the folder or name it was
        // given, for the tests of the remembered folders.
        ++openDialogs;
        openShown.append(name);
        // Each list entry answers one dialog. `{{a}, {b}}` answers two dialogs with one file each;
        // `{{a, b}}` would answer one dialog with two files.
        return openNames.isEmpty() ? QStringList() : openNames.takeFirst();
    }
    QString saveFileName(QWidget*, const QString& name) override
    {
        saveDialogShown.append(name);
        // An empty name stands for a cancelled save dialog, as the second Save As in the folders
        // test relies on.
        return saveNames.isEmpty() ? QString() : saveNames.takeFirst();
    }
    void error(QWidget*, const QString&, const QString& text) override
    {
        // Errors are only recorded. The window is told nothing and carries on as it would after
        // the user closes the box.
        errors.append(text);
        // A progress box still there at this moment would cover the error box.
        int progress = 0;
        // Every widget of the application is checked, not just the window's children, so a
        // progress dialog parented elsewhere is counted too.
        for (QWidget* w : QApplication::allWidgets())
            progress += qobject_cast<QProgressDialog*>(w) ? 1 : 0;
        // One count per error, in the same order as `errors`. The export test expects `{0}` for
        // its single error.
        progressAtError.append(progress);
    }
    int chooseItem(QWidget*, const QString& title, const QString& label, const QStringList& items,
                   int) override
    {
        // Title and label are kept for the appearance test. The answer is the position of `choose`
        // among the items, or -1 when it is not one of them; a cleared `choose` gives -1 as long
        // as no item is empty.
        chooseTitle = title;
        chooseLabel = label;
        return int(items.indexOf(choose));
    }
    // Together with `setExportFolder`, this stands for the stored export folder: a test sets
    // `exportDir` and reads back what the window wrote or restored.
    QString exportFolder() const override { return exportDir; }
    void setExportFolder(const QString& folder) override { exportDir = folder; }
    void message(QWidget*, const QString& text) override { messages.append(text); }
    // Returns whatever the test put in `exportTarget`, regardless of the suggested name or
    // language. Left empty, it answers like a cancelled export dialog.
    std::optional<TExportTarget> exportFileName(QWidget*, const QString&, TLang) override
    {
        return exportTarget;
    }

    // Unset unless a test sets it, so export commands see a cancelled dialog by default.
    std::optional<TExportTarget> exportTarget;
    // Consumed one per call to `ask`. For example, `{true}` answers the first question Yes and
    // every later one No.
    QList<bool> answers;
    // Consumed one per save-changes question. Once it is empty, Cancel is given.
    QList<TSaveChoice> saveChoices;
    // Consumed one per open dialog. Once it is empty, the dialog is taken as cancelled.
    QList<QStringList> openNames;
    // Consumed one per save dialog. Once it is empty, an empty name is returned.
    QStringList saveNames;
    QStringList saveDialogShown; // the name each save dialog showed
    int openDialogs = 0;
    // Text of each `ask` and each save-changes question, in the order asked. Tests clear it before
    // the step they check.
    QStringList questions;
    // Text of each error box in order. Error texts begin with `kUnreadable` when a file could not
    // be read.
    QStringList errors;
    QList<int> progressAtError; // progress boxes alive when each error was shown
    QStringList openShown;      // the name or folder each open dialog showed
    // Compared against the item texts shown, so it must match an item exactly, in the language in
    // force.
    QString choose;             // the item chooseItem answers (none: cancelled)
    QString chooseTitle, chooseLabel;
    QString exportDir;
    QStringList messages; // texts missing from the dictionary
    // What `askLanguage` answers. It is English unless a test changes it.
    TLang language = enUS;
    // Zero when the window found a language in its settings.
    int languageAsked = 0;
};

// One settings folder per test, never the real home.
class ConfigDir
{
public:
    // The window reads this variable when it is built. A ConfigDir must therefore exist, and its
    // settings be written, before the TMainForm that should use them is constructed.
    ConfigDir() { qputenv("QEL_CONFIG_DIR", dir.path().toLocal8Bit()); }
    // The variable is removed rather than put back. When a ConfigDir inside another's lifetime
    // goes, none is set any more until a new one is made.
    ~ConfigDir() { qunsetenv("QEL_CONFIG_DIR"); }
    // The library stays off unless a test is about it: its import runs beside the window and
    // would add its outcome to the status at a moment of its own.
    void write(bool autoClock, int lang = enUS, bool keepInLibrary = false)
    {
        // `QVERIFY` here records a failure and returns from `write` alone; the test goes on with
        // whatever settings file exists.
        QVERIFY(testsupport::writeSettings(dir.filePath(QStringLiteral("QEL.ini")),
                                           {{QStringLiteral("Settings/Language"), lang},
                                            {QStringLiteral("Settings/AutoClock"), autoClock},
                                            {QStringLiteral("Library/Keep"), keepInLibrary}}));
    }
    // The same path that `write` fills. Tests open it with QSettings to read what the window
    // stored or to change a value between two windows.
    QString ini() const { return dir.filePath(QStringLiteral("QEL.ini")); }
    // The temporary folder is removed with its contents when the ConfigDir goes, together with any
    // library or catalogue the window wrote into it.
    QTemporaryDir dir;
};

TPortInfo forcedPort(const QString& path)
{
    TPortInfo p;
    p.Port = path;
    p.Forced = true;
    return p;
}

// The device object of the one main window alive; null when there is none or several.
TQelBase* workspace()
{
    // `topLevelWidgets` also lists hidden windows. A test calling this must have only one
    // TMainForm alive, shown or not; otherwise it gets null.
    QList<TMainForm*> forms;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<TMainForm*>(w))
            forms.append(form);
    // `workspace().device()` is itself null while no results or instrument are held, so null also
    // means an idle window.
    return forms.size() == 1 ? forms.first()->workspace().device() : nullptr;
}

QList<int> requestCodes(const TQelSim& sim)
{
    // Byte 3 of each recorded request is its command code. Each request must therefore hold at
    // least four bytes.
    QList<int> codes;
    for (const QByteArray& r : sim.requests())
        codes.append(uint8_t(r[3]));
    return codes;
}

QString readDone(int dup, int unique, int added)
{
    // For example, `readDone(12, 12, 0)` gives "Archive readed: 12 duplicate, 12 unique, 0 new
    // entries. ". The trailing space is part of it, and the status must equal this text exactly.
    return QStringLiteral("Archive readed: %1 duplicate, %2 unique, %3 new entries. ")
        .arg(dup)
        .arg(unique)
        .arg(added);
}

// A window connected to one stand-in, after its first download.
struct Connected
{
    explicit Connected(bool autoClock = true, int results = 12)
    {
        cfg.write(autoClock);
        // Holds `results` entries; a value of 1 or more is what the tests use.
        sim.setArchive(makeArchive(results, 21, 200));
        sim.setLine(TQelSim::linePipe); // the port itself is tested elsewhere
        started = sim.start();
        // Plugged before the window exists, so the port source lists it from the window's first
        // scan.
        ports.plug(forcedPort(sim.slavePath()));
        // The window keeps pointers to `ports` and `prompter`. Both outlive it, because `form` is
        // the last member declared and so the first destroyed.
        form = std::make_unique<TMainForm>(&ports, &prompter);
        // The stand-in sends nothing after its last reply: the download need not wait
        // long for late copies.
        form->workspace().setQuietTimeout(5);
        // The settling of device changes is the device list's own to test.
        form->deviceList().setChangeDelay(20);
        // Showing the window starts its scan and download. `waitRead` then waits for that download
        // to end.
        form->show();
    }
    bool waitRead(int dup, int unique, int added)
    {
        // The condition is checked each time the workspace reports a new status. It is true only
        // once the status reads exactly `readDone(dup, unique, added)`.
        return testsupport::waitOn(&form->workspace(), &TWorkspace::statusChanged, [&] {
            return form->statusText(0) == readDone(dup, unique, added);
        });
    }
    // Declared first, so it is destroyed last: the settings folder stays in place while the window
    // writes its settings on destruction.
    ConfigDir cfg;
    TQelSim sim;
    bool started = false;
    TFakePortSource ports;
    ScriptedPrompter prompter;
    std::unique_ptr<TMainForm> form;
};

void trigger(TMainForm& form, const char* action)
{
    // Actions are found by object name, so the name must be the action's objectName, not its
    // caption.
    auto* a = form.findChild<QAction*>(QString::fromLatin1(action));
    // A missing action fails the test and returns from this helper alone; the caller then goes on
    // and its next check fails.
    QVERIFY2(a, action);
    a->trigger();
}

// Archive files in a folder of their own; sets of other seeds share no result.
struct ArchiveFiles
{
    // Writes an archive file of `count` results under `name`, creating any folders the name
    // contains (for example "in/a.qel1x"), and returns its full path.
    QString write(const QString& name, int count, quint32 seed = 7)
    {
        const QString p = dir.filePath(name);
        QDir().mkpath(QFileInfo(p).path());
        // The newest date moves by 400 days per seed step. Seed 7 gives 2807 days after 2000-01-01
        // and seed 8 gives 3207, so files of different seeds share no result.
        const QDate newest = QDate(2000, 1, 1).addDays(400 * qint64(seed));
        QFile f(p);
        // An empty path is returned when the file cannot be created; a test then passes that empty
        // path on.
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write(testsupport::archiveFileBytes(makeArchive(count, seed, 40, 0, newest)));
        return p;
    }
    // Only builds the path. Used for targets that must not exist yet, such as save names and
    // missing files.
    QString path(const QString& name) const { return dir.filePath(name); }
    static QByteArray bytes(const QString& path)
    {
        QFile f(path);
        // An unreadable or missing file reads as an empty array, so two missing files compare
        // equal.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QTemporaryDir dir;
};

// A window without an instrument, started with `fileArg`.
struct Idle
{
    // The automatic clock is always off here. `keepInLibrary` turns on the library import on open.
    explicit Idle(const QString& fileArg = {}, bool keepInLibrary = false)
    {
        cfg.write(false, enUS, keepInLibrary);
        // The window is built but not shown. Tests that need geometry, focus or drops call `show`
        // themselves.
        form = std::make_unique<TMainForm>(&ports, &prompter, fileArg);
    }
    ConfigDir cfg;
    TFakePortSource ports;
    ScriptedPrompter prompter;
    std::unique_ptr<TMainForm> form;
};

QString fileOpened(int dup, int unique, int added)
{
    return QStringLiteral("File opened: %1 duplicate, %2 unique, %3 new entries.")
        .arg(dup)
        .arg(unique)
        .arg(added);
}

// A window started with a file of 12 results, for what needs results and no instrument.
struct Opened
{
    // The file is written before the window is built, because the window opens its argument during
    // construction.
    Opened()
    {
        cfg.write(false);
        form = std::make_unique<TMainForm>(&ports, &prompter,
                                           files.write(QStringLiteral("site.qel1x"), 12, 21));
        form->show();
    }
    bool ready() const
    {
        // For example, both parts hold once the status is "File opened: 0 duplicate, 12 unique, 12
        // new entries." and the table and graph are shown.
        return form->statusText(0) == fileOpened(0, 12, 12) && form->resultViewsShown();
    }
    // Declared first and so destroyed last: the archive file outlives the window that opened it.
    ArchiveFiles files;
    ConfigDir cfg;
    TFakePortSource ports;
    ScriptedPrompter prompter;
    std::unique_ptr<TMainForm> form;
};

// Errors about files are this prefix followed by the path; for a file that could not be read, a
// newline and a reason follow.
const QString kUnreadable = QStringLiteral("The file is unreadable or corrupted: ");
// The save-changes question text, which in these tests is asked in English.
const QString kSaveChanges = QStringLiteral("Save changes?");

} // namespace

// QtTest runs each private slot as a test function in declaration order. `initTestCase` runs
// before all of them wherever it is declared, and each `_data` slot supplies the rows of the
// function with the same name without the suffix.
class TstMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void startupSetsClockThenReadsTheArchive();
    void editMaterialsOpensOnTheReadAndWritesOnYes();
    void lostInstrumentClosesTheEditorWithoutAQuestion();
    void editorFormSizeBadCellAndEscape();
    void deleteResultsLocallyOrInTheInstrument_data();
    void deleteResultsLocallyOrInTheInstrument();
    void unitChangeRebuildsTableAndGraph();
    void selectingARowShowsItsGraphAndComment();
    void commentColumnFollowsTheCommentBox_data();
    void commentColumnFollowsTheCommentBox();
    void commentColumnLeavesTheTableInView();
    void secondInstrumentIsListedAndUnplugKeepsResults();
    void commandsNeedAnInstrument();
    void graphNamesItsResultOrSaysItHasNoSeries_data();
    void graphNamesItsResultOrSaysItHasNoSeries();
    void readCutShortIsSaidMarkedAndSavedWithANote();
    void measuringInstrumentStopsTheBusyBar();
    void silenceDuringAReadShowsWhatIsHeld();
    void progressCountsResultsAndStatusElides();
    void commentBoxTabMovesTheFocus();
    void helpShowsTheGuideInTheLanguage_data();
    void helpShowsTheGuideInTheLanguage();
    void settingsAreWrittenAndReadBack();
    void firstStartAsksLanguageAndCreatesFolders();
    void copyTableAndSelectionGiveTextAndCells_data();
    void copyTableAndSelectionGiveTextAndCells();
    void copyGraphAsTextUsesTheLocaleSeparator_data();
    void copyGraphAsTextUsesTheLocaleSeparator();
    void copyGraphAsImageIsWhatTheChartShows();
    void openChecksTheExtension_data();
    void openChecksTheExtension();
    void openWhileResultsAreShownAsksToMerge_data();
    void openWhileResultsAreShownAsksToMerge();
    void sameFileTwiceGivesOnlyDuplicates();
    void openedFilesGoIntoTheLibrary();
    void saveAsksForANameOnlyWithoutAFile();
    void saveAsOntoAnExistingFileAnsweredNoWritesNothing();
    void closeWhileConnectedEndsTheConnection();
    void failedOpenAndSaveChangeNothing();
    void fileArgumentIsOpenedAtStart_data();
    void fileArgumentIsOpenedAtStart();
    void severalFileArgumentsAreOpenedAsOne();
    void saveChangesQuestion_data();
    void saveChangesQuestion();
    void recentFilesInTheFileMenu();
    void droppedFilesOpen();
    void reportCommandsChooseRowsAndLayout_data();
    void reportCommandsChooseRowsAndLayout();
    void nothingToPrintWithoutResults();
    void exportWritesTheWholeTable();
    void reportHeaderReachesTheReport();
    void menusAndDialogsHaveAccessKeysInBothLanguages();
    void keyboardOpensTheMenusAndGoesRoundThePanes();
    void tableTakesTheRoomFirstAndObjectAndMaterialTheSpare();
    void titleNamesTheFileAndMarksChanges();
    void iconsTellTheCommandsApartInBothStyles();
    void appearanceDialogHasALabelAndItsOwnTitle();
    void dialogsStartWhereTheUserLastWas();
    void textsAreWholeInTheSmallestAndALargeWindow_data();
    void textsAreWholeInTheSmallestAndALargeWindow();

    void initTestCase();
    void languageSwitchTranslatesEveryWindowAndBack();
    void clickOnALanguageItem_data();
    void clickOnALanguageItem();
    void languageSwitchRebuildsTableGraphAndStatus();
    void qtDialogsSpeakTheChosenLanguage();
    void aboutShowsTheVersionLineInTheLanguage();
};

// A first start with the automatic clock on: the clock is set once, then the whole archive of 12
// results is read into an empty workspace.
void TstMainWindow::startupSetsClockThenReadsTheArchive()
{
    Connected c(true);
    QVERIFY(c.started);
    // 0 duplicate, 12 unique, 12 new: nothing was held before this download.
    QVERIFY(c.waitRead(0, 12, 12));
    // Exactly one clock write, because AutoClock was written as true.
    QCOMPARE(c.sim.clockWrites(), 1);
    // The discovery's own identification, then the workspace's.
    QCOMPARE(requestCodes(c.sim).mid(0, 4),
             (QList<int>{dcDevInfo, dcDevInfo, dcClockWrite, dcArchHead}));
    // The second status panel names the connected instrument.
    QCOMPARE(c.form->statusText(1), QStringLiteral("QEL-1.2 № A005"));
    QVERIFY(c.form->resultViewsShown());

    // Every result, newest first.
    TQelBase* dev = workspace();
    QVERIFY(dev);
    TStringGrid* grid = c.form->grid();
    // Twelve results plus the caption row.
    QCOMPARE(grid->rowCountAll(), 13);
    // `cell` takes the column first, then the row; row 0 is the caption.
    QCOMPARE(grid->cell(0, 0), QStringLiteral("Date"));
    // Each result must compare below the one after it, pair by pair.
    for (int i = 1; i < dev->archive().size(); ++i)
        QVERIFY(TQelBase::CompareResults(dev->archive()[i - 1], dev->archive()[i]) < 0);
    // Column 2 of table row 1 shows the number of the first result in the archive.
    QCOMPARE(grid->cell(2, 1), QString::number(dev->archive()[0].num()));

    // The graph and the comment are those of result 0.
    const TCalcQEL& r0 = dev->archive()[0];
    // The graph has one point per second of the series plus two. For example, a result of 100
    // samples at 10 per second would give 10 + 2 = 12 points.
    QCOMPARE(c.form->chart()->points().size(), r0.sampleCount() / r0.sampleFreq() + 2);
    QCOMPARE(c.form->chart()->bottomTitle(), QStringLiteral("Time, s"));
    // The generated results carry no comment.
    QCOMPARE(c.form->commentMemo()->toPlainText(), QString());
}

void TstMainWindow::deleteResultsLocallyOrInTheInstrument_data()
{
    // Whether the results came from a merge, the answer to the delete question, and the table rows
    // expected afterwards.
    QTest::addColumn<bool>("merged");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<int>("rows"); // table rows afterwards, the caption row included
    // Yes: two of the twelve results go, leaving 10 results plus the caption, so 11 rows.
    QTest::newRow("in the instrument, yes") << false << true << 11;
    // No: nothing is removed and the table keeps 13 rows.
    QTest::newRow("in the instrument, no") << false << false << 13;
    // After a merge, removal is local and no question is asked, so the answer given does not
    // matter.
    QTest::newRow("locally after a merge") << true << false << 11;
}

// Two results are removed either from the instrument or only from the window, depending on whether
// the held results came from a merge.
void TstMainWindow::deleteResultsLocallyOrInTheInstrument()
{
    QFETCH(bool, merged);
    QFETCH(bool, answer);
    QFETCH(int, rows);
    Connected c(false);
    QVERIFY(c.waitRead(0, 12, 12));
    if (merged) {
        // Answers the merge question Yes. A second download then finds all 12 results already
        // held.
        c.prompter.answers = {true};
        c.form->sDevSelectBoxChange();
        QVERIFY(c.waitRead(12, 12, 0));
    }
    // Cleared so that only the delete question is compared below.
    c.prompter.questions.clear();
    c.prompter.answers = {answer};
    // Taken before the removal. The delete request is expected to start at this result's index in
    // the instrument.
    const uint16_t second = workspace()->archive()[1].absIndex();
    // Table rows 3 and 4 (the caption is row 1): results 1 and 2.
    QTableView* view = c.form->basicGrid();
    view->selectionModel()->select(
        QItemSelection(view->model()->index(1, 0), view->model()->index(2, 10)),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Removal acts on the selected rows, here model rows 1 and 2.
    trigger(*c.form, "ActionRemove");
    QCOMPARE(c.form->grid()->rowCountAll(), rows);
    // The archive has one entry fewer than the table has rows, because the caption is not a
    // result.
    QCOMPARE(workspace()->archive().size(), rows - 1);
    if (merged) {
        QVERIFY(c.prompter.questions.isEmpty());
        QCOMPARE(c.sim.requestCount(dcResultDelete), 0);
        QCOMPARE(c.form->statusText(0), Msg(msgResultsRemoved, enUS));
        return;
    }
    QCOMPARE(c.prompter.questions,
             QStringList{QStringLiteral("Delete 2 results from the instrument? This cannot be "
                                        "undone.")});
    if (!answer) {
        QCOMPARE(c.sim.requestCount(dcResultDelete), 0);
        return;
    }
    // The status changes only once the instrument has answered the delete, so the wait can take up
    // to ten seconds.
    QVERIFY(testsupport::waitUntil(
        [&] { return c.form->statusText(0) == Msg(msgResultsRemoved, enUS); }, 10000));
    // The last request recorded is the delete.
    const QByteArray req = c.sim.requests().last();
    QCOMPARE(uint8_t(req[3]), uint8_t(dcResultDelete));
    // Its little-endian word at offset 4 is the first index to delete; the word at offset 6 is how
    // many, here 2.
    QCOMPARE(qelproto::le16(req.constData() + 4), second);
    QCOMPARE(qelproto::le16(req.constData() + 6), uint16_t(2));
}

// Changing the pressure unit rebuilds the captions, the values and the graph title from the same
// results; the results themselves stay unchanged.
void TstMainWindow::unitChangeRebuildsTableAndGraph()
{
    Opened c;
    QVERIFY(c.ready());
    // Column 9 of the first result row, read in the starting unit.
    const QString kpa = c.form->grid()->cell(9, 1);
    const TCalcQEL before = workspace()->archive()[0];
    trigger(*c.form, "smMmHg");
    // The unit action changes the stored choice as well as the display.
    QCOMPARE(c.form->config().Dimension, int(puMmRtSt));
    QCOMPARE(c.form->grid()->cell(9, 0), QStringLiteral("Patm, mmHg"));
    QVERIFY(c.form->grid()->cell(9, 1) != kpa);
    QCOMPARE(c.form->chart()->leftTitle(), QStringLiteral("Pressure, mmHg"));
    // The record itself is unchanged: only what is shown was converted.
    QVERIFY(SameRecord(before, workspace()->archive()[0]));
}

// The current row decides both the graph and the text in the comment box. Comments move between
// the box and the stored form in both directions.
void TstMainWindow::selectingARowShowsItsGraphAndComment()
{
    Opened c;
    QVERIFY(c.ready());
    // In the stored form here, a double carriage return parts lines and quotes surround "b c".
    // Shown in the box, the same comment reads "a", a new line, then "b c".
    workspace()->SetComment(3, QStringLiteral("a\r\r'b c'"));
    QTableView* view = c.form->basicGrid();
    view->setCurrentIndex(view->model()->index(3, 0));
    // Model row 3 is result 3, so its comment fills the box.
    QCOMPARE(c.form->commentMemo()->toPlainText(), QStringLiteral("a\nb c"));
    const TCalcQEL& r3 = workspace()->archive()[3];
    // The graph follows the same row: one point per second of result 3's series plus two.
    QCOMPARE(c.form->chart()->points().size(), r3.sampleCount() / r3.sampleFreq() + 2);

    // Leaving the comment box stores its lines in the stored form.
    c.form->commentMemo()->selectAll();
    c.form->commentMemo()->insertPlainText(QStringLiteral("x y\n\nz"));
    // Called directly, as leaving the box would call it.
    c.form->CommentMemoExit();
    // The typed lines "x y", an empty line and "z" come back as "'x y'\r\rz": the empty line does
    // not survive, and the line with a space is quoted.
    QCOMPARE(workspace()->GetComment(3), QStringLiteral("'x y'\r\rz"));
}

// A comment of 3,000 characters on one line, as a long note typed in one go.
QString longComment()
{
    // 30 characters repeated 100 times makes exactly 3,000.
    QString text = QStringLiteral("crack 0.2 mm along the joint, ").repeated(100);
    // The final space becomes a full stop, so the text ends on a character a cut would not remove.
    text.back() = u'.';
    return text;
}

// The plain text of a cell's tool tip.
QString tipOf(const QModelIndex& cell)
{
    // Tool tips may be HTML; converting through a document lets a test compare them with the typed
    // text.
    QTextDocument d;
    d.setHtml(cell.data(Qt::ToolTipRole).toString());
    return d.toPlainText();
}

void TstMainWindow::commentColumnFollowsTheCommentBox_data()
{
    // The text typed into the comment box, and what the table cell should then show.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("cell");
    QTest::newRow("one line") << u"crack at the joint"_qs << u"crack at the joint"_qs;
    // Only the first line shows, followed by an ellipsis.
    QTest::newRow("lines") << u"north pier\nsecond pour\nre-test in May"_qs << u"north pier…"_qs;
    // Long text is cut after 39 characters and an ellipsis is added.
    QTest::newRow("3000 characters")
        << longComment() << u"crack 0.2 mm along the joint, crack 0.2…"_qs;
}

// The last column shows each comment on one line and whole in its tip, as it is typed, stored,
// undone and redone; a copy of the table still names the comment once.
void TstMainWindow::commentColumnFollowsTheCommentBox()
{
    QFETCH(QString, typed);
    QFETCH(QString, cell);
    Opened c;
    QVERIFY(c.ready());
    QTableView* view = c.form->basicGrid();
    QAbstractItemModel* table = view->model();
    // The comment is the last column of the model.
    const int column = table->columnCount() - 1;
    QCOMPARE(table->headerData(column, Qt::Horizontal).toString(), u"Comment"_qs);
    const QModelIndex at = table->index(3, column);
    // Row 3 is made current, so the comment box edits result 3.
    view->setCurrentIndex(table->index(3, 0));
    // The cell is empty before anything is typed.
    QCOMPARE(at.data().toString(), QString());

    c.form->commentMemo()->insertPlainText(typed);
    // The cell follows the box while the text is typed, before it is stored.
    QCOMPARE(at.data().toString(), cell);
    QCOMPARE(tipOf(at), typed);
    // Stored as another row is chosen.
    view->setCurrentIndex(table->index(4, 0));
    QCOMPARE(workspace()->archive()[3].UserComment.isEmpty(), false);
    QCOMPARE(table->index(3, column).data().toString(), cell);
    // Undo takes the stored comment back, clearing both the cell and its tip.
    trigger(*c.form, "ActionUndo");
    QCOMPARE(table->index(3, column).data().toString(), QString());
    QCOMPARE(tipOf(table->index(3, column)), QString());
    trigger(*c.form, "ActionRedo");
    QCOMPARE(table->index(3, column).data().toString(), cell);
    QCOMPARE(tipOf(table->index(3, column)), typed);

    trigger(*c.form, "ActionCopyTable");
    // The first line of the copied text is the caption row.
    const QString header = QApplication::clipboard()->text().section(QStringLiteral("\r\n"), 0, 0);
    QCOMPARE(header.count(u"Comment"_qs), 1);
    // The caption row ends in a tab after "Comment", as each copied line does.
    QVERIFY(header.endsWith(u"\tComment\t"_qs));

    // After a language switch the column caption changes, but the shortened comment stays the
    // same.
    trigger(*c.form, "smRU");
    QCOMPARE(table->headerData(column, Qt::Horizontal).toString(), u"Комментарий"_qs);
    QCOMPARE(table->index(3, column).data().toString(), cell);
}

// A long comment takes no more than its column's most at 800 × 600, where m, a and h stay in
// view; a wide window holds every column, the comments' too, and gives the spare width to
// Object and Material.
void TstMainWindow::commentColumnLeavesTheTableInView()
{
    // Twelve results with seed 7.
    ArchiveFiles files;
    Idle w(files.write(QStringLiteral("a.qel1x"), 12));
    TMainForm& form = *w.form;
    QTableView* view = form.basicGrid();
    QHeaderView* header = view->horizontalHeader();
    // Sized before showing, so the first layout already runs at 800 × 600.
    form.resize(800, 600);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Measured with the table's own font, the same font the column widths are computed from.
    const QFontMetrics metrics(view->font());
    const int column = header->count() - 1;
    // No comment yet: the column is as wide as its caption.
    QTRY_COMPARE(header->sectionSize(column), metrics.horizontalAdvance(u"Comment"_qs) + 15);

    view->setCurrentIndex(view->model()->index(0, 0));
    form.commentMemo()->insertPlainText(longComment());
    form.CommentMemoExit();
    // `CommentColumnMost` is the cap: a 3,000-character comment widens the column only up to it.
    QTRY_COMPARE(header->sectionSize(column), CommentColumnMost(metrics));
    // Column 8 starts inside the viewport and, on the next check, also ends inside it.
    QVERIFY(header->sectionViewportPosition(8) >= 0);
    QTRY_VERIFY(header->sectionViewportPosition(8) + header->sectionSize(8) <=
                view->viewport()->width());

    form.resize(1600, 900);
    // The widths the cells alone would need; the extra width given to column 4 is measured against
    // this.
    const QList<int> fit = FitColumnWidths(
        *form.grid(), [&](const QString& t) { return metrics.horizontalAdvance(t); }, 0);
    // Column 4 gets more than 50 pixels over its own need once the window is wide.
    QTRY_VERIFY(header->sectionSize(4) > fit[4] + 50);
    // The whole header fits the viewport at 1600 × 900.
    QTRY_VERIFY(header->length() <= view->viewport()->width());
    QCOMPARE(header->sectionSize(column), CommentColumnMost(metrics));
}

void TstMainWindow::secondInstrumentIsListedAndUnplugKeepsResults()
{
    Connected c(false);
    QVERIFY(c.waitRead(0, 12, 12));
    TQelSim second;
    second.setLine(TQelSim::linePipe);
    // A different serial number, so the second item has its own label.
    second.setSerialNumber(2054);
    QVERIFY(second.start());
    c.ports.plug(forcedPort(second.slavePath()));
    QComboBox* box = c.form->devSelectBox();
    // A new entry shows up only after the device list's change delay, hence the wait.
    QVERIFY(testsupport::waitUntil([&] { return box->count() == 2; }, 5000));
    QCOMPARE(box->currentIndex(), 0); // the first stays chosen
    QCOMPARE(box->itemText(1), QStringLiteral("QEL-1.2 № A006"));
    QCOMPARE(workspace()->GetPortName(), c.sim.slavePath());

    // The instrument in use goes: the results stay, nothing is chosen any more.
    c.sim.unplug();
    c.ports.unplug(c.sim.slavePath());
    QVERIFY(testsupport::waitUntil([&] { return box->count() == 1; }, 10000));
    QCOMPARE(c.form->statusText(0), Msg(msgDevDisconnected, enUS));
    QCOMPARE(c.form->statusText(1), Msg(msgNotConnected, enUS));
    QCOMPARE(box->currentIndex(), -1);
    // The results are now held as if loaded from a file.
    QVERIFY(c.form->workspace().isLoadTypeFile());
    QVERIFY(c.form->resultViewsShown());
    QCOMPARE(c.form->grid()->rowCountAll(), 13);

    // It comes back: listed, not connected.
    const TQelBase* held = workspace();
    QVERIFY(c.sim.start());
    c.ports.plug(forcedPort(c.sim.slavePath()));
    QVERIFY(testsupport::waitUntil([&] { return box->count() == 2; }, 5000));
    // Still the same device object: the return did not start a new workspace.
    QCOMPARE(workspace(), held);
    QCOMPARE(box->currentIndex(), -1);
}

// With no instrument chosen, each device command only reports that none is selected.
void TstMainWindow::commandsNeedAnInstrument()
{
    ConfigDir cfg;
    cfg.write(false);
    TFakePortSource ports;
    ScriptedPrompter prompter;
    // The window is not shown, so no scan runs and the device list stays empty.
    TMainForm form(&ports, &prompter);
    for (const char* action :
         {"ActionRead", "ActionClock", "ActionMaterials", "ActionObjects", "ActionScreenshot"}) {
        trigger(form, action);
        QCOMPARE(form.statusText(0), Msg(msgDevNotSelected, enUS));
    }
    // The unit can be changed with no results held: there is nothing to rebuild.
    trigger(form, "smMmHg"); // no workspace: only the choice changes
    QCOMPARE(form.config().Dimension, int(puMmRtSt));
    QVERIFY(!form.workspace().device());
}

void TstMainWindow::graphNamesItsResultOrSaysItHasNoSeries_data()
{
    // The settings language and the note the graph should show for a result with no series.
    QTest::addColumn<int>("lang");
    QTest::addColumn<QString>("note");
    QTest::newRow("ru") << int(ruRU) << QStringLiteral("Нет серии давления");
    QTest::newRow("en") << int(enUS) << QStringLiteral("No pressure series");
}

// As a file manager starts the program with the files chosen: one workspace, as File >
// Open makes of several files, not the first file alone.
void TstMainWindow::severalFileArgumentsAreOpenedAsOne()
{
    ArchiveFiles files;
    const QString a = files.write(QStringLiteral("a.qel1x"), 3, 7);
    const QString b = files.write(QStringLiteral("b.qel1x"), 4, 8);
    ConfigDir cfg;
    cfg.write(true);
    TFakePortSource ports;
    ScriptedPrompter prompter;
    // This constructor takes a list of files.
    TMainForm form(&ports, &prompter, QStringList{a, b, a});
    form.show();
    QVERIFY(prompter.errors.isEmpty());
    QVERIFY(prompter.questions.isEmpty());
    QVERIFY(form.resultViewsShown());
    // 3 results from a and 4 from b make 7; the second a adds nothing.
    QCOMPARE(workspace()->archive().size(), 7);
    // Seven results plus the caption row.
    QCOMPARE(form.grid()->rowCountAll(), 8);
    // The repeated a gives 3 duplicates; 7 unique results in all.
    QCOMPARE(form.statusText(0), fileOpened(3, 7, 4));
    // Merged results are no one file's: Save asks for a name.
    QVERIFY(form.fileCommands().currentFileName().isEmpty());
}

// The graph title names the result by date, time and number. A result with no samples shows a note
// in the graph's language instead of empty axes.
void TstMainWindow::graphNamesItsResultOrSaysItHasNoSeries()
{
    QFETCH(int, lang);
    QFETCH(QString, note);
    ArchiveFiles files;
    // Three results, seed 4.
    QList<TCalcQEL> results = makeArchive(3, 4, 40);
    // Result 1 gets an empty series: its sample count becomes 0 while its sampling rate stays.
    results[1] = TResultBuilder(results[1]).series(0, results[1].sampleFreq()).samples({});
    const QString path = files.path(QStringLiteral("noseries.qel1x"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(testsupport::archiveFileBytes(results));
    f.close();
    ConfigDir cfg;
    cfg.write(false, lang);
    TFakePortSource ports;
    ScriptedPrompter prompter;
    TMainForm form(&ports, &prompter, path);
    form.show();
    // Builds the expected title from the stored date. The year is stored as an offset from 2000.
    // For example, day 5, month 3, year 24, 9:07 and number 15 give "05.03.2024 09:07 № 15".
    auto title = [&](int i) {
        const TArchBase& b = workspace()->archive()[i].base();
        return QStringLiteral("%1.%2.%3 %4:%5 № %6")
            .arg(b.DateTime.Day, 2, 10, QChar(u'0'))
            .arg(b.DateTime.Month, 2, 10, QChar(u'0'))
            .arg(2000 + b.DateTime.Year)
            .arg(b.DateTime.Hour, 2, 10, QChar(u'0'))
            .arg(b.DateTime.Minute, 2, 10, QChar(u'0'))
            .arg(b.Num);
    };
    QCOMPARE(form.chart()->title(), title(0));
    QVERIFY(form.chart()->note().isEmpty());
    QVERIFY(form.chart()->view()->timeAxis()->isVisible());
    // Sorting may have moved the empty result, so its row is found by its sample count: row 1 if
    // that one is empty, otherwise row 2.
    const int empty = workspace()->archive()[1].sampleCount() == 0 ? 1 : 2;
    QCOMPARE(workspace()->archive()[empty].sampleCount(), uint16_t(0));
    // Making that row current switches the graph to it.
    form.basicGrid()->setCurrentIndex(form.basicGrid()->model()->index(empty, 0));
    QCOMPARE(form.chart()->title(), title(empty));
    QCOMPARE(form.chart()->note(), note);
    QCOMPARE(form.chart()->view()->note(), note);
    // No empty axes of 0 to 1 that would read as a measurement.
    QVERIFY(!form.chart()->view()->timeAxis()->isVisible());
    QVERIFY(!form.chart()->view()->pressureAxis()->isVisible());
    // Going back to a result with a series removes the note and shows the axes again.
    form.basicGrid()->setCurrentIndex(form.basicGrid()->model()->index(0, 0));
    QVERIFY(form.chart()->view()->note().isEmpty());
    QVERIFY(form.chart()->view()->pressureAxis()->isVisible());
}

// A download cut short during the series still shows what arrived. Each result with a short series
// is marked in the table, the status counts them, and a save reports the count.
void TstMainWindow::readCutShortIsSaidMarkedAndSavedWithANote()
{
    Connected c(false);
    // The cable is pulled while the series of the third result is asked for.
    int asked = 0;
    // The connection is made before the download starts, so every request is seen, including the
    // third request for samples.
    QObject::connect(&c.sim, &TQelSim::requestReceived, &c.sim, [&](int code) {
        if (code == dcArchSamples && ++asked == 3)
            c.sim.unplug();
    });
    // Results are shown even though the download ended early.
    QVERIFY(testsupport::waitUntil([&] { return c.form->resultViewsShown(); }, 10000));
    const QString status = c.form->statusText(0);
    // The count of results was read in full; only the series are short.
    QVERIFY2(status.startsWith(QStringLiteral("Device disconnected. The archive was not read "
                                              "completely: 12 of 12 results,")),
             qPrintable(status));
    int marked = 0;
    for (int row = 1; row < c.form->grid()->rowCountAll(); ++row) {
        // Table row r belongs to archive entry r − 1.
        const TCalcQEL& r = workspace()->archive()[row - 1];
        // A series is whole when it holds as many samples as the result announces.
        const bool whole = r.Samples.size() == r.sampleCount();
        // Column 2 of the result's row carries both marks.
        const QModelIndex cell = c.form->grid()->index(row - 1, 2);
        // A tip appears only on short series.
        QCOMPARE(cell.data(Qt::ToolTipRole).toString().isEmpty(), whole);
        // A background colour appears only on short series.
        QCOMPARE(cell.data(Qt::BackgroundRole).isValid(), !whole);
        marked += whole ? 0 : 1;
    }
    // The first two series were answered before the unplug, so at least ten of the twelve are
    // short.
    QVERIFY(marked >= 10);
    QVERIFY2(status.endsWith(QStringLiteral(" %1 series incomplete.").arg(marked)),
             qPrintable(status));
    // Saving is allowed, but not silently.
    QTemporaryDir dir;
    // The save dialog answers with this name, since downloaded results belong to no file.
    c.prompter.saveNames = {dir.filePath(QStringLiteral("cut.qel1x"))};
    trigger(*c.form, "ActionSave");
    QCOMPARE(c.form->statusText(0),
             QStringLiteral("File saved, incomplete series: %1").arg(marked));
}

void TstMainWindow::measuringInstrumentStopsTheBusyBar()
{
    ConfigDir cfg;
    cfg.write(false);
    TQelSim sim;
    sim.setLine(TQelSim::linePipe);
    // Busy from the start, so its answer reports a measurement.
    sim.setBusy(true);
    QVERIFY(sim.start());
    TFakePortSource ports;
    ports.plug(forcedPort(sim.slavePath()));
    ScriptedPrompter prompter;
    TMainForm form(&ports, &prompter);
    form.show();
    // While the read waits for its count the bar runs; the instrument's "measuring" ends
    // the wait, and the bar stands empty.
    QVERIFY(testsupport::waitUntil([&] { return form.statusText(0) == Msg(msgMeasIsGoing, enUS); },
                                   10000));
    // A maximum above zero means the bar has a range and is no longer the running indicator that a
    // 0 to 0 range gives.
    QVERIFY(form.progressBar()->maximum() > 0);
    QVERIFY(form.progressBar()->value() <= form.progressBar()->minimum()); // empty
    QVERIFY(!form.resultViewsShown());
}

// When the instrument falls silent during the archive read, the window stops waiting, shows what
// it has, hides the bar and drops the connection.
void TstMainWindow::silenceDuringAReadShowsWhatIsHeld()
{
    ConfigDir cfg;
    cfg.write(false);
    TQelSim sim;
    sim.setLine(TQelSim::linePipe);
    QVERIFY(sim.start());
    TFakePortSource ports;
    ports.plug(forcedPort(sim.slavePath()));
    ScriptedPrompter prompter;
    TMainForm form(&ports, &prompter);
    // The instrument stops answering once the archive is asked for. The silence that counts
    // as no answer is cut short only from then on: the exchanges before keep their own.
    // Connected before the scan, which runs from the loop.
    QObject::connect(&sim, &TQelSim::requestReceived, &sim, [&sim, &form](int code) {
        if (code != dcArchHead)
            return;
        sim.setSilent(true);
        // The device object may not exist yet when a request arrives, hence the check.
        if (TQelBase* dev = form.workspace().device())
            dev->setNoAnswerTimeout(20);
    });
    form.show();
    QVERIFY(
        testsupport::waitUntil([&] { return form.statusText(0) == Msg(msgNoAnswer, enUS); }, 5000));
    // The result views are shown even though no result arrived.
    QVERIFY(form.resultViewsShown());
    QVERIFY(!form.progressBar()->isVisibleTo(&form));
    QCOMPARE(form.statusText(1), Msg(msgNotConnected, enUS));
    // The caption row plus one more.
    QCOMPARE(form.grid()->rowCountAll(), 2); // nothing held: the empty table
}

// The bar counts results as "value / maximum" and runs without a count until the instrument gives
// one. The first status panel shortens long text with an ellipsis and keeps it whole in its tip.
void TstMainWindow::progressCountsResultsAndStatusElides()
{
    Connected c(false);
    QProgressBar* bar = c.form->progressBar();
    QVERIFY(bar->isTextVisible());
    QCOMPARE(bar->format(), QStringLiteral("%v / %m"));
    QStringList texts;
    // Records the bar's text at every change. The last one must be the final count.
    QObject::connect(bar, &QProgressBar::valueChanged, bar, [&] { texts.append(bar->text()); });
    bool ranWithoutCount = false; // before the instrument announced its count
    QObject::connect(&c.form->workspace(), &TWorkspace::progressChanged, bar,
                     [&] { ranWithoutCount = ranWithoutCount || bar->maximum() == 0; });
    QVERIFY(c.waitRead(0, 12, 12));
    QVERIFY(ranWithoutCount);
    QVERIFY(!texts.isEmpty());
    // Twelve of twelve results.
    QCOMPARE(texts.last(), QStringLiteral("12 / 12"));

    auto* panel = c.form->findChild<QLabel*>(QStringLiteral("StatusPanel0"));
    QVERIFY(panel);
    const QString status = c.form->statusText(0);
    // At 60 pixels the text cannot fit, so the label shows a shortened copy.
    panel->setFixedWidth(60);
    // Ends with U+2026, the ellipsis character.
    QVERIFY(panel->text().endsWith(QChar(0x2026)));
    QCOMPARE(panel->toolTip(), status);
    // `statusText` gives the full text, not what the narrow label shows.
    QCOMPARE(c.form->statusText(0), status);
    panel->setFixedWidth(2000);
    // With room enough the label shows the text whole again.
    QCOMPARE(panel->text(), status);
}

void TstMainWindow::commentBoxTabMovesTheFocus()
{
    ConfigDir cfg;
    cfg.write(false);
    TFakePortSource ports;
    ScriptedPrompter prompter;
    TMainForm form(&ports, &prompter);
    // Tab leaves the comment box instead of being typed into the comment.
    QVERIFY(form.commentMemo()->tabChangesFocus());
}

void TstMainWindow::helpShowsTheGuideInTheLanguage_data()
{
    // Each language has its own help file.
    QTest::addColumn<int>("lang");
    QTest::addColumn<QString>("file");
    QTest::newRow("ru") << int(ruRU) << QStringLiteral("Qel1Help.html");
    QTest::newRow("en") << int(enUS) << QStringLiteral("Qel1EngHelp.html");
}

// Help opens the guide file of the settings language, with a translated title, and Escape hides
// it.
void TstMainWindow::helpShowsTheGuideInTheLanguage()
{
    QFETCH(int, lang);
    QFETCH(QString, file);
    ConfigDir cfg;
    cfg.write(false, lang);
    TFakePortSource ports;
    ScriptedPrompter prompter;
    TMainForm form(&ports, &prompter);
    trigger(form, "ActionHelp");
    THelpWindow* help = form.helpWindow();
    QVERIFY(help);
    QVERIFY(help->isVisible());
    QCOMPARE(help->browser()->source().fileName(), file);
    // The file was actually loaded, not just named.
    QVERIFY(!help->browser()->toPlainText().isEmpty());
    QCOMPARE(help->windowTitle(),
             (lang == ruRU ? u"Справка"_qs : u"Help"_qs) + u" — QEL-1.Connect"_qs);
    // Escape puts the guide away.
    QVERIFY(QTest::qWaitForWindowActive(help));
    QTest::keyClick(help->browser(), Qt::Key_Escape);
    QTRY_VERIFY(!help->isVisible());
}

// Settings changed in one window are written on close and read by the next window. Out-of-range
// values fall back to defaults.
void TstMainWindow::settingsAreWrittenAndReadBack()
{
    ConfigDir cfg;
    cfg.write(true);
    TFakePortSource ports;
    ScriptedPrompter prompter;
    {
        TMainForm form(&ports, &prompter);
        form.show();
        // The atm unit is stored as dimension 1.
        trigger(form, "smAtm");
        form.findChild<QAction*>(QStringLiteral("smClockAuto"))->setChecked(false);
        form.findChild<QAction*>(QStringLiteral("smPrintComments"))->setChecked(true);
        form.resize(1000, 700);
        form.close();
    }
    QSettings s(cfg.ini(), QSettings::IniFormat);
    // QSettings in INI format, the same format the window writes.
    QCOMPARE(s.value(QStringLiteral("Settings/Dimension")).toInt(), 1);
    QCOMPARE(s.value(QStringLiteral("Settings/AutoClock")).toInt(), 0);
    QCOMPARE(s.value(QStringLiteral("Settings/PrintComments")).toInt(), 1);
    // Written as English by `cfg.write`, and English is stored as 1.
    QCOMPARE(s.value(QStringLiteral("Settings/Language")).toInt(), 1);
    // The window stores its placement as text.
    QVERIFY(!s.value(QStringLiteral("GUI/Placement")).toString().isEmpty());

    // A new window reads back every value written above.
    TMainForm again(&ports, &prompter);
    QCOMPARE(again.config().Dimension, 1);
    QVERIFY(again.findChild<QAction*>(QStringLiteral("smAtm"))->isChecked());
    QVERIFY(!again.findChild<QAction*>(QStringLiteral("smClockAuto"))->isChecked());
    QVERIFY(again.findChild<QAction*>(QStringLiteral("smPrintComments"))->isChecked());
    // The size comes back exactly.
    QCOMPARE(again.size(), QSize(1000, 700));
    // The language was in the settings, so no question was asked.
    QCOMPARE(prompter.languageAsked, 0);

    // Out-of-range values read as the defaults.
    s.setValue(QStringLiteral("Settings/Language"), 5);
    s.setValue(QStringLiteral("Settings/Dimension"), 9);
    // Flushed to disk so the next window reads the new values.
    s.sync();
    TMainForm third(&ports, &prompter);
    QCOMPARE(third.config().Lang, 0);
    QCOMPARE(third.config().Dimension, 0);
    // Language 0 is Russian: the "Ready" text is Russian's.
    QCOMPARE(third.statusText(0), Msg(msgReady, ruRU));
}

// Without a settings file the window asks the language once, creates its screenshot folder and
// starts with the default options.
void TstMainWindow::firstStartAsksLanguageAndCreatesFolders()
{
    // Nothing is written, so this is a first start.
    ConfigDir cfg;
    TFakePortSource ports;
    ScriptedPrompter prompter;
    // The answer the language question will get.
    prompter.language = enUS;
    TMainForm form(&ports, &prompter);
    QCOMPARE(prompter.languageAsked, 1);
    // The ScreenShots folder is made inside the settings folder.
    QVERIFY(QFileInfo(cfg.dir.filePath(QStringLiteral("ScreenShots"))).isDir());
    QCOMPARE(form.config().Lang, int(enUS));
    // The menus were built in the language chosen.
    QCOMPARE(form.findChild<QAction*>(QStringLiteral("ActionSaveAs"))->text(),
             QStringLiteral("Save &as…"));
    QVERIFY(form.findChild<QAction*>(QStringLiteral("smEN"))->isChecked());
    QVERIFY(form.findChild<QAction*>(QStringLiteral("smClockAuto"))->isChecked());
    // The unit in force is checked from the first start.
    for (const char* unit : {"smKPa", "smAtm", "smKgs", "smMmHg"})
        QCOMPARE(form.findChild<QAction*>(QString::fromLatin1(unit))->isChecked(),
                 qstrcmp(unit, "smKPa") == 0);
    QCOMPARE(form.config().Dimension, 0);
    QCOMPARE(form.statusText(0), QStringLiteral("Ready."));
    QCOMPARE(form.statusText(1), QStringLiteral("Not connected"));
}

void TstMainWindow::copyTableAndSelectionGiveTextAndCells_data()
{
    // The command, then the first and last table rows copied, with the caption as row 0.
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("first"); // table rows, the caption being row 0
    QTest::addColumn<int>("last");
    // The whole table: rows 1 to 12.
    QTest::newRow("table") << QStringLiteral("ActionCopyTable") << 1 << 12;
    // Selected rows 2 to 4, which are results 1 to 3.
    QTest::newRow("rows 2 to 4 selected") << QStringLiteral("ActionCopySelected") << 2 << 4;
}

// Copying puts the same cells on the clipboard both as tab-separated text and as an HTML table;
// the comment becomes the last field.
void TstMainWindow::copyTableAndSelectionGiveTextAndCells()
{
    QFETCH(QString, action);
    QFETCH(int, first);
    QFETCH(int, last);
    Opened c;
    QVERIFY(c.ready());
    TQelBase* dev = workspace();
    // Result 1's comment holds an apostrophe and a carriage return.
    dev->SetComment(1, QStringLiteral("two'\rlines"));
    QTableView* view = c.form->basicGrid();
    // Model rows start at 0, so table rows first to last are model rows first − 1 to last − 1. The
    // table case selects too, but copies every row regardless.
    view->selectionModel()->select(
        QItemSelection(view->model()->index(first - 1, 0), view->model()->index(last - 1, 10)),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Cleared so that a copy that did nothing cannot pass on older contents.
    QGuiApplication::clipboard()->clear();
    trigger(*c.form, action.toLatin1().constData());
    QCOMPARE(c.form->statusText(0), QStringLiteral("Results copied"));

    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    QVERIFY(mime && mime->hasText() && mime->hasHtml());
    const QStringList lines = mime->text().split(QStringLiteral("\r\n"));
    // For rows 2 to 4: a caption line, three rows and the empty piece after the final break make 5
    // lines.
    QCOMPARE(lines.size(), last - first + 3); // header, the rows, and nothing after the last
    QVERIFY(lines.last().isEmpty());
    QVERIFY(lines[0].startsWith(QStringLiteral("Date\tTime\t")));
    QVERIFY(lines[0].endsWith(QStringLiteral("\tComment\t")));
    const TStringGrid* grid = c.form->grid();
    for (int row = first; row <= last; ++row) {
        const QStringList fields = lines[row - first + 1].split(u'\t');
        // Eleven cells, the comment, and the empty piece after the trailing tab make 12.
        QCOMPARE(fields.size(), 12);
        for (int col = 0; col < 11; ++col)
            QCOMPARE(fields[col], grid->cell(col, row));
        // Result row - 1's comment, its carriage return a space, its apostrophe kept.
        QCOMPARE(fields[11], row == 2 ? QStringLiteral("two' lines") : QString());
    }
    // The same cells as an HTML table.
    const QString html = mime->html();
    // One table row per copied row, plus the caption row. For example, rows 1 to 12 give 13.
    QCOMPARE(html.count(QStringLiteral("<tr>")), last - first + 2);
    // The cells are HTML-escaped in the table.
    QVERIFY(html.contains(QStringLiteral("<td>") + grid->cell(0, first).toHtmlEscaped() +
                          QStringLiteral("</td>")));
    // Result 1's comment is on table row 2, so only the cases including that row can check it.
    if (first <= 2)
        QVERIFY(html.contains(QStringLiteral("<td>two'<br>lines</td>")));
}

void TstMainWindow::copyGraphAsTextUsesTheLocaleSeparator_data()
{
    // The locale in force and the decimal separator it uses.
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QChar>("sep");
    QTest::newRow("decimal point") << QLocale::c() << QChar(u'.');
    QTest::newRow("decimal comma") << QLocale(QLocale::Russian, QLocale::Russia) << QChar(u',');
}

// Copying the graph as text writes time and pressure per point, with the decimal separator of the
// default locale.
void TstMainWindow::copyGraphAsTextUsesTheLocaleSeparator()
{
    QFETCH(QLocale, locale);
    QFETCH(QChar, sep);
    const QLocale before;
    QLocale::setDefault(locale);
    // The previous locale comes back however the test ends, including on a failed check.
    const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });
    Opened c;
    QVERIFY(c.ready());
    trigger(*c.form, "ActionCopyDetails");
    QCOMPARE(c.form->statusText(0), QStringLiteral("Results copied"));
    const QStringList lines = QGuiApplication::clipboard()->text().split(QStringLiteral("\r\n"));
    const QList<QPointF> points = c.form->chart()->points();
    QVERIFY(points.size() > 2);
    // A caption line, one line per point, and the empty piece after the final break.
    QCOMPARE(lines.size(), points.size() + 2);
    QCOMPARE(lines[0], QStringLiteral("Time, s\tPressure, kPa"));
    for (int i = 0; i < points.size(); ++i) {
        const QStringList f = lines[i + 1].split(u'\t');
        QCOMPARE(f.size(), 2);
        // Time is the point's index: whole seconds from 0.
        QCOMPARE(f[0], QString::number(i));
        // The other separator must not appear, not even as a thousands separator.
        QVERIFY2(!f[1].contains(sep == u'.' ? u',' : u'.'), qPrintable(f[1]));
        QString value = f[1];
        // Once the separator is put back to a point, the value reads exactly as the graph's y.
        QCOMPARE(value.replace(sep, u'.').toDouble(), points[i].y());
    }
}

// The copied image is the chart view as shown, and after a zoom it is the zoomed view.
void TstMainWindow::copyGraphAsImageIsWhatTheChartShows()
{
    Opened c;
    QVERIFY(c.ready());
    TPressChartView* chart = c.form->chart()->view();
    // Grabbing a window that is not exposed would not give what is on screen.
    QVERIFY(QTest::qWaitForWindowExposed(c.form.get()));
    trigger(*c.form, "ActionCopyGraph");
    QCOMPARE(c.form->statusText(0), QStringLiteral("Results copied"));
    const QImage whole = QGuiApplication::clipboard()->image();
    // The clipboard image matches a fresh grab of the view, first in size, then pixel for pixel in
    // RGB32.
    QCOMPARE(whole.size(), chart->grab().size());
    QCOMPARE(whole.convertToFormat(QImage::Format_RGB32),
             chart->grab().toImage().convertToFormat(QImage::Format_RGB32));
    // Zoomed in, the copy is the zoomed picture.
    chart->chart()->zoomIn();
    trigger(*c.form, "ActionCopyGraph");
    const QImage zoomed = QGuiApplication::clipboard()->image();
    // The zoomed copy has the same size but different pixels.
    QCOMPARE(zoomed.size(), whole.size());
    QVERIFY(zoomed.convertToFormat(QImage::Format_RGB32) !=
            whole.convertToFormat(QImage::Format_RGB32));
}

void TstMainWindow::openChecksTheExtension_data()
{
    // The name to write and open, and whether the window takes it.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("accepted") << "site.qel1x" << true;
    // Case does not matter in the extension.
    QTest::newRow("capitals") << "SITE.QEL1X" << true;
    // Has no extension, only a folder whose name holds a full stop.
    QTest::newRow("folder with a full stop") << "v1.2/site" << false;
}

// Open accepts a file by its extension alone and reports the rest as unreadable, without changing
// the idle window.
void TstMainWindow::openChecksTheExtension()
{
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    ArchiveFiles files;
    const QString path = files.write(name, 6);
    Idle w;
    w.prompter.openNames = {{path}};
    trigger(*w.form, "ActionOpen");
    QCOMPARE(w.prompter.openDialogs, 1);
    if (!accepted) {
        // One error naming the path; nothing else happened.
        QCOMPARE(w.prompter.errors, QStringList{kUnreadable + path});
        QVERIFY(!w.form->workspace().device());
        QVERIFY(!w.form->resultViewsShown());
        // The status is still the one from the start.
        QCOMPARE(w.form->statusText(0), QStringLiteral("Ready."));
        return;
    }
    QVERIFY(w.prompter.errors.isEmpty());
    QVERIFY(w.prompter.questions.isEmpty());
    QCOMPARE(w.form->statusText(0), fileOpened(0, 6, 6));
    QCOMPARE(w.form->statusText(1),
             w.form->workspace().device()->GetDeviceName() + QStringLiteral(" — ") + name);
    // The window title is the file name followed by the application's display name.
    QTRY_COMPARE(w.form->windowTitle(), QFileInfo(path).fileName() + u" — QEL-1.Connect"_qs);
    QVERIFY(w.form->resultViewsShown());
    // Six results plus the caption row.
    QCOMPARE(w.form->grid()->rowCountAll(), 7);
    QVERIFY(w.form->workspace().isLoadTypeFile());
    // The opened file becomes the target of Save.
    QCOMPARE(w.form->fileCommands().currentFileName(), path);
}

void TstMainWindow::openWhileResultsAreShownAsksToMerge_data()
{
    // The answer given to the merge question.
    QTest::addColumn<bool>("merge");
    QTest::newRow("Yes") << true;
    QTest::newRow("No") << false;
}

// Opening a file while downloaded results are shown asks whether to merge. Yes keeps both and the
// connection; No first asks about the unsaved results, then replaces them.
void TstMainWindow::openWhileResultsAreShownAsksToMerge()
{
    QFETCH(bool, merge);
    Connected c(false);
    QVERIFY(c.waitRead(0, 12, 12));
    ArchiveFiles files;
    c.prompter.openNames = {{files.write(QStringLiteral("a.qel1x"), 5)}};
    // Yes merges. No leads to the save-changes question, answered by `saveChoices`.
    c.prompter.answers = {merge};
    c.prompter.saveChoices = {TSaveChoice::Discard}; // the downloaded results are in no file
    trigger(*c.form, "ActionOpen");
    QCOMPARE(c.prompter.questions.first(), Msg(msgMergeResults, enUS));
    QCOMPARE(c.prompter.questions.size(), merge ? 1 : 2);
    // 12 + 5 results plus the caption make 18 rows; 5 results alone make 6.
    QCOMPARE(c.form->grid()->rowCountAll(), merge ? 18 : 6);
    // Both cases add the same 5 new results; only the unique count differs.
    QCOMPARE(c.form->statusText(0), fileOpened(0, merge ? 17 : 5, 5));
    // The instrument box shows no choice: device commands need one again.
    QCOMPARE(c.form->devSelectBox()->currentIndex(), -1);
    // Device commands now report that no instrument is selected.
    trigger(*c.form, "ActionRead");
    QCOMPARE(c.form->statusText(0), Msg(msgDevNotSelected, enUS));
    // Yes keeps the connection; No released it with its workspace.
    QCOMPARE(c.form->workspace().connectedPort().isEmpty(), !merge);
}

// A file opened twice and merged adds nothing the second time: all six results count as
// duplicates.
void TstMainWindow::sameFileTwiceGivesOnlyDuplicates()
{
    ArchiveFiles files;
    const QString a = files.write(QStringLiteral("a.qel1x"), 6);
    Idle w;
    // Two dialogs, each answering with the same file.
    w.prompter.openNames = {{a}, {a}};
    // The second open asks to merge, and this answer says Yes.
    w.prompter.answers = {true};
    trigger(*w.form, "ActionOpen");
    trigger(*w.form, "ActionOpen");
    QCOMPARE(w.prompter.questions, QStringList{Msg(msgMergeResults, enUS)});
    QCOMPARE(w.form->statusText(0), fileOpened(6, 6, 0));
    // Still six results.
    QCOMPARE(w.form->grid()->rowCountAll(), 7);
}

// Every file opened goes into the library beside QEL.ini unless the setting is off; a
// library that is no database is named in the status and the results are shown all the same.
void TstMainWindow::openedFilesGoIntoTheLibrary()
{
    ArchiveFiles files;
    const QString a = files.write(QStringLiteral("a.qel1x"), 6);
    // Seed 9, so b shares no result with a.
    const QString b = files.write(QStringLiteral("b.qel1x"), 4, 9);
    {
        Idle w({}, true);
        const QString location = w.cfg.dir.filePath(QStringLiteral("Library.sqlite"));
        w.prompter.openNames = {{a}, {b}};
        w.prompter.answers = {true};
        trigger(*w.form, "ActionOpen");
        trigger(*w.form, "ActionOpen");
        // 6 + 4 results plus the caption.
        QCOMPARE(w.form->grid()->rowCountAll(), 11);
        // The imports run beside the window; the status ends with what the last one added.
        QTRY_VERIFY_WITH_TIMEOUT(
            w.form->statusText(0).endsWith(u' ' + Msg(msgLibKeptNew, enUS).arg(4)), 20000);
        TLibrary lib;
        QVERIFY2(lib.open(location, enUS), qPrintable(lib.lastError()));
        // All ten results reached the library.
        QCOMPARE(lib.count({}), 10);
        // The newest entry; one entry from position 0.
        const auto newest = lib.fetch({}, 0, 1);
        QVERIFY(newest && newest->size() == 1);
    }
    {
        Idle w;
        // The window writes its settings as it goes, so the value is changed only after it is
        // gone. Otherwise it could write its own value back.
        w.form.reset(); // it writes its settings as it goes
        {
            QSettings s(w.cfg.ini(), QSettings::IniFormat);
            s.setValue(QStringLiteral("Library/Keep"), 0);
        }
        // The new window reads Library/Keep as 0.
        w.form = std::make_unique<TMainForm>(&w.ports, &w.prompter, QString());
        w.prompter.openNames = {{a}};
        trigger(*w.form, "ActionOpen");
        QCOMPARE(w.form->grid()->rowCountAll(), 7);
        // No library file was created.
        QVERIFY(!QFile::exists(w.cfg.dir.filePath(QStringLiteral("Library.sqlite"))));
    }
    {
        Idle w({}, true);
        const QString location = w.cfg.dir.filePath(QStringLiteral("Library.sqlite"));
        QFile junk(location);
        QVERIFY(junk.open(QIODevice::WriteOnly));
        // 4096 bytes of the letter j: a file that exists but is no database.
        junk.write(QByteArray(4096, 'j'));
        junk.close();
        w.prompter.openNames = {{a}};
        trigger(*w.form, "ActionOpen");
        // The file's results are shown even though the library failed.
        QCOMPARE(w.form->grid()->rowCountAll(), 7);
        // The status names the library file that could not be used.
        QCOMPARE(w.form->statusText(0), Msg(msgLibNotDatabase, enUS).arg(location));
    }
}

// Save asks for a name only when the results belong to no file. The name it suggests comes from
// the instrument and the newest result, and after the first save it writes in place.
void TstMainWindow::saveAsksForANameOnlyWithoutAFile()
{
    ArchiveFiles files;
    const QString a = files.write(QStringLiteral("a.qel1x"), 4);
    {
        Idle w;
        // With no results, Save only says so.
        trigger(*w.form, "ActionSave");
        QCOMPARE(w.form->statusText(0), QStringLiteral("Nothing to save"));
        w.prompter.openNames = {{a}};
        trigger(*w.form, "ActionOpen");
        // A comment typed and not yet stored goes into the file.
        w.form->commentMemo()->selectAll();
        w.form->commentMemo()->insertPlainText(QStringLiteral("typed"));
        trigger(*w.form, "ActionSave");
        // The file is saved in place: no save dialog appeared.
        QVERIFY(w.prompter.saveDialogShown.isEmpty());
        QCOMPARE(w.form->statusText(0), QStringLiteral("File saved"));
        // A separate device object reads the saved file back.
        TQelBase back;
        QVERIFY(back.LoadFromFile(a));
        // The comment typed but not yet stored was saved with result 0.
        QCOMPARE(back.GetComment(0), QStringLiteral("typed"));
    }
    Connected c(false);
    QVERIFY(c.waitRead(0, 12, 12));
    // Given without an extension; the file is written as site.qel1x.
    c.prompter.saveNames = {files.path(QStringLiteral("site"))};
    trigger(*c.form, "ActionSave");
    QCOMPARE(c.prompter.saveDialogShown.size(), 1);
    // Named after the instrument and the newest result, without the "№".
    QDate newest;
    for (const TCalcQEL& r : workspace()->archive()) {
        const TQelDateTime& t = r.dateTime();
        // Years are stored from 2000.
        newest = qMax(newest, QDate(2000 + t.Year, t.Month, t.Day));
    }
    QCOMPARE(c.prompter.saveDialogShown.first(),
             u"QEL-1.2 A005 "_qs + newest.toString(u"yyyy-MM-dd"_qs) + u".qel1x"_qs);
    QCOMPARE(c.form->statusText(0), QStringLiteral("File saved"));
    const QString site = files.path(QStringLiteral("site.qel1x"));
    // 71 + 12 × (96 + 400) = 6,023 bytes for the twelve results.
    QCOMPARE(ArchiveFiles::bytes(site).size(), 71 + 12 * (96 + 400));
    // The device name is followed by the file now in use.
    QCOMPARE(c.form->statusText(1), QStringLiteral("QEL-1.2 № A005 — site.qel1x"));
    // Now it writes there without asking.
    trigger(*c.form, "ActionSave");
    QCOMPARE(c.prompter.saveDialogShown.size(), 1);
}

// Refusing to overwrite leaves the target file, the status and the current file as they were.
void TstMainWindow::saveAsOntoAnExistingFileAnsweredNoWritesNothing()
{
    ArchiveFiles files;
    const QString a = files.write(QStringLiteral("a.qel1x"), 4);
    // Two results, seed 9.
    const QString b = files.write(QStringLiteral("b.qel1x"), 2, 9);
    // Read before the attempt, to prove it unchanged afterwards.
    const QByteArray before = ArchiveFiles::bytes(b);
    Idle w;
    w.prompter.openNames = {{a}};
    trigger(*w.form, "ActionOpen");
    const QString status = w.form->statusText(0);
    w.prompter.saveNames = {b};
    // No to the overwrite question.
    w.prompter.answers = {false};
    trigger(*w.form, "ActionSaveAs");
    QCOMPARE(w.prompter.questions, QStringList{Msg(msgOverwrite, enUS)});
    QCOMPARE(ArchiveFiles::bytes(b), before);
    QCOMPARE(w.form->statusText(0), status);
    // The file in use is still a, not b.
    QCOMPARE(w.form->fileCommands().currentFileName(), a);
}

// Closing downloaded results asks about saving them, then drops the connection and the views. The
// port is released at once.
void TstMainWindow::closeWhileConnectedEndsTheConnection()
{
    Connected c(false);
    QVERIFY(c.waitRead(0, 12, 12));
    // Discard: close without saving.
    c.prompter.saveChoices = {TSaveChoice::Discard};
    trigger(*c.form, "ActionCloseFile");
    QCOMPARE(c.prompter.questions, QStringList{kSaveChanges});
    QVERIFY(!c.form->workspace().device());
    QVERIFY(!c.form->resultViewsShown());
    QCOMPARE(c.form->statusText(0), QStringLiteral("Ready."));
    QCOMPARE(c.form->statusText(1), QStringLiteral("Not connected"));
    QCOMPARE(c.form->devSelectBox()->currentIndex(), -1);
    // The bar in place of the views is empty: nothing runs.
    QProgressBar* bar = c.form->progressBar();
    // The bar keeps a range, so it is not the running indicator, and shows no text.
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->text(), QString());
    trigger(*c.form, "ActionRead");
    QCOMPARE(c.form->statusText(0), Msg(msgDevNotSelected, enUS));
    // The port is free again: the stand-in is reached by a new connection at once.
    TQelBase probe;
    QVERIFY(probe.Connect(c.sim.slavePath()));
}

// A file that cannot be read changes nothing, whether merging or replacing; a save into a missing
// folder only reports an error.
void TstMainWindow::failedOpenAndSaveChangeNothing()
{
    Connected c(false);
    QVERIFY(c.waitRead(0, 12, 12));
    // The device object that must survive both opens.
    const TQelBase* held = workspace();
    const QString status = c.form->statusText(0);
    ArchiveFiles files;
    const QString bad = files.write(QStringLiteral("bad.qel1x"), 5);
    // The file is cut to 71 + 300 = 371 bytes, shorter than its contents announce.
    QFile::resize(bad, 71 + 300);
    // Once with a merge answer Yes, once with No. With No the save question is answered Discard,
    // and still nothing may change.
    for (bool merge : {true, false}) {
        c.prompter.openNames = {{bad}};
        c.prompter.answers = {merge};
        c.prompter.saveChoices = {TSaveChoice::Discard};
        c.prompter.errors.clear();
        trigger(*c.form, "ActionOpen");
        QCOMPARE(c.prompter.errors.size(), 1);
        // The path is followed by a newline and a reason.
        QVERIFY(c.prompter.errors[0].startsWith(kUnreadable + bad + u'\n'));
        QCOMPARE(workspace(), held);
        QCOMPARE(workspace()->archive().size(), 12);
        QCOMPARE(c.form->grid()->rowCountAll(), 13);
        QVERIFY(c.form->resultViewsShown());
        QCOMPARE(c.form->statusText(0), status);
        // The instrument is still chosen: the connection survived.
        QCOMPARE(c.form->devSelectBox()->currentIndex(), 0);
    }
    // A save into a folder that does not exist: the error box, and nothing else.
    c.prompter.errors.clear();
    // The folder "none" is never created.
    c.prompter.saveNames = {files.path(QStringLiteral("none/x.qel1x"))};
    trigger(*c.form, "ActionSaveAs");
    QCOMPARE(c.prompter.errors.size(), 1);
    QCOMPARE(c.form->statusText(0), status);
    // Nothing became the current file.
    QVERIFY(c.form->fileCommands().currentFileName().isEmpty());
}

void TstMainWindow::fileArgumentIsOpenedAtStart_data()
{
    // Whether the start file exists and can be read.
    QTest::addColumn<bool>("good");
    QTest::newRow("readable") << true;
    QTest::newRow("unreadable") << false;
}

// A file given at start is opened before the instrument scan. When it is unreadable, the start
// ends after the error without a scan.
void TstMainWindow::fileArgumentIsOpenedAtStart()
{
    QFETCH(bool, good);
    ArchiveFiles files;
    // The unreadable case names a file that was never written.
    const QString arg = good ? files.write(QStringLiteral("start.qel1x"), 3)
                             : files.path(QStringLiteral("missing.qel1x"));
    ConfigDir cfg;
    // The automatic clock is on, to show that listing the instrument does not set its clock.
    cfg.write(true);
    TQelSim sim;
    sim.setLine(TQelSim::linePipe);
    QVERIFY(sim.start());
    TFakePortSource ports;
    ports.plug(forcedPort(sim.slavePath()));
    ScriptedPrompter prompter;
    TMainForm form(&ports, &prompter, arg);
    form.show();
    if (!good) {
        QCOMPARE(prompter.errors.size(), 1);
        QVERIFY(prompter.errors[0].startsWith(kUnreadable + arg));
        QCOMPARE(form.statusText(0), QStringLiteral("Ready."));
        // The start ended there: no scan, so the instrument is not even listed.
        QCoreApplication::processEvents();
        QCOMPARE(form.devSelectBox()->count(), 0);
        QVERIFY(sim.requests().isEmpty());
        return;
    }
    QVERIFY(prompter.errors.isEmpty());
    QVERIFY(form.resultViewsShown());
    // Three results plus the caption row.
    QCOMPARE(form.grid()->rowCountAll(), 4);
    QCOMPARE(form.fileCommands().currentFileName(), arg);
    // The scan lists the instrument but does not connect to it over the file's results.
    QVERIFY(testsupport::waitUntil([&] { return form.devSelectBox()->count() == 1; }, 5000));
    QCOMPARE(form.devSelectBox()->currentIndex(), -1);
    QCOMPARE(form.statusText(0), fileOpened(0, 3, 3));
    // The clock was not set, because the window never connected.
    QCOMPARE(sim.clockWrites(), 0);
}

void TstMainWindow::saveChangesQuestion_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("choice");
    // Three commands times three answers make nine rows, named like "close, Save" or "exit,
    // Cancel".
    for (const char* command : {"close", "exit", "new workspace"})
        for (const auto& [name, choice] :
             {std::pair{"Save", TSaveChoice::Save}, std::pair{"Discard", TSaveChoice::Discard},
              std::pair{"Cancel", TSaveChoice::Cancel}})
            QTest::addRow("%s, %s", command, name) << command << int(choice);
}

// Each command that would drop downloaded results asks to save them first. Save writes the file
// chosen, Discard goes on without it, and Cancel leaves everything as it was.
void TstMainWindow::saveChangesQuestion()
{
    QFETCH(QString, command);
    QFETCH(int, choice);
    Connected c(false);
    QVERIFY(c.waitRead(0, 12, 12));
    ArchiveFiles files;
    const QString target = files.path(QStringLiteral("kept.qel1x"));
    c.prompter.saveChoices = {TSaveChoice(choice)};
    c.prompter.saveNames = {target};
    const TQelBase* held = workspace();
    const QString status = c.form->statusText(0);
    // Save and Discard both let the command go ahead; only Cancel stops it.
    const bool gone = TSaveChoice(choice) != TSaveChoice::Cancel;

    if (command == QLatin1String("close")) {
        trigger(*c.form, "ActionCloseFile");
        // Closing leaves no device object unless it was cancelled.
        QCOMPARE(c.form->workspace().device() == nullptr, gone);
    } else if (command == QLatin1String("exit")) {
        trigger(*c.form, "ActionExit");
        // Exiting hides the window unless it was cancelled.
        QCOMPARE(c.form->isVisible(), !gone);
    } else {
        c.prompter.answers = {false}; // not merged: the results held would go
        // Choosing the instrument again starts a new workspace, and answering No to merging means
        // the held results would go.
        c.form->sDevSelectBoxChange();
        // A new device object unless cancelled.
        QCOMPARE(workspace() != held, gone);
        QCOMPARE(c.form->devSelectBox()->currentIndex(), 0);
        if (gone)
            QVERIFY(
                testsupport::waitUntil([&] { return c.sim.requestCount(dcArchHead) == 2; }, 10000));
    }
    QVERIFY(c.prompter.questions.contains(kSaveChanges));
    // The target file exists only after Save.
    QCOMPARE(QFileInfo::exists(target), TSaveChoice(choice) == TSaveChoice::Save);
    if (!gone) {
        QCOMPARE(c.form->statusText(0), status);
        QVERIFY(c.form->resultViewsShown());
        // Cancel keeps all 12 results and the caption.
        QCOMPARE(c.form->grid()->rowCountAll(), 13);
    }
}

// Opened files are listed most recent first in the Recent submenu, and the list is kept between
// runs. A file deleted since is removed from the list when chosen, with a message.
void TstMainWindow::recentFilesInTheFileMenu()
{
    ArchiveFiles files;
    const QString a = files.write(QStringLiteral("a.qel1x"), 3, 1);
    const QString b = files.write(QStringLiteral("b.qel1x"), 2, 2);
    ConfigDir cfg;
    cfg.write(false);
    TFakePortSource ports;
    ScriptedPrompter prompter;
    {
        TMainForm form(&ports, &prompter);
        prompter.openNames = {{a}, {b}};
        // The second open asks to merge, and this answer says Yes.
        prompter.answers = {true};
        trigger(form, "ActionOpen");
        trigger(form, "ActionOpen");
        auto* menu = form.findChild<QMenu*>(QStringLiteral("smRecent"));
        QVERIFY(menu);
        QCOMPARE(menu->actions().size(), 2);
        // b was opened last, so it comes first, with "&1 " and native separators.
        QCOMPARE(menu->actions()[0]->text(), QStringLiteral("&1 ") + QDir::toNativeSeparators(b));
        prompter.saveChoices = {TSaveChoice::Discard}; // merged results are in no file
        // Closing writes the list; close returns true once the save question is answered with
        // Discard.
        QVERIFY(form.close());
    }
    // The list outlives the run; a file gone since leaves it when chosen.
    QVERIFY(QFile::remove(b));
    // A new window, same settings: the list comes back.
    TMainForm again(&ports, &prompter);
    auto* menu = again.findChild<QMenu*>(QStringLiteral("smRecent"));
    QCOMPARE(menu->actions().size(), 2);
    // The first entry is b, which no longer exists.
    trigger(again, "RecentFile1");
    QCOMPARE(again.statusText(0), Msg(msgRecentMissing, enUS) + QDir::toNativeSeparators(b));
    // The missing entry is gone, leaving a.
    QCOMPARE(menu->actions().size(), 1);
    QVERIFY(!again.workspace().device());
    // "RecentFile1" is now a.
    trigger(again, "RecentFile1");
    QCOMPARE(again.statusText(0), fileOpened(0, 3, 3));
    QCOMPARE(again.fileCommands().currentFileName(), a);
}

// Dropping files opens them like File > Open, also on the comment box, where the drop must not
// insert text.
void TstMainWindow::droppedFilesOpen()
{
    ArchiveFiles files;
    const QString a = files.write(QStringLiteral("a.qel1x"), 3, 1);
    const QString b = files.write(QStringLiteral("b.qel1x"), 2, 2);
    Idle w;
    w.form->show();
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // A drag of local file URLs must be accepted for the drop to follow.
    QApplication::sendEvent(w.form.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.form.get(), &drop);
    // Nothing was held before, so the first drop merges its two files without a question.
    QVERIFY(w.prompter.questions.isEmpty());
    // 3 + 2 results plus the caption.
    QCOMPARE(w.form->grid()->rowCountAll(), 6);
    QVERIFY(w.form->fileCommands().currentFileName().isEmpty()); // merged: no file's

    // On the comment box they open too, and are not typed in.
    const QString comment = w.form->commentMemo()->toPlainText();
    // Results are now held, so the next drop asks to merge, and this answer says Yes.
    w.prompter.answers = {true};
    QMimeData one;
    one.setUrls({QUrl::fromLocalFile(files.write(QStringLiteral("c.qel1x"), 4, 3))});
    // Sent to the viewport, where a text box receives drags.
    QWidget* memo = w.form->commentMemo()->viewport();
    QDragEnterEvent enterMemo(QPoint(5, 5), Qt::CopyAction, &one, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(memo, &enterMemo);
    QVERIFY(enterMemo.isAccepted());
    QDropEvent onMemo(QPointF(5, 5), Qt::CopyAction, &one, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(memo, &onMemo);
    // 5 + 4 results plus the caption.
    QCOMPARE(w.form->grid()->rowCountAll(), 10);
    QCOMPARE(w.form->commentMemo()->toPlainText(), comment);
}

// Acts on the modal editor once it is up: the test waits for the window itself.
template <typename F> void whenEditorShown(QObject* owner, F act)
{
    // The action that opens the editor runs its own modal loop and returns only once the editor is
    // closed. A timer owned by `owner` therefore polls every 5 ms from inside that loop until the
    // active modal window is a catalogue editor, then runs `act` once on it.
    auto* poll = new QTimer(owner);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, owner, [poll, act] {
        if (auto* form = qobject_cast<TCatalogueForm*>(QApplication::activeModalWidget())) {
            // Deleted later, and stopped first, so no second tick can run `act` again.
            poll->deleteLater();
            poll->stop();
            act(form);
        }
    });
    poll->start();
}

// The materials editor opens on the list read from the instrument, with numbers in the local
// format. A change followed by Yes to the question writes it to the instrument, keeps a copy in
// the Catalogues folder, and hides the editor.
void TstMainWindow::editMaterialsOpensOnTheReadAndWritesOnYes()
{
    Connected c(false);
    QVERIFY(c.waitRead(0, 12, 12));
    QByteArray mats = defaultMaterials(ruRU);
    const float b1 = 1.23456f;
    // A float copied into byte 24 × 2 + 20 = 68 of the list; the editor must show it and later
    // write it back unchanged.
    std::memcpy(mats.data() + 24 * 2 + 20, &b1, 4);
    c.sim.setMaterials(mats);
    c.prompter.questions.clear();
    c.prompter.answers = {true};
    QString title, statusWhileOpen, cell;
    bool modal = false;
    whenEditorShown(this, [&](TCatalogueForm* form) {
        title = form->windowTitle();
        // Modal, and owned by the main window.
        modal = form->isModal() && form->parentWidget() == c.form.get();
        // The status while the editor is open, which should report the read.
        statusWhileOpen = c.form->statusText(0);
        cell = form->editor().grid().cell(2, 3);
        QTableView* view = form->grid();
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Down); // a key: the close asks
        // A new name typed into model row 4, column 0.
        QVERIFY(form->editor().grid().setData(form->editor().grid().index(4, 0),
                                              QStringLiteral("Газобетон"), Qt::EditRole));
        // Closing after a change asks whether to write; the answer queued above is Yes.
        form->close();
    });
    // Blocks until the editor is closed, since the editor runs modally.
    trigger(*c.form, "ActionMaterials");
    QVERIFY(testsupport::waitUntil(
        [&] { return c.form->statusText(0) == Msg(msgMatWritten, enUS); }, 10000));
    QCOMPARE(title, QStringLiteral("Materials"));
    QVERIFY(modal);
    QCOMPARE(statusWhileOpen, Msg(msgMatRead, enUS));
    // Shown with the user's decimal separator.
    QCOMPARE(cell, QStringLiteral("1.235E+00").replace(u'.', QLocale().decimalPoint()));
    QCOMPARE(c.prompter.questions, QStringList{Msg(msgWriteToDevice, enUS)});
    // Ten bytes at offset 96 must equal this fixed byte string once the new name is written.
    QCOMPARE(c.sim.materials().mid(24 * 4, 10),
             QByteArray("\xc3\xe0\xe7\xee\xe1\xe5\xf2\xee\xed\0", 10));
    // The float at byte 68 comes back as it went in.
    QCOMPARE(c.sim.materials().mid(24 * 2 + 20, 4), mats.mid(24 * 2 + 20, 4));
    // Exactly one file was saved in the Catalogues folder of the settings folder.
    QCOMPARE(QDir(c.cfg.dir.path() + QStringLiteral("/Catalogues")).entryList(QDir::Files).size(),
             1);
    QVERIFY(!c.form->matForm()->isVisible());
}

// When the instrument goes while the objects editor is open with changes, the editor closes
// without asking and nothing is written.
void TstMainWindow::lostInstrumentClosesTheEditorWithoutAQuestion()
{
    Connected c(false);
    QVERIFY(c.waitRead(0, 12, 12));
    c.prompter.questions.clear();
    // A Yes is ready, so a question, if one were asked, would lead to a write; the checks show
    // neither happened.
    c.prompter.answers = {true};
    bool shown = false;
    whenEditorShown(this, [&](TCatalogueForm* form) {
        shown = true;
        form->editor().restoreFactory(); // changes that must not reach anything now
        c.sim.unplug();
        c.ports.unplug(c.sim.slavePath());
    });
    trigger(*c.form, "ActionObjects");
    QVERIFY(
        testsupport::waitUntil([&] { return shown && !c.form->objForm()->isVisible(); }, 10000));
    QCOMPARE(c.form->statusText(0), Msg(msgDevDisconnected, enUS));
    QVERIFY(c.prompter.questions.isEmpty());
    QCOMPARE(c.sim.requestCount(dcObjWrite), 0);
    // The editor is no longer open.
    QVERIFY(!c.form->objForm()->editor().isOpen());
}

// The two catalogue editors tested on their own. Their width follows their columns, a bad number
// is refused with a message naming its cell, and Escape closes like the close box.
void TstMainWindow::editorFormSizeBadCellAndEscape()
{
    ScriptedPrompter prompter;
    QWidget main;
    main.resize(900, 700);
    // A device object of its own, with default materials, shared with both editors.
    auto dev = std::make_shared<TQelBase>();
    dev->SetLang(enUS);
    dev->ResetMaterials();
    TMatForm mat(&prompter, &main);
    TObjForm obj(&prompter, &main);
    // Only the materials editor is switched to English; the objects editor keeps its Russian
    // captions.
    mat.ApplyLanguage(enUS);
    mat.showFor(dev);
    obj.showFor(dev);
    // The designed widths, widened only where the font needs it.
    QTableView* mv = mat.grid();
    // The minimum widths of the three columns.
    QVERIFY(mv->columnWidth(0) >= 260 && mv->columnWidth(1) >= 68 && mv->columnWidth(2) >= 68);
    // The sum of the columns plus 7 pixels; the objects editor adds 5 to its one column.
    QCOMPARE(mat.width(), mv->columnWidth(0) + mv->columnWidth(1) + mv->columnWidth(2) + 7);
    QCOMPARE(obj.width(), obj.grid()->columnWidth(0) + 5);
    QCOMPARE(obj.grid()->columnWidth(0), 260);
    QCOMPARE(obj.windowTitle(), QStringLiteral("Объекты"));
    auto* save = mat.findChild<QAction*>(QStringLiteral("ActionSave"));
    QCOMPARE(save->toolTip(), QStringLiteral("Write to device"));
    // The objects editor is closed here; only the materials editor is used from now on.
    obj.ActionCancelExecute();

    // A bad cell: an error box names it, the cell is selected, the window stays.
    TStringGrid& g = mat.editor().grid();
    // Model row 6, column 2 becomes a word where a number belongs.
    QVERIFY(g.setData(g.index(6, 2), QStringLiteral("one"), Qt::EditRole));
    // Copies the stored materials before the attempt, to prove the failed save changed nothing.
    const QByteArray before(reinterpret_cast<const char*>(dev->MatCfg.data()), kMatCfgSize);
    save->trigger();
    QVERIFY(mat.isVisible());
    QCOMPARE(prompter.errors.size(), 1);
    // Rows are counted from 1 in the message: model row 6 is named 7, and column 2 is named "b1".
    QCOMPARE(prompter.errors.first(), Msg(msgBadCoef, enUS).arg(7).arg(QStringLiteral("b1")));
    // The bad cell becomes current, so the user lands on it.
    QCOMPARE(mat.grid()->currentIndex(), g.index(6, 2));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(dev->MatCfg.data()), kMatCfgSize), before);

    // Escape closes by the same road as the close box: the question, and No writes nothing.
    prompter.answers = {false};
    QTest::keyClick(mat.grid(), Qt::Key_Escape);
    QVERIFY(!mat.isVisible());
    QCOMPARE(prompter.questions, QStringList{Msg(msgWriteToDevice, enUS)});
    // The editor reports that nothing was accepted.
    QVERIFY(!mat.editor().ExecResult);
}

void TstMainWindow::initTestCase()
{
    // Every window title ends with " — " and this name. Set once, before all test functions.
    QApplication::setApplicationDisplayName(QStringLiteral("QEL-1.Connect"));
}

// The main window with every window it owns, in English, in Russian and back: each text
// comes back exactly, none is missing from the dictionary, and the Russian texts are
// those of a window started in Russian.
void TstMainWindow::languageSwitchTranslatesEveryWindowAndBack()
{
    Idle english; // started in English
    Idle russian;
    russian.cfg.write(false, ruRU);
    // Rebuilt after writing Russian, because the first window read English settings.
    russian.form = std::make_unique<TMainForm>(&russian.ports, &russian.prompter);
    QCOMPARE(russian.form->curLang(), int(ruRU));

    TMainForm& form = *english.form;
    QCOMPARE(form.curLang(), int(enUS));
    // The other windows are translated when they are opened or on a switch.
    form.matForm()->ApplyLanguage(enUS);
    form.objForm()->ApplyLanguage(enUS);
    form.screenForm()->ApplyLanguage(enUS);
    form.aboutBox()->ApplyLanguage(enUS);
    // Every text of the window and of those it owns, keyed by widget, before any switch.
    const QMap<QString, QString> inEnglish = testsupport::windowTexts(&form);
    auto* saveAs = form.findChild<QAction*>(QStringLiteral("ActionSaveAs"));
    QCOMPARE(saveAs->text(), QStringLiteral("Save &as…"));

    trigger(form, "smRU");
    // The Russian caption uses three full stops; the English one uses the ellipsis character.
    QCOMPARE(saveAs->text(), QStringLiteral("Сохранить &как..."));
    QCOMPARE(form.screenForm()->lang(), ruRU);
    QCOMPARE(form.aboutBox()->CurLang, int(ruRU));
    QCOMPARE(form.matForm()->CurLang, int(ruRU));
    // The switched window must show what the window started in Russian shows, text for text.
    const QString diff = testsupport::textsDiff(testsupport::windowTexts(&form),
                                                testsupport::windowTexts(russian.form.get()));
    QVERIFY2(diff.isEmpty(), qPrintable(diff));

    trigger(form, "smEN");
    // Switching back gives each English text exactly as at the start.
    const QString back = testsupport::textsDiff(testsupport::windowTexts(&form), inEnglish);
    QVERIFY2(back.isEmpty(), qPrintable(back));
    // `messages` gathers the texts missing from the dictionary; none may be missing in either
    // window.
    QCOMPARE(english.prompter.messages, QStringList());
    QCOMPARE(russian.prompter.messages, QStringList());
}

void TstMainWindow::clickOnALanguageItem_data()
{
    // The language in the settings, the language item clicked, the language after the click, and
    // the status shown.
    QTest::addColumn<int>("before");
    QTest::addColumn<QString>("item");
    QTest::addColumn<int>("after");
    QTest::addColumn<QString>("status");
    const QString ru = QStringLiteral("Язык изменен - Русский");
    const QString en = QStringLiteral("Language changed - English");
    QTest::newRow("English chosen") << int(ruRU) << "smEN" << int(enUS) << en;
    QTest::newRow("Russian chosen") << int(enUS) << "smRU" << int(ruRU) << ru;
    // Clicking the language already in use switches to the other one.
    QTest::newRow("Russian in use clicked") << int(ruRU) << "smRU" << int(enUS) << en;
    QTest::newRow("English in use clicked") << int(enUS) << "smEN" << int(ruRU) << ru;
}

// A click on a language item sets both the stored and the active language, checks only that item,
// and reports the change in the new language.
void TstMainWindow::clickOnALanguageItem()
{
    QFETCH(int, before);
    QFETCH(QString, item);
    QFETCH(int, after);
    QFETCH(QString, status);
    Idle idle;
    idle.cfg.write(false, before);
    // Rebuilt so the window reads `before` from the settings.
    idle.form = std::make_unique<TMainForm>(&idle.ports, &idle.prompter);
    TMainForm& form = *idle.form;
    trigger(form, item.toLatin1().constData());
    QCOMPARE(form.config().Lang, after);
    QCOMPARE(form.curLang(), after);
    QCOMPARE(form.findChild<QAction*>(QStringLiteral("smRU"))->isChecked(), after == ruRU);
    QCOMPARE(form.findChild<QAction*>(QStringLiteral("smEN"))->isChecked(), after == enUS);
    QCOMPARE(form.statusText(0), status);
    QCOMPARE(idle.prompter.messages, QStringList());
}

// A switch during a connection rebuilds the table captions, graph titles, status and device name
// in the new language, keeping the selected result and its graph.
void TstMainWindow::languageSwitchRebuildsTableGraphAndStatus()
{
    Connected c(false);
    QVERIFY(c.waitRead(0, 12, 12));
    QTableView* view = c.form->basicGrid();
    // Model row 3, whose graph is then shown.
    view->selectRow(3);
    const QList<QPointF> graph = c.form->chart()->points();
    QCOMPARE(c.form->grid()->cell(0, 0), QStringLiteral("Date"));
    trigger(*c.form, "smRU");
    QCOMPARE(c.form->grid()->cell(0, 0), QStringLiteral("Дата"));
    QCOMPARE(c.form->chart()->bottomTitle(), QStringLiteral("Время, с"));
    // The graph is still that of the selected result, and the selection stays.
    QCOMPARE(c.form->chart()->points(), graph);
    QCOMPARE(view->selectionModel()->selectedRows().value(0).row(), 3);
    QCOMPARE(c.form->statusText(0), QStringLiteral("Язык изменен - Русский"));
    // The instrument is named in the language in force, as in the title and the table.
    QCOMPARE(c.form->statusText(1), QStringLiteral("КЕЛ-1.2 № A005"));
    // The next texts of the commands are Russian.
    trigger(*c.form, "ActionCopyTable");
    QCOMPARE(c.form->statusText(0), QStringLiteral("Результаты скопированы"));
    QCOMPARE(c.prompter.messages, QStringList());
}

// Qt's own dialogs and standard buttons follow the switch.
void TstMainWindow::qtDialogsSpeakTheChosenLanguage()
{
    // A fresh box is built on each call, so the button text reflects the translators installed at
    // that moment.
    const auto yesText = [] {
        QMessageBox box(QMessageBox::Question, QString(), QString(),
                        QMessageBox::Yes | QMessageBox::No);
        return box.button(QMessageBox::Yes)->text();
    };
    Idle idle;
    QCOMPARE(yesText(), QStringLiteral("&Yes"));
    trigger(*idle.form, "smRU");
    QCOMPARE(yesText(), QStringLiteral("&Да"));
    trigger(*idle.form, "smEN");
    QCOMPARE(yesText(), QStringLiteral("&Yes"));
}

// The About box shows the version and the link date in the short form of the default locale, with
// words in the language in force. A switch rebuilds that line even while the box is closed.
void TstMainWindow::aboutShowsTheVersionLineInTheLanguage()
{
    Idle idle;
    TMainForm& form = *idle.form;
    form.show();
    QString line, caption;
    // Read once the window is up, then closed: its modal loop runs this.
    const auto readAndClose = [&] {
        // The About box runs its own modal loop, so a zero-delay call queued beforehand runs
        // inside it. It reads the texts and closes the box, letting `trigger` return.
        QTimer::singleShot(0, form.aboutBox(), [&] {
            line = form.aboutBox()->versionLabel()->text();
            caption = form.aboutBox()->windowTitle();
            form.aboutBox()->accept();
        });
        trigger(form, "ActionAbout");
    };
    readAndClose();
    // Formatted the same way the box is expected to show it.
    const QString date = QLocale().toString(GetLinkDate(), QLocale::ShortFormat);
    QCOMPARE(caption, QStringLiteral("About"));
    // In English: the version, a comma, then the date.
    QCOMPARE(line, GetFileVersionText() + QStringLiteral(", ") + date);
    // The line shown is no dictionary text: the switch builds it again without a message.
    trigger(form, "smRU");
    // Read without opening the box: the switch alone rebuilt the label.
    QCOMPARE(form.aboutBox()->versionLabel()->text(),
             GetFileVersionText() + QStringLiteral(" от ") + date);
    readAndClose();
    QCOMPARE(caption, QStringLiteral("О программе"));
    QCOMPARE(line, GetFileVersionText() + QStringLiteral(" от ") + date);
    QCOMPARE(idle.prompter.messages, QStringList());
}

namespace {
// Selects table rows `top` to `bottom` (grid rows, from 1) as the mouse does: the first
// becomes the current row, whose graph is shown.
void selectRows(TMainForm& form, int top, int bottom)
{
    // Setting the row first makes it the current row; the range then replaces that selection with
    // rows top to bottom across every column. For example, `selectRows(form, 3, 7)` selects model
    // rows 2 to 6 with row 2 current.
    QTableView* view = form.basicGrid();
    view->selectRow(top - 1);
    const QAbstractItemModel* m = view->model();
    view->selectionModel()->select(
        QItemSelection(m->index(top - 1, 0), m->index(bottom - 1, m->columnCount() - 1)),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

int pdfPages(const QString& path)
{
    // -1 when the file cannot be read, which fails any comparison with a real count.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // "/Type /Page" with any spacing, but not "/Pages", so only page objects are counted, not the
    // page tree.
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?!s)"));
    // Latin-1 keeps every byte as one character, so binary parts of the file cannot break the
    // search.
    return int(QString::fromLatin1(f.readAll()).count(page));
}
} // namespace

void TstMainWindow::reportCommandsChooseRowsAndLayout_data()
{
    // The number of results in the file, the table rows selected (counted from 1), the command,
    // the answer to the selection question, whether comments are printed, whether a question is
    // expected, and the first row and number of rows reported, with the layout name.
    QTest::addColumn<int>("results");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("bottom");
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("comments");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("layout");

    const QString print = QStringLiteral("ActionReport");
    const QString selected = QStringLiteral("ActionReportSel");
    // One row selected with Print gives the whole table without a question.
    QTest::newRow("one row, Print: the whole table")
        << 12 << 4 << 4 << print << true << false << false << 1 << 12 << u"frxReportOS"_qs;
    // A file of one result uses the single-result layout.
    QTest::newRow("one result, Print: the single layout")
        << 1 << 1 << 1 << print << true << false << false << 1 << 1 << u"frxReportSingle"_qs;
    // Part of the table with Yes reports rows 3 to 7: five rows starting at 3.
    QTest::newRow("rows 3 to 7, Print, Yes")
        << 12 << 3 << 7 << print << true << false << true << 3 << 5 << u"frxReportOS"_qs;
    // Part of the table with No reports all twelve rows.
    QTest::newRow("rows 3 to 7, Print, No")
        << 12 << 3 << 7 << print << false << false << true << 1 << 12 << u"frxReportOS"_qs;
    // Every row selected: nothing to ask.
    QTest::newRow("every row, Print: no question")
        << 12 << 1 << 12 << print << true << false << false << 1 << 12 << u"frxReportOS"_qs;
    // Selected report on one row reports that row alone, with the single layout.
    QTest::newRow("one row, Selected report")
        << 12 << 4 << 4 << selected << true << false << false << 4 << 1 << u"frxReportSingle"_qs;
    // Comments on and several rows: the comment layout, which the test expects in landscape.
    QTest::newRow("print comments, several rows")
        << 12 << 3 << 7 << selected << true << true << false << 3 << 5 << u"frxReportOS_comment"_qs;
    // Comments on but one result: the single layout in portrait.
    QTest::newRow("print comments, one result")
        << 1 << 1 << 1 << print << true << true << false << 1 << 1 << u"frxReportSingle"_qs;
}

// Print and Selected report choose rows and layout from the selection, the number of results and
// the comments option; the preview then shows the rows and graph of the window.
void TstMainWindow::reportCommandsChooseRowsAndLayout()
{
    QFETCH(int, results);
    QFETCH(int, top);
    QFETCH(int, bottom);
    QFETCH(QString, command);
    QFETCH(bool, answer);
    QFETCH(bool, comments);
    QFETCH(bool, asked);
    QFETCH(int, first);
    QFETCH(int, count);
    QFETCH(QString, layout);
    ArchiveFiles files;
    Idle idle(files.write(QStringLiteral("a.qel1x"), results));
    TMainForm& form = *idle.form;
    form.show();
    QVERIFY(form.resultViewsShown());
    // Set before selecting, so the report is built with this option.
    form.findChild<QAction*>(u"smPrintComments"_qs)->setChecked(comments);
    selectRows(form, top, bottom);
    idle.prompter.answers = {answer};
    trigger(form, command.toLatin1().constData());

    QCOMPARE(idle.prompter.questions.size(), asked ? 1 : 0);
    if (asked)
        QCOMPARE(idle.prompter.questions.first(), Msg(msgReportSelection, enUS));
    TReportPreviewForm* preview = form.reportPreview();
    QVERIFY(preview && preview->isVisible());
    TPreparedReport* report = preview->report();
    QCOMPARE(report->First(), first);
    QCOMPARE(report->Count(), count);
    TReportLayout& l = report->engine().layout();
    QCOMPARE(l.name, layout);
    // Landscape only for comments on several rows.
    QCOMPARE(l.orientation, comments && count > 1 ? QPageLayout::Landscape : QPageLayout::Portrait);
    // The first reported row is the table's row `first`, as shown.
    // Under the title (19 mm) and the header (15 mm), from the top margin.
    const QString number = form.grid()->cell(2, first);
    QStringList firstRow;
    for (const TReportCell& c : report->engine().pageCells(0))
        if (qAbs(c.rect.top() - (l.margins.top() + 19 + 15)) < 0.01)
            firstRow << c.text;
    // The third cell of that row is the one compared.
    QCOMPARE(firstRow.value(2), number);
    // The results come from one file, so from the one instrument its header names.
    bool named = false;
    for (const TReportCell& c : report->engine().pageCells(0))
        named = named || c.text.contains(form.workspace().device()->GetDeviceName());
    QVERIFY(named);
    if (layout == u"frxReportSingle"_qs) {
        // The graph of that very row, drawn for the page as the command line draws it.
        TRecordingSeries expected;
        // The graph of row `first`, computed afresh into a recording series.
        form.workspace().device()->UpdateGraph(expected, first - 1);
        // The window's graph already shows that row.
        QCOMPARE(form.chart()->points(), expected.points);
        const TReportObject* pic = l.findObject(u"Picture1"_qs);
        // The picture object draws itself when given a painter.
        QVERIFY(pic && pic->paint);
        // Drawn at 408 × 340 on white, the size `reportGraphImage` is expected to produce.
        QImage drawn(QSize(408, 340), QImage::Format_RGB32);
        drawn.fill(Qt::white);
        {
            QPainter p(&drawn);
            pic->paint(p, QRectF(QPointF(0, 0), drawn.size()));
        }
        // Built with English texts, kPa and 101.6, the arguments that must match what the page
        // drew.
        const QImage same = reportGraphImage(workspace()->archive()[first - 1], enUS, puKPa, 101.6);
        QCOMPARE(drawn.size(), same.size());
        // The same pixels: the report's picture is this image.
        QCOMPARE(drawn, same);
    }
}

// Report, selected report and export all say there is nothing to print, both with no workspace and
// with one that holds no results. No preview, file or question appears.
void TstMainWindow::nothingToPrintWithoutResults()
{
    Idle idle;
    TMainForm& form = *idle.form;
    for (const char* command : {"ActionReport", "ActionReportSel", "ActionExport"}) {
        // The open dialog is cancelled, which puts another text in the status, so each check sees
        // a fresh "Nothing to print".
        form.findChild<QAction*>(u"ActionOpen"_qs)->trigger(); // status back to another text
        trigger(form, command);
        QCOMPARE(form.statusText(0), u"Nothing to print"_qs);
    }
    // A device object that holds no results.
    QVERIFY(form.workspace().BeginWorkspace(1));
    QVERIFY(form.workspace().device() && form.workspace().device()->GetArchCount() == 0);
    // A target is set, so export would write if it went ahead.
    idle.prompter.exportTarget =
        TExportTarget{idle.cfg.dir.filePath(u"x.pdf"_qs), TExportFormat::Pdf};
    for (const char* command : {"ActionReport", "ActionReportSel", "ActionExport"}) {
        form.findChild<QAction*>(u"ActionOpen"_qs)->trigger();
        trigger(form, command);
        QCOMPARE(form.statusText(0), u"Nothing to print"_qs);
    }
    QVERIFY(!form.reportPreview());
    QVERIFY(!QFile::exists(idle.cfg.dir.filePath(u"x.pdf"_qs)));
    QVERIFY(idle.prompter.questions.isEmpty());
}

// The report header dialog stores its first line only when accepted. The report prints it, exactly
// as typed, above the title on page 1 only.
void TstMainWindow::reportHeaderReachesTheReport()
{
    ArchiveFiles files;
    // Sixty results, enough for two pages.
    Idle idle(files.write(QStringLiteral("a.qel1x"), 60));
    TMainForm& form = *idle.form;
    form.show();
    const auto edit = [&](const QString& line, bool accept) {
        // Queued before the dialog opens, so it runs inside the dialog's modal loop. `line` and
        // `accept` are copied into the call, and the dialog is closed with the choice given.
        QTimer::singleShot(0, &form, [&, line, accept] {
            auto* dlg = qobject_cast<TReportHeaderForm*>(QApplication::activeModalWidget());
            QVERIFY(dlg);
            dlg->lineEdit(0)->setText(line);
            accept ? dlg->accept() : dlg->reject();
        });
        trigger(form, "ActionReportHeader");
    };
    edit(u"Lab [Page] of concrete"_qs, true);
    // "[Page]" is kept as written, with no substitution.
    QCOMPARE(form.config().ReportHeaderLines, QStringList{u"Lab [Page] of concrete"_qs});
    edit(u"Cancelled"_qs, false);
    // Rejected: the earlier line stays.
    QCOMPARE(form.config().ReportHeaderLines, QStringList{u"Lab [Page] of concrete"_qs});

    trigger(form, "ActionReport");
    TReportEngine& e = form.reportPreview()->report()->engine();
    QStringList page1, page2;
    for (const TReportCell& c : e.pageCells(0))
        page1 << c.text;
    for (const TReportCell& c : e.pageCells(1))
        page2 << c.text;
    // On the first page only, above the title, as typed.
    QCOMPARE(page1.value(0), u"Lab [Page] of concrete"_qs);
    QCOMPARE(page1.value(1), Msg(msgReportTitle, enUS));
    // Page 2 does not repeat it.
    QVERIFY(!page2.contains(u"Lab [Page] of concrete"_qs));
}

// Export writes every row regardless of the selection, to the file the export dialog names.
// Without a preview, it reports success or failure in the status.
void TstMainWindow::exportWritesTheWholeTable()
{
    ArchiveFiles files;
    Idle idle(files.write(QStringLiteral("a.qel1x"), 60));
    TMainForm& form = *idle.form;
    form.show();
    selectRows(form, 3, 7); // no question: the whole table goes
    const QString out = files.path(QStringLiteral("report.pdf"));
    idle.prompter.exportTarget = TExportTarget{out, TExportFormat::Pdf};
    trigger(form, "ActionExport");
    // Sixty rows on two pages.
    QCOMPARE(pdfPages(out), 2); // 47 rows on page 1, 13 on page 2
    // The path shown uses native separators.
    QCOMPARE(form.statusText(0), u"Report exported: "_qs + QDir::toNativeSeparators(out));
    QVERIFY(idle.prompter.questions.isEmpty());
    QVERIFY(!form.reportPreview());

    // A file that cannot be written: an error box and the reason in the status.
    const QString bad = files.path(QStringLiteral("missing/report.pdf"));
    idle.prompter.exportTarget = TExportTarget{bad, TExportFormat::Pdf};
    trigger(form, "ActionExport");
    QCOMPARE(idle.prompter.errors.size(), 1);
    // No progress dialog was alive when the error appeared.
    QCOMPARE(idle.prompter.progressAtError, QList<int>{0}); // closed before the error box
    QVERIFY(form.statusText(0).startsWith(u"The report was not exported: "_qs));
    // No partial file was left.
    QVERIFY(!QFile::exists(bad));

    // The table's own formats: every row and the comment column.
    const QString csv = files.path(QStringLiteral("table.csv"));
    idle.prompter.exportTarget = TExportTarget{csv, TExportFormat::Csv};
    trigger(form, "ActionExport");
    QFile written(csv);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = written.readAll().split('\n');
    // A caption line, 60 rows and the empty piece after the final break make 62.
    QCOMPARE(lines.size(), 1 + 60 + 1); // the header, the rows, nothing after the last break
    // The caption line ends with the comment column.
    QVERIFY(lines[0].trimmed().endsWith("Comment"));
}

namespace {

// The access keys of captions side by side (one menu or one window): each has one and no
// key is used twice. Submenus are checked as menus of their own.
QStringList accessKeyFaults(const QStringList& captions, const QString& where)
{
    // Captions without a key are reported; duplicate keys are reported for every caption after the
    // first one using them.
    QStringList faults;
    QSet<QString> keys;
    for (const QString& caption : captions) {
        // The key follows the "&" in the caption. For example, "Save &as…" gives A; a caption with
        // no "&" gives an empty key.
        const QString key = QKeySequence::mnemonic(caption).toString();
        if (key.isEmpty())
            faults.append(where + u": no key in "_qs + caption);
        else if (keys.contains(key))
            faults.append(where + u": "_qs + key + u" twice, in "_qs + caption);
        // Empty keys are inserted too, but the first branch catches them, so a second caption
        // without a key is never reported as a duplicate.
        keys.insert(key);
    }
    return faults;
}

QStringList menuKeyFaults(const QList<QAction*>& actions, const QString& where)
{
    // Captions of this level are checked together, and each submenu is checked separately under
    // its own caption.
    QStringList captions, faults;
    for (QAction* a : actions) {
        // Separators have no caption to check.
        if (a->isSeparator())
            continue;
        captions.append(a->text());
        if (a->menu())
            faults += menuKeyFaults(a->menu()->actions(), a->text());
    }
    // This level's faults come first, then the submenus'.
    return accessKeyFaults(captions, where) + faults;
}

// The buttons, check boxes and labels with a buddy of a dialog.
QStringList dialogKeyFaults(QWidget* dialog)
{
    // Only captions the user can reach with a key: tool buttons, empty buttons and the standard
    // buttons of button boxes are left out.
    QStringList captions;
    for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
        if (!qobject_cast<QToolButton*>(b) && !b->text().isEmpty() &&
            !qobject_cast<QDialogButtonBox*>(b->parentWidget()))
            captions.append(b->text());
    for (QLabel* l : dialog->findChildren<QLabel*>())
        if (l->buddy())
            captions.append(l->text());
    // The dialog's title names it in the list of faults.
    return accessKeyFaults(captions, dialog->windowTitle());
}

QImage drawnOn(const QIcon& icon, const QColor& background)
{
    // A 24 × 24 picture of the icon painted over a flat background.
    QImage img(24, 24, QImage::Format_ARGB32);
    img.fill(background);
    QPainter p(&img);
    icon.paint(&p, img.rect());
    return img;
}

// Pixels that stand out from the background by a clear step of lightness.
int visiblePixels(const QImage& img, const QColor& background)
{
    // A pixel counts when its grey differs from the background's by 70 or more. For example,
    // background grey 240 and pixel grey 160 differ by 80 and count.
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += qAbs(qGray(img.pixel(x, y)) - qGray(background.rgb())) >= 70 ? 1 : 0;
    return n;
}

} // namespace

// In English and in Russian, each menu and pop-up menu, the report header dialog and the
// screenshot dialog give every caption its own access key.
void TstMainWindow::menusAndDialogsHaveAccessKeysInBothLanguages()
{
    Idle idle; // English
    TMainForm& form = *idle.form;
    // A header dialog of its own, switched along with the window.
    TReportHeaderForm header(&idle.prompter);
    for (const TLang lang : {enUS, ruRU}) {
        if (lang == ruRU)
            trigger(form, "smRU");
        // The dialogs are switched directly, as the window switches only those it shows.
        header.ApplyLanguage(lang);
        form.screenForm()->ApplyLanguage(lang);
        QStringList faults = menuKeyFaults(form.menuBar()->actions(), u"menu bar"_qs);
        // The table's and the graph's menus.
        for (QMenu* m : form.findChildren<QMenu*>())
            if (m->parent() == &form)
                faults += menuKeyFaults(m->actions(), u"pop-up menu"_qs);
        faults += dialogKeyFaults(&header);
        faults += dialogKeyFaults(form.screenForm());
        // Every fault is listed in the failure message.
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }
    // The loop ended in Russian.
    QCOMPARE(form.findChild<QMenu*>(u"smFile"_qs)->title(), u"&Файл"_qs);
    trigger(form, "smEN");
    QCOMPARE(form.findChild<QMenu*>(u"smFile"_qs)->title(), u"&File"_qs);
    QCOMPARE(idle.prompter.messages, QStringList());
}

// Alt+F and F10 open the File menu. Tab goes from the table through the graph, comment box and
// device box back to the table, and Shift+F10 or the menu key opens the table's menu.
void TstMainWindow::keyboardOpensTheMenusAndGoesRoundThePanes()
{
    ArchiveFiles files;
    Idle w(files.write(QStringLiteral("a.qel1x"), 6));
    TMainForm& form = *w.form;
    form.show();
    // Keys reach the window only once it is active.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    auto* file = form.findChild<QMenu*>(QStringLiteral("smFile"));
    QTest::keyClick(&form, Qt::Key_F, Qt::AltModifier);
    QTRY_VERIFY(file->isVisible());
    QTest::keyClick(file, Qt::Key_Escape);
    QTRY_VERIFY(!file->isVisible());
    QTest::keyClick(&form, Qt::Key_F10);
    QTRY_VERIFY(file->isVisible());
    QTest::keyClick(file, Qt::Key_Escape);
    QTRY_VERIFY(!file->isVisible());
    // Escape also leaves the menu bar, so later keys reach the panes.
    QTest::keyClick(form.menuBar(), Qt::Key_Escape);

    form.activateWindow();
    form.basicGrid()->setFocus();
    QTRY_VERIFY(form.basicGrid()->hasFocus());
    QList<QWidget*> path;
    // Four presses, recording the focus after each one.
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        path.append(QApplication::focusWidget());
    }
    // The order expected: after four presses the focus is back on the table.
    const QList<QWidget*> panes{form.chart()->view(), form.commentMemo(), form.devSelectBox(),
                                form.basicGrid()};
    QCOMPARE(path, panes);

    // Shift+F10 and the menu key open the table's own menu, as a right click does.
    auto* popup = form.findChild<QMenu*>(QStringLiteral("BasicPopupMenu"));
    QVERIFY(popup);
    for (const auto& [key, modifiers] :
         {std::pair{Qt::Key_F10, Qt::ShiftModifier}, std::pair{Qt::Key_Menu, Qt::NoModifier}}) {
        QTest::keyClick(form.basicGrid(), key, modifiers);
        QTRY_VERIFY(popup->isVisible());
        QTest::keyClick(popup, Qt::Key_Escape);
        QTRY_VERIFY(!popup->isVisible());
        // Focus is put back on the table before the next key.
        form.activateWindow();
        form.basicGrid()->setFocus();
        QTRY_VERIFY(form.basicGrid()->hasFocus());
    }
}

// At the smallest size the table keeps columns 0 to 8 in view and the graph at least 200 pixels
// wide. At 1600 × 900 the detail panel is back at its stored width, every column fits its text,
// and the spare width is shared between columns 4 and 5.
void TstMainWindow::tableTakesTheRoomFirstAndObjectAndMaterialTheSpare()
{
    ArchiveFiles files;
    Idle w(files.write(QStringLiteral("a.qel1x"), 12));
    TMainForm& form = *w.form;
    QTableView* view = form.basicGrid();
    QHeaderView* header = view->horizontalHeader();
    form.resize(800, 600);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // m, a and h (columns 6 to 8) are in view; the graph keeps a useful width.
    QTRY_VERIFY(header->sectionViewportPosition(8) + header->sectionSize(8) <=
                view->viewport()->width());
    QVERIFY(header->sectionViewportPosition(8) >= 0);
    // The graph keeps at least 200 pixels.
    QVERIFY(form.chart()->view()->width() >= 200);

    form.resize(1600, 900);
    const QFontMetrics metrics(view->font());
    const QList<int> fit = FitColumnWidths(
        *form.grid(), [&](const QString& t) { return metrics.horizontalAdvance(t); }, 0);
    // The panel is back at its own width; the spare width goes to Object and Material.
    QTRY_COMPARE(form.findChild<QWidget*>(u"DetailPanel"_qs)->width(), form.config().VertSplitter);
    QTRY_VERIFY(header->sectionSize(4) > fit[4] + 50);
    // These columns get exactly their fitted width.
    for (int c : {0, 1, 2, 3, 6, 7, 8, 9, 10})
        QCOMPARE(header->sectionSize(c), fit[c]);
    // The extra width of columns 4 and 5 differs by at most one pixel.
    QVERIFY(qAbs((header->sectionSize(4) - fit[4]) - (header->sectionSize(5) - fit[5])) <= 1);
}

// The title names the file and gets an asterisk while results differ from it. Undo, save and close
// clear the mark; downloaded results show it from the start.
void TstMainWindow::titleNamesTheFileAndMarksChanges()
{
    ArchiveFiles files;
    Idle w(files.write(QStringLiteral("a.qel1x"), 6));
    TMainForm& form = *w.form;
    const QString clean = u"a.qel1x — QEL-1.Connect"_qs;
    const QString changed = u"a.qel1x* — QEL-1.Connect"_qs;
    // A fresh file: no mark.
    QTRY_COMPARE(form.windowTitle(), clean);
    // Typing marks it at once; undo of the stored comment takes the mark away again.
    form.commentMemo()->selectAll();
    form.commentMemo()->insertPlainText(QStringLiteral("typed"));
    // The mark comes with the first typed character, before anything is stored.
    QTRY_COMPARE(form.windowTitle(), changed);
    // Stores the comment, so undo has something to take back.
    form.CommentMemoExit();
    trigger(form, "ActionUndo");
    QTRY_COMPARE(form.windowTitle(), clean);
    trigger(form, "ActionRedo");
    QTRY_COMPARE(form.windowTitle(), changed);
    trigger(form, "ActionSave");
    QTRY_COMPARE(form.windowTitle(), clean);
    // Rows 1 and 2 are removed next, which marks a change again.
    selectRows(form, 1, 2);
    trigger(form, "ActionRemove");
    QTRY_COMPARE(form.windowTitle(), changed);
    // Closing asks about the change; Discard drops it.
    w.prompter.saveChoices = {TSaveChoice::Discard};
    trigger(form, "ActionCloseFile");
    QTRY_COMPARE(form.windowTitle(), u"QEL-1.Connect"_qs);

    // Results read from the instrument are in no file: its name, marked.
    Connected c(false);
    QVERIFY(c.waitRead(0, 12, 12));
    // The instrument's name stands in place of a file name, and the mark is set because no file
    // holds these results.
    QTRY_COMPARE(c.form->windowTitle(), u"QEL-1.2 № A005* — QEL-1.Connect"_qs);
}

// Each command has an icon from the set, telling it apart from the others. Every icon stands out
// from the window background in the default and the dark style.
void TstMainWindow::iconsTellTheCommandsApartInBothStyles()
{
    Idle idle;
    TMainForm& form = *idle.form;
    // The commands whose pictures misled, and what they show.
    const QList<QPair<QWidget*, QPair<const char*, const char*>>> meant{
        {&form, {"ActionReport", "document-print"}},
        {&form, {"ActionClock", "clock"}},
        {&form, {"ActionObjects", "objects"}},
        {&form, {"ActionRead", "device-read"}},
        {form.matForm(), {"ActionSave", "device-write"}},
        {form.matForm(), {"ActionSaveFile", "document-save"}},
        {form.screenForm(), {"ActionCopy", "edit-copy"}},
        {form.screenForm(), {"ActionExit", "application-exit"}},
    };
    for (const auto& [window, command] : meant)
        QCOMPARE(window->findChild<QAction*>(QString::fromLatin1(command.first))->icon().name(),
                 QString::fromLatin1(command.second));
    // Every command's icon is one of the set.
    QSet<QString> used;
    for (QWidget* window : QList<QWidget*>{&form, form.matForm(), form.screenForm()})
        for (QAction* a : window->findChildren<QAction*>())
            if (a->objectName().startsWith(u"Action"_qs) && !a->icon().isNull()) {
                QVERIFY2(CommandIconNames().contains(a->icon().name()),
                         qPrintable(a->objectName()));
                used.insert(a->icon().name());
            }
    // At least 20 different icons are in use.
    QVERIFY(used.size() >= 20);

    // An empty name means the style in force; the dark style is chosen through the dialog answer.
    for (const QString& skin : {QString(), u"Fusion (dark)"_qs}) {
        if (!skin.isEmpty()) {
            idle.prompter.choose = skin;
            trigger(form, "ActionSetSkin");
        }
        // The background the icons are drawn on is the style's own window colour.
        const QColor background = QApplication::palette().color(QPalette::Window);
        QHash<QString, QImage> drawn;
        for (const QString& name : CommandIconNames()) {
            const QImage img = drawnOn(CommandIcon(name), background);
            // At least 25 pixels must stand out.
            QVERIFY2(visiblePixels(img, background) >= 25, qPrintable(skin + u' ' + name));
            // Compared with every icon drawn before it in the same style.
            for (auto it = drawn.cbegin(); it != drawn.cend(); ++it)
                QVERIFY2(it.value() != img, qPrintable(name + u" looks like "_qs + it.key()));
            drawn.insert(name, img);
        }
    }
    // The system style text, in English, as listed by the dialog.
    idle.prompter.choose = Msg(msgSkinSystem, enUS);
    trigger(form, "ActionSetSkin");
    QVERIFY(!form.config().SkinEnable);
}

// The style dialog has its own title and a label with an access key in both languages. The dark
// style darkens the graph, the system style makes it light again, and a cancel changes nothing.
void TstMainWindow::appearanceDialogHasALabelAndItsOwnTitle()
{
    Idle idle;
    TMainForm& form = *idle.form;
    idle.prompter.choose = u"Fusion (dark)"_qs;
    trigger(form, "ActionSetSkin");
    QCOMPARE(idle.prompter.chooseTitle, u"Appearance"_qs);
    QCOMPARE(idle.prompter.chooseLabel, u"&Window style:"_qs);
    QVERIFY(form.config().SkinEnable);
    QCOMPARE(form.config().Skin, u"Fusion (dark)"_qs);
    // The dark palette's window colour.
    QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(45, 45, 48));
    // The graph goes dark with the windows, and light again with them.
    const QChart* graph = form.chart()->view()->chart();
    // A dark graph background with light axis labels.
    QTRY_VERIFY(graph->backgroundBrush().color().lightness() < 128);
    QVERIFY(form.chart()->view()->timeAxis()->labelsColor().lightness() >= 128);
    trigger(form, "smRU");
    // The dialog now lists the system style in Russian.
    idle.prompter.choose = Msg(msgSkinSystem, ruRU);
    trigger(form, "ActionSetSkin");
    QCOMPARE(idle.prompter.chooseTitle, u"Внешний вид"_qs);
    QCOMPARE(idle.prompter.chooseLabel, u"&Стиль окон:"_qs);
    QVERIFY(!form.config().SkinEnable);
    // A white graph background again.
    QTRY_COMPARE(graph->backgroundBrush().color(), QColor(Qt::white));
    QVERIFY(form.chart()->view()->timeAxis()->labelsColor().lightness() < 128);
    // Cancelled: nothing changes.
    idle.prompter.choose.clear();
    trigger(form, "ActionSetSkin");
    QVERIFY(!form.config().SkinEnable);

    // The dialog itself: its label, its choice, and room for the whole title.
    const QString title = u"Внешний вид"_qs;
    const std::unique_ptr<QInputDialog> d =
        MakeChoiceDialog(nullptr, title, u"&Стиль окон:"_qs, {u"a"_qs, u"b"_qs}, 1);
    QCOMPARE(d->labelText(), u"&Стиль окон:"_qs);
    QCOMPARE(d->textValue(), u"b"_qs);
    // Wide enough for the title plus 100 pixels.
    QVERIFY(d->minimumWidth() >= QFontMetrics(d->font()).horizontalAdvance(title) + 100);
}

// The open and save dialogs start in the folders last used, and the export folder is kept too. All
// three are stored in the settings and read back by the next window.
void TstMainWindow::dialogsStartWhereTheUserLastWas()
{
    ArchiveFiles files;
    // The folders "in" and "out" keep the opened and saved files apart.
    const QString a = files.write(QStringLiteral("in/a.qel1x"), 4);
    QVERIFY(QDir().mkpath(files.path(QStringLiteral("out"))));
    ConfigDir cfg;
    cfg.write(false);
    TFakePortSource ports;
    ScriptedPrompter prompter;
    {
        TMainForm form(&ports, &prompter);
        prompter.openNames = {{a}};
        trigger(form, "ActionOpen");
        QCOMPARE(prompter.openShown, QStringList{QString()}); // nowhere yet
        prompter.saveNames = {files.path(QStringLiteral("out/b.qel1x"))};
        // Saves under "out", which becomes the save folder.
        trigger(form, "ActionSaveAs");
        prompter.exportDir = files.path(QStringLiteral("reports")); // where an export went
        // Closing writes the folders, including the export folder read from the prompter.
        form.close();
    }
    QSettings ini(cfg.ini(), QSettings::IniFormat);
    QCOMPARE(ini.value(u"Folders/Open"_qs).toString(), files.path(QStringLiteral("in")));
    QCOMPARE(ini.value(u"Folders/Save"_qs).toString(), files.path(QStringLiteral("out")));
    QCOMPARE(ini.value(u"Folders/Export"_qs).toString(), files.path(QStringLiteral("reports")));

    prompter.exportDir.clear();
    // A new window reads the folders and hands the export folder back to the prompter.
    TMainForm again(&ports, &prompter);
    QCOMPARE(prompter.exportDir, files.path(QStringLiteral("reports")));
    prompter.openNames = {{a}};
    trigger(again, "ActionOpen");
    QCOMPARE(prompter.openShown.last(), files.path(QStringLiteral("in")));
    // No save name queued, so the dialog is cancelled.
    trigger(again, "ActionSaveAs"); // cancelled
    // The suggested name lies in the last save folder.
    QVERIFY(prompter.saveDialogShown.last().startsWith(files.path(QStringLiteral("out/"))));
    QVERIFY(prompter.saveDialogShown.last().endsWith(u".qel1x"_qs));
}

void TstMainWindow::textsAreWholeInTheSmallestAndALargeWindow_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("lang");
    // Two sizes times two languages make four rows, named like "800x600, ru".
    for (const QSize size : {QSize(800, 600), QSize(1600, 1000)})
        for (const TLang lang : {ruRU, enUS})
            QTest::addRow("%dx%d, %s", size.width(), size.height(), lang == ruRU ? "ru" : "en")
                << size << int(lang);
}

// What the window says is shown whole: the status of the file opened, each caption of the
// table beside the sort arrow once sorted by it, the graph's labels and the names of
// compared curves.
void TstMainWindow::textsAreWholeInTheSmallestAndALargeWindow()
{
    QFETCH(QSize, size);
    QFETCH(int, lang);
    ArchiveFiles files;
    ConfigDir cfg;
    cfg.write(false, lang);
    TFakePortSource ports;
    ScriptedPrompter prompter;
    TMainForm form(&ports, &prompter, files.write(QStringLiteral("site.qel1x"), 12, 21));
    form.resize(size);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTRY_VERIFY(form.resultViewsShown());
    // The window took exactly the size asked for.
    QCOMPARE(form.size(), size);

    auto* status = form.findChild<QLabel*>(QStringLiteral("StatusPanel0"));
    QVERIFY(status->text().startsWith(Msg(msgFileOpened, TLang(lang))));
    // The label shows the status text whole.
    QTRY_COMPARE(status->text(), form.statusText(0));

    QTableView* view = form.basicGrid();
    QHeaderView* header = view->horizontalHeader();
    for (int c = 0; c < header->count(); ++c) {
        // Each column is scrolled into view before its caption is clicked.
        view->scrollTo(view->model()->index(0, c));
        // A click in the middle of the caption sorts by that column and puts the sort arrow there.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(c) + header->sectionSize(c) / 2,
                                 header->height() / 2));
        QCOMPARE(header->sortIndicatorSection(), c);
        QTRY_VERIFY2(testsupport::cutCaptions(header).isEmpty(),
                     qPrintable(testsupport::cutCaptions(header).join(u" | ")));
    }

    const TPressChartView* chart = form.chart()->view();
    QTRY_VERIFY2(testsupport::cutChartTexts(chart).isEmpty(),
                 qPrintable(testsupport::cutChartTexts(chart).join(u" | ")));
    selectRows(form, 1, 6);
    trigger(form, "ActionCompareCurves");
    // Six rows compared give six named curves.
    QCOMPARE(form.chart()->legendNames().size(), 6);
    QTRY_VERIFY2(testsupport::cutChartTexts(chart).isEmpty(),
                 qPrintable(testsupport::cutChartTexts(chart).join(u" | ")));
    const QStringList shown = testsupport::chartTexts(chart);
    // Each curve's name is among the texts the chart shows.
    for (const QString& name : form.chart()->legendNames())
        QVERIFY2(shown.contains(name), qPrintable(name));
}

// Creates the application and runs the test functions of TstMainWindow. The moc include below is
// needed because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TstMainWindow)
#include "tst_mainwindow.moc"
