// The library window over an SQLite library: the flows a user takes through it, one after
// another, against what the library holds.
#include "CutTexts.h"
#include "FakePortSource.h"
#include "ImportAs.h"
#include "LibraryResults.h"
#include "RecordingPrompter.h"
#include "TestSupport.h"
#include "app/LibraryService.h"
#include "data/ArchiveFile.h"
#include "data/CommentText.h"
#include "data/Formats.h"
#include "data/ResultColumns.h"
#include "i18n/Messages.h"
#include "library/Library.h"
#include "windows/DateField.h"
#include "windows/General.h"
#include "windows/GridFit.h"
#include "windows/LibraryForm.h"
#include "windows/Prompter.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class LibPrompter : public testsupport::TRecordingPrompter
{
public:
    bool ask(QWidget*, const QString&, const QString& question) override
    {
        questions.append(question);
        return answers.isEmpty() ? false : answers.takeFirst();
    }
    TSaveChoice askSaveChanges(QWidget*, const QString&, const QString&) override
    {
        return saveChoice;
    }
    QString libraryExportFileName(QWidget*, TLang) override { return exportName; }
    QStringList openFileNames(QWidget*, const QString&) override { return openNames; }
    QString saveFileName(QWidget*, const QString&) override { return saveName; }
    QStringList libraryImportPaths(QWidget*) override { return importPaths; }
    QString exportName;
    QStringList openNames;
    QString saveName;
    QStringList importPaths;
    QList<bool> answers;
    TSaveChoice saveChoice = TSaveChoice::Cancel;
    QStringList questions;
};

// Waits for the statistics the window asked for last.
bool waitStats(TLibraryForm* w)
{
    QSignalSpy ready(w, &TLibraryForm::statsReady);
    return !w->statsPending() || ready.wait(20000);
}

TQelInfo identity(uint16_t serial)
{
    TQelInfo info{};
    info.DevType = dev12;
    info.SerialNumber = serial;
    std::memcpy(info.SoftVersion, "1.07", 4);
    return info;
}

using testsupport::setName;

TCalcQEL result(int day, int num, const QString& object, float m, const QString& comment = {})
{
    return testsupport::libraryResult(day, num, object, m, comment);
}

// The program's own file dialogs; the other questions and messages are answered here, as a
// user who says No.
class TRealFileDialogs : public TDialogPrompter
{
public:
    bool ask(QWidget*, const QString&, const QString&) override { return false; }
    TAnswer askYesNoCancel(QWidget*, const QString&, const QString&) override
    {
        return TAnswer::Cancel;
    }
    TSaveChoice askSaveChanges(QWidget*, const QString&, const QString&) override
    {
        return TSaveChoice::Cancel;
    }
    void error(QWidget*, const QString&, const QString& text) override { errors.append(text); }
    void message(QWidget*, const QString& text) override { messages.append(text); }
    QStringList errors;
    QStringList messages;
};

// The POSIX locks this process holds on the library at `location` and the files beside it,
// as the system lists them: "type file start end", where the file is "", "-wal" or "-shm".
QStringList libraryLocks(const QString& location)
{
    QHash<QByteArray, QString> files;
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        struct stat st;
        if (::stat(QFile::encodeName(location + suffix).constData(), &st) == 0)
            files.insert(':' + QByteArray::number(qulonglong(st.st_ino)), suffix);
    }
    QFile f(QStringLiteral("/proc/locks"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray pid = QByteArray::number(qint64(getpid()));
    QStringList locks;
    // "1: POSIX  ADVISORY  READ 1234 fe:00:42 128 128"; waiters have "->" after the number.
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> p = line.simplified().split(' ');
        if (p.size() < 8 || p[1] != "POSIX" || p[4] != pid)
            continue;
        const QByteArray inode = p[5].mid(p[5].lastIndexOf(':'));
        if (files.contains(inode))
            locks << QString::fromLatin1(p[3]) + u' ' + files[inode] + u' ' +
                         QString::fromLatin1(p[6] + ' ' + p[7]);
    }
    locks.sort();
    return locks;
}

// Whether every lock of `before` is among `now` (a read under way holds more for a moment),
// with both lists for a failure's message.
bool keeps(const QStringList& now, const QStringList& before, QByteArray& message)
{
    message = "before: " + before.join(u',').toUtf8() + "; now: " + now.join(u',').toUtf8();
    return std::all_of(before.cbegin(), before.cend(),
                       [&](const QString& lock) { return now.contains(lock); });
}

// What SQLite's own check of the file says, over a connection of its own.
QString integrityOf(const QString& location)
{
    const QString name = QStringLiteral("integrity");
    QString verdict;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(location);
        QSqlQuery q(db);
        verdict = !db.open() ? QStringLiteral("(not opened)")
                  : q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next()
                      ? q.value(0).toString()
                      : QStringLiteral("(no answer)");
    }
    QSqlDatabase::removeDatabase(name);
    return verdict;
}

// Another program's connection that holds the library's write lock until released.
class TWriteLockHolder
{
public:
    explicit TWriteLockHolder(const QString& location)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kName);
        db.setDatabaseName(location);
        fHeld = db.open() && QSqlQuery(db).exec(QStringLiteral("BEGIN IMMEDIATE"));
    }
    ~TWriteLockHolder()
    {
        release();
        QSqlDatabase::database(kName, false).close();
        QSqlDatabase::removeDatabase(kName);
    }
    bool held() const { return fHeld; }
    void release()
    {
        if (fHeld)
            QSqlQuery(QSqlDatabase::database(kName, false)).exec(QStringLiteral("ROLLBACK"));
        fHeld = false;
    }

private:
    inline static const QString kName = QStringLiteral("holder");
    bool fHeld = false;
};

// Runs `shown` on each file dialog as it shows.
class TFileDialogSpy : public QObject
{
public:
    explicit TFileDialogSpy(std::function<void(QFileDialog*)> shown) : fShown(std::move(shown))
    {
        qApp->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* d = qobject_cast<QFileDialog*>(watched))
                fShown(d);
        return false;
    }

private:
    std::function<void(QFileDialog*)> fShown;
};

} // namespace

class TestLibraryWindow : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Libraries live in memory where the system has a folder for that: their syncs (every
        // commit's) cost nothing there, and they are thrown away after.
        fDir = std::make_unique<QTemporaryDir>(
            QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                ? QStringLiteral("/dev/shm/tst_librarywindow-XXXXXX")
                : QDir::tempPath() + QStringLiteral("/tst_librarywindow-XXXXXX"));
        QVERIFY(fDir->isValid());
        qputenv("QEL_CONFIG_DIR", fDir->path().toLocal8Bit());
        qputenv("QEL_LIBRARY", fDir->filePath(QStringLiteral("lib.sqlite")).toLocal8Bit());
        QSettings ini(fDir->filePath(QStringLiteral("QEL.ini")), QSettings::IniFormat);
        ini.setValue(QStringLiteral("Settings/Language"), int(enUS));
        ini.setValue(QStringLiteral("Settings/AutoClock"), 0);
        ini.sync();
    }
    void cleanup()
    {
        qunsetenv("QEL_CONFIG_DIR");
        qunsetenv("QEL_LIBRARY");
    }

    // Filter, count, select, statistics, open in workspace, delete (refused, then done)
    // and the change of language, in the order a user takes them.
    void mainFlow()
    {
        {
            TLibrary lib;
            QVERIFY(lib.open(fDir->filePath(QStringLiteral("lib.sqlite")), enUS));
            QList<TCalcQEL> bridge, pier;
            for (int i = 0; i < 20; ++i)
                bridge << result(1 + i % 5, i + 1, QStringLiteral("Bridge"), 1.0f + i);
            for (int i = 0; i < 10; ++i)
                pier << result(10 + i % 3, 100 + i, QStringLiteral("Pier"), 0.5f,
                               QStringLiteral("северная опора %1").arg(i));
            TLibraryImportCount c;
            QVERIFY(importAs(lib, identity(5), bridge, QStringLiteral("a"), c));
            QVERIFY(importAs(lib, identity(7), pier, QStringLiteral("b"), c));
        }
        TFakePortSource ports;
        LibPrompter prompter;
        TMainForm form(&ports, &prompter);
        form.show();

        auto* open = form.findChild<QAction*>(QStringLiteral("ActionLibrary"));
        QVERIFY(open);
        QCOMPARE(open->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_L));
        open->trigger();
        TLibraryForm* w = form.libraryForm();
        QVERIFY(w);
        QVERIFY(w->isVisible());
        QCOMPARE(w->countText(), QStringLiteral("30 of 30 results"));
        QCOMPARE(w->model()->headerData(rcM, Qt::Horizontal, Qt::DisplayRole).toString(),
                 ColumnCaption(rcM, enUS, puKPa));
        QCOMPARE(w->model()->headerData(rcInstrument, Qt::Horizontal, Qt::DisplayRole),
                 QVariant(QStringLiteral("Instrument")));

        // The search takes the comment, in any letter case and alphabet.
        auto* search = w->findChild<QLineEdit*>(QStringLiteral("LibSearch"));
        search->setText(QStringLiteral("СЕВЕРНАЯ"));
        QTest::keyClick(search, Qt::Key_Return);
        QCOMPARE(w->countText(), QStringLiteral("10 of 30 results"));
        QCOMPARE(w->model()->rowCount(), 10);
        QCOMPARE(w->model()->index(0, rcObject).data().toString(), QStringLiteral("Pier"));
        QVERIFY(w->model()->index(0, rcInstrument).data().toString().endsWith(u'7'));
        search->clear();
        w->findChild<QLineEdit*>(QStringLiteral("LibObject"))->setText(QStringLiteral("bridge"));
        w->applyFilter();
        QCOMPARE(w->countText(), QStringLiteral("20 of 30 results"));

        // Statistics of the filtered results per object, then of the selection.
        QVERIFY(waitStats(w));
        QTableWidget* stats = w->statsTable();
        QCOMPARE(stats->rowCount(), 5); // m, a, h, Patm, t of one group
        QCOMPARE(stats->item(0, 0)->text(), QStringLiteral("Bridge"));
        QCOMPARE(stats->item(0, 2)->text(), QStringLiteral("20"));
        // Mean of 1..20, with m's decimals and the user's decimal separator.
        QCOMPARE(stats->item(0, 3)->text(),
                 QStringLiteral("10") + qelfmt::decimalSeparator() + u'5');
        w->table()->selectRow(0);
        w->table()->selectionModel()->select(
            w->model()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QVERIFY(waitStats(w));
        QCOMPARE(stats->item(0, 2)->text(), QStringLiteral("2"));
        w->copyStats();
        const QStringList copied = QApplication::clipboard()->text().split(QStringLiteral("\r\n"));
        QCOMPARE(copied.value(0), QStringLiteral("Object\tQuantity\tn\tMean\tSD\tCV, %\tMin\tMax"));
        QVERIFY2(copied.value(1).startsWith(QStringLiteral("Bridge\tm, s/cm³\t2\t")),
                 qPrintable(copied.value(1)));
        QVERIFY(QApplication::clipboard()->mimeData()->html().contains(QStringLiteral("<table")));

        // The two newest bridge results become the workspace, in no file.
        const double m0 = w->model()->index(0, rcM).data(Qt::UserRole).toDouble();
        w->findChild<QPushButton*>(QStringLiteral("LibOpen"))->click();
        QVERIFY(form.workspace().device());
        QCOMPARE(form.workspace().device()->archive().size(), 2);
        QCOMPARE(form.fileCommands().currentFileName(), QString());
        QVERIFY(form.fileCommands().recentFiles().isEmpty());
        QCOMPARE(m0, 20.0); // the newest: day 5, 10:19

        // Delete asks first; No keeps them, Yes removes them and says how many.
        auto* del = w->findChild<QPushButton*>(QStringLiteral("LibDelete"));
        del->click();
        QCOMPARE(prompter.questions, {QStringLiteral("Delete 2 results from the library?")});
        QCOMPARE(w->countText(), QStringLiteral("20 of 30 results"));
        prompter.answers = {true};
        del->click();
        QCOMPARE(w->countText(), QStringLiteral("18 of 28 results"));
        QVERIFY(waitStats(w));
        QCOMPARE(form.statusText(0), Msg(msgLibDeleted, enUS).arg(2));
        // One result is asked about as one.
        w->table()->selectRow(0);
        prompter.questions.clear();
        prompter.answers = {false};
        del->click();
        QCOMPARE(prompter.questions, {QStringLiteral("Delete 1 result from the library?")});
        w->table()->clearSelection();
        QVERIFY(waitStats(w));

        // The window follows the program's language.
        const auto actions = form.findChildren<QAction*>();
        const auto ru = std::find_if(actions.begin(), actions.end(), [](QAction* a) {
            return QString(a->text()).remove(u'&') == QStringLiteral("Русский");
        });
        QVERIFY(ru != actions.end());
        (*ru)->trigger();
        QCOMPARE(w->windowTitle(), QStringLiteral("Библиотека результатов"));
        QCOMPARE(w->countText(), QStringLiteral("18 из 28 результатов"));
        QCOMPARE(w->model()->headerData(rcInstrument, Qt::Horizontal, Qt::DisplayRole),
                 QVariant(ColumnCaption(rcInstrument, ruRU, puKPa)));
        // The instrument named as the main window names it in the language.
        QVERIFY(w->model()
                    ->index(0, rcInstrument)
                    .data()
                    .toString()
                    .startsWith(QStringLiteral("КЕЛ-1.")));
        QCOMPARE(w->findChild<QPushButton*>(QStringLiteral("LibDelete"))->text(),
                 QStringLiteral("&Удалить из библиотеки"));
        QCOMPARE(stats->horizontalHeaderItem(3)->text(), QStringLiteral("Среднее"));
        // 1..20 but 15 and 20: 9.722, with m's one decimal and three significant digits.
        QCOMPARE(stats->item(0, 3)->text(),
                 QStringLiteral("9") + qelfmt::decimalSeparator() + QStringLiteral("72"));
        QVERIFY(!w->statsPending()); // a language changes the texts, not the figures
    }

    // The statistics follow the latest filter and grouping however fast they change: the
    // rows and the count come at once, the figures once computed, and a figure of an older
    // choice never shows. A window closed while they are computed goes at once.
    void statsFollowTheFilter()
    {
        TLibrary lib;
        QVERIFY(lib.open(fDir->filePath(QStringLiteral("stats.sqlite")), enUS));
        QList<TCalcQEL> all;
        for (int i = 0; i < 20; ++i)
            all << result(1 + i % 5, i + 1, QStringLiteral("Bridge"), 1.0f + i);
        for (int i = 0; i < 10; ++i)
            all << result(10, 100 + i, QStringLiteral("Pier"), 0.5f);
        TLibraryImportCount c;
        QVERIFY(importAs(lib, identity(5), all, QStringLiteral("a"), c));

        LibPrompter prompter;
        auto w = std::make_unique<TLibraryForm>(lib, &prompter);
        QCOMPARE(w->model()->rowCount(), 30);
        QVERIFY(waitStats(w.get()));
        QTableWidget* stats = w->statsTable();
        QCOMPARE(stats->rowCount(), 10); // two objects
        QCOMPARE(stats->item(5, 0)->text(), QStringLiteral("Pier"));

        auto* object = w->findChild<QLineEdit*>(QStringLiteral("LibObject"));
        auto* group = w->findChild<QComboBox*>(QStringLiteral("LibGroup"));
        QSignalSpy ready(w.get(), &TLibraryForm::statsReady);
        object->setText(QStringLiteral("pier"));
        w->applyFilter();
        object->setText(QStringLiteral("bridge"));
        w->applyFilter();
        group->setCurrentIndex(int(TLibraryGroup::day));
        QCOMPARE(w->model()->rowCount(), 20);
        QVERIFY(w->statsPending());
        QVERIFY(ready.wait(20000));
        QCOMPARE(ready.size(), 1);
        QCOMPARE(stats->rowCount(), 25); // the bridge's five days
        QCOMPARE(stats->item(0, 0)->text(), QStringLiteral("2026-03-01"));
        QCOMPARE(stats->item(0, 2)->text(), QStringLiteral("4"));
        // 1, 6, 11, 16: the language names the captions, the locale writes the numbers.
        QCOMPARE(stats->item(0, 3)->text(),
                 QStringLiteral("8") + qelfmt::decimalSeparator() + QStringLiteral("50"));
        QCOMPARE(stats->horizontalHeaderItem(0)->text(), QStringLiteral("Дата"));

        object->setText(QStringLiteral("nothing"));
        w->applyFilter();
        QVERIFY(waitStats(w.get()));
        QCOMPARE(stats->rowCount(), 0);

        w->applyFilter();
        w.reset();
    }

    // An empty library's columns have no texts to fit; each caption is whole beside the sort
    // arrow all the same, in either language.
    void captionsAreWholeWithoutResults()
    {
        TFakePortSource ports;
        LibPrompter prompter;
        TMainForm form(&ports, &prompter);
        form.show();
        form.findChild<QAction*>(QStringLiteral("ActionLibrary"))->trigger();
        TLibraryForm* w = form.libraryForm();
        QVERIFY(w);
        QCOMPARE(w->model()->rowCount(), 0);
        const QHeaderView* header = w->table()->horizontalHeader();
        for (const char* lang : {"smRU", "smEN"}) {
            form.findChild<QAction*>(QString::fromLatin1(lang))->trigger();
            QTRY_VERIFY2(testsupport::cutCaptions(header, true).isEmpty(),
                         qPrintable(testsupport::cutCaptions(header, true).join(u" | ")));
        }
    }

    // Over more results than a page, rows come newest first from any page, and the count
    // groups its digits as the language does.
    void pagesAndCount_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("count");
        QTest::newRow("en") << int(enUS) << QStringLiteral("1,234 of 1,234 results");
        QTest::newRow("ru") << int(ruRU) << QStringLiteral("1\u00a0234 из 1\u00a0234 результатов");
    }
    void pagesAndCount()
    {
        QFETCH(int, lang);
        QFETCH(QString, count);
        TLibrary lib;
        QVERIFY(lib.open(fDir->filePath(QStringLiteral("pages.sqlite")), enUS));
        QList<TCalcQEL> all;
        for (int i = 0; i < 1234; ++i)
            all << result(1 + i / 60, i, QStringLiteral("Wall"), 1.0f);
        TLibraryImportCount c;
        QVERIFY(importAs(lib, identity(5), all, QStringLiteral("a"), c));
        LibPrompter prompter;
        TLibraryForm w(lib, &prompter);
        w.ApplyLanguage(TLang(lang));
        QCOMPARE(w.countText(), count);
        QCOMPARE(w.model()->rowCount(), 1234);
        for (int row : {0, TLibraryModel::kPage - 1, TLibraryModel::kPage, 1233}) {
            const QVariant num = w.model()->index(row, rcNumber).data(Qt::UserRole);
            QCOMPARE(num.toLongLong(), 1233 - row);
        }
        QVERIFY(!w.model()->index(1233, rcDate).data().toString().isEmpty());

        // A click on a header sorts by that column through the library, a second one the
        // other way; rows from any page follow.
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QHeaderView* header = w.table()->horizontalHeader();
        const QPoint at(header->sectionViewportPosition(rcNumber) + 5, header->height() / 2);
        for (const bool up : {true, false}) {
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
            QCOMPARE(w.model()->order().column, int(rcNumber));
            for (int row : {0, TLibraryModel::kPage, 1233}) {
                const QVariant num = w.model()->index(row, rcNumber).data(Qt::UserRole);
                QCOMPARE(num.toLongLong(), up ? row : 1233 - row);
            }
        }
    }

    // Folders are searched for archive files at any depth; an unreadable file and the
    // library's own are named and skipped, the rest imported.
    void importFiles()
    {
        QDir(fDir->path()).mkpath(QStringLiteral("in/deep"));
        SaveArchiveFile(fDir->filePath(QStringLiteral("in/a.qel1x")), identity(5),
                        {result(1, 1, QStringLiteral("A"), 1.0f)}, enUS);
        SaveArchiveFile(
            fDir->filePath(QStringLiteral("in/deep/b.qel1x")), identity(5),
            {result(2, 2, QStringLiteral("B"), 1.0f), result(2, 3, QStringLiteral("B"), 1.0f)},
            enUS);
        QFile bad(fDir->filePath(QStringLiteral("in/deep/bad.qel1x")));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("not an archive");
        bad.close();
        const QString location = fDir->filePath(QStringLiteral("imp.sqlite"));
        TLibrary lib;
        QVERIFY(lib.open(location, enUS));
        TLibraryImporter importer;
        QSignalSpy done(&importer, &TLibraryImporter::filesImported);
        const quint64 job =
            importer.enqueueFiles(location, enUS, {fDir->filePath(QStringLiteral("in")), location});
        importer.finish();
        QCOMPARE(done.size(), 1);
        QCOMPARE(done[0].at(0).toULongLong(), job);
        QCOMPARE(done[0].at(1).value<TLibraryImportCount>(), (TLibraryImportCount{3, 0, 0}));
        const QStringList failed = done[0].at(2).toStringList();
        QCOMPARE(failed.size(), 2);
        QCOMPARE(failed[0], Msg(msgLibOwnFile, enUS).arg(QDir::toNativeSeparators(location)));
        QVERIFY(failed[1].startsWith(bad.fileName()));
        QCOMPARE(done[0].at(3).toBool(), false);
        QCOMPARE(lib.count({}), 3);
    }

    // Export writes the chosen results as an archive file or, by the name's extension, as
    // a report in the order shown.
    void exportInAnyFormat()
    {
        TLibrary lib;
        QVERIFY(lib.open(fDir->filePath(QStringLiteral("exp.sqlite")), enUS));
        TLibraryImportCount c;
        QVERIFY(importAs(lib, identity(5),
                         {result(1, 1, QStringLiteral("Bridge"), 1.0f),
                          result(2, 2, QStringLiteral("Pier"), 2.0f),
                          result(3, 3, QStringLiteral("Wall"), 3.0f)},
                         QStringLiteral("a"), c));
        LibPrompter prompter;
        TGuiConfig config;
        config.ReportHeaderLines = {QStringLiteral("Laboratory of the first letterhead")};
        TLibraryService service(config);
        TLibraryForm w(lib, &prompter, nullptr, &service);
        w.ApplyLanguage(enUS);
        w.model()->sort(rcObject, Qt::AscendingOrder);
        QSignalSpy status(&w, &TLibraryForm::status);
        auto* button = w.findChild<QPushButton*>(QStringLiteral("LibExport"));

        prompter.exportName = fDir->filePath(QStringLiteral("all.html"));
        button->click();
        QCOMPARE(
            status.takeFirst().at(0).toString(),
            Msg(msgLibExported, enUS).arg(3).arg(QDir::toNativeSeparators(prompter.exportName)));
        const auto read = [](const QString& name) {
            QFile f(name);
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        };
        const QString text = read(prompter.exportName);
        const qsizetype bridge = text.indexOf(QStringLiteral("Bridge"));
        const qsizetype pier = text.indexOf(QStringLiteral("Pier"));
        const qsizetype wall = text.indexOf(QStringLiteral("Wall"));
        QVERIFY(bridge > 0 && bridge < pier && pier < wall);
        // One instrument: named once, with the letterhead in force.
        QCOMPARE(text.count(DeviceDisplayName(identity(5), enUS)), 1);
        QVERIFY(text.contains(QStringLiteral("Laboratory of the first letterhead")));

        // A letterhead changed in this run, and a result of a second instrument: the report
        // takes the new letterhead and names each result's instrument.
        config.ReportHeaderLines = {QStringLiteral("Laboratory of the second letterhead")};
        QVERIFY(importAs(lib, identity(7), {result(4, 4, QStringLiteral("Slab"), 4.0f)},
                         QStringLiteral("b"), c));
        w.applyFilter();
        prompter.exportName = fDir->filePath(QStringLiteral("two.html"));
        button->click();
        status.takeFirst();
        const QString two = read(prompter.exportName);
        QVERIFY(two.contains(QStringLiteral("Laboratory of the second letterhead")));
        QCOMPARE(two.count(DeviceDisplayName(identity(5), enUS)), 3);
        QCOMPARE(two.count(DeviceDisplayName(identity(7), enUS)), 1);
        w.applyFilter();

        w.table()->selectRow(1); // Pier
        prompter.exportName = fDir->filePath(QStringLiteral("one.qel1x"));
        button->click();
        QCOMPARE(
            status.takeFirst().at(0).toString(),
            Msg(msgLibExported, enUS).arg(1).arg(QDir::toNativeSeparators(prompter.exportName)));
        TQelInfo info{};
        QList<TCalcQEL> back;
        QString error;
        QVERIFY(LoadArchiveFile(prompter.exportName, 0, enUS, info, back, error));
        QCOMPARE(back.size(), 1);
        QCOMPARE(back[0].objectName(), QStringLiteral("Pier"));

        prompter.exportName = fDir->filePath(QStringLiteral("bad.doc"));
        button->click();
        QVERIFY(status.takeFirst().at(0).toString().startsWith(prompter.exportName));
        QVERIFY(!QFile::exists(prompter.exportName));
    }

    // Comments edited in a workspace opened from the library go back to the result they
    // belong to as each is committed, whatever instrument it came from, a shorter one
    // included, and so do their undo and redo; "Save to library" does the same for a
    // workspace from a file.
    void commentsGoBackToTheLibrary()
    {
        const QString location = fDir->filePath(QStringLiteral("lib.sqlite"));
        {
            TLibrary lib;
            QVERIFY(lib.open(location, enUS));
            TLibraryImportCount c;
            QVERIFY(importAs(lib, identity(5),
                             {result(1, 1, QStringLiteral("Bridge"), 1.0f),
                              result(2, 2, QStringLiteral("Bridge"), 2.0f,
                                     QStringLiteral("a long first comment"))},
                             QStringLiteral("a"), c));
            QVERIFY(importAs(lib, identity(7),
                             {result(3, 3, QStringLiteral("Pier"), 3.0f),
                              result(4, 4, QStringLiteral("Pier"), 4.0f)},
                             QStringLiteral("b"), c));
        }
        TFakePortSource ports;
        LibPrompter prompter;
        TMainForm form(&ports, &prompter);
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        form.findChild<QAction*>(QStringLiteral("ActionLibrary"))->trigger();
        QPushButton* open = form.libraryForm()->findChild<QPushButton*>(QStringLiteral("LibOpen"));
        open->click();
        QVERIFY(prompter.questions.isEmpty());
        // Opened again over the results held, the question names where they come from; No
        // opens them in their own place.
        prompter.answers = {false};
        open->click();
        QCOMPARE(prompter.questions, QStringList{Msg(msgMergeLibrary, enUS)});
        const TQelBase* dev = form.workspace().device();
        QVERIFY(dev);
        QCOMPARE(dev->archive().size(), 4);
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));

        QTableView* view = form.basicGrid();
        QPlainTextEdit* memo = form.commentMemo();
        const auto click = [&](int row) {
            const QModelIndex i = view->model()->index(row, 0);
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(i).center());
        };
        const auto type = [&](const QString& text) {
            memo->setFocus();
            memo->selectAll();
            memo->insertPlainText(text); // as typed: keyClicks knows only ASCII
        };
        // The library's comment of the result whose day is `day`.
        const auto held = [&](int day) {
            TLibrary lib;
            if (!lib.open(location, enUS))
                return QStringLiteral("(not opened)");
            for (const TLibraryEntry& e : lib.fetch({}, 0, 100).value_or(QList<TLibraryEntry>{}))
                if (e.result.dateTime().Day == day)
                    return e.result.UserComment;
            return QStringLiteral("(none)");
        };
        const auto dayOf = [&](int row) { return int(dev->archive()[row].dateTime().Day); };

        click(0); // the newest: instrument 7, day 4
        const int first = dayOf(0);
        type(QStringLiteral("ёлка"));
        QCOMPARE(held(first), QString()); // not committed yet
        click(2);
        QCOMPARE(held(first), QStringLiteral("ёлка"));
        const int second = dayOf(2);
        QCOMPARE(held(second), QStringLiteral("a long first comment"));
        type(QStringLiteral("short"));
        form.findChild<QAction*>(QStringLiteral("smAtm"))->trigger();
        click(3);
        QCOMPARE(held(second), QStringLiteral("short"));
        QCOMPARE(held(first), QStringLiteral("ёлка"));
        QCOMPARE(held(dayOf(3)), QString());
        // Undo and redo of a comment take the same way to the library as typing does.
        form.findChild<QAction*>(QStringLiteral("ActionUndo"))->trigger();
        QCOMPARE(dev->archive()[2].UserComment, QStringLiteral("a long first comment"));
        QCOMPARE(held(second), QStringLiteral("a long first comment"));
        form.findChild<QAction*>(QStringLiteral("ActionRedo"))->trigger();
        QCOMPARE(held(second), QStringLiteral("short"));

        // A workspace from a file: its comments go back on "Save to library" only.
        const QString file = fDir->filePath(QStringLiteral("f.qel1x"));
        SaveArchiveFile(file, identity(5),
                        {result(1, 1, QStringLiteral("Bridge"), 1.0f),
                         result(9, 9, QStringLiteral("Wall"), 1.0f)},
                        enUS);
        prompter.answers = {false}; // not merged
        prompter.saveChoice = TSaveChoice::Discard;
        form.fileCommands().open({file});
        QTRY_VERIFY_WITH_TIMEOUT(form.statusText(0).contains(Msg(msgLibKeptNew, enUS).arg(1)),
                                 20000);
        dev = form.workspace().device();
        QCOMPARE(dev->archive().size(), 2);
        click(1); // day 1
        QCOMPARE(dayOf(1), 1);
        type(QStringLiteral("from the file"));
        click(0);
        QCOMPARE(held(1), QString());
        form.findChild<QAction*>(QStringLiteral("ActionSaveToLibrary"))->trigger();
        QVERIFY(dev->archive()[1].UserComment.contains(QStringLiteral("from the file")));
        QCOMPARE(held(1), dev->archive()[1].UserComment); // as the workspace keeps it
        QCOMPARE(held(first), QStringLiteral("ёлка"));
        QCOMPARE(form.statusText(0),
                 Msg(msgLibKeptNew, enUS).arg(0) + u' ' + Msg(msgLibCommentsSaved, enUS).arg(1));
    }

    // A merge of two instruments' files: the status counts what the merge brought to the
    // library, each result goes in under its own instrument, and Save to library works for
    // a workspace that has no file of its own. A demonstration keeps nothing.
    void mergedInstrumentsGoToTheLibraryEachUnderItsOwn()
    {
        const QString location = fDir->filePath(QStringLiteral("lib.sqlite"));
        const QString fileA = fDir->filePath(QStringLiteral("a.qel1x"));
        const QString fileB = fDir->filePath(QStringLiteral("b.qel1x"));
        SaveArchiveFile(fileA, identity(5),
                        withInstrument(identity(5), {result(1, 1, QStringLiteral("Slab"), 1.0f),
                                                     result(2, 2, QStringLiteral("Slab"), 2.0f)}),
                        enUS);
        // B's first result has A's first one's date, time and number, and was measured apart.
        SaveArchiveFile(fileB, identity(7),
                        withInstrument(identity(7), {result(1, 1, QStringLiteral("Wall"), 7.0f),
                                                     result(3, 3, QStringLiteral("Wall"), 3.0f)}),
                        enUS);
        const auto held = [&] {
            QStringList out;
            TLibrary lib;
            if (lib.open(location, enUS))
                for (const TLibraryEntry& e :
                     lib.fetch({}, 0, 100).value_or(QList<TLibraryEntry>{}))
                    out << e.result.objectName() + u' ' + e.instrument;
            out.sort();
            return out;
        };
        TFakePortSource ports;
        LibPrompter prompter;
        TMainForm form(&ports, &prompter);
        form.ApplyLanguage(enUS);
        form.show();
        prompter.saveChoice = TSaveChoice::Discard;
        form.fileCommands().open({fileA});
        QTRY_VERIFY_WITH_TIMEOUT(form.statusText(0).contains(Msg(msgLibKeptNew, enUS).arg(2)),
                                 20000);
        prompter.answers = {true}; // merged
        form.fileCommands().open({fileB});
        QTRY_VERIFY_WITH_TIMEOUT(form.statusText(0).contains(Msg(msgLibKeptNew, enUS).arg(2)),
                                 20000);
        const QString a = DeviceDisplayName(identity(5), enUS);
        const QString b = DeviceDisplayName(identity(7), enUS);
        const QStringList all{QStringLiteral("Slab ") + a, QStringLiteral("Slab ") + a,
                              QStringLiteral("Wall ") + b, QStringLiteral("Wall ") + b};
        QCOMPARE(held(), all);
        // The table's copy names each row's instrument.
        form.findChild<QAction*>(QStringLiteral("ActionCopyTable"))->trigger();
        const QStringList copied = QApplication::clipboard()->text().split(QStringLiteral("\r\n"));
        QCOMPARE(copied.count(QString()), 1); // the text ends with a line's end
        for (const QString& row : copied.mid(1))
            if (!row.isEmpty())
                QVERIFY2(row.contains(row.contains(QStringLiteral("Slab")) ? a : b),
                         qPrintable(row));

        form.findChild<QAction*>(QStringLiteral("ActionSaveToLibrary"))->trigger();
        QCOMPARE(form.statusText(0),
                 Msg(msgLibKeptNew, enUS).arg(0) + u' ' + Msg(msgLibCommentsSaved, enUS).arg(0));
        QCOMPARE(held(), all);
        // Saved as a file: the save, then what the library kept, as two sentences.
        prompter.saveName = fDir->filePath(QStringLiteral("merged.qel1x"));
        form.findChild<QAction*>(QStringLiteral("ActionSaveAs"))->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(form.statusText(0),
                                  Msg(msgFileSaved, enUS) + QStringLiteral(". ") +
                                      Msg(msgLibKeptNew, enUS).arg(0),
                                  20000);
        // The saved file opened again on its own: each result still names its instrument,
        // and the library gets nothing it holds, under another instrument or not.
        prompter.answers = {false};
        form.fileCommands().open({prompter.saveName});
        QTRY_VERIFY_WITH_TIMEOUT(form.statusText(0).startsWith(Msg(msgFileOpened, enUS)) &&
                                     form.statusText(0).endsWith(Msg(msgLibKeptNew, enUS).arg(0)),
                                 20000);
        QCOMPARE(form.workspace().instrumentNames().size(), 4);
        QCOMPARE(form.basicGrid()->model()->headerData(11, Qt::Horizontal).toString(),
                 QStringLiteral("Instrument"));
        QCOMPARE(held(), all);

        // The demonstration's results stay out, and the status says so.
        const QString fileC = fDir->filePath(QStringLiteral("c.qel1x"));
        SaveArchiveFile(fileC, identity(9), {result(5, 5, QStringLiteral("Pier"), 5.0f)}, enUS);
        form.setDemo(true);
        prompter.answers = {false};
        form.fileCommands().open({fileC});
        QVERIFY(form.statusText(0).endsWith(Msg(msgLibDemo, enUS)));
        form.findChild<QAction*>(QStringLiteral("ActionSaveToLibrary"))->trigger();
        QCOMPARE(form.statusText(0), Msg(msgLibDemo, enUS));
        QCOMPARE(held(), all);
    }

    // The library window opens wholly on the main window's screen, even beside a window
    // that fills it, and where the user left it the next time, in this run and the next.
    void libraryWindowStaysOnTheScreenWhereItWasLeft()
    {
        TFakePortSource ports;
        LibPrompter prompter;
        const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
        QPoint left;
        {
            TMainForm form(&ports, &prompter);
            form.showMaximized();
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            form.findChild<QAction*>(QStringLiteral("ActionLibrary"))->trigger();
            TLibraryForm* w = form.libraryForm();
            QVERIFY(w && w->isVisible());
            QVERIFY2(room.contains(w->frameGeometry()),
                     qPrintable(QStringLiteral("%1,%2 %3x%4")
                                    .arg(w->frameGeometry().x())
                                    .arg(w->frameGeometry().y())
                                    .arg(w->frameGeometry().width())
                                    .arg(w->frameGeometry().height())));
            left = room.topLeft() + QPoint(30, 40);
            w->resize(w->minimumSizeHint());
            w->move(left);
            QTRY_COMPARE(w->pos(), left);
            w->close();
            form.findChild<QAction*>(QStringLiteral("ActionLibrary"))->trigger();
            QTRY_VERIFY(form.libraryForm() && form.libraryForm()->isVisible());
            QCOMPARE(form.libraryForm()->pos(), left);
            form.close(); // the settings are written
        }
        TMainForm again(&ports, &prompter);
        again.show();
        again.findChild<QAction*>(QStringLiteral("ActionLibrary"))->trigger();
        QTRY_VERIFY(again.libraryForm() && again.libraryForm()->isVisible());
        QCOMPARE(again.libraryForm()->pos(), left);
    }

    // The importer's jobs run one after another in their own thread; a job cancelled
    // midway leaves nothing of it in the library, and finish() waits for every job.
    void importerRunsJobsInTurn()
    {
        const QString location = fDir->filePath(QStringLiteral("bg.sqlite"));
        QList<TCalcQEL> many;
        for (int i = 0; i < 3000; ++i)
            many << result(1 + i / 200, i, QStringLiteral("Wall"), 1.0f);
        TLibraryImporter importer;
        QSignalSpy finished(&importer, &TLibraryImporter::finished);
        // The job waits at its first step until the test has cancelled it.
        QMetaObject::Connection stop = connect(
            &importer, &TLibraryImporter::progress, this,
            [&importer](qint64, qint64) { importer.cancel(); }, Qt::BlockingQueuedConnection);
        importer.enqueue(location, enUS, withInstrument(identity(5), many), QStringLiteral("a"));
        QVERIFY(importer.busy());
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.first().at(0).toBool(), false);
        QCOMPARE(finished.first().at(2).toString(), Msg(msgLibCancelled, enUS));
        disconnect(stop);

        importer.enqueue(location, enUS, withInstrument(identity(5), many), QStringLiteral("a"));
        importer.enqueue(location, enUS,
                         withInstrument(identity(5), many.mid(0, 10) << result(28, 1, {}, 1.0f)),
                         QStringLiteral("b"));
        importer.finish();
        QVERIFY(!importer.busy());
        QCOMPARE(finished.size(), 3);
        QCOMPARE(finished[1].at(1).value<TLibraryImportCount>(), (TLibraryImportCount{3000, 0, 0}));
        QCOMPARE(finished[2].at(1).value<TLibraryImportCount>(), (TLibraryImportCount{1, 10, 0}));
        TLibrary lib;
        QVERIFY(lib.open(location, enUS));
        QCOMPARE(lib.count({}), 3001);
    }

    // A file dialog browsing the library's folder opens none of its files, so that the
    // locks SQLite holds on them stay this program's: another program that imports
    // meanwhile does not take the library for unused, and the library stays whole.
    void fileDialogKeepsTheLibraryLocks()
    {
        if (!QFile::exists(QStringLiteral("/proc/locks")))
            QSKIP("the system does not list its locks");
        const QString folder = fDir->filePath(QStringLiteral("shared"));
        QVERIFY(QDir().mkpath(folder));
        const QString location = folder + QStringLiteral("/Library.sqlite");
        qputenv("QEL_LIBRARY", QFile::encodeName(location));
        {
            TLibrary lib;
            QVERIFY(lib.open(location, enUS));
            TLibraryImportCount c;
            QVERIFY(importAs(lib, identity(5),
                             {result(1, 1, QStringLiteral("Wall"), 1.0f),
                              result(2, 2, QStringLiteral("Wall"), 2.0f),
                              result(3, 3, QStringLiteral("Wall"), 3.0f)},
                             QStringLiteral("a"), c));
        }
        // File > Open starts where the last one was left: in the library's folder.
        {
            QSettings ini(fDir->filePath(QStringLiteral("QEL.ini")), QSettings::IniFormat);
            ini.setValue(QStringLiteral("Folders/Open"), folder);
        }
        TFakePortSource ports;
        TRealFileDialogs prompter;
        TMainForm form(&ports, &prompter);
        form.show();
        form.findChild<QAction*>(QStringLiteral("ActionLibrary"))->trigger();
        TLibraryForm* w = form.libraryForm();
        QVERIFY(w);
        QVERIFY(waitStats(w));
        const QStringList before = libraryLocks(location);
        QVERIFY2(before.join(u'\n').contains(QStringLiteral(" -shm ")),
                 qPrintable(before.join(u'\n')));

        // Cancelled once it has listed the folder and told its files' icons and types.
        bool listed = false;
        QStringList during;
        TFileDialogSpy spy([&](QFileDialog* d) {
            auto* model = d->findChild<QFileSystemModel*>();
            QVERIFY(model);
            connect(model, &QFileSystemModel::directoryLoaded, d, [&, d](const QString& path) {
                if (QDir(path) != QDir(folder))
                    return;
                listed = true;
                during = libraryLocks(location);
                d->reject();
            });
        });
        form.findChild<QAction*>(QStringLiteral("ActionOpen"))->trigger();
        QByteArray why;
        QVERIFY(listed);
        QVERIFY2(keeps(during, before, why), why.constData());
        QVERIFY2(keeps(libraryLocks(location), before, why), why.constData());
        // So does one that Qt makes itself (the print dialog's "print to file" does).
        GuardFileDialogs(*qApp);
        listed = false;
        during.clear();
        QFileDialog::getOpenFileName(&form, QString(), folder);
        QVERIFY(listed);
        QVERIFY2(keeps(during, before, why), why.constData());
        QVERIFY2(keeps(libraryLocks(location), before, why), why.constData());

        // Another program imports while the window holds the library open...
        const QString theirs = fDir->filePath(QStringLiteral("theirs.qel1x"));
        SaveArchiveFile(theirs, identity(7),
                        {result(20, 1, QStringLiteral("Pier"), 2.0f),
                         result(21, 2, QStringLiteral("Pier"), 2.0f)},
                        enUS);
        QProcess cli;
        cli.start(QStringLiteral(QEL_CLI), {QStringLiteral("library"), QStringLiteral("import"),
                                            theirs, QStringLiteral("--library"), location,
                                            QStringLiteral("--lang"), QStringLiteral("en")});
        QVERIFY(cli.waitForFinished(120000));
        QVERIFY2(cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == 0,
                 cli.readAllStandardError().constData());
        // ...and then the program writes, reads, and the file is sound.
        const QString mine = fDir->filePath(QStringLiteral("mine.qel1x"));
        SaveArchiveFile(mine, identity(9),
                        {result(22, 1, QStringLiteral("Beam"), 3.0f),
                         result(23, 2, QStringLiteral("Beam"), 3.0f)},
                        enUS);
        auto* importer = form.findChild<TLibraryImporter*>();
        QVERIFY(importer);
        QSignalSpy kept(importer, &TLibraryImporter::finished);
        QVERIFY(form.fileCommands().open({mine}));
        QVERIFY(kept.wait(30000));
        QVERIFY2(kept.first().at(0).toBool(), qPrintable(kept.first().at(2).toString()));
        w->applyFilter();
        QCOMPARE(w->countText(), QStringLiteral("7 of 7 results"));
        QCOMPARE(integrityOf(location), QStringLiteral("ok"));
    }

    // The program's file dialogs name archive files in the dialogs' language.
    void fileDialogsNameArchiveFilesInTheirLanguage()
    {
        QStringList filters;
        TFileDialogSpy spy([&](QFileDialog* d) {
            filters << d->nameFilters().value(0);
            QMetaObject::invokeMethod(d, &QDialog::reject, Qt::QueuedConnection);
        });
        TRealFileDialogs prompter;
        for (const TLang lang : {ruRU, enUS}) {
            prompter.setLang(lang);
            QVERIFY(prompter.openFileNames(nullptr, QString()).isEmpty());
            QVERIFY(prompter.saveFileName(nullptr, QString()).isEmpty());
            QVERIFY(prompter.libraryImportPaths(nullptr).isEmpty());
            QVERIFY(prompter.libraryExportFileName(nullptr, lang).isEmpty());
        }
        const QString ru = u"Файл КЕЛ-1.x (*.qel1x)"_qs, en = u"QEL-1.x File (*.qel1x)"_qs;
        QCOMPARE(filters, (QStringList{ru, ru, ru, ru, en, en, en, en}));
    }

    // The library's files are never taken for archives: opening, saving over or importing
    // one is refused with a message that names it, before anything reads or writes it.
    void libraryFilesAreNeverTakenForArchives_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("open") << QStringLiteral("ActionOpen") << QString();
        QTest::newRow("open log") << QStringLiteral("ActionOpen") << QStringLiteral("-wal");
        QTest::newRow("save as") << QStringLiteral("ActionSaveAs") << QString();
        QTest::newRow("import index")
            << QStringLiteral("ActionLibraryImport") << QStringLiteral("-shm");
    }
    void libraryFilesAreNeverTakenForArchives()
    {
        QFETCH(QString, command);
        QFETCH(QString, suffix);
        const QString location = fDir->filePath(QStringLiteral("lib.sqlite"));
        {
            TLibrary lib;
            QVERIFY(lib.open(location, enUS));
            TLibraryImportCount c;
            QVERIFY(importAs(lib, identity(5), {result(1, 1, QStringLiteral("Wall"), 1.0f)},
                             QStringLiteral("a"), c));
        }
        const QString file = location + suffix;
        const QString archive = fDir->filePath(QStringLiteral("a.qel1x"));
        SaveArchiveFile(archive, identity(5), {result(2, 2, QStringLiteral("Pier"), 1.0f)}, enUS);
        {
            QSettings ini(fDir->filePath(QStringLiteral("QEL.ini")), QSettings::IniFormat);
            ini.setValue(QStringLiteral("Library/Keep"), 0);
        }
        TFakePortSource ports;
        LibPrompter prompter;
        TMainForm form(&ports, &prompter);
        form.show();
        QVERIFY(form.fileCommands().open({archive}));
        form.findChild<QAction*>(QStringLiteral("ActionLibrary"))->trigger();
        TLibraryForm* w = form.libraryForm();
        QVERIFY(w);
        QVERIFY(waitStats(w));
        const QStringList before = libraryLocks(location);
        QVERIFY(!before.isEmpty());
        QVERIFY(QFile::exists(file));

        prompter.openNames = {file};
        prompter.saveName = file;
        prompter.importPaths = {file};
        prompter.answers = {true, true}; // overwrite, merge
        auto* importer = form.findChild<TLibraryImporter*>();
        QSignalSpy imported(importer, &TLibraryImporter::filesImported);
        form.findChild<QAction*>(command)->trigger();
        if (command == QLatin1String("ActionLibraryImport"))
            QVERIFY(imported.wait(30000));
        QCOMPARE(prompter.errors,
                 QStringList{Msg(msgLibOwnFile, enUS).arg(QDir::toNativeSeparators(file))});
        QByteArray why;
        QVERIFY2(keeps(libraryLocks(location), before, why), why.constData());
        w->applyFilter();
        QCOMPARE(w->countText(), QStringLiteral("1 of 1 results"));
        QCOMPARE(form.workspace().device()->archive().size(), 1);
        QCOMPARE(integrityOf(location), QStringLiteral("ok"));
    }

    // Import files goes on away from the window: while another program holds the library's
    // write lock the window reads the library and shows the import's progress, and Cancel
    // ends the import with nothing written.
    void importWaitsForTheLibraryAwayFromTheWindow()
    {
        const QString location = fDir->filePath(QStringLiteral("lib.sqlite"));
        {
            TLibrary lib;
            QVERIFY(lib.open(location, enUS));
            TLibraryImportCount c;
            QVERIFY(importAs(lib, identity(5),
                             {result(1, 1, QStringLiteral("Wall"), 1.0f),
                              result(2, 2, QStringLiteral("Wall"), 1.0f)},
                             QStringLiteral("a"), c));
        }
        const QString archive = fDir->filePath(QStringLiteral("more.qel1x"));
        SaveArchiveFile(archive, identity(7),
                        {result(5, 1, QStringLiteral("Pier"), 1.0f),
                         result(6, 2, QStringLiteral("Pier"), 1.0f)},
                        enUS);
        TWriteLockHolder holder(location);
        QVERIFY(holder.held());
        TFakePortSource ports;
        LibPrompter prompter;
        prompter.importPaths = {archive};
        TMainForm form(&ports, &prompter);
        form.show();
        auto* importer = form.findChild<TLibraryImporter*>();
        QVERIFY(importer);
        QSignalSpy begun(importer, &TLibraryImporter::fileProgress);
        QSignalSpy ended(importer, &TLibraryImporter::filesImported);
        form.findChild<QAction*>(QStringLiteral("ActionLibraryImport"))->trigger();
        QVERIFY(begun.size() > 0 || begun.wait(30000));
        QVERIFY(ended.isEmpty());

        form.findChild<QAction*>(QStringLiteral("ActionLibrary"))->trigger();
        QVERIFY(form.libraryForm());
        QCOMPARE(form.libraryForm()->countText(), QStringLiteral("2 of 2 results"));
        auto* progress = form.findChild<QProgressDialog*>(QStringLiteral("LibraryImportProgress"));
        QVERIFY(progress);
        QCOMPARE(progress->windowModality(), Qt::NonModal);
        // Cancel ends the wait for the lock, which is still held.
        progress->findChild<QPushButton*>()->click();
        QVERIFY(ended.size() > 0 || ended.wait(30000));
        QVERIFY(holder.held());
        holder.release();
        QCOMPARE(ended.first().at(3).toBool(), true);
        QCOMPARE(ended.first().at(1).value<TLibraryImportCount>(), TLibraryImportCount{});
        QCOMPARE(form.statusText(0),
                 LibraryImportedText({}, enUS) + u' ' + Msg(msgLibFilesCancelled, enUS));
        QCOMPARE(form.libraryForm()->countText(), QStringLiteral("2 of 2 results"));
        QVERIFY(prompter.errors.isEmpty());
    }

    // Closing the window never waits for the library: an import waiting for another
    // program's write lock is cancelled, the window goes while the lock is held, and nothing
    // of the import is written once the lock is let go.
    void closingNeverWaitsForTheLibrary()
    {
        const QString location = fDir->filePath(QStringLiteral("lib.sqlite"));
        {
            TLibrary lib;
            QVERIFY(lib.open(location, enUS));
        }
        const QString archive = fDir->filePath(QStringLiteral("more.qel1x"));
        SaveArchiveFile(archive, identity(7), {result(5, 1, QStringLiteral("Pier"), 1.0f)}, enUS);
        TWriteLockHolder holder(location);
        QVERIFY(holder.held());
        TFakePortSource ports;
        LibPrompter prompter;
        prompter.importPaths = {archive};
        auto form = std::make_unique<TMainForm>(&ports, &prompter);
        form->show();
        auto* importer = form->findChild<TLibraryImporter*>();
        QSignalSpy begun(importer, &TLibraryImporter::fileProgress);
        QSignalSpy ended(importer, &TLibraryImporter::filesImported);
        form->findChild<QAction*>(QStringLiteral("ActionLibraryImport"))->trigger();
        QVERIFY(begun.size() > 0 || begun.wait(30000));

        QVERIFY(form->close());
        QVERIFY(!form->isVisible());
        QVERIFY(importer->busy()); // the import was left to end by itself
        // It ends, and the window goes, while the lock is still held.
        QVERIFY(ended.size() > 0 || ended.wait(30000));
        QCOMPARE(ended.first().at(3).toBool(), true);
        form.reset();
        QVERIFY(holder.held());
        holder.release();
        TLibrary lib;
        QVERIFY(lib.open(location, enUS));
        QCOMPARE(lib.count({}), 0);
    }

    // A library the user may not write (its file or its folder) is read; the window says
    // so in its title, in the user's language, and every command that would write into it
    // is disabled.
    void readOnlyLibraryIsShownAndNeverWritten_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::newRow("file") << false;
        QTest::newRow("folder") << true;
    }
    void readOnlyLibraryIsShownAndNeverWritten()
    {
        QFETCH(bool, folder);
        if (geteuid() == 0) {
            // Root may write anything: the case runs again as a user who may not.
            const QByteArray tag = QTest::currentDataTag();
            QProcess child;
            child.start(QStringLiteral("setpriv"),
                        {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                         QStringLiteral("--clear-groups"), QStringLiteral("--"),
                         QCoreApplication::applicationFilePath(),
                         QStringLiteral("readOnlyLibraryIsShownAndNeverWritten:") +
                             QString::fromLatin1(tag)});
            QVERIFY(child.waitForFinished(120000));
            const QByteArray out = child.readAllStandardOutput() + child.readAllStandardError();
            if (child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
                out.contains("SKIP   : TestLibraryWindow::readOnlyLibraryIsShownAndNeverWritten")) {
                const qsizetype at = out.indexOf(") ", out.indexOf("SKIP   : ")) + 2;
                QSKIP(out.mid(at, out.indexOf('\n', at) - at).constData());
            }
            QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                     out.constData());
            QVERIFY2(
                out.contains("PASS   : TestLibraryWindow::readOnlyLibraryIsShownAndNeverWritten(" +
                             tag + ")"),
                out.constData());
            return;
        }
        const QString dir = fDir->filePath(QStringLiteral("ro"));
        QVERIFY(QDir().mkpath(dir));
        const QString location = dir + QStringLiteral("/Library.sqlite");
        qputenv("QEL_LIBRARY", QFile::encodeName(location));
        {
            TLibrary lib;
            QVERIFY(lib.open(location, enUS));
            TLibraryImportCount c;
            QVERIFY(importAs(lib, identity(5),
                             {result(1, 1, QStringLiteral("Wall"), 1.0f),
                              result(2, 2, QStringLiteral("Wall"), 1.0f)},
                             QStringLiteral("a"), c));
        }
        const QString locked = folder ? dir : location;
        const QFileDevice::Permissions was = QFile::permissions(locked);
        QVERIFY(QFile::setPermissions(locked,
                                      was & ~(QFileDevice::WriteOwner | QFileDevice::WriteUser |
                                              QFileDevice::WriteGroup | QFileDevice::WriteOther)));
        const auto restore = qScopeGuard([&] { QFile::setPermissions(locked, was); });
        {
            TLibrary probe;
            if (!probe.open(location, enUS))
                QSKIP(
                    qPrintable(QStringLiteral("the library is not opened: ") + probe.lastError()));
            QVERIFY(probe.isReadOnly());
        }
        const QByteArray before = [&] {
            QFile f(location);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();

        TFakePortSource ports;
        LibPrompter prompter;
        TMainForm form(&ports, &prompter);
        form.show();
        form.findChild<QAction*>(QStringLiteral("ActionLibrary"))->trigger();
        TLibraryForm* w = form.libraryForm();
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("Results library (read-only)"));
        QCOMPARE(w->countText(), QStringLiteral("2 of 2 results"));
        QVERIFY(!w->findChild<QPushButton*>(QStringLiteral("LibDelete"))->isEnabled());
        QVERIFY(w->findChild<QPushButton*>(QStringLiteral("LibExport"))->isEnabled());
        // Its requirements are refused before a dialog opens, and said why.
        w->findChild<QPushButton*>(QStringLiteral("LibRequirements"))->click();
        QCOMPARE(prompter.errors,
                 {QStringLiteral("The library is read-only: its requirements cannot be changed.")});
        for (const char* name :
             {"ActionLibraryImport", "ActionLibraryImportFolder", "ActionSaveToLibrary"}) {
            QAction* a = form.findChild<QAction*>(QLatin1String(name));
            QVERIFY2(!a->isEnabled(), name);
        }
        const auto actions = form.findChildren<QAction*>();
        const auto ru = std::find_if(actions.begin(), actions.end(), [](QAction* a) {
            return QString(a->text()).remove(u'&') == QStringLiteral("Русский");
        });
        QVERIFY(ru != actions.end());
        (*ru)->trigger();
        QCOMPARE(w->windowTitle(), QStringLiteral("Библиотека результатов (только чтение)"));
        w->close();
        QFile f(location);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }

    // A result whose series is short of what it announces (a cable pulled midway) is marked
    // in the library's table as the results table marks it: the same note, the same colour.
    void seriesReadShortIsMarkedAsInTheResultsTable()
    {
        QList<TCalcQEL> results{result(1, 1, QStringLiteral("Whole"), 1.0f),
                                result(2, 2, QStringLiteral("Cut"), 1.0f),
                                result(3, 3, QStringLiteral("None"), 1.0f)};
        results[1].Samples.resize(2);
        EditRecord(results[2], [&](TArchQEL& a) { a.SampleCount = 0; });
        results[2].Samples.clear();
        {
            TLibrary lib;
            QVERIFY(lib.open(fDir->filePath(QStringLiteral("lib.sqlite")), enUS));
            TLibraryImportCount c;
            QVERIFY(importAs(lib, identity(5), results, QStringLiteral("a"), c));
        }
        TFakePortSource ports;
        LibPrompter prompter;
        TMainForm form(&ports, &prompter);
        form.show();
        form.findChild<QAction*>(QStringLiteral("ActionLibrary"))->trigger();
        TLibraryForm* w = form.libraryForm();
        QVERIFY(w);
        w->findChild<QPushButton*>(QStringLiteral("LibOpen"))->click();
        const TQelBase* dev = form.workspace().device();
        QVERIFY(dev);
        QCOMPARE(dev->archive().size(), 3);
        int marked = 0;
        for (int row = 0; row < 3; ++row) {
            const int num = w->model()->index(row, rcNumber).data(Qt::UserRole).toInt();
            int i = 0;
            while (i < 3 && dev->archive()[i].num() != num)
                ++i;
            QVERIFY(i < 3);
            const QModelIndex theirs = form.grid()->index(i, rcObject);
            const QModelIndex mine = w->model()->index(row, rcObject);
            QCOMPARE(mine.data(Qt::ToolTipRole), theirs.data(Qt::ToolTipRole));
            QCOMPARE(mine.data(Qt::BackgroundRole), theirs.data(Qt::BackgroundRole));
            if (num == 2)
                QVERIFY(mine.data(Qt::BackgroundRole).isValid());
            marked += theirs.data(Qt::BackgroundRole).isValid() ? 1 : 0;
        }
        QVERIFY(marked < 3);
    }

    // A file whose results include one with no series and one cut short goes into the
    // library whole when the window opens it, each series as it was held; the library's
    // table marks the cut one.
    void incompleteResultsGoInWithTheirFile()
    {
        QList<TCalcQEL> results{result(1, 1, QStringLiteral("Whole"), 1.0f),
                                result(2, 2, QStringLiteral("Cut"), 1.0f),
                                result(3, 3, QStringLiteral("None"), 1.0f)};
        results[1].Samples.resize(2);
        EditRecord(results[2], [&](TArchQEL& a) { a.SampleCount = 0; });
        results[2].Samples.clear();
        const QString archive = fDir->filePath(QStringLiteral("cut.qel1x"));
        SaveArchiveFile(archive, identity(5), results, enUS);
        TFakePortSource ports;
        LibPrompter prompter;
        TMainForm form(&ports, &prompter);
        form.show();
        auto* importer = form.findChild<TLibraryImporter*>();
        QVERIFY(importer);
        QSignalSpy kept(importer, &TLibraryImporter::finished);
        QVERIFY(form.fileCommands().open({archive}));
        QVERIFY(kept.size() > 0 || kept.wait(30000));
        QVERIFY2(kept.first().at(0).toBool(), qPrintable(kept.first().at(2).toString()));
        QCOMPARE(kept.first().at(1).value<TLibraryImportCount>(), (TLibraryImportCount{3, 0, 0}));

        TLibrary lib;
        QVERIFY(lib.open(fDir->filePath(QStringLiteral("lib.sqlite")), enUS));
        const auto held = lib.fetch({}, 0, 10, true);
        QVERIFY2(held && held->size() == 3, qPrintable(lib.lastError()));
        for (const TLibraryEntry& e : *held)
            QCOMPARE(e.result.Samples, results[e.result.num() - 1].Samples);

        form.findChild<QAction*>(QStringLiteral("ActionLibrary"))->trigger();
        TLibraryForm* w = form.libraryForm();
        QVERIFY(w);
        QCOMPARE(w->countText(), QStringLiteral("3 of 3 results"));
        for (int row = 0; row < 3; ++row) {
            const int num = w->model()->index(row, rcNumber).data(Qt::UserRole).toInt();
            QCOMPARE(w->model()->index(row, rcObject).data(Qt::BackgroundRole).isValid(), num == 2);
        }
    }

    // Each stored comment on one line and whole in its tip, captioned in the language; sorted
    // by its text with those without one last either way; a long one ends in "…" rather
    // than push the other columns away.
    void commentsShowOnOneLineAndWholeInTheTip()
    {
        QString longText = QStringLiteral("crack 0.2 mm along the joint, ").repeated(100);
        longText.back() = u'.';
        // As the comment box stores them.
        const QStringList stored{CommentLinesToString({u"north pier"_qs, u"second pour"_qs}),
                                 CommentLinesToString({longText}), QString(), u"Arch"_qs};
        QList<TCalcQEL> all;
        for (int i = 0; i < stored.size(); ++i)
            all << result(1, i + 1, QStringLiteral("Wall"), 1.0f, stored[i]);
        TLibrary lib;
        QVERIFY(lib.open(fDir->filePath(QStringLiteral("comments.sqlite")), enUS));
        TLibraryImportCount c;
        QVERIFY(importAs(lib, identity(5), all, QStringLiteral("a"), c));
        LibPrompter prompter;
        TLibraryForm w(lib, &prompter);
        w.ApplyLanguage(enUS);
        const int column = rcComment;
        QAbstractItemModel* m = w.model();
        QCOMPARE(m->headerData(column, Qt::Horizontal).toString(), u"Comment"_qs);
        const auto tipOf = [m, column](int row) {
            QTextDocument d;
            d.setHtml(m->index(row, column).data(Qt::ToolTipRole).toString());
            return d.toPlainText();
        };

        m->sort(column, Qt::AscendingOrder);
        const QStringList cells{u"Arch"_qs, u"crack 0.2 mm along the joint, crack 0.2…"_qs,
                                u"north pier…"_qs, QString()};
        const QStringList tips{u"Arch"_qs, longText, u"north pier\nsecond pour"_qs, QString()};
        for (int row = 0; row < 4; ++row) {
            QCOMPARE(m->index(row, column).data().toString(), cells[row]);
            QCOMPARE(tipOf(row), tips[row]);
        }
        m->sort(column, Qt::DescendingOrder);
        QCOMPARE(m->index(0, column).data().toString(), cells[2]);
        QCOMPARE(m->index(3, column).data().toString(), QString());

        QVERIFY(w.table()->columnWidth(column) <= CommentColumnMost(w.table()->fontMetrics()));
        QVERIFY(w.table()->columnWidth(column) > w.table()->columnWidth(rcNumber));
        w.ApplyLanguage(ruRU);
        QCOMPARE(m->headerData(column, Qt::Horizontal).toString(), u"Комментарий"_qs);
    }

    // The date fields read the tables' form and ISO's in either language; a text that reads
    // as no day keeps the rows shown, stays as typed and is marked and said in the language.
    void dateFieldsReadTheTablesFormAndIso_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("rows"); // -1: read as no day
        for (const TLang lang : {enUS, ruRU}) {
            const char* l = lang == enUS ? "en" : "ru";
            QTest::addRow("%s: tables' form", l) << int(lang) << u"03.03.2026"_qs << 3;
            QTest::addRow("%s: short form", l) << int(lang) << u" 3.3.26"_qs << 3;
            QTest::addRow("%s: ISO", l) << int(lang) << u"2026-03-03"_qs << 3;
            QTest::addRow("%s: empty, any day", l) << int(lang) << QString() << 5;
            QTest::addRow("%s: no such day", l) << int(lang) << u"31.02.2026"_qs << -1;
            QTest::addRow("%s: month first", l) << int(lang) << u"03/04/2026"_qs << -1;
            QTest::addRow("%s: words", l) << int(lang) << u"yesterday"_qs << -1;
        }
    }
    void dateFieldsReadTheTablesFormAndIso()
    {
        QFETCH(int, lang);
        QFETCH(QString, typed);
        QFETCH(int, rows);
        QList<TCalcQEL> all;
        for (int day = 1; day <= 5; ++day)
            all << result(day, day, QStringLiteral("Wall"), 1.0f);
        TLibrary lib;
        QVERIFY(lib.open(fDir->filePath(QStringLiteral("dates.sqlite")), enUS));
        TLibraryImportCount c;
        QVERIFY(importAs(lib, identity(5), all, QStringLiteral("a"), c));
        LibPrompter prompter;
        TLibraryForm w(lib, &prompter);
        w.ApplyLanguage(TLang(lang));
        QSignalSpy status(&w, &TLibraryForm::status);
        auto* from = w.findChild<TDateField*>(QStringLiteral("LibFrom"));
        QVERIFY(from);
        QCOMPARE(from->edit()->placeholderText(), lang == enUS ? u"any"_qs : u"любая"_qs);
        // The 5th onwards first, so that any change of the rows shows.
        QTest::keyClicks(from->edit(), QStringLiteral("2026-03-05"));
        QTest::keyClick(from->edit(), Qt::Key_Return);
        QCOMPARE(w.model()->rowCount(), 1);

        from->edit()->clear();
        QTest::keyClicks(from->edit(), typed);
        QTest::keyClick(from->edit(), Qt::Key_Return);
        QCOMPARE(from->edit()->text(), typed);
        if (rows >= 0) {
            QCOMPARE(w.model()->rowCount(), rows);
            QVERIFY(!from->marked());
            QVERIFY(status.isEmpty());
            return;
        }
        QCOMPARE(w.model()->rowCount(), 1);
        QVERIFY(from->marked());
        const QString said = lang == enUS ? u"Not a date: “"_qs + typed + u"”"_qs
                                          : u"Не дата: «"_qs + typed + u"»"_qs;
        QVERIFY2(from->edit()->toolTip().startsWith(said), qPrintable(from->edit()->toolTip()));
        QCOMPARE(status.size(), 1);
        QCOMPARE(status.first().first().toString(), from->edit()->toolTip());
        // Typed again, the mark goes.
        QTest::keyClick(from->edit(), Qt::Key_Backspace);
        QVERIFY(!from->marked());
    }

    // The calendar opens at today's month when the field is empty, and at the field's day
    // otherwise; a day picked there is written in the tables' form.
    void calendarOpensAtTodayOrTheFieldsDay()
    {
        TLibrary lib;
        QVERIFY(lib.open(fDir->filePath(QStringLiteral("calendar.sqlite")), enUS));
        LibPrompter prompter;
        TLibraryForm w(lib, &prompter);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* to = w.findChild<TDateField*>(QStringLiteral("LibTo"));
        QVERIFY(to);
        QCalendarWidget* calendar = to->calendar();
        QTest::mouseClick(to->calendarButton(), Qt::LeftButton);
        QTRY_VERIFY(calendar->isVisible());
        const QDate today = QDate::currentDate();
        QCOMPARE(calendar->yearShown(), today.year());
        QCOMPARE(calendar->monthShown(), today.month());

        emit calendar->clicked(QDate(2024, 2, 29));
        QTRY_VERIFY(!calendar->isVisible());
        QCOMPARE(to->edit()->text(), u"29.02.2024"_qs);
        QTest::mouseClick(to->calendarButton(), Qt::LeftButton);
        QTRY_VERIFY(calendar->isVisible());
        QCOMPARE(calendar->yearShown(), 2024);
        QCOMPARE(calendar->monthShown(), 2);
        QCOMPARE(calendar->selectedDate(), QDate(2024, 2, 29));
        QTest::keyClick(calendar, Qt::Key_Escape);
        QTRY_VERIFY(!calendar->isVisible());
        // Emptied again: today once more.
        to->edit()->clear();
        QTest::mouseClick(to->calendarButton(), Qt::LeftButton);
        QTRY_VERIFY(calendar->isVisible());
        QCOMPARE(calendar->yearShown(), today.year());
        QCOMPARE(calendar->monthShown(), today.month());
        QTest::keyClick(calendar, Qt::Key_Escape);
        QTRY_VERIFY(!calendar->isVisible());
    }

private:
    std::unique_ptr<QTemporaryDir> fDir;
};

QTEST_MAIN(TestLibraryWindow)
#include "tst_librarywindow.moc"
