// The main window's flows as a user strings them together: selections up and down, comment
// edits, unit and language changes, deletions, undo, open, merge and save, each checked
// against a small model of what every result's comment must be and which result the
// detail panel must show. Scripted flows replay faults seen before; random ones look for
// new ones (QEL_FLOW_SEED and QEL_FLOW_STEPS make a longer run: seed 0 picks one).
#include "FakePortSource.h"
#include "RecordingPrompter.h"
#include "TestSupport.h"
#include "data/StringGrid.h"
#include "data/Views.h"
#include "sim/SimArchive.h"
#include "windows/ChartSink.h"
#include "windows/General.h"

#include <QAction>
#include <QApplication>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

namespace {

using TComments = QHash<QByteArray, QString>; // comment by result header

// A result is keyed by the raw bytes of its TArchBase header, so two results with byte-equal
// headers get the same key; every TComments map and every comparison in this test rests on that
// key.
QByteArray keyOf(const TCalcQEL& r)
{
    const TArchBase b = r.base();
    return QByteArray(reinterpret_cast<const char*>(&b), sizeof b);
}

// Answers the window's questions from fields that each step fills in just before it triggers an
// action, and records every question text so that close() can count how many were asked.
class FlowPrompter : public testsupport::TRecordingPrompter
{
public:
    bool ask(QWidget*, const QString&, const QString& question) override
    {
        questions.append(question);
        // Each yes/no question uses up one queued answer; once the queue is empty, every further
        // question is answered no.
        return answers.isEmpty() ? false : answers.takeFirst();
    }
    TSaveChoice askSaveChanges(QWidget*, const QString&, const QString& question) override
    {
        questions.append(question);
        return saveChoice;
    }
    // The list is handed out once and then emptied, so a later Open that no step prepared gets an
    // empty list.
    QStringList openFileNames(QWidget*, const QString&) override { return std::exchange(open, {}); }
    QString saveFileName(QWidget*, const QString&) override { return saveName; }

    QList<bool> answers;
    TSaveChoice saveChoice = TSaveChoice::Cancel;
    QStringList open;
    QString saveName;
    QStringList questions;
};

// The window on three archive files of commented results that share none, and the model.
class Flow
{
public:
    // Opens A, with 8 results from seed 3, while B (4 results, seed 5) and C (3 results, seed 11)
    // are only written to disk; all three are recorded in files.
    Flow()
    {
        // Set before the form is created, so the settings written below are the ones found in its
        // config directory under the temporary folder.
        qputenv("QEL_CONFIG_DIR", dir.path().toLocal8Bit());
        // The library is off: its import beside the window would add to the status at a
        // moment of its own.
        testsupport::writeSettings(dir.filePath(QStringLiteral("QEL.ini")),
                                   {{QStringLiteral("Settings/Language"), int(enUS)},
                                    {QStringLiteral("Settings/AutoClock"), 0},
                                    {QStringLiteral("Library/Keep"), 0}});
        const QString a = writeFile(QStringLiteral("A"), 8, 3);
        writeFile(QStringLiteral("B"), 4, 5);
        writeFile(QStringLiteral("C"), 3, 11);
        form = std::make_unique<TMainForm>(&ports, &prompter, a);
        form->show();
        form->activateWindow();
        // Stores whether the window became active within qWaitForWindowActive's wait, since the
        // mouse and key clicks of later steps go to this window.
        active = QTest::qWaitForWindowActive(form.get());
        // At the start nothing has been changed, so the model and the last opened or saved state
        // are both A's comments.
        model = saved = files.value(a);
    }
    ~Flow()
    {
        // The form goes first, while the config directory and the environment variable still
        // exist; dir is the first member, so it is destroyed last.
        form.reset();
        qunsetenv("QEL_CONFIG_DIR");
    }

    QString path(const QString& name) const
    {
        return dir.filePath(name + QStringLiteral(".qel1x"));
    }
    QPlainTextEdit* memo() const { return form->commentMemo(); }
    QTableView* view() const { return form->basicGrid(); }
    const QList<TCalcQEL>& results() const
    {
        // After a close there is no device, and the static empty list lets callers keep a
        // reference without any null checks.
        static const QList<TCalcQEL> none;
        const TQelBase* dev = form->workspace().device();
        return dev ? dev->archive() : none;
    }
    int currentRow() const
    {
        const QModelIndex i = view()->currentIndex();
        // An index past the end of the archive, for example after a deletion shrank it, counts as
        // no row, just as an invalid index does.
        return i.isValid() && i.row() < results().size() ? i.row() : -1;
    }
    // The result the panel shows, as the model sees it: the current row's.
    QByteArray shownKey() const
    {
        const int row = currentRow();
        // An empty key means no result is shown; storePending() then drops any typed text.
        return row < 0 ? QByteArray() : keyOf(results()[row]);
    }

    // ------------------------------------------------ steps; each keeps the model in step

    void click(int row, bool shift)
    {
        // A row outside the grid, or a hidden grid, makes the click a no-op, and any typed text
        // stays pending.
        if (row < 0 || row >= results().size() || !form->resultViewsShown())
            return;
        // The focus and the shown result are read before the click, because the click changes
        // both.
        const bool typing = memo()->hasFocus();
        const QByteArray before = shownKey();
        const QModelIndex i = view()->model()->index(row, 0);
        view()->scrollTo(i);
        // scrollTo makes the row visible first, so that the centre of its visual rect lies inside
        // the viewport and the click lands on that row.
        QTest::mouseClick(view()->viewport(), Qt::LeftButton,
                          shift ? Qt::ShiftModifier : Qt::NoModifier,
                          view()->visualRect(i).center());
        // The box gives up what was typed when it loses the focus, or when another result
        // is shown in it.
        if (typing || keyOf(results()[row]) != before)
            storePending(before);
    }
    void type(const QString& text)
    {
        // A read-only box takes no typing, for example when no result is shown, so nothing becomes
        // pending.
        if (memo()->isReadOnly() || !form->resultViewsShown())
            return;
        memo()->setFocus();
        // Selecting everything first makes the typed text replace the whole comment; empty text
        // deletes it, which sets the comment to an empty string.
        memo()->selectAll();
        if (text.isEmpty())
            QTest::keyClick(memo(), Qt::Key_Delete);
        else
            QTest::keyClicks(memo(), text);
        // Only the model's idea of the box changes here; the comment itself is stored later by
        // storePending() under whichever result was shown.
        pending = text;
    }
    void leave()
    {
        // Leaving counts only from the box; moving the focus to the grid must make the window
        // store the text for the result still shown.
        if (!memo()->hasFocus())
            return;
        view()->setFocus();
        storePending(shownKey());
    }
    void unit(int u)
    {
        static const char* const items[] = {"smKPa", "smAtm", "smKgs", "smMmHg"};
        // The mask takes any number to one of the four actions, for example unit 6 gives items[2];
        // the model is left unchanged, because a unit switch must keep every comment.
        trigger(items[u & 3]);
    }
    void switchLanguage() { trigger(form->curLang() == enUS ? "smRU" : "smEN"); }
    void remove()
    {
        if (!form->resultViewsShown() || results().isEmpty())
            return;
        // Typed text is stored before the deletion, under the result it was typed for, so that an
        // undo brings back the edited comment.
        storePending(shownKey());
        QList<QByteArray> gone;
        for (const QModelIndex& i : view()->selectionModel()->selectedRows())
            gone.append(keyOf(results()[i.row()]));
        // With no selected rows, the current row alone is deleted.
        if (gone.isEmpty() && currentRow() >= 0)
            gone.append(shownKey());
        if (gone.isEmpty())
            return;
        // The state before the deletion becomes one undo step, and a new change discards whatever
        // could be redone.
        undo.append(model);
        redo.clear();
        for (const QByteArray& k : gone)
            model.remove(k);
        trigger("ActionRemove");
    }
    void takeBack(bool undoing)
    {
        storePending(shownKey());
        QList<TComments>& from = undoing ? undo : redo;
        QList<TComments>& to = undoing ? redo : undo;
        // The model moves between the stacks only when there is something to take back, but the
        // action is still triggered, so an Undo or Redo with an empty stack must leave every
        // comment as it was.
        if (!from.isEmpty()) {
            to.append(model);
            model = from.takeLast();
        }
        trigger(undoing ? "ActionUndo" : "ActionRedo");
    }
    void open(const QString& name, bool merge)
    {
        const QString file = path(name);
        // The target's comments come from files, which was filled when the file was written.
        const TComments in = files.value(file);
        // Merged files share no result with what is held; a copy would make the model
        // guess which comment survives.
        if (merge) {
            // Merging needs a workspace to merge into.
            if (!form->workspace().device())
                return;
            // A single shared key skips the whole step, before any pending text is stored or any
            // action is triggered.
            for (auto it = in.cbegin(); it != in.cend(); ++it)
                if (model.contains(it.key()))
                    return;
        }
        storePending(shownKey());
        prompter.open = {file};
        // The first yes/no question is answered with whether to merge, and any offer to save
        // changes is answered Discard.
        prompter.answers = {merge};
        prompter.saveChoice = TSaveChoice::Discard;
        trigger("ActionOpen");
        // A merge adds results without changing saved, so afterwards the workspace must count as
        // modified; a plain open makes the file's comments the saved state.
        if (merge) {
            model.insert(in);
        } else {
            model = saved = in;
        }
        // The shown code expects the undo history to be empty after any open, merged or not.
        undo.clear();
        redo.clear();
    }
    void save()
    {
        if (!form->workspace().device())
            return;
        storePending(shownKey());
        // Each save offers a fresh name (saved1, saved2 and so on); the name actually written is
        // read back from the form afterwards.
        prompter.saveName = dir.filePath(QStringLiteral("saved%1.qel1x").arg(++saves));
        prompter.answers = {true}; // overwrite, should the name be asked for and exist
        trigger("ActionSave");
        const QString written = form->fileCommands().currentFileName();
        QVERIFY2(!written.isEmpty(), "saved without a file");
        // The file is loaded back into a separate TQelBase and must hold exactly the model's
        // comments.
        QCOMPARE(readBack(written), model);
        // The written file becomes the saved state, and its comments are recorded under its path.
        files[written] = saved = model;
    }
    void close()
    {
        storePending(shownKey());
        prompter.questions.clear();
        // Cancel is given to any save question, so a modified workspace stays open and the model
        // stays as it is.
        prompter.saveChoice = TSaveChoice::Cancel;
        trigger("ActionCloseFile");
        // Asked only when something was changed; Cancel keeps the workspace.
        QCOMPARE(prompter.questions.size(), model != saved ? 1 : 0);
        // An unchanged workspace closes without a question, leaving no results and no history.
        if (model == saved) {
            model.clear();
            saved.clear();
            undo.clear();
            redo.clear();
        }
    }

    // Every result carries exactly the comment of the model; the panel shows the current
    // row's result, and the workspace counts as changed exactly when the model differs
    // from what was last opened or saved.
    void check(const QString& step)
    {
        const QByteArray where = step.toUtf8();
        const QList<TCalcQEL>& held = results();
        // The sizes match, and each held key is found in the model below, so held results and
        // model entries pair off one to one.
        QVERIFY2(held.size() == model.size(), where);
        for (const TCalcQEL& r : held)
            QVERIFY2(model.contains(keyOf(r)) && r.UserComment == model.value(keyOf(r)),
                     where + ": comment of " + ResultTitle(r).toUtf8() + " is \"" +
                         r.UserComment.toUtf8() + "\", not \"" + model.value(keyOf(r)).toUtf8() +
                         '"');
        // The modified flag must follow the model, for example it must clear again when an undo
        // returns to the saved comments.
        QVERIFY2(form->workspace().isModified() == (model != saved), where);
        if (!form->resultViewsShown())
            return;
        const int row = currentRow();
        if (held.isEmpty()) {
            // With no results, the chart has no title and the box is empty and read-only.
            QVERIFY2(form->chart()->title().isEmpty(), where);
            QVERIFY2(memo()->toPlainText().isEmpty() && memo()->isReadOnly(), where);
            return;
        }
        QVERIFY2(row >= 0, where + ": no current row");
        // The current row must also be part of the selection, which covers both upward and
        // downward shift selections.
        QVERIFY2(view()->selectionModel()->isRowSelected(row, {}), where);
        QVERIFY2(form->chart()->title() == ResultTitle(held[row]),
                 where + ": the graph shows " + form->chart()->title().toUtf8() + ", row " +
                     QByteArray::number(row) + " is " + ResultTitle(held[row]).toUtf8());
        // While text is pending, the box rightly differs from the stored comment, so it is
        // compared only when nothing is pending.
        if (!pending)
            QVERIFY2(memo()->toPlainText() == held[row].UserComment,
                     where + ": the box shows \"" + memo()->toPlainText().toUtf8() + '"');
    }

    // One step of a script: "click 3", "shift 5", "type text", "leave", "unit 2", "lang",
    // "del", "undo", "redo", "open B", "merge B", "save", "close" (rows from 0).
    void step(const QString& command)
    {
        const QString verb = command.section(u' ', 0, 0);
        // The argument is everything after the first space, so "type a b" types "a b", and a bare
        // "type" clears the comment.
        const QString arg = command.section(u' ', 1);
        if (verb == u"click" || verb == u"shift")
            click(arg.toInt(), verb == u"shift");
        else if (verb == u"type")
            type(arg);
        else if (verb == u"leave")
            leave();
        else if (verb == u"unit")
            unit(arg.toInt());
        else if (verb == u"lang")
            switchLanguage();
        else if (verb == u"del")
            remove();
        else if (verb == u"undo" || verb == u"redo")
            takeBack(verb == u"undo");
        else if (verb == u"open" || verb == u"merge")
            open(arg, verb == u"merge");
        else if (verb == u"save")
            save();
        else if (verb == u"close")
            close();
        else
            QFAIL(qPrintable(QStringLiteral("unknown step ") + command));
    }

    QTemporaryDir dir;
    FlowPrompter prompter;
    // The fake port source is handed to the form, together with the prompter.
    TFakePortSource ports;
    std::unique_ptr<TMainForm> form;
    bool active = false;
    // Maps a file path to the comments that file holds, for each file written or saved by the
    // test.
    QHash<QString, TComments> files;
    TComments model;
    // The model must be equal to saved exactly when the workspace is clean.
    TComments saved; // as last opened into a new workspace or saved
    QList<TComments> undo;
    QList<TComments> redo;
    // Empty while nothing was typed; an empty string in it means the comment was typed away.
    std::optional<QString> pending; // typed into the box, not stored yet
    int saves = 0;

private:
    QString writeFile(const QString& name, int count, quint32 seed)
    {
        // Each result's comment is the file name plus its index, for example A0 to A7, so check()
        // messages name both the file and the row.
        QList<TCalcQEL> results =
            makeArchive(count, seed, 40, 0, QDate(2000, 1, 1).addDays(400 * qint64(seed)));
        TComments comments;
        for (qsizetype i = 0; i < results.size(); ++i) {
            results[i].UserComment = name + QString::number(i);
            comments.insert(keyOf(results[i]), results[i].UserComment);
        }
        const QString p = path(name);
        QFile f(p);
        // If the file cannot be written, its comments are still recorded, and a later open of it
        // fails in check().
        if (f.open(QIODevice::WriteOnly))
            f.write(testsupport::archiveFileBytes(results));
        files.insert(p, comments);
        return p;
    }
    static TComments readBack(const QString& file)
    {
        TQelBase dev;
        TComments out;
        if (!dev.LoadFromFile(file))
            return {{QByteArrayLiteral("unreadable"), file}};
        for (const TCalcQEL& r : dev.archive())
            out.insert(keyOf(r), r.UserComment);
        return out;
    }
    void storePending(const QByteArray& key)
    {
        if (!pending)
            return;
        // The pending text is always used up, even when it is then dropped.
        const QString text = *std::exchange(pending, std::nullopt);
        // Text for no result, for a result that is gone, or equal to the current comment adds no
        // undo step; for example, typing "A3" into row 3 of A changes nothing.
        if (key.isEmpty() || !model.contains(key) || model.value(key) == text)
            return;
        undo.append(model);
        redo.clear();
        model[key] = text;
    }
    void trigger(const char* name)
    {
        // Actions are found by object name; a missing action fails only inside trigger(), so
        // callers go on, and the failure is caught by the test's currentTestFailed() checks.
        QAction* a = form->findChild<QAction*>(QString::fromLatin1(name));
        QVERIFY2(a, name);
        a->trigger();
    }
};

} // namespace

class TstMainFlows : public QObject
{
    Q_OBJECT
private slots:
    void scriptedFlowsKeepEveryComment_data();
    void scriptedFlowsKeepEveryComment();
    void randomFlowsKeepEveryComment();
};

// Each row is a script of steps separated by "; ", in the syntax of Flow::step().
void TstMainFlows::scriptedFlowsKeepEveryComment_data()
{
    QTest::addColumn<QString>("script");
    QTest::newRow("rows selected downwards, then save") << "click 2; shift 5; save";
    QTest::newRow("rows selected upwards, then save") << "click 5; shift 2; save";
    QTest::newRow("last row deleted, then save") << "click 7; del; save";
    QTest::newRow("last rows deleted, the panel follows") << "click 6; shift 7; del; click 5; save";
    QTest::newRow("merge-open, click the row shown before") << "click 3; merge B; click 3; save";
    QTest::newRow("unit change with a downward selection") << "click 2; shift 5; unit 3; save";
    QTest::newRow("language change with a downward selection") << "click 2; shift 5; lang; save";
    QTest::newRow("selecting only, then close") << "click 2; shift 5; click 4; close";
    QTest::newRow("typed, then another row") << "click 3; type hello; click 5; save";
    QTest::newRow("typed, then save by shortcut") << "click 3; type typed; save";
    QTest::newRow("typed, unit change, then save") << "click 3; type kept; unit 2; save";
    QTest::newRow("typed, then deleted above") << "click 4; type mine; click 1; del; save";
    QTest::newRow("delete, undo, redo") << "click 2; shift 4; del; undo; save; redo; save";
    QTest::newRow("comment undone and redone") << "click 1; type one; leave; undo; redo; save";
    QTest::newRow("typed, then open another file") << "click 1; type lost; open C; save";
    QTest::newRow("everything deleted, then undo") << "click 0; shift 7; del; undo; save";
    // A failure of the random flows, replayed: the steps it printed.
    if (qEnvironmentVariableIsSet("QEL_FLOW_SCRIPT"))
        QTest::newRow("QEL_FLOW_SCRIPT") << qEnvironmentVariable("QEL_FLOW_SCRIPT");
}

void TstMainFlows::scriptedFlowsKeepEveryComment()
{
    QFETCH(QString, script);
    Flow flow;
    // Every script starts from A's results shown in the grid.
    QVERIFY(flow.form->resultViewsShown());
    flow.check(QStringLiteral("start"));
    for (const QString& s : script.split(QStringLiteral("; "))) {
        flow.step(s);
        // A QVERIFY inside a step returns only from that helper, so the failure flag is tested
        // here to stop at the first failing step.
        if (QTest::currentTestFailed())
            return;
        flow.check(s);
        if (QTest::currentTestFailed())
            return;
    }
}

void TstMainFlows::randomFlowsKeepEveryComment()
{
    // Without the variable, a fixed seed makes each run take the same steps.
    quint32 seed = qEnvironmentVariableIsSet("QEL_FLOW_SEED")
                       ? quint32(qEnvironmentVariableIntValue("QEL_FLOW_SEED"))
                       : 20261213u;
    if (seed == 0)
        seed = QRandomGenerator::system()->generate() | 1u;
    const int steps = qEnvironmentVariableIsSet("QEL_FLOW_STEPS")
                          ? qEnvironmentVariableIntValue("QEL_FLOW_STEPS")
                          : 150;
    QRandomGenerator rng(seed);
    Flow flow;
    QStringList done; // the steps so far, to replay a failure by hand
    static const QStringList words = {QStringLiteral("alpha"), QStringLiteral("beta"),
                                      QStringLiteral("x"), QString()};
    for (int i = 0; i < steps; ++i) {
        // Rows are counted before each step, so a click always targets a row that exists now; with
        // no rows, row 0 is picked and click() ignores it.
        const int rows = int(flow.results().size());
        // The pick gives click 30%, shift 15%, type 15%, leave 4%, unit 5%, lang 3%, del 7%, undo
        // 6%, redo 4%, open 2%, merge 3%, save 4% and close 2%.
        const int pick = int(rng.bounded(100));
        QString s;
        // After a close, only an open makes sense, so it is taken whatever the pick.
        if (!flow.form->workspace().device())
            s = QStringLiteral("open ") + (rng.bounded(2) ? u'A' : u'C'); // after a close
        else if (pick < 30)
            s = QStringLiteral("click %1").arg(rows ? rng.bounded(rows) : 0);
        else if (pick < 45)
            s = QStringLiteral("shift %1").arg(rows ? rng.bounded(rows) : 0);
        else if (pick < 60)
            s = QStringLiteral("type ") + words[rng.bounded(int(words.size()))] +
                QString::number(i);
        else if (pick < 64)
            s = QStringLiteral("leave");
        else if (pick < 69)
            s = QStringLiteral("unit %1").arg(rng.bounded(4));
        else if (pick < 72)
            s = QStringLiteral("lang");
        else if (pick < 79)
            s = QStringLiteral("del");
        else if (pick < 85)
            s = QStringLiteral("undo");
        else if (pick < 89)
            s = QStringLiteral("redo");
        else if (pick < 91)
            s = QStringLiteral("open ") + (rng.bounded(2) ? u'A' : u'C');
        else if (pick < 94)
            s = QStringLiteral("merge ") + (rng.bounded(2) ? u'B' : u'C');
        else if (pick < 98)
            s = QStringLiteral("save");
        else
            s = QStringLiteral("close");
        // The step is recorded before it runs, so a failing step is the last one printed.
        done.append(s);
        flow.step(s);
        if (!QTest::currentTestFailed())
            flow.check(s);
        if (QTest::currentTestFailed()) {
            // The printed steps use the syntax of QEL_FLOW_SCRIPT, so setting that variable
            // replays the run as a scripted row.
            qWarning("seed %u, steps: %s", seed, qPrintable(done.join(QStringLiteral("; "))));
            return;
        }
    }
}

// Creates the QApplication that the window and its input events need.
QTEST_MAIN(TstMainFlows)
#include "tst_mainflows.moc"
