// The archive files of a folder, found by the names the file system holds: names that are
// no UTF-8, control characters, any letter case of the extension, links back up.
#include "app/ArchiveFolder.h"
#include "data/ArchiveFile.h"
#include "data/ResultCodec.h"
#include "i18n/Messages.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TCalcQEL resultNumbered(int num)
{
    TCalcQEL r;
    EditRecord(r, [&](TArchQEL& a) {
        a.Base.Num = uint16_t(num);
        a.SampleCount = 2;
    });
    r.Samples = {60000, uint16_t(59000 + num)};
    return r;
}

// Writes an archive of one result under a name given as bytes.
bool writeArchive(const QByteArray& name, int num)
{
    const QString tmp =
        QDir::tempPath() +
        QStringLiteral("/tst_archivefolder-%1.qel1x").arg(QCoreApplication::applicationPid());
    SaveArchiveFile(tmp, TQelInfo{}, {resultNumbered(num)}, enUS);
    return ::rename(QFile::encodeName(tmp).constData(), name.constData()) == 0;
}

bool writeBytes(const QByteArray& name, const QByteArray& bytes)
{
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const bool ok = fd >= 0 && ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && ok;
}

} // namespace

class TestArchiveFolder : public QObject
{
    Q_OBJECT

private slots:
    // Valid UTF-8 shows as text; every byte of an invalid sequence, and every control
    // character, as \xNN, so that two such names never show alike.
    void namesShowUndecodableBytesEscaped_data()
    {
        QTest::addColumn<QByteArray>("native");
        QTest::addColumn<QString>("shown");
        QTest::newRow("text") << QByteArray("dir/Плита 3.qel1x")
                              << QStringLiteral("dir/Плита 3.qel1x");
        QTest::newRow("Latin-1 bytes")
            << QByteArray("bad\xff\xfe.qel1x") << QStringLiteral("bad\\xff\\xfe.qel1x");
        QTest::newRow("windows-1251")
            << QByteArray("\xcf\xeb\xe8\xf2\xe0") << QStringLiteral("\\xcf\\xeb\\xe8\\xf2\\xe0");
        QTest::newRow("tab and DEL") << QByteArray("a\tb\x7f") << QStringLiteral("a\\x09b\\x7f");
        QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << QStringLiteral("\\xc0\\xaf");
        QTest::newRow("surrogate")
            << QByteArray("\xed\xa0\x80z") << QStringLiteral("\\xed\\xa0\\x80z");
        QTest::newRow("beyond U+10FFFF")
            << QByteArray("\xf4\x90\x80\x80") << QStringLiteral("\\xf4\\x90\\x80\\x80");
        QTest::newRow("cut short at the end")
            << QByteArray("x\xe2\x82") << QStringLiteral("x\\xe2\\x82");
        QTest::newRow("lead byte before text") << QByteArray("\xe2z") << QStringLiteral("\\xe2z");
        QTest::newRow("outside the BMP")
            << QByteArray("\xf0\x9f\x98\x80") << QStringLiteral("\U0001F600");
    }
    void namesShowUndecodableBytesEscaped()
    {
        QFETCH(QByteArray, native);
        QFETCH(QString, shown);
        QCOMPARE(ShownFileName(native), shown);
    }

    // Every archive under the folder is found and read, whatever bytes its name holds;
    // hidden entries and other files are not, a folder linked from below is walked once,
    // and a link to nowhere is listed so that its reading names it.
    void folderSearchFindsEveryArchiveByItsBytes()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray root = QFile::encodeName(dir.path());
        QVERIFY(::mkdir(root + "/sub", 0755) == 0);
        QVERIFY(::mkdir(root + "/.hidden", 0755) == 0);
        QVERIFY(writeArchive(root + "/bad\xff\xfe.qel1x", 1));
        QVERIFY(writeArchive(root + "/tab\there.qel1x", 2));
        QVERIFY(writeArchive(root + "/sub/UPPER.QEL1X", 3));
        QVERIFY(writeArchive(root + "/sub/\xcf\xeb\xe8\xf2\xe0.Qel1x", 4));
        QVERIFY(writeArchive(root + "/.hidden/in.qel1x", 5));
        QVERIFY(writeArchive(root + "/.dot.qel1x", 6));
        QVERIFY(writeBytes(root + "/notes.txt", "not an archive"));
        QVERIFY(writeBytes(root + "/a.qel1x.bak", "not an archive"));
        QVERIFY(::symlink("..", root + "/sub/up") == 0);
        QVERIFY(::symlink("nowhere", root + "/gone.qel1x") == 0);

        const QList<TArchivePath> found = FindArchiveFiles({dir.path() + u'/'}, enUS);
        QStringList shown;
        for (const TArchivePath& f : found) {
            QVERIFY2(f.error.isEmpty(), qPrintable(f.error));
            shown << f.shown.mid(dir.path().size() + 1);
        }
        QCOMPARE(shown,
                 (QStringList{QStringLiteral("bad\\xff\\xfe.qel1x"), QStringLiteral("gone.qel1x"),
                              QStringLiteral("sub/UPPER.QEL1X"),
                              QStringLiteral("sub/\\xcf\\xeb\\xe8\\xf2\\xe0.Qel1x"),
                              QStringLiteral("tab\\x09here.qel1x")}));

        const QList<int> nums{1, -1, 3, 4, 2};
        for (int i = 0; i < found.size(); ++i) {
            TQelInfo info{};
            QList<TCalcQEL> results;
            QString error;
            const bool read = LoadArchivePath(found[i], enUS, info, results, error);
            QCOMPARE(read, nums[i] > 0);
            if (!read) {
                QCOMPARE(error, Msg(msgFileNotOpened, enUS) + Msg(msgErrFileNotFound, enUS));
                continue;
            }
            QCOMPARE(results.size(), 1);
            QCOMPARE(int(results[0].num()), nums[i]);
            QCOMPARE(results[0].Samples, resultNumbered(nums[i]).Samples);
        }
        // What a library records: the exact name where it is text, else the name as shown.
        QCOMPARE(found[4].source, dir.path() + QStringLiteral("/tab\there.qel1x"));
        QCOMPARE(found[0].source, found[0].shown);
    }

    // A file named as it is given, not searched for; one that is not there is named by its
    // reading, as before.
    void filesAreTakenAsGiven()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("plain.txt"));
        QVERIFY(writeArchive(QFile::encodeName(file), 7));
        const QList<TArchivePath> found =
            FindArchiveFiles({file, dir.filePath(QStringLiteral("none.qel1x"))}, ruRU);
        QCOMPARE(found.size(), 2);
        QCOMPARE(found[0].shown, file);
        TQelInfo info{};
        QList<TCalcQEL> results;
        QString error;
        QVERIFY2(LoadArchivePath(found[0], ruRU, info, results, error), qPrintable(error));
        QVERIFY(!LoadArchivePath(found[1], ruRU, info, results, error));
        QCOMPARE(error, Msg(msgFileNotOpened, ruRU) + Msg(msgErrFileNotFound, ruRU));
    }
};

QTEST_GUILESS_MAIN(TestArchiveFolder)
#include "tst_archivefolder.moc"
