/*
 * Checks the settings store through a folder chosen by the QEL_CONFIG_DIR variable: ConfigDir
 * points it at a temporary folder, and init() points it back at a fallback folder before every
 * test, so no test writes into the real one. The tests cover where the file and screenshot folder
 * lie, that loading from an absent or unusable file changes nothing, that save then load gives
 * back each field, and which keys and texts the file holds. They also cover how hand-written
 * values are parsed, and the helpers for integers, hex placement and folder creation.
 */
#include "app/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

// Lets TGuiConfig serve as a column type in the data-driven tests.
Q_DECLARE_METATYPE(TGuiConfig)

char* toString(const TGuiConfig& c)
{
    // QTest uses this overload to print both sides when a QCOMPARE of two configs fails; the
    // report header lines, logo and library fields are not part of the text.
    return QTest::toString(QStringLiteral("{Placement %1, Vert %2, Horiz %3, Skin \"%4\", "
                                          "SkinEnable %5, Lang %6, Dimension %7, AutoClock %8, "
                                          "PrintComments %9}")
                               .arg(PlacementToHex(c.Placement))
                               .arg(c.VertSplitter)
                               .arg(c.HorizSplitter)
                               .arg(c.Skin)
                               .arg(c.SkinEnable)
                               .arg(int(c.Lang))
                               .arg(int(c.Dimension))
                               .arg(c.AutoClock)
                               .arg(c.PrintComments));
}

namespace {

// Points the settings file into a fresh temporary folder, or a path below it.
class ConfigDir
{
public:
    // fTmp is declared before fDir, so it already exists when fDir is built from its path; the
    // variable stays set after the object goes, until init() resets it.
    explicit ConfigDir(const QString& below = {}) : fDir(fTmp.path() + below)
    {
        qputenv("QEL_CONFIG_DIR", QFile::encodeName(fDir));
    }
    QString root() const { return fTmp.path(); }
    QString dir() const { return fDir; }
    QString file() const { return fDir + QStringLiteral("/QEL.ini"); }
    void write(const QByteArray& text) const
    {
        // The folder may not exist yet, as with a path below the temporary one.
        QDir().mkpath(fDir);
        QFile f(file());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // The file's bytes; a null array when there is no file.
    QByteArray bytes() const
    {
        QFile f(file());
        // A failed open gives a null QByteArray, which callers tell apart from an empty file with
        // isNull().
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QTemporaryDir fTmp;
    QString fDir;
};

// One byte is written so the path is a regular file, which blocks a folder of that name or serves
// as a permissions probe.
void makeRegularFile(const QString& path)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x");
}

// c is a copy, so the caller's config is unchanged.
template <typename F> TGuiConfig with(TGuiConfig c, F change)
{
    change(c);
    return c;
}

// What the window holds before loading: every field differs from the resource defaults.
TGuiConfig held()
{
    return with(TGuiConfig{}, [](TGuiConfig& c) {
        c.Placement = QByteArray::fromHex("AABBCCDD");
        c.VertSplitter = 300;
        c.HorizSplitter = 50;
        c.Skin = QStringLiteral("Windows");
        c.SkinEnable = true;
        c.Lang = enUS;
        c.Dimension = puKgCm2;
        c.AutoClock = true;
        c.PrintComments = true;
        // The lines mix Cyrillic, an empty line, quotes, a semicolon and an equals sign, all of
        // which the ini text must carry through.
        c.ReportHeaderLines = {QStringLiteral("ООО «Бетон», лаборатория"), QString(),
                               QStringLiteral("a=b; \"c\"")};
        // The explicit length keeps the bytes after the embedded zero, where a C-string
        // constructor would stop.
        c.ReportHeaderLogo = QByteArray("\x89PNG\0\xff", 7);
    });
}

// cfg after loading an existing file that holds none of the keys.
TGuiConfig fromKeylessFile(TGuiConfig c)
{
    // The four options take these values when an existing file lacks their keys, while the GUI
    // fields and the report header keep what they held.
    c.Lang = ruRU;
    c.Dimension = puKPa;
    c.AutoClock = false;
    c.PrintComments = false;
    return c;
}

QByteArray bytesCounting(int n, int step)
{
    // Byte i is i * step cut to 8 bits, e.g. step 37 gives 0, 37, 74 … and wraps past 255; with
    // step 1 and 256 bytes, each value appears once.
    QByteArray b;
    for (int i = 0; i < n; ++i)
        b.append(char(i * step));
    return b;
}

QString unableToWrite()
{
    // The message names the file with native separators and a cleaned path, as SaveConfig is
    // expected to report it.
    return QStringLiteral("Unable to write to %1")
        .arg(QDir::toNativeSeparators(QDir::cleanPath(GetConfigFileName())));
}

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void locationFollowsEnvironment();
    void unusableFileLeavesConfigUntouched_data();
    void unusableFileLeavesConfigUntouched();
    void saveThenLoadRestoresEveryField_data();
    void saveThenLoadRestoresEveryField();
    void savedFileHoldsDocumentedKeysAndTexts();
    void libraryKeysRoundTripAndChooseTheLibrary();
    void saveKeepsOtherKeysAndRepairsMalformedFile();
    void saveReportsUnwritableFileAndKeepsIt_data();
    void saveReportsUnwritableFileAndKeepsIt();
    void handWrittenFileIsRead_data();
    void handWrittenFileIsRead();
    void parseIniInt_data();
    void parseIniInt();
    void placementToHexIsUpperCaseAndRoundTrips();
    void hexOverPlacement_data();
    void hexOverPlacement();
    void createConfigFoldersMakesFolderAndScreenShots();
    void createConfigFoldersReportsFailure_data();
    void createConfigFoldersReportsFailure();

private:
    QTemporaryDir fFallback; // where a test that sets no folder of its own would write
    // Cleared in initTestCase when a read-only file can still be opened for writing; the
    // permission cases are then skipped.
    bool fPermissionsEnforced = true;
};

void TestSettings::initTestCase()
{
    QVERIFY(fFallback.isValid());
    // Root ignores file permissions; the read-only cases need them.
    const QString probe = fFallback.filePath(QStringLiteral("probe"));
    makeRegularFile(probe);
    // Read permission only for the owner, so opening for write should fail unless permissions are
    // ignored.
    QFile::setPermissions(probe, QFileDevice::ReadOwner);
    QFile f(probe);
    fPermissionsEnforced = !f.open(QIODevice::WriteOnly | QIODevice::Append);
    f.close();
    // Write permission is given back so that the fallback folder can be removed.
    QFile::setPermissions(probe, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void TestSettings::init()
{
    // Runs before each test function, so a test that sets no folder of its own uses the fallback,
    // never the real settings folder.
    qputenv("QEL_CONFIG_DIR", QFile::encodeName(fFallback.path()));
}

void TestSettings::locationFollowsEnvironment()
{
    // A folder with a space that is not yet created: both names are built from the variable alone.
    const ConfigDir cd(QStringLiteral("/some folder"));
    QCOMPARE(GetConfigFileName(), cd.dir() + QStringLiteral("/QEL.ini"));
    QCOMPARE(ScreenShotFolder(), cd.dir() + QStringLiteral("/ScreenShots"));

    // An empty value falls back to the default folder, and not to a path built from the empty
    // string at the root.
    qputenv("QEL_CONFIG_DIR", QByteArray());
    QVERIFY(GetConfigFileName().endsWith(QStringLiteral("/Prandel/QEL/QEL.ini")));
    QVERIFY(!GetConfigFileName().startsWith(QStringLiteral("/Prandel")));
    // The screenshot folder sits beside the file in either case.
    QCOMPARE(ScreenShotFolder(), QFileInfo(GetConfigFileName()).path() + "/ScreenShots");
}

void TestSettings::unusableFileLeavesConfigUntouched_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("no file") << 0;
    QTest::newRow("QEL.ini is a folder") << 1;
    QTest::newRow("unreadable file") << 2;
}

// Kind 0 has no file, kind 1 has a folder named QEL.ini, and kind 2 has a file that cannot be
// read.
void TestSettings::unusableFileLeavesConfigUntouched()
{
    QFETCH(int, kind);
    if (kind == 2 && !fPermissionsEnforced)
        QSKIP("file permissions are not enforced for this user (root)");
    const ConfigDir cd;
    if (kind == 1)
        QVERIFY(QDir().mkpath(cd.file()));
    if (kind == 2) {
        cd.write("[Settings]\nLanguage=0\n");
        // With only write permission the file exists but cannot be opened for reading.
        QFile::setPermissions(cd.file(), QFileDevice::WriteOwner);
    }
    // A folder named QEL.ini does not count as the file.
    QCOMPARE(ConfigFileExists(), kind == 2);
    TGuiConfig cfg = held();
    LoadConfig(cfg);
    // Even the unreadable file leaves cfg as held, unlike an empty readable file, which turns the
    // options off as fromKeylessFile shows.
    QCOMPARE(cfg, held());
    QCOMPARE(ConfigFileExists(), kind == 2);
}

void TestSettings::saveThenLoadRestoresEveryField_data()
{
    QTest::addColumn<TGuiConfig>("start");
    QTest::addColumn<TGuiConfig>("saved");

    const TGuiConfig a = with(TGuiConfig{}, [](TGuiConfig& c) {
        // 44 bytes counting by 37, with 00 and FF among them.
        c.Placement = bytesCounting(44, 37); // 00 and FF among them
        c.VertSplitter = 512;
        c.HorizSplitter = 120;
        c.Skin = QStringLiteral("Скин, «2» ; x=y");
        c.SkinEnable = true;
        c.Lang = enUS;
        c.Dimension = puMmRtSt;
        c.AutoClock = false;
        c.PrintComments = true;
    });
    // Differs from a in every field; its placement is longer, so it replaces a's fully.
    const TGuiConfig b = with(TGuiConfig{}, [](TGuiConfig& c) {
        // 66 bytes, or 132 hex digits, cover all 44 of a's bytes and add 22 more.
        c.Placement = bytesCounting(66, 101);
        c.VertSplitter = 0;
        c.HorizSplitter = 1;
        c.Skin = QStringLiteral("Fusion");
        c.SkinEnable = false;
        c.Lang = ruRU;
        c.Dimension = puATM;
        c.AutoClock = true;
        c.PrintComments = false;
        c.ReportHeaderLines = {QStringLiteral("Lab")};
        c.ReportHeaderLogo = {};
    });
    QTest::newRow("every field off its default") << TGuiConfig{} << a;
    // Loading b over a must overwrite every field, not only those that are off their defaults.
    QTest::newRow("every field changed back") << a << b;
}

void TestSettings::saveThenLoadRestoresEveryField()
{
    QFETCH(TGuiConfig, start);
    QFETCH(TGuiConfig, saved);
    const ConfigDir cd(QStringLiteral("/not/yet")); // saving creates the folders
    // An empty message means the save succeeded.
    QCOMPARE(SaveConfig(saved), QString());
    QVERIFY(ConfigFileExists());
    LoadConfig(start);
    QCOMPARE(start, saved);
}

void TestSettings::savedFileHoldsDocumentedKeysAndTexts()
{
    const ConfigDir cd;
    const TGuiConfig cfg = with(TGuiConfig{}, [](TGuiConfig& c) {
        c.Placement = QByteArray::fromHex("00ab7f10ff");
        c.VertSplitter = 467;
        c.HorizSplitter = 98;
        c.Skin = QStringLiteral("Lucky");
        c.SkinEnable = true;
        c.Lang = enUS;
        c.Dimension = puKgCm2;
        c.AutoClock = false;
        c.PrintComments = true;
    });
    QCOMPARE(SaveConfig(cfg), QString());

    // Read back with a separate QSettings, so the keys are checked as any ini reader sees them.
    const QSettings ini(cd.file(), QSettings::IniFormat);
    QMap<QString, QString> texts;
    for (const QString& key : ini.allKeys())
        texts.insert(key, ini.value(key).toString());
    // No other key may appear, so the report header and library, left at their defaults, write
    // nothing; options are 0 or 1, placement is upper-case hex, Language 1 stands for English and
    // Dimension 2 for kgf/cm².
    const QMap<QString, QString> expected{
        {"GUI/Placement", "00AB7F10FF"}, {"GUI/VertSplitter", "467"},
        {"GUI/HorizSplitter", "98"},     {"GUI/Skin", "Lucky"},
        {"GUI/SkinEnable", "1"},         {"Settings/Language", "1"},
        {"Settings/Dimension", "2"},     {"Settings/AutoClock", "0"},
        {"Settings/PrintComments", "1"},
    };
    QCOMPARE(texts, expected);
}

// The library's section holds only what differs from the defaults; QEL_LIBRARY wins over it.
void TestSettings::libraryKeysRoundTripAndChooseTheLibrary()
{
    const ConfigDir cd;
    TGuiConfig cfg;
    // A fresh config keeps its library in the settings folder; QEL_LIBRARY is cleared so it cannot
    // override that.
    QVERIFY(cfg.KeepInLibrary);
    qunsetenv("QEL_LIBRARY");
    QCOMPARE(LibraryLocation(cfg), cd.dir() + QStringLiteral("/Library.sqlite"));

    // The location is stored as the text it is, a connection string included.
    cfg.Library = QStringLiteral("postgresql://lab@db.local:5432/qel");
    cfg.KeepInLibrary = false;
    QCOMPARE(SaveConfig(cfg), QString());
    {
        const QSettings ini(cd.file(), QSettings::IniFormat);
        QCOMPARE(ini.value(QStringLiteral("Library/Location")).toString(), cfg.Library);
        QCOMPARE(ini.value(QStringLiteral("Library/Keep")).toString(), QStringLiteral("0"));
    }
    TGuiConfig back;
    LoadConfig(back);
    QCOMPARE(back, cfg);
    QCOMPARE(LibraryLocation(back), cfg.Library);
    qputenv("QEL_LIBRARY", "/elsewhere/Lab.sqlite");
    // The variable overrides the saved location.
    QCOMPARE(LibraryLocation(back), QStringLiteral("/elsewhere/Lab.sqlite"));
    qunsetenv("QEL_LIBRARY");

    // Back at the defaults, the save drops the whole [Library] section, which is checked in the
    // raw bytes.
    back.Library.clear();
    back.KeepInLibrary = true;
    QCOMPARE(SaveConfig(back), QString());
    QVERIFY(!cd.bytes().contains("[Library]"));
}

void TestSettings::saveKeepsOtherKeysAndRepairsMalformedFile()
{
    const ConfigDir cd;
    // The unclosed section header makes QSettings report a format error on reading.
    cd.write("[Other]\nKeep=yes\n[GUI\nVertSplitter=1\n");
    const TGuiConfig cfg = with(held(), [](TGuiConfig& c) { c.VertSplitter = 222; });
    // A malformed file does not stop the save; the file is written anew.
    QCOMPARE(SaveConfig(cfg), QString());

    TGuiConfig loaded;
    LoadConfig(loaded);
    // loaded starts from defaults, so equality shows that every field of cfg was written, the
    // report header included.
    QCOMPARE(loaded, cfg);
    const QSettings ini(cd.file(), QSettings::IniFormat);
    // A section the settings code does not own survives the rewrite.
    QCOMPARE(ini.value("Other/Keep").toString(), QStringLiteral("yes"));
}

void TestSettings::saveReportsUnwritableFileAndKeepsIt_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("folder below a regular file") << 0;
    QTest::newRow("read-only file") << 1;
    QTest::newRow("malformed file in a read-only folder") << 2;
}

void TestSettings::saveReportsUnwritableFileAndKeepsIt()
{
    QFETCH(int, kind);
    if (kind != 0 && !fPermissionsEnforced)
        QSKIP("file permissions are not enforced for this user (root)");

    // Kind 0 puts the folder below "plain", which is made a regular file next, so the folder
    // cannot be created.
    const ConfigDir cd(kind == 0 ? QStringLiteral("/plain/QEL") : QStringLiteral("/cfg"));
    QString locked; // restored at the end so that the folder can be removed
    if (kind == 0) {
        makeRegularFile(cd.root() + QStringLiteral("/plain"));
    } else {
        // A malformed file must not hide the failed write behind its format error.
        cd.write(kind == 1 ? "[Settings]\nLanguage=1\n" : "[GUI\nVertSplitter=1\n");
        // Kind 1 locks the file itself; kind 2 locks the folder, so the malformed file can be
        // neither rewritten nor replaced.
        locked = kind == 1 ? cd.file() : cd.dir();
    }
    const QFileDevice::Permissions before = QFile::permissions(locked);
    // Runs on every exit, a failed check included, so the temporary folder can still be removed.
    const auto restore = qScopeGuard([&] {
        if (!locked.isEmpty())
            QFile::setPermissions(locked, before);
    });
    // Every write bit is cleared, not only the owner's.
    if (!locked.isEmpty())
        QFile::setPermissions(locked,
                              before & ~(QFileDevice::WriteOwner | QFileDevice::WriteUser |
                                         QFileDevice::WriteGroup | QFileDevice::WriteOther));
    // For kind 0 this is a null array, as there is no file.
    const QByteArray old = cd.bytes();

    const QString message = SaveConfig(held());
    QVERIFY2(message.startsWith(unableToWrite()), qPrintable(message));
    // The failed save leaves the file byte for byte as it was.
    QCOMPARE(cd.bytes(), old);
    QCOMPARE(cd.bytes().isNull(), kind == 0);
}

void TestSettings::handWrittenFileIsRead_data()
{
    QTest::addColumn<TGuiConfig>("start");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<TGuiConfig>("expected");

    const TGuiConfig english = held();
    const TGuiConfig russian = with(held(), [](TGuiConfig& c) { c.Lang = ruRU; });
    const TGuiConfig keyless = fromKeylessFile(held());

    // Only the options come from the file: Language 1 gives English, Dimension 3 gives mmHg, the
    // two absent options turn off, and the GUI fields keep the held values.
    QTest::newRow("only the Settings section")
        << russian << QByteArray("[Settings]\nLanguage=1\nDimension=3\n")
        << with(fromKeylessFile(russian), [](TGuiConfig& c) {
               c.Lang = enUS;
               c.Dimension = puMmRtSt;
           });
    // An empty file is still an existing file, so its options turn off and the language becomes
    // Russian.
    QTest::newRow("empty file turns the options off") << english << QByteArray() << keyless;
    // The language is read as an integer that accepts 0x hex, so 0x1 is 1, English.
    QTest::newRow("Language 0x1 is English")
        << russian << QByteArray("[Settings]\nLanguage=0x1\n")
        << with(fromKeylessFile(russian), [](TGuiConfig& c) { c.Lang = enUS; });
    // Any language other than 1 gives Russian: letters, 7, or a comma list, which QSettings reads
    // as a list.
    QTest::newRow("Language of letters is Russian")
        << english << QByteArray("[Settings]\nLanguage=abc\n") << keyless;
    QTest::newRow("Language 7 is Russian")
        << english << QByteArray("[Settings]\nLanguage=7\n") << keyless;
    QTest::newRow("Language as a list is Russian")
        << english << QByteArray("[Settings]\nLanguage=1,1\n") << keyless;
    // A dimension out of range, 9 or -1, falls back to kPa.
    QTest::newRow("Dimension 9 is kPa")
        << english << QByteArray("[Settings]\nDimension=9\n") << keyless;
    QTest::newRow("Dimension -1 is kPa")
        << english << QByteArray("[Settings]\nDimension=-1\n") << keyless;
    // $3 is hex for 3, mmHg; an option is on when its number is non-zero, so 2 and 0X1 both turn
    // it on.
    QTest::newRow("Dimension $3 and options as numbers")
        << english << QByteArray("[Settings]\nDimension=$3\nAutoClock=2\nPrintComments=0X1\n")
        << with(keyless, [](TGuiConfig& c) {
               c.Dimension = puMmRtSt;
               c.AutoClock = true;
               c.PrintComments = true;
           });
    // Options must be numbers, so yes and on read as off.
    QTest::newRow("options of letters are off")
        << english << QByteArray("[Settings]\nAutoClock=yes\nPrintComments=on\n") << keyless;
    // Splitters accept hex and surrounding blanks, the skin keeps its comma, and placement digits
    // overwrite only the leading bytes: 0102 over AABBCCDD gives 0102CCDD.
    QTest::newRow("GUI values parsed")
        << english
        << QByteArray("[GUI]\nVertSplitter=0x10\nHorizSplitter= 12 \nSkin=Windows, internal\n"
                      "SkinEnable=0\nPlacement=0102\n")
        << with(keyless, [](TGuiConfig& c) {
               c.VertSplitter = 16;
               c.HorizSplitter = 12;
               c.Skin = QStringLiteral("Windows, internal");
               c.SkinEnable = false;
               c.Placement = QByteArray::fromHex("0102CCDD");
           });
    // Letters, a negative splitter, an empty skin, a non-numeric flag and a placement that opens
    // with a non-hex pair each leave the held value.
    QTest::newRow("unusable GUI values keep cfg")
        << english
        << QByteArray("[GUI]\nVertSplitter=abc\nHorizSplitter=-5\nSkin=\nSkinEnable=yes\n"
                      "Placement=zz01\n")
        << keyless;
}

void TestSettings::handWrittenFileIsRead()
{
    QFETCH(TGuiConfig, start);
    QFETCH(QByteArray, text);
    QFETCH(TGuiConfig, expected);
    const ConfigDir cd;
    cd.write(text);
    LoadConfig(start);
    QCOMPARE(start, expected);
}

void TestSettings::parseIniInt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");
    // Returned whenever the text is not one whole int.
    constexpr int def = -99;
    constexpr int maxInt = std::numeric_limits<int>::max();
    constexpr int minInt = std::numeric_limits<int>::min();

    QTest::newRow("0x1") << "0x1" << 1;
    QTest::newRow("0X1f") << "0X1f" << 31;
    QTest::newRow("$1F") << "$1F" << 31;
    QTest::newRow("$ff") << "$ff" << 255;
    QTest::newRow("12") << "12" << 12;
    QTest::newRow("blanks around") << " 7 " << 7;
    QTest::newRow("tab around hex") << "\t$A\t" << 10;
    QTest::newRow("-3") << "-3" << -3;
    QTest::newRow("+5") << "+5" << 5;
    // A leading zero does not mean octal.
    QTest::newRow("leading zeros are decimal") << "010" << 10;
    QTest::newRow("largest int") << "2147483647" << maxInt;
    QTest::newRow("largest int in hex") << "0x7FFFFFFF" << maxInt;
    QTest::newRow("smallest int") << "-2147483648" << minInt;

    QTest::newRow("letters") << "abc" << def;
    QTest::newRow("empty") << "" << def;
    QTest::newRow("blanks only") << "   " << def;
    QTest::newRow("0x alone") << "0x" << def;
    QTest::newRow("$ alone") << "$" << def;
    QTest::newRow("exponent") << "1e3" << def;
    QTest::newRow("fraction") << "1.5" << def;
    QTest::newRow("trailing letters") << "12abc" << def;
    QTest::newRow("inner blank") << "1 2" << def;
    QTest::newRow("blank after 0x") << "0x 1" << def;
    QTest::newRow("double prefix") << "0x0x1" << def;
    // A sign is taken only before decimal digits.
    QTest::newRow("signed hex") << "-0x1" << def;
    QTest::newRow("sign after $") << "$-1" << def;
    QTest::newRow("two signs") << "+-1" << def;
    // One past the range gives the default rather than wrapping.
    QTest::newRow("decimal beyond int") << "2147483648" << def;
    QTest::newRow("hex beyond int") << "0x80000000" << def;
    // Only ASCII digits count.
    QTest::newRow("non-ASCII digit") << QStringLiteral("\u0663") << def;
}

void TestSettings::parseIniInt()
{
    QFETCH(QString, text);
    QFETCH(int, expected);
    QCOMPARE(ParseIniInt(text, -99), expected);
}

void TestSettings::placementToHexIsUpperCaseAndRoundTrips()
{
    // Upper case, with zero bytes kept as 00.
    QCOMPARE(PlacementToHex(QByteArray::fromHex("00abcdef7f10ff")),
             QStringLiteral("00ABCDEF7F10FF"));
    // An empty placement gives an empty string.
    QCOMPARE(PlacementToHex(QByteArray()), QString());

    // All 256 byte values survive the round trip.
    const QByteArray every = bytesCounting(256, 1);
    QByteArray back;
    HexOverPlacement(PlacementToHex(every), back);
    QCOMPARE(back, every);
}

void TestSettings::hexOverPlacement_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray four = QByteArray::fromHex("AABBCCDD");

    QTest::newRow("same length replaces all")
        << "0a0B0c0D" << four << QByteArray::fromHex("0A0B0C0D");
    QTest::newRow("fewer digits replace only the first bytes")
        << "0a0B" << four << QByteArray::fromHex("0A0BCCDD");
    QTest::newRow("more digits grow it")
        << "0102030405" << four << QByteArray::fromHex("0102030405");
    QTest::newRow("into empty") << "DEAD" << QByteArray() << QByteArray::fromHex("DEAD");
    // Parsing stops at the first pair that is not two hex digits; the bytes written before it
    // stay.
    QTest::newRow("pair of letters stops") << "01zz03" << four << QByteArray::fromHex("01BBCCDD");
    QTest::newRow("half-hex pair stops") << "010g03" << four << QByteArray::fromHex("01BBCCDD");
    // A lone last digit is dropped.
    QTest::newRow("odd last digit dropped") << "010" << four << QByteArray::fromHex("01BBCCDD");
    // Unlike ParseIniInt, blanks are not skipped, so a leading blank writes nothing.
    QTest::newRow("leading blank stops at once") << " 0102" << four << four;
    QTest::newRow("empty text") << "" << four << four;
}

void TestSettings::hexOverPlacement()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, expected);
    HexOverPlacement(text, before);
    QCOMPARE(before, expected);
}

void TestSettings::createConfigFoldersMakesFolderAndScreenShots()
{
    // Both the settings folder and its ScreenShots folder are made, and calling again still
    // succeeds.
    const ConfigDir cd(QStringLiteral("/Prandel/QEL"));
    QString error = QStringLiteral("untouched");
    QVERIFY(CreateConfigFolders(&error));
    QVERIFY(QFileInfo(cd.dir()).isDir());
    QVERIFY(QFileInfo(ScreenShotFolder()).isDir());
    QVERIFY(CreateConfigFolders(&error)); // they exist now: still fine
    // Success leaves the error text untouched.
    QCOMPARE(error, QStringLiteral("untouched"));
    // Making the folders does not create the ini file.
    QVERIFY(!ConfigFileExists());
}

void TestSettings::createConfigFoldersReportsFailure_data()
{
    QTest::addColumn<bool>("screenShotsIsFile");
    QTest::newRow("settings folder below a regular file") << false;
    QTest::newRow("ScreenShots is a regular file") << true;
}

void TestSettings::createConfigFoldersReportsFailure()
{
    QFETCH(bool, screenShotsIsFile);
    // Either the settings folder lies below a regular file, or the folder exists but ScreenShots
    // is a regular file.
    const ConfigDir cd(screenShotsIsFile ? QStringLiteral("/cfg") : QStringLiteral("/plain/QEL"));
    if (screenShotsIsFile) {
        QVERIFY(QDir().mkpath(cd.dir()));
        makeRegularFile(ScreenShotFolder());
    } else {
        makeRegularFile(cd.root() + QStringLiteral("/plain"));
    }
    // The message must name the folder that could not be made.
    const QString failed = screenShotsIsFile ? ScreenShotFolder() : cd.dir();

    QString error;
    QVERIFY(!CreateConfigFolders(&error));
    QCOMPARE(error, QStringLiteral("Unable to create folder ") +
                        QDir::toNativeSeparators(QDir::cleanPath(failed)));
    // Called with no error pointer, the failure is still returned.
    QVERIFY(!CreateConfigFolders()); // no message wanted: must not crash
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
