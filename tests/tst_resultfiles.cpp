// What every front end does the same way with archive files: files merged one after another
// into a workspace with the counts over the whole merge, the results written to a file, and
// the table of the results.
#include "TestSupport.h"
#include "app/ResultFiles.h"
#include "app/ResultsTable.h"
#include "sim/SimArchive.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

QList<TCalcQEL> results(int count, quint32 seed)
{
    return makeArchive(count, seed, 20, 0, QDate(2000, 1, 1).addDays(400 * qint64(seed)));
}

// A workspace in English that answers every merge question Yes, as the command line's does,
// and its files in a folder of their own.
struct Rig
{
    Rig()
    {
        ws.setLang(enUS);
        ws.setAsk([this](TWorkspace::TQuestion, const QString&) {
            ++asked;
            return true;
        });
    }
    QString archive(const QString& name, const QList<TCalcQEL>& r)
    {
        TQelInfo info{};
        info.DevType = dev12;
        info.SerialNumber = (1 << 11) | 5; // A005
        return archive(name, r, info);
    }
    QString archive(const QString& name, const QList<TCalcQEL>& r, const TQelInfo& info)
    {
        const QString p = dir.filePath(name);
        QFile f(p);
        if (!f.open(QIODevice::WriteOnly) || f.write(testsupport::archiveFileBytes(r, info)) < 0)
            return {};
        return p;
    }
    int held() const { return ws.device() ? int(ws.device()->archive().size()) : -1; }

    QTemporaryDir dir;
    TWorkspace ws;
    int asked = 0;
};

} // namespace

class TstResultFiles : public QObject
{
    Q_OBJECT
private slots:
    void mergeCountsOverEveryFile();
    void unreadableFileLeavesTheMergeAsItWas();
    void savedResultsAreTheFilesAndAFailureChangesNothing();
    void tableNamesInstrumentsOnlyWhenSeveral();
};

// The first file opens a new workspace; the later ones join it through the question. The
// status counts every copy dropped and every result the later files added.
void TstResultFiles::mergeCountsOverEveryFile()
{
    Rig r;
    const QList<TCalcQEL> a = results(12, 1);
    const QString fa = r.archive(QStringLiteral("a.qel1x"), a);
    const QString fb = r.archive(QStringLiteral("b.qel1x"), a.mid(0, 4) + results(3, 2));
    TFileMerge merge(r.ws);
    QVERIFY(merge.add(fa));
    QVERIFY(merge.replaced());
    QCOMPARE(r.asked, 0);
    QVERIFY(merge.add(fb));
    QVERIFY(!merge.replaced());
    QCOMPARE(r.asked, 1);
    QCOMPARE(merge.inputs(), 2);
    QCOMPARE(r.held(), 15);
    QCOMPARE(merge.statusText(),
             QStringLiteral("File opened: 4 duplicate, 15 unique, 3 new entries."));

    // Results held before the merge count as its first input.
    TFileMerge into(r.ws);
    QVERIFY(into.add(fa, true));
    QCOMPARE(r.asked, 1); // merged without the question
    QCOMPARE(into.total(), (TArchDupStat{12, 15, 0}));
}

void TstResultFiles::unreadableFileLeavesTheMergeAsItWas()
{
    Rig r;
    const QString fa = r.archive(QStringLiteral("a.qel1x"), results(5, 1));
    // A file cut short in its identity.
    const QString bad = r.dir.filePath(QStringLiteral("bad.qel1x"));
    QFile cut(bad);
    QVERIFY(cut.open(QIODevice::WriteOnly) && cut.write("QEL") == 3);
    cut.close();
    TFileMerge merge(r.ws);
    QVERIFY(merge.add(fa));
    for (const QString& f : {bad, r.dir.filePath(QStringLiteral("missing.qel1x"))}) {
        QVERIFY(!merge.add(f));
        QVERIFY(!r.ws.lastError().isEmpty());
        QCOMPARE(merge.inputs(), 1);
        QCOMPARE(r.held(), 5);
    }
    QCOMPARE(merge.statusText(),
             QStringLiteral("File opened: 0 duplicate, 5 unique, 5 new entries."));
}

void TstResultFiles::savedResultsAreTheFilesAndAFailureChangesNothing()
{
    Rig r;
    QString error;
    QVERIFY(!SaveResults(r.ws, r.dir.filePath(QStringLiteral("none.qel1x")), &error));
    QVERIFY(error.isEmpty()); // nothing to save is no failure to tell
    QVERIFY(!QFile::exists(r.dir.filePath(QStringLiteral("none.qel1x"))));

    TFileMerge merge(r.ws);
    QVERIFY(merge.add(r.archive(QStringLiteral("a.qel1x"), results(6, 1))));
    QVERIFY(merge.add(r.archive(QStringLiteral("b.qel1x"), results(2, 2))));
    QVERIFY(r.ws.isModified());
    const QString blocked = r.dir.filePath(QStringLiteral("no folder/out.qel1x"));
    QVERIFY(!SaveResults(r.ws, blocked, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(r.ws.isModified());

    const QString out = r.dir.filePath(QStringLiteral("out.qel1x"));
    QVERIFY(SaveResults(r.ws, out, &error));
    QVERIFY(!r.ws.isModified());
    TWorkspace back;
    QVERIFY(back.openFile(out));
    QCOMPARE(back.device()->archive().size(), 8);
}

// The table the window shows and the command line prints: an Instrument column only for the
// results of more than one instrument, naming each result's.
void TstResultFiles::tableNamesInstrumentsOnlyWhenSeveral()
{
    Rig r;
    TStringGrid grid;
    FillResultsTable(r.ws, grid, enUS); // no results: nothing filled
    QCOMPARE(grid.rowCountAll(), 0);

    TFileMerge merge(r.ws);
    QVERIFY(merge.add(r.archive(QStringLiteral("a.qel1x"), results(2, 1))));
    FillResultsTable(r.ws, grid, enUS);
    const int columns = grid.colCount();
    QCOMPARE(grid.rowCountAll(), 3);
    QVERIFY(grid.cell(columns - 1, 0) != QStringLiteral("Instrument"));

    TQelInfo other{};
    other.DevType = dev13;
    other.SerialNumber = (2 << 11) | 17;
    // Newer than the first file's, so first in the table.
    QVERIFY(merge.add(r.archive(QStringLiteral("b.qel1x"), results(1, 3), other)));
    FillResultsTable(r.ws, grid, enUS);
    QCOMPARE(grid.colCount(), columns + 1);
    QCOMPARE(grid.cell(columns, 0), QStringLiteral("Instrument"));
    QCOMPARE(grid.cell(columns, 1), QStringLiteral("QEL-1.3 № B017"));
    QCOMPARE(grid.cell(columns, 2), QStringLiteral("QEL-1.2 № A005"));
    QCOMPARE(grid.cell(columns, 3), QStringLiteral("QEL-1.2 № A005"));
}

QTEST_GUILESS_MAIN(TstResultFiles)
#include "tst_resultfiles.moc"
