// The archive file commands without a window: the extension test, which name Save writes
// to and when it asks, the overwrite and save-changes questions, what a failed open or
// save leaves, and the recent files.
#include "TestSupport.h"
#include "app/FileCommands.h"
#include "app/Settings.h"
#include "app/Workspace.h"
#include "data/Merge.h"
#include "i18n/Messages.h"
#include "sim/QelSim.h"
#include "sim/SimArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

// Qt Test suite that drives TFileCommands and TWorkspace with scripted answers in place of
// dialogs. The Files fixture builds a workspace and its file commands in a temporary folder and
// routes the ask, saveName, confirm and saveChanges callbacks to answer queues that each test
// fills beforehand. It also records every question text, failure message and status line. Tests
// write archive files with testsupport::archiveFileBytes, open them through open, OpenArchiveFile
// or openRecent, then check the held result count, currentFileName, status text and the bytes on
// disk. TCalcQEL is declared a metatype so that lists of results can be columns in the _data
// tables.
Q_DECLARE_METATYPE(TCalcQEL)

namespace {

// Returns the whole file, or an empty array when it cannot be opened, so a missing file and an
// empty file compare equal.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Opening for writing truncates any old content; true only when the open succeeded and every byte
// was written, so a short write counts as failure.
bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A workspace with its file commands, in English, in a folder of its own. Questions are
// answered from the lists (No, no name and Cancel when they run out) and recorded.
struct Files
{
    // English is set so that status and question texts match the literals below. All three
    // question sources append to the one `questions` list in call order, which lets tests check an
    // order such as the merge question followed by save-changes.
    Files()
    {
        ws.setLang(enUS);
        // Workspace questions, such as whether to merge, take the next `merge` answer; once the
        // list is empty every answer is No.
        ws.setAsk([this](TWorkspace::TQuestion, const QString& text) {
            questions.append(text);
            return merge.isEmpty() ? false : merge.takeFirst();
        });
        TFileCommands::TDialogs d;
        // Records the name the dialog would start from and returns the next queued name; an empty
        // QString when none is left is what the tests expect Save to treat as a cancelled dialog.
        d.saveName = [this](const QString& shown) {
            dialogShown.append(shown);
            return names.isEmpty() ? QString() : names.takeFirst();
        };
        // The overwrite question answers No once `overwrite` runs out, so an unplanned overwrite
        // never replaces a file.
        d.confirm = [this](const QString& text) {
            questions.append(text);
            return overwrite.isEmpty() ? false : overwrite.takeFirst();
        };
        // Cancel as the default keeps the workspace whenever a test did not plan for the
        // save-changes question.
        d.saveChanges = [this](const QString& text) {
            questions.append(text);
            return choices.isEmpty() ? TSaveChoice::Cancel : choices.takeFirst();
        };
        fc.setDialogs(d);
        // fc is the context object, so these connections end when the commands are destroyed.
        QObject::connect(&fc, &TFileCommands::failed, &fc,
                         [this](const QString& text) { errors.append(text); });
        // A status from the file commands updates both fields, while a workspace status updates
        // only `shown`.
        QObject::connect(&fc, &TFileCommands::statusChanged, &fc,
                         [this](const QString& text) { status = shown = text; });
        // Status panel 0 as the window shows it: the last text from either.
        QObject::connect(&ws, &TWorkspace::statusChanged, &fc,
                         [this](const QString& text) { shown = text; });
    }
    // Only builds the name inside the temporary folder; the file need not exist.
    QString path(const QString& name) const { return dir.filePath(name); }
    // An archive file of `count` results; sets of other seeds share no result.
    QString archive(const QString& name, int count, quint32 seed = 7)
    {
        return archive(name, results(count, seed));
    }
    // Returns an empty path when writing fails, so a later open of it fails the test rather than
    // opening a stale file.
    QString archive(const QString& name, const QList<TCalcQEL>& results)
    {
        const QString p = path(name);
        return writeBytes(p, testsupport::archiveFileBytes(results)) ? p : QString();
    }
    static QList<TCalcQEL> results(int count, quint32 seed)
    {
        // The qint64 cast keeps 400 * seed from wrapping in 32-bit unsigned arithmetic. For
        // example, seed 7 gives 2800 days after 2000-01-01.
        const QDate newest = QDate(2000, 1, 1).addDays(400 * qint64(seed));
        return makeArchive(count, seed, 40, 0, newest);
    }
    // -1 means there is no workspace device at all, which keeps it distinct from a device holding
    // an empty archive.
    int held() const { return ws.device() ? int(ws.device()->archive().size()) : -1; }

    // Members are built in declaration order, so ws exists before fc{ws} takes it. The folder
    // outlives both because members are destroyed in reverse order.
    QTemporaryDir dir;
    TWorkspace ws;
    TFileCommands fc{ws};
    // Each queue is consumed from the front, one entry per question or dialog.
    QList<bool> merge, overwrite;
    QStringList names;
    QList<TSaveChoice> choices;
    QStringList questions, errors, dialogShown;
    QString status; // the last from the file commands
    QString shown;  // the last from them or the workspace
};

// These must equal the English texts exactly, since the recorded questions are compared as whole
// strings.
const QString kSaveChanges = QStringLiteral("Save changes?");
const QString kOverwrite = QStringLiteral("The selected file exists. Overwrite?");
const QString kMerge = QStringLiteral("Merge results from files/devices?");

} // namespace

// QTest runs each private slot as a test; a slot ending in _data fills the rows for the slot of
// the same name.
class TstFileCommands : public QObject
{
    Q_OBJECT
private slots:
    void filterPatternOfEachEntry_data();
    void filterPatternOfEachEntry();
    void extensionTestIgnoresCaseAndIsOnTheLastFullStop_data();
    void extensionTestIgnoresCaseAndIsOnTheLastFullStop();
    void saveWritesSilentlyOnlyToAFileOpenedOrSaved();
    void savingAfterConnectingAsksForAName();
    void namingSteps_data();
    void namingSteps();
    void suggestedNameKeepsWhatAFileNameMayHold_data();
    void suggestedNameKeepsWhatAFileNameMayHold();
    void failedSaveChangesNothing();
    void failedOpenKeepsResultsAndName_data();
    void failedOpenKeepsResultsAndName();
    void sameFileTwiceIsAllDuplicates();
    void severalFilesMergeIntoTheFirstWithOneQuestion();
    void mergedWorkspaceHasNoFileOfItsOwn_data();
    void mergedWorkspaceHasNoFileOfItsOwn();
    void countsAreOverTheWholeMerge_data();
    void countsAreOverTheWholeMerge();
    void changesAreThoseNotInAFile();
    void saveChangesQuestionBeforeAWorkspaceGoes_data();
    void saveChangesQuestionBeforeAWorkspaceGoes();
    void recentFilesNewestFirstAndMissingOnesLeave();
    void recentFilesAreKeptInTheSettingsFile();
};

void TstFileCommands::filterPatternOfEachEntry_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("pattern");
    // Every entry of the archive filter from 1 to 3 must give the archive extension.
    for (int n : {1, 2, 3})
        QTest::addRow("archive filter, %d", n) << TFileCommands::kFilter << n << ".qel1x";
    // The expected values show the text after the asterisk of the n-th pattern coming back; when
    // that pattern has no asterisk, or n is 0, the first field comes back instead.
    QTest::newRow("second of two") << "A|*.a|B|*.b" << 2 << ".b";
    QTest::newRow("no asterisk") << "All files|x" << 1 << "All files";
    QTest::newRow("none asked") << "QEL-1.x File|*.qel1x" << 0 << "QEL-1.x File";
}

void TstFileCommands::filterPatternOfEachEntry()
{
    QFETCH(QString, filter);
    QFETCH(int, n);
    QFETCH(QString, pattern);
    QCOMPARE(TFileCommands::GetFilterExt(filter, n), pattern);
}

void TstFileCommands::extensionTestIgnoresCaseAndIsOnTheLastFullStop_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("small letters") << "site.qel1x" << true;
    QTest::newRow("capitals") << "UPPER.QEL1X" << true;
    QTest::newRow("mixed") << "site.Qel1X" << true;
    // The full stop belongs to a folder name; the test creates that folder so the file can be
    // written.
    QTest::newRow("full stop only in the folder") << "data.2024/site" << false;
    QTest::newRow("another extension after it") << "site.qel1x.bak" << false;
    QTest::newRow("no full stop") << "site" << false;
}

// The refusal comes before any question or read, and names the file.
void TstFileCommands::extensionTestIgnoresCaseAndIsOnTheLastFullStop()
{
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    // The static check must agree with what opening does. Every refused name here holds a valid
    // archive, so a refusal can only come from the name.
    QCOMPARE(TFileCommands::acceptsName(name), accepted);
    Files f;
    QVERIFY(QDir(f.dir.path()).mkpath(QStringLiteral("data.2024")));
    QVERIFY(writeBytes(f.path(name), testsupport::archiveFileBytes(makeArchive(3, 1, 20))));
    QCOMPARE(f.fc.OpenArchiveFile(f.path(name)), accepted);
    if (accepted) {
        QCOMPARE(f.held(), 3);
        QCOMPARE(f.fc.currentFileName(), f.path(name));
        return;
    }
    // Exactly one failure, carrying the path as it was given.
    QCOMPARE(f.errors,
             QStringList{QStringLiteral("The file is unreadable or corrupted: ") + f.path(name)});
    QVERIFY(!f.ws.device());
    QVERIFY(f.fc.currentFileName().isEmpty());
}

void TstFileCommands::saveWritesSilentlyOnlyToAFileOpenedOrSaved()
{
    Files f;
    // With no workspace, Save stops and reports it, and Save As stops without showing the dialog.
    QCOMPARE(f.fc.save(), TFileCommands::Stopped);
    QCOMPARE(f.status, QStringLiteral("Nothing to save"));
    QCOMPARE(f.fc.saveAs(), TFileCommands::Stopped);
    QVERIFY(f.dialogShown.isEmpty());

    const QString a = f.archive(QStringLiteral("a.qel1x"), 4);
    QVERIFY(f.fc.open({a}));
    // A change gives Save something to write; no dialog appears because the name came from the
    // open.
    f.ws.device()->SetComment(0, QStringLiteral("kept"));
    QCOMPARE(f.fc.save(), TFileCommands::Done);
    QVERIFY(f.dialogShown.isEmpty());
    QCOMPARE(f.status, QStringLiteral("File saved"));
    // A separate TQelBase reads the file back, so the check does not rely on the workspace's own
    // copy.
    TQelBase check;
    QVERIFY(check.LoadFromFile(a));
    QCOMPARE(check.archive().size(), 4);
    QCOMPARE(check.GetComment(0), QStringLiteral("kept"));
}

void TstFileCommands::savingAfterConnectingAsksForAName()
{
    // The simulator serves five results over a pipe line, and the workspace connects to it below.
    TQelSim sim;
    sim.setArchive(makeArchive(5, 21, 50));
    sim.setLine(TQelSim::linePipe);
    QVERIFY(sim.start());
    Files f;
    // Yes, so the instrument's results join those read from the file.
    f.merge = {true};
    QVERIFY(f.fc.OpenArchiveFile(f.archive(QStringLiteral("a.qel1x"), 3)));
    // Choosing the instrument clears both names, even though the file is merged in.
    f.ws.setAutoClock(false);
    f.ws.setQuietTimeout(5); // the stand-in sends nothing after its last reply
    QVERIFY(f.ws.connectTo(sim.slavePath(), dev12));
    // The file name must be empty afterwards even though the file's results are still held.
    f.fc.instrumentChosen();
    // Polls until the workspace shows the text for the finished read, failing after 10000 ms.
    QVERIFY(testsupport::waitUntil(
        [&] {
            return f.ws.statusText() == ArchReadText({0, 8, 5}, enUS);
        },
        10000));
    QVERIFY(f.fc.currentFileName().isEmpty());
    // The name is given without an extension, and the saved file gets .qel1x added.
    f.names = {f.path(QStringLiteral("b"))};
    QCOMPARE(f.fc.save(), TFileCommands::Done);
    // The dialog suggests the instrument's name and the date of its newest result.
    QCOMPARE(f.dialogShown, QStringList{f.fc.suggestedFileName()});
    // Only the start is checked, since the date part comes from the simulated results.
    QVERIFY(f.dialogShown.first().startsWith(u"QEL-1.2 A005 2"_qs));
    QCOMPARE(f.fc.currentFileName(), f.path(QStringLiteral("b.qel1x")));
    // A successful save clears the modified state.
    QVERIFY(!f.ws.isModified());
}

void TstFileCommands::namingSteps_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QList<bool>>("overwrite");
    QTest::addColumn<QString>("written"); // empty: nothing written
    // `written` is relative to the temporary folder, like `typed`; the row with an empty name
    // stands for a cancelled dialog.
    QTest::newRow("extension added") << "new" << false << QList<bool>{} << "new.qel1x";
    QTest::newRow("full stop only in the folder: extension added")
        << "dir.d/new" << false << QList<bool>{} << "dir.d/new.qel1x";
    QTest::newRow("other extension kept") << "new.bin" << false << QList<bool>{} << "new.bin";
    QTest::newRow("capitals kept") << "NEW.QEL1X" << false << QList<bool>{} << "NEW.QEL1X";
    // The existing file is kept when the answer is No, and nothing is written.
    QTest::newRow("existing, No") << "old.qel1x" << true << QList<bool>{false} << "";
    QTest::newRow("existing, Yes") << "old.qel1x" << true << QList<bool>{true} << "old.qel1x";
    QTest::newRow("dialog cancelled") << "" << false << QList<bool>{} << "";
}

void TstFileCommands::suggestedNameKeepsWhatAFileNameMayHold_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QDate>("newest");
    QTest::addColumn<QString>("name");
    // A fixed date makes each expected name exact.
    const QDate day(2025, 3, 14);
    QTest::newRow("instrument and date")
        << u"QEL-1.2 № A005"_qs << day << u"QEL-1.2 A005 2025-03-14.qel1x"_qs;
    // Non-Latin letters stay; only the number sign and the blank after it go.
    QTest::newRow("Russian name") << u"КЕЛ-1.3 № B017"_qs << day
                                  << u"КЕЛ-1.3 B017 2025-03-14.qel1x"_qs;
    QTest::newRow("refused characters")
        << u"a/b:c*d?e<f>g|h\\i\"j"_qs << day << u"a-b-c-d-e-f-g-h-i-j 2025-03-14.qel1x"_qs;
    // Tab and newline are removed rather than replaced, the ends are trimmed and runs of blanks
    // shrink to one: " a\tb\n  c " becomes "ab c".
    QTest::newRow("control characters and blanks")
        << u" a\tb\n  c "_qs << day << u"ab c 2025-03-14.qel1x"_qs;
    QTest::newRow("trailing full stop") << u"name."_qs << day << u"name 2025-03-14.qel1x"_qs;
    // When nothing is left of the instrument's name, QEL stands in its place.
    QTest::newRow("no name") << u"№"_qs << day << u"QEL 2025-03-14.qel1x"_qs;
    // An invalid date means no date part at all, not an empty one.
    QTest::newRow("no results") << u"QEL-1.2 № A005"_qs << QDate() << u"QEL-1.2 A005.qel1x"_qs;
}

void TstFileCommands::suggestedNameKeepsWhatAFileNameMayHold()
{
    QFETCH(QString, device);
    QFETCH(QDate, newest);
    QFETCH(QString, name);
    QCOMPARE(TFileCommands::SuggestedFileName(device, newest), name);
}

void TstFileCommands::namingSteps()
{
    QFETCH(QString, typed);
    QFETCH(bool, exists);
    QFETCH(QList<bool>, overwrite);
    QFETCH(QString, written);
    Files f;
    // The folder lets "dir.d/new" be written, with its full stop only in the folder name.
    QVERIFY(QDir(f.dir.path()).mkpath(QStringLiteral("dir.d")));
    const QString a = f.archive(QStringLiteral("a.qel1x"), 4);
    QVERIFY(f.fc.open({a}));
    // Kept so that a stopped Save As can be shown to leave the status as it was.
    const QString before = f.status;
    const QByteArray old = "an older file";
    // The target exists before the dialog, so the overwrite question is asked.
    if (exists)
        QVERIFY(writeBytes(f.path(typed), old));
    // An empty typed name stays empty instead of becoming the folder's path, so the dialog counts
    // as cancelled.
    f.names = {typed.isEmpty() ? QString() : f.path(typed)};
    f.overwrite = overwrite;
    // Only questions asked by Save As are counted from here on.
    f.questions.clear();

    QCOMPARE(f.fc.saveAs(), written.isEmpty() ? TFileCommands::Stopped : TFileCommands::Done);
    // The overwrite question comes only when the target exists; a name that gains the extension
    // and names no file asks nothing.
    QCOMPARE(f.questions, exists ? QStringList{kOverwrite} : QStringList{});
    if (written.isEmpty()) {
        QCOMPARE(f.status, before);
        QCOMPARE(f.fc.currentFileName(), a);
        if (exists)
            QCOMPARE(fileBytes(f.path(typed)), old);
        return;
    }
    QCOMPARE(f.status, QStringLiteral("File saved"));
    QCOMPARE(f.fc.currentFileName(), f.path(written));
    // Nothing changed since the open, so the saved bytes must equal the source file's bytes.
    QCOMPARE(fileBytes(f.path(written)), fileBytes(a));
    // The save dialog shows the chosen name next time, as completed; Save as starts from
    // the suggested name, in the folder of the last save (none yet).
    QCOMPARE(f.fc.saveDialogName(), f.path(written));
    QCOMPARE(f.dialogShown, QStringList{f.fc.suggestedFileName()});
    QVERIFY(f.fc.suggestedFileName().endsWith(u".qel1x"_qs));
    // The save folder is the absolute folder of the file just written.
    QCOMPARE(f.fc.saveFolder(), QFileInfo(f.path(written)).absolutePath());
}

void TstFileCommands::failedSaveChangesNothing()
{
    Files f;
    const QString a = f.archive(QStringLiteral("a.qel1x"), 4);
    QVERIFY(f.fc.open({a}));
    // The change makes the workspace modified, so Save has work to do.
    f.ws.device()->SetComment(1, QStringLiteral("new"));
    // The file has become a folder: it cannot be replaced.
    QVERIFY(QFile::remove(a));
    QVERIFY(QDir().mkpath(a));
    const QString before = f.status;
    // A failed save gives Failed with one message, leaves the status and file name unchanged, and
    // keeps the changes marked as unsaved.
    QCOMPARE(f.fc.save(), TFileCommands::Failed);
    QCOMPARE(f.errors.size(), 1);
    QVERIFY(!f.errors[0].isEmpty());
    QCOMPARE(f.status, before);
    QCOMPARE(f.fc.currentFileName(), a);
    QVERIFY(f.ws.isModified());

    // Into a folder that does not exist: the same, and the name is not taken.
    f.names = {f.path(QStringLiteral("missing/b.qel1x"))};
    QCOMPARE(f.fc.saveAs(), TFileCommands::Failed);
    QCOMPARE(f.fc.currentFileName(), a);
    QCOMPARE(f.status, before);
}

void TstFileCommands::failedOpenKeepsResultsAndName_data()
{
    QTest::addColumn<bool>("merge");
    QTest::newRow("into the results (Yes)") << true;
    QTest::newRow("as a new workspace (No)") << false;
}

void TstFileCommands::failedOpenKeepsResultsAndName()
{
    QFETCH(bool, merge);
    Files f;
    const QString a = f.archive(QStringLiteral("a.qel1x"), 4);
    QVERIFY(f.fc.open({a}));
    // The device pointer shows whether the failed open replaced the workspace object.
    const TQelBase* held = f.ws.device();
    const QString before = f.status;
    // Cut in the middle of its third result.
    const QString bad = f.path(QStringLiteral("bad.qel1x"));
    // The length is checked again at the end to show that this file was never written.
    QVERIFY(writeBytes(bad, testsupport::archiveFileBytes(makeArchive(5, 9, 40)).left(71 + 400)));
    f.merge = {merge};
    // Checked for both answers to the merge question.
    QVERIFY(!f.fc.OpenArchiveFile(bad));
    QCOMPARE(f.errors.size(), 1);
    // The message is the fixed text and the path, then a newline, then the reason.
    QVERIFY(f.errors[0].startsWith(QStringLiteral("The file is unreadable or corrupted: ") + bad +
                                   u'\n'));
    QVERIFY(!f.errors[0].section(u'\n', 1).isEmpty()); // the reason follows
    // The same device, the same four results, the same status and still unmodified: a failed read
    // changes nothing held.
    QCOMPARE(f.ws.device(), held);
    QCOMPARE(f.held(), 4);
    QCOMPARE(f.status, before);
    QVERIFY(!f.ws.isModified());
    // Save writes to the file that opened, not to the one that failed.
    f.ws.device()->SetComment(0, QStringLiteral("x"));
    QCOMPARE(f.fc.save(), TFileCommands::Done);
    QCOMPARE(f.fc.currentFileName(), a);
    QCOMPARE(fileBytes(bad).size(), 71 + 400);
}

void TstFileCommands::sameFileTwiceIsAllDuplicates()
{
    Files f;
    const QString a = f.archive(QStringLiteral("a.qel1x"), 6);
    QVERIFY(f.fc.open({a}));
    // The first open into an empty state counts all six as new.
    QCOMPARE(f.ws.statusText(),
             QStringLiteral("File opened: 0 duplicate, 6 unique, 6 new entries."));
    f.merge = {true};
    // Merging the same file adds nothing, so all six are duplicates and the workspace stays
    // unmodified.
    QVERIFY(f.fc.open({a}));
    QCOMPARE(f.questions, QStringList{kMerge});
    QCOMPARE(f.ws.statusText(),
             QStringLiteral("File opened: 6 duplicate, 6 unique, 0 new entries."));
    QCOMPARE(f.held(), 6);
    QVERIFY(!f.ws.isModified());
}

void TstFileCommands::severalFilesMergeIntoTheFirstWithOneQuestion()
{
    Files f;
    // A workspace of two results from seed 99 that the No answer below replaces.
    QVERIFY(f.fc.open({f.archive(QStringLiteral("old.qel1x"), 2, 99)}));
    const QString a = f.archive(QStringLiteral("a.qel1x"), 3, 1);
    const QString b = f.archive(QStringLiteral("b.qel1x"), 4, 2);
    const QString c = f.archive(QStringLiteral("c.qel1x"), 5, 3);
    f.merge = {false}; // a new workspace for the first; the others join it unasked
    QVERIFY(f.fc.open({a, b, c}));
    QCOMPARE(f.questions, QStringList{kMerge});
    // 3 + 4 + 5 = 12; the two older results left with the old workspace.
    QCOMPARE(f.held(), 12);
    // Results merged from several files have no single file to save to.
    QVERIFY(f.fc.currentFileName().isEmpty());
    QVERIFY(f.ws.isModified()); // b and c are not in a
    // Files are listed newest first, so c, opened last, comes first.
    QCOMPARE(f.fc.recentFiles().mid(0, 3), (QStringList{c, b, a}));

    // One that fails stops the rest; what came before stays.
    f.questions.clear();
    f.merge = {true};
    // The file in the middle does not exist; every result of a is already held, so the count stays
    // at 12.
    QVERIFY(!f.fc.open({a, f.path(QStringLiteral("none.qel1x")), c}));
    QCOMPARE(f.questions, QStringList{kMerge});
    // Exactly one message, for the missing file.
    QCOMPARE(f.errors.size(), 1);
    QCOMPARE(f.held(), 12);
}

void TstFileCommands::mergedWorkspaceHasNoFileOfItsOwn_data()
{
    QTest::addColumn<QStringList>("first");  // opened into a new workspace
    QTest::addColumn<QStringList>("second"); // opened after it, if any
    QTest::addColumn<bool>("merge");         // the answer to the merge question
    QTest::addColumn<QString>("current");    // empty: Save asks for a name
    // `current` is a key into the paths below, or empty when Save must ask for a name.
    QTest::newRow("one file") << QStringList{"a"} << QStringList{} << false << "a";
    QTest::newRow("two at once") << QStringList{"a", "b"} << QStringList{} << false << "";
    QTest::newRow("a second merged in (Yes)") << QStringList{"a"} << QStringList{"b"} << true << "";
    QTest::newRow("the same one merged in (Yes)")
        << QStringList{"a"} << QStringList{"a"} << true << "";
    QTest::newRow("a second as a new workspace (No)")
        << QStringList{"a"} << QStringList{"b"} << false << "b";
    // The failed merge leaves the workspace, and its file name, as they were.
    QTest::newRow("a second that fails to merge")
        << QStringList{"a"} << QStringList{"bad"} << true << "a";
}

// Save never writes merged results over one of their sources without a question.
void TstFileCommands::mergedWorkspaceHasNoFileOfItsOwn()
{
    QFETCH(QStringList, first);
    QFETCH(QStringList, second);
    QFETCH(bool, merge);
    QFETCH(QString, current);
    Files f;
    QMap<QString, QString> paths{{"a", f.archive(QStringLiteral("a.qel1x"), 4, 1)},
                                 {"b", f.archive(QStringLiteral("b.qel1x"), 3, 2)},
                                 {"bad", f.path(QStringLiteral("bad.qel1x"))}};
    // Nine bytes of text that cannot be read as an archive.
    QVERIFY(writeBytes(paths["bad"], "cut short"));
    // Turns keys from the table into file paths, keeping their order.
    const auto named = [&](const QStringList& names) {
        QStringList out;
        for (const QString& n : names)
            out.append(paths[n]);
        return out;
    };
    QVERIFY(f.fc.open(named(first)));
    f.merge = {merge};
    // The result of this open is not checked; in the row for bad it fails.
    if (!second.isEmpty())
        f.fc.open(named(second));
    const QString expected = current.isEmpty() ? QString() : paths[current];
    QCOMPARE(f.fc.currentFileName(), expected);

    // Snapshots of both sources, to prove that a save never writes over them.
    QMap<QString, QByteArray> before;
    for (const char* n : {"a", "b"})
        before[n] = fileBytes(paths[n]);
    f.dialogShown.clear();
    // The names queue is empty, so the save dialog is cancelled.
    const TFileCommands::TOutcome outcome = f.fc.save(); // the dialog is cancelled
    if (!current.isEmpty()) {
        QCOMPARE(outcome, TFileCommands::Done);
        QVERIFY(f.dialogShown.isEmpty());
        return;
    }
    QCOMPARE(outcome, TFileCommands::Stopped);
    QCOMPARE(f.dialogShown, QStringList{f.fc.suggestedFileName()});
    for (const char* n : {"a", "b"})
        QCOMPARE(fileBytes(paths[n]), before[n]);
    // Saved under a name, the workspace has that file.
    f.names = {f.path(QStringLiteral("merged"))};
    QCOMPARE(f.fc.save(), TFileCommands::Done);
    QCOMPARE(f.fc.currentFileName(), f.path(QStringLiteral("merged.qel1x")));
    // The dialog appeared twice: once cancelled, and once for this save.
    QVERIFY(f.dialogShown.size() == 2);
}

void TstFileCommands::countsAreOverTheWholeMerge_data()
{
    // a: 36 results, 8 of them copies; b: 40 results, 10 of them in a; c: 5 of its own.
    const QList<TCalcQEL> a28 = Files::results(28, 1);
    // 28 distinct results, then the first 8 again as copies, 36 in all.
    const QList<TCalcQEL> a = a28 + a28.mid(0, 8);
    // 30 of its own plus results 10 to 19 of a, which are 10 already in a.
    const QList<TCalcQEL> b = Files::results(30, 2) + a28.mid(10, 10);
    const QList<TCalcQEL> c = Files::results(5, 3);
    using Sets = QList<QList<TCalcQEL>>;
    QTest::addColumn<Sets>("held");   // opened one by one before
    QTest::addColumn<Sets>("opened"); // opened at once (merged into those held)
    QTest::addColumn<QString>("status");

    // For two files, the 8 copies inside a plus the 10 of b found in a make 18 duplicates; 28 + 30
    // = 58 unique; and the 30 that b added are new. With c as well, its 5 give 63 unique and 35
    // new.
    QTest::newRow("one file") << Sets{} << Sets{a}
                              << "File opened: 8 duplicate, 28 unique, 28 new entries.";
    QTest::newRow("two files") << Sets{} << Sets{a, b}
                               << "File opened: 18 duplicate, 58 unique, 30 new entries.";
    QTest::newRow("three files") << Sets{} << Sets{a, b, c}
                                 << "File opened: 18 duplicate, 63 unique, 35 new entries.";
    // With results already held, every result the opened files add counts as new. With c held, a
    // and b bring 28 + 30 = 58 new; merging a into a gives 8 + 28 = 36 duplicates and none new.
    QTest::newRow("one file merged in")
        << Sets{a} << Sets{b} << "File opened: 10 duplicate, 58 unique, 30 new entries.";
    QTest::newRow("two files merged in")
        << Sets{c} << Sets{a, b} << "File opened: 18 duplicate, 63 unique, 58 new entries.";
    QTest::newRow("the same file merged in")
        << Sets{a} << Sets{a} << "File opened: 36 duplicate, 28 unique, 0 new entries.";
    // A single new result takes the singular "entry".
    QTest::newRow("one result") << Sets{} << Sets{c.mid(0, 1)}
                                << "File opened: 0 duplicate, 1 unique, 1 new entry.";
}

// The status after an open counts every copy dropped and every result the later files
// added, not only those of the last file.
void TstFileCommands::countsAreOverTheWholeMerge()
{
    QFETCH(QList<QList<TCalcQEL>>, held);
    QFETCH(QList<QList<TCalcQEL>>, opened);
    QFETCH(QString, status);
    Files f;
    int n = 0;
    // Each call writes a new file, f0, f1 and so on, so no two sets share a path.
    const auto file = [&](const QList<TCalcQEL>& results) {
        return f.archive(QStringLiteral("f%1.qel1x").arg(n++), results);
    };
    // Enough Yes answers for every open call, so each later file merges into what is held.
    f.merge = QList<bool>(held.size() + 1, true);
    for (const QList<TCalcQEL>& r : held)
        QVERIFY(f.fc.open({file(r)}));
    QStringList files;
    for (const QList<TCalcQEL>& r : opened)
        files.append(file(r));
    QVERIFY(f.fc.open(files));
    // `shown` is compared because the last text may come from the workspace or from the file
    // commands.
    QCOMPARE(f.shown, status);
}

// Downloaded, merged, commented or deleted since the last open or save.
void TstFileCommands::changesAreThoseNotInAFile()
{
    Files f;
    QVERIFY(!f.ws.isModified());
    const QString a = f.archive(QStringLiteral("a.qel1x"), 4);
    QVERIFY(f.fc.open({a}));
    QVERIFY(!f.ws.isModified());
    // Storing the same text again must not count as a change.
    const QString comment = f.ws.device()->GetComment(2);
    f.ws.device()->SetComment(2, comment); // stored again unchanged
    QVERIFY(!f.ws.isModified());
    f.ws.device()->SetComment(2, QStringLiteral("edited"));
    QVERIFY(f.ws.isModified());
    QCOMPARE(f.fc.save(), TFileCommands::Done);
    QVERIFY(!f.ws.isModified());
    QVERIFY(f.ws.removeResults(0, 1)); // local: the workspace came from a file
    QVERIFY(f.ws.isModified());
    QCOMPARE(f.fc.save(), TFileCommands::Done);
    f.merge = {true};
    // Merged results that are in no file make the workspace modified again.
    QVERIFY(f.fc.open({f.archive(QStringLiteral("b.qel1x"), 2, 50)}));
    QVERIFY(f.ws.isModified());
}

void TstFileCommands::saveChangesQuestionBeforeAWorkspaceGoes_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("choice");
    QTest::addColumn<bool>("gone");
    // Six rows: each command with each choice; Save and Discard let the workspace go, while Cancel
    // keeps it.
    for (const char* command : {"close", "new workspace"}) {
        QTest::addRow("%s, Save", command) << command << int(TSaveChoice::Save) << true;
        QTest::addRow("%s, Discard", command) << command << int(TSaveChoice::Discard) << true;
        QTest::addRow("%s, Cancel", command) << command << int(TSaveChoice::Cancel) << false;
    }
}

void TstFileCommands::saveChangesQuestionBeforeAWorkspaceGoes()
{
    QFETCH(QString, command);
    QFETCH(int, choice);
    QFETCH(bool, gone);
    Files f;
    const QString a = f.archive(QStringLiteral("a.qel1x"), 4);
    const QString b = f.archive(QStringLiteral("b.qel1x"), 2, 50);
    QVERIFY(f.fc.open({a}));
    // The pointer tells a replaced workspace from the one that was kept.
    const TQelBase* held = f.ws.device();

    // Without changes nothing is asked.
    if (command == QLatin1String("close")) {
        // A workspace without changes closes without a question and is then opened again, so both
        // commands start from the same state.
        QVERIFY(f.fc.close());
        QVERIFY(!f.ws.device());
        QVERIFY(f.fc.open({a}));
        held = f.ws.device();
    }
    QVERIFY(f.questions.isEmpty());

    // Only this change makes the save-changes question appear.
    f.ws.device()->SetComment(0, QStringLiteral("only here"));
    f.choices = {TSaveChoice(choice)};
    f.questions.clear();
    bool done = false;
    if (command == QLatin1String("close")) {
        done = f.fc.close();
        QCOMPARE(f.questions, QStringList{kSaveChanges});
    } else {
        // No, so opening b would replace the workspace, which brings the save-changes question
        // after the merge question.
        f.merge = {false};
        done = f.fc.open({b});
        QCOMPARE(f.questions, (QStringList{kMerge, kSaveChanges}));
    }
    QCOMPARE(done, gone);
    // The device is the one held before exactly when the workspace was kept.
    QCOMPARE(f.ws.device() == held, !gone);
    TQelBase onDisk;
    QVERIFY(onDisk.LoadFromFile(a));
    // The file holds the new comment only when Save was the choice.
    QCOMPARE(onDisk.GetComment(0) == QStringLiteral("only here"), choice == int(TSaveChoice::Save));
    // After Cancel, both the changes and the file name remain.
    if (!gone) {
        QVERIFY(f.ws.isModified());
        QCOMPARE(f.fc.currentFileName(), a);
    }
}

void TstFileCommands::recentFilesNewestFirstAndMissingOnesLeave()
{
    Files f;
    QStringList opened;
    // Enough Yes answers so that every open merges instead of replacing.
    f.merge = QList<bool>(12, true);
    for (int i = 0; i < 10; ++i) {
        // Prepending keeps `opened` newest first, the order recentFiles uses; a different seed for
        // each file means every open adds a result.
        opened.prepend(f.archive(QStringLiteral("r%1.qel1x").arg(i), 1, quint32(i)));
        QVERIFY(f.fc.OpenArchiveFile(opened.first()));
    }
    // Ten opens, but the list holds at most kMaxRecent names.
    QCOMPARE(f.fc.recentFiles(), opened.mid(0, TFileCommands::kMaxRecent));
    // Opened again, a file moves to the front and is listed once.
    QVERIFY(f.fc.openRecent(opened[5]));
    QCOMPARE(f.fc.recentFiles().first(), opened[5]);
    QCOMPARE(f.fc.recentFiles().count(opened[5]), 1);
    QCOMPARE(f.fc.recentFiles().size(), TFileCommands::kMaxRecent);
    // Saving lists the file too, by its absolute path.
    f.names = {f.path(QStringLiteral("saved.qel1x"))};
    QCOMPARE(f.fc.saveAs(), TFileCommands::Done);
    QCOMPARE(f.fc.recentFiles().first(), f.path(QStringLiteral("saved.qel1x")));

    // The count before the failed open, which must not change.
    const int held = f.held();
    QVERIFY(QFile::remove(opened[1]));
    // A recent file that has gone fails to open, leaves the list and is reported through the
    // status rather than as a failure.
    QVERIFY(!f.fc.openRecent(opened[1]));
    QVERIFY(!f.fc.recentFiles().contains(opened[1]));
    QCOMPARE(f.status, QStringLiteral("File not found, removed from the list: ") +
                           QDir::toNativeSeparators(opened[1]));
    QVERIFY(f.errors.isEmpty());
    QCOMPARE(f.held(), held);
}

void TstFileCommands::recentFilesAreKeptInTheSettingsFile()
{
    QTemporaryDir dir;
    qputenv("QEL_CONFIG_DIR", dir.path().toLocal8Bit());
    TGuiConfig cfg;
    // The second name holds a comma and a blank, which could split or change a list value in an
    // INI file, so both names must come back exactly.
    cfg.Recent = {QStringLiteral("/a/one.qel1x"), QStringLiteral("/b/two, three.qel1x")};
    // An empty return means the save succeeded.
    QVERIFY(SaveConfig(cfg).isEmpty());
    TGuiConfig back;
    LoadConfig(back);
    QCOMPARE(back.Recent, cfg.Recent);
    // A shorter list leaves no names of the longer one behind.
    cfg.Recent = {QStringLiteral("/c/only.qel1x")};
    QVERIFY(SaveConfig(cfg).isEmpty());
    LoadConfig(back);
    QCOMPARE(back.Recent, cfg.Recent);
    // Reads the settings file directly: each name has a key of its own under Recent, the first
    // being File1.
    QSettings ini(GetConfigFileName(), QSettings::IniFormat);
    QCOMPARE(ini.value(QStringLiteral("Recent/File1")).toString(), cfg.Recent[0]);
    // Removed so that later tests do not read this folder.
    qunsetenv("QEL_CONFIG_DIR");
}

// Runs the tests with a non-GUI application object, which still provides the event loop that the
// signals and the simulator's reads use.
QTEST_GUILESS_MAIN(TstFileCommands)
#include "tst_filecommands.moc"
