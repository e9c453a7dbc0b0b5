// The catalogue blocks: the grid filled from them and taken back, the factory defaults,
// the writes as the instrument receives them, and the catalogue file.
#include "TestSupport.h"
#include "data/Catalogues.h"
#include "data/Formats.h"
#include "data/StringGrid.h"
#include "sim/QelSim.h"
#include "sim/SimArchive.h"

#include <QDir>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>

using testsupport::EventRecorder;

namespace {

QByteArray bytesOf(const TMatBlock& b)
{
    // Exposes the block's raw storage as kMatCfgSize bytes, so whole blocks can be compared with
    // QCOMPARE and against the byte arrays returned by defaultMaterials.
    return QByteArray(reinterpret_cast<const char*>(b.data()), kMatCfgSize);
}
QByteArray bytesOf(const TObjBlock& b)
{
    return QByteArray(reinterpret_cast<const char*>(b.data()), kObjCfgSize);
}
// Copies exactly kMatCfgSize bytes, so the array passed in must be at least that long; the
// zero-initialised block only matters if the copy is skipped.
TMatBlock matBlock(const QByteArray& bytes)
{
    TMatBlock b{};
    std::memcpy(b.data(), bytes.constData(), size_t(kMatCfgSize));
    return b;
}
// Every byte 0xAA, so that a byte written by mistake shows.
TMatBlock filledMat()
{
    TMatBlock b;
    std::memset(b.data(), 0xAA, sizeof b);
    return b;
}
// The object counterpart of filledMat: any 0xAA byte left after a write was not touched by it.
TObjBlock filledObj()
{
    TObjBlock b;
    std::memset(b.data(), 0xAA, sizeof b);
    return b;
}
// A coefficient's text with the locale's decimal separator, as the grid shows it.
QString shown(const char* text)
{
    return QString::fromLatin1(text).replace(u'.', QLocale().decimalPoint());
}
// Compares floats by bit pattern rather than with ==, so a coefficient rewritten with a nearby
// value, or a changed sign of zero, still fails; memcpy reads the bits without breaking aliasing
// rules.
quint32 bitsOf(float f)
{
    quint32 u;
    std::memcpy(&u, &f, 4);
    return u;
}

} // namespace

// A Qt Test class: every private slot runs as a test, and a slot with a _data twin runs once for
// each row that twin adds.
class TstCatalogues : public QObject
{
    Q_OBJECT
private slots:
    void enteredNameStoredCutWithLaterBytesKept_data();
    void enteredNameStoredCutWithLaterBytesKept();
    void untouchedLongNameWrittenBackByteForByte_data();
    void untouchedLongNameWrittenBackByteForByte();
    void gridShowsCaptionsFixedRowsAndScientificCoefficients();
    void restoreFactoryInBothLanguages_data();
    void restoreFactoryInBothLanguages();
    void untouchedCoefficientKeptBitForBitEditedOneParsed();
    void badCoefficientChangesNothing_data();
    void badCoefficientChangesNothing();
    void deviceWritesWholeBlockAndInstrumentKeepsIt();
    void badCellSendsNothing();
    void catalogueFileRoundTrip();
    void catalogueFileRefusals_data();
    void catalogueFileRefusals();
    void backupsKeepTheNewestPerInstrumentAndCatalogue();
};

// Each row pairs the typed text with the bytes expected at the start of the name. For example,
// "Aerated D500 XL" is 15 characters, is cut to its first 14 bytes and gets a zero byte, 15 bytes
// in all.
void TstCatalogues::enteredNameStoredCutWithLaterBytesKept_data()
{
    QTest::addColumn<QString>("text");
    // Bytes up to and with the zero byte: both fields take 14 and the zero byte, so that the
    // last byte of a material's 16 is never written.
    QTest::addColumn<QByteArray>("material");
    QTest::addColumn<QByteArray>("object");
    QTest::newRow("20 characters")
        << QStringLiteral("ABCDEFGHIJKLMNOPQRST") << QByteArray("ABCDEFGHIJKLMN\0", 15)
        << QByteArray("ABCDEFGHIJKLMN\0", 15);
    QTest::newRow("15 characters")
        << QStringLiteral("Aerated D500 XL") << QByteArray("Aerated D500 X\0", 15)
        << QByteArray("Aerated D500 X\0", 15);
    QTest::newRow("14 characters")
        << QStringLiteral("ABCDEFGHIJKLMN") << QByteArray("ABCDEFGHIJKLMN\0", 15)
        << QByteArray("ABCDEFGHIJKLMN\0", 15);
    QTest::newRow("empty") << QString() << QByteArray("\0", 1) << QByteArray("\0", 1);
    QTest::newRow("Cyrillic, one byte each")
        << QStringLiteral("Бетон") << QByteArray("\xC1\xE5\xF2\xEE\xED\0", 6)
        << QByteArray("\xC1\xE5\xF2\xEE\xED\0", 6);
    // The expected bytes are derived through encodeName rather than written out: its first 14
    // bytes followed by a zero byte.
    const QByteArray cyr15 = qelfmt::encodeName(QStringLiteral("Керамзитобетон2"));
    QTest::newRow("Cyrillic, 15 bytes")
        << QStringLiteral("Керамзитобетон2") << cyr15.left(14) + '\0' << cyr15.left(14) + '\0';
    // Characters outside the code page become '?'. The emoji, two UTF-16 units, also becomes a
    // single '?', which gives 4 bytes plus the zero byte.
    QTest::newRow("beyond the code page, one byte each")
        << QStringLiteral("a≥b😀") << QByteArray("a?b?\0", 5) << QByteArray("a?b?\0", 5);
}

// Every row, including row 1 (material 0), gets the same text. Each of the 20 entries is then
// checked for the expected prefix, with the rest of the name still 0xAA.
void TstCatalogues::enteredNameStoredCutWithLaterBytesKept()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, material);
    QFETCH(QByteArray, object);
    TMatBlock mat = filledMat();
    TObjBlock obj = filledObj();
    TStringGrid mg, og;
    qelcat::fillMaterialsGrid(mat, enUS, mg);
    qelcat::fillObjectsGrid(obj, enUS, og);
    // Rows start at 1 because row 0 holds the captions. The coefficients are set to valid numbers
    // so that applying succeeds; only the names are under test.
    for (int r = 1; r <= 20; ++r) {
        mg.setCell(0, r, text);
        mg.setCell(1, r, QStringLiteral("0"));
        mg.setCell(2, r, QStringLiteral("1"));
        og.setCell(0, r, text);
    }
    // applyMaterialsGrid returns the first bad cell, and an invalid TCell means every cell was
    // taken.
    QVERIFY(!qelcat::applyMaterialsGrid(mat, mg).isValid());
    qelcat::applyObjectsGrid(obj, og);
    for (int i = 0; i < 20; ++i) {
        const QByteArray m(mat[size_t(i)].Name, 16);
        QCOMPARE(m.left(material.size()), material);
        // The bytes after the expected prefix must still be the fill: 16 minus the prefix length
        // for a material, 15 minus it for an object.
        QCOMPARE(m.mid(material.size()), QByteArray(16 - material.size(), '\xAA'));
        const QByteArray o(obj[size_t(i)].Name, 15);
        QCOMPARE(o.left(object.size()), object);
        QCOMPARE(o.mid(object.size()), QByteArray(15 - object.size(), '\xAA'));
    }
    // What fits is shown as it is stored; the count is of those bytes.
    QCOMPARE(qelcat::nameBytes(text), int(qelfmt::encodeName(text).size()));
    // The round trip through shownName is compared only when the encoded text fits within
    // kMatNameMax.
    if (qelcat::nameBytes(text) <= qelcat::kMatNameMax)
        QCOMPARE(qelcat::shownName(mat[0].Name), qelcat::storableName(text));
}

void TstCatalogues::untouchedLongNameWrittenBackByteForByte_data()
{
    // The grid language varies to show that decoding a stored name does not depend on it.
    QTest::addColumn<TLang>("lang");
    QTest::addColumn<QString>("name"); // 15 bytes in Windows-1251
    QTest::newRow("Latin, English") << enUS << QStringLiteral("Foundation slab");
    QTest::newRow("Latin, Russian") << ruRU << QStringLiteral("Foundation slab");
    QTest::newRow("Cyrillic, English") << enUS << QStringLiteral("Перекрытие №12а");
    QTest::newRow("Cyrillic, Russian") << ruRU << QStringLiteral("Перекрытие №12а");
}

// Sets three 15-byte names: material 3 with a zero at byte 15, material 5 with the 0xAA fill
// there, and object 3, whose 15-byte field has no room for a zero byte.
void TstCatalogues::untouchedLongNameWrittenBackByteForByte()
{
    QFETCH(TLang, lang);
    QFETCH(QString, name);
    const QByteArray bytes = qelfmt::encodeName(name);
    QCOMPARE(bytes.size(), 15);
    // As an instrument may hold them: a material's 15 bytes with a zero byte, another's 16
    // with none (shown as its first 15), an object's 15 with none.
    TMatBlock mat = filledMat();
    TObjBlock obj = filledObj();
    std::memcpy(mat[3].Name, bytes.constData(), 15);
    mat[3].Name[15] = '\0';
    std::memcpy(mat[5].Name, bytes.constData(), 15);
    std::memcpy(obj[3].Name, bytes.constData(), 15);
    TStringGrid mg, og;
    qelcat::fillMaterialsGrid(mat, lang, mg);
    qelcat::fillObjectsGrid(obj, lang, og);
    // Grid row 4 is entry 3 and row 6 is entry 5, one past the entry index because of the caption
    // row.
    QCOMPARE(mg.cell(0, 4), name);
    QCOMPARE(mg.cell(0, 6), name);
    QCOMPARE(og.cell(0, 4), name);
    // Another row is edited; the long names go back as they came.
    TMatBlock expectedMat = mat;
    TObjBlock expectedObj = obj;
    qelcat::storeName(expectedMat[1].Name, QStringLiteral("Edited"));
    qelcat::storeName(expectedObj[1].Name, QStringLiteral("Edited"));
    mg.setCell(0, 2, QStringLiteral("Edited"));
    og.setCell(0, 2, QStringLiteral("Edited"));
    QVERIFY(!qelcat::applyMaterialsGrid(mat, mg).isValid());
    qelcat::applyObjectsGrid(obj, og);
    QCOMPARE(bytesOf(mat), bytesOf(expectedMat));
    QCOMPARE(bytesOf(obj), bytesOf(expectedObj));
    QCOMPARE(QByteArray(mat[3].Name, 16), bytes + '\0');
    QCOMPARE(QByteArray(mat[5].Name, 16), bytes + '\xAA');
    QCOMPARE(QByteArray(obj[3].Name, 15), bytes);
    // Typed anew, the name is an entered one: cut to 14 bytes in both, the material's last
    // byte left as it was.
    mg.setCell(0, 8, name);
    og.setCell(0, 8, name);
    QVERIFY(!qelcat::applyMaterialsGrid(mat, mg).isValid());
    qelcat::applyObjectsGrid(obj, og);
    QCOMPARE(QByteArray(mat[7].Name, 16), bytes.left(14) + '\0' + '\xAA');
    QCOMPARE(QByteArray(obj[7].Name, 15), bytes.left(14) + '\0');
}

void TstCatalogues::gridShowsCaptionsFixedRowsAndScientificCoefficients()
{
    const TMatBlock mat = matBlock(defaultMaterials(ruRU));
    TStringGrid g;
    g.setEditable(true);
    qelcat::fillMaterialsGrid(mat, ruRU, g);
    QCOMPARE(g.colCount(), 3);
    // The grid has 21 rows: the caption row plus 20 entries. The two fixed rows are the captions
    // and material 0.
    QCOMPARE(g.rowCountAll(), 21);
    QCOMPARE(g.fixedRows(), 2);
    QCOMPARE((QStringList{g.cell(0, 0), g.cell(1, 0), g.cell(2, 0)}),
             (QStringList{"Материал", "b0", "b1"}));
    QCOMPARE((QList<int>{g.colWidth(0), g.colWidth(1), g.colWidth(2)}), (QList<int>{260, 68, 68}));
    QCOMPARE(g.cell(0, 1), QStringLiteral("Бетон"));
    // Coefficients are shown in scientific notation with three decimals, using the locale's
    // separator through shown().
    QCOMPARE(g.cell(1, 1), shown("0.000E+00"));
    QCOMPARE(g.cell(2, 1), shown("1.000E+00"));
    // Material 0 is shown, not edited; the others take edits.
    QVERIFY(!(g.flags(g.index(0, 0)) & Qt::ItemIsEditable));
    QVERIFY(g.flags(g.index(1, 2)) & Qt::ItemIsEditable);
    // Model indexes leave out the caption row: model row 0 is material 0, which refuses setData.
    // Model row 1 edits grid row 2, as the next check shows.
    QVERIFY(!g.setData(g.index(0, 0), QStringLiteral("X"), Qt::EditRole));
    QVERIFY(g.setData(g.index(1, 0), QStringLiteral("X"), Qt::EditRole));
    QCOMPARE(g.cell(0, 2), QStringLiteral("X"));

    TStringGrid og;
    og.setEditable(true);
    // The objects grid has no fixed entry row, so object 0 can be edited.
    qelcat::fillObjectsGrid(TObjBlock{}, enUS, og);
    QCOMPARE(og.cell(0, 0), QStringLiteral("Object"));
    QCOMPARE(og.colWidth(0), 260);
    QVERIFY(og.flags(og.index(0, 0)) & Qt::ItemIsEditable);
}

void TstCatalogues::restoreFactoryInBothLanguages_data()
{
    QTest::addColumn<TLang>("lang");
    QTest::addColumn<QStringList>("materials");
    QTest::addColumn<QStringList>("objects");
    // Expected defaults: one named material, then "Material 1" to "Material 19", which makes 20.
    // The objects are 11 named ones plus 9 numbered ones, also 20.
    QStringList mEn{"Concrete"}, mRu{"Бетон"};
    for (int i = 1; i < 20; ++i) {
        mEn << QStringLiteral("Material %1").arg(i);
        mRu << QStringLiteral("Материал %1").arg(i);
    }
    QStringList oEn{"Slab",  "Floor",     "Column",     "Pile",      "Beam",     "Truss",
                    "Block", "Wallboard", "Girth rail", "Base beam", "Diaphragm"};
    QStringList oRu{"Плита", "Перекрытие",  "Колонна", "Свая",        "Балка",    "Ферма",
                    "Блок",  "Стен.панель", "Ригель",  "Фунд. балка", "Диафрагма"};
    for (int i = 1; i <= 9; ++i) {
        oEn << QStringLiteral("Object %1").arg(i);
        oRu << QStringLiteral("Объект %1").arg(i);
    }
    QTest::newRow("English") << enUS << mEn << oEn;
    QTest::newRow("Russian") << ruRU << mRu << oRu;
}

void TstCatalogues::restoreFactoryInBothLanguages()
{
    QFETCH(TLang, lang);
    QFETCH(QStringList, materials);
    QFETCH(QStringList, objects);
    // Longer names before: each default ends at its own zero byte.
    TMatBlock mat = filledMat();
    TObjBlock obj = filledObj();
    qelcat::resetMaterials(mat, lang);
    qelcat::resetObjects(obj, lang);
    TStringGrid mg, og;
    qelcat::fillMaterialsGrid(mat, lang, mg);
    qelcat::fillObjectsGrid(obj, lang, og);
    QStringList shownM, shownO;
    // Rows 1 to 20 cover all entries. Every default has b0 = 0 and b1 = 1.
    for (int r = 1; r <= 20; ++r) {
        shownM << mg.cell(0, r);
        shownO << og.cell(0, r);
        QCOMPARE(mg.cell(1, r), shown("0.000E+00"));
        QCOMPARE(mg.cell(2, r), shown("1.000E+00"));
    }
    QCOMPARE(shownM, materials);
    QCOMPARE(shownO, objects);
    // Byte 15 of a material is never written.
    for (const TQelMaterial& m : mat)
        QCOMPARE(m.Name[15], '\xAA');
    // The stand-in's factory blocks are the same names.
    TMatBlock fresh{};
    TObjBlock freshObj{};
    qelcat::resetMaterials(fresh, lang);
    qelcat::resetObjects(freshObj, lang);
    QCOMPARE(bytesOf(fresh), defaultMaterials(lang));
    QCOMPARE(bytesOf(freshObj), defaultObjects(lang));
}

void TstCatalogues::untouchedCoefficientKeptBitForBitEditedOneParsed()
{
    TMatBlock mat{};
    // Entries 4 and 5 (grid rows 5 and 6) carry coefficients that the shown three-decimal text
    // cannot reproduce.
    mat[4].A[0] = -3.14159e-7f;
    mat[4].A[1] = 1.23456f;
    mat[5].A[1] = 1.23456f;
    mat[0].A[1] = 7.654321f; // the fixed row travels back as well
    TStringGrid g;
    qelcat::fillMaterialsGrid(mat, enUS, g);
    // 1.23456 is shown as 1.235E+00. Parsing that text back would change the float, so untouched
    // cells must keep the stored value instead.
    QCOMPARE(g.cell(2, 5), shown("1.235E+00"));
    // Row 6 is entry 5. The full text typed there parses to the same bits as the literal 1.23456f,
    // and b0 is typed in exponent form.
    g.setCell(2, 6, QStringLiteral("1.23456"));
    g.setCell(1, 6, QStringLiteral("2.5e-3"));
    QVERIFY(!qelcat::applyMaterialsGrid(mat, g).isValid());
    QCOMPARE(bitsOf(mat[4].A[1]), bitsOf(1.23456f));
    QCOMPARE(bitsOf(mat[4].A[0]), bitsOf(-3.14159e-7f));
    QCOMPARE(bitsOf(mat[0].A[1]), bitsOf(7.654321f));
    QCOMPARE(bitsOf(mat[5].A[1]), bitsOf(1.23456f)); // parsed from the text typed
    QCOMPARE(mat[5].A[0], 2.5e-3f);
    // A cell typed with the shown text of its value is the value as it was.
    g.setCell(2, 5, QStringLiteral("1.235"));
    QVERIFY(!qelcat::applyMaterialsGrid(mat, g).isValid());
    QCOMPARE(mat[4].A[1], 1.235f);
}

void TstCatalogues::badCoefficientChangesNothing_data()
{
    // Each row puts one unparsable text into a coefficient cell. The rows are empty text, a word,
    // a value beyond float range, NaN and trailing characters.
    QTest::addColumn<int>("col");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty b0") << 1 << 3 << QString();
    QTest::newRow("word") << 2 << 20 << QStringLiteral("abc");
    QTest::newRow("beyond float32") << 1 << 7 << QStringLiteral("1e39");
    QTest::newRow("not a number") << 2 << 2 << QStringLiteral("nan");
    QTest::newRow("trailing text") << 1 << 9 << QStringLiteral("1.0x");
}

// Valid edits are made in rows before the bad one and in its own name cell. Applying must then
// change nothing at all, since no half-written block is kept.
void TstCatalogues::badCoefficientChangesNothing()
{
    QFETCH(int, col);
    QFETCH(int, row);
    QFETCH(QString, text);
    TMatBlock mat = matBlock(defaultMaterials(enUS));
    const QByteArray before = bytesOf(mat);
    TStringGrid g;
    qelcat::fillMaterialsGrid(mat, enUS, g);
    g.setCell(0, 1, QStringLiteral("Renamed first")); // rows before the bad one
    g.setCell(0, row, QStringLiteral("Renamed"));
    g.setCell(1, 2, QStringLiteral("5"));
    g.setCell(col, row, text);
    const qelcat::TCell bad = qelcat::applyMaterialsGrid(mat, g);
    // The returned cell points at the bad text itself, not at the first row that was edited.
    QCOMPARE(bad.col, col);
    QCOMPARE(bad.row, row);
    QCOMPARE(bytesOf(mat), before);
    // badMaterialCell finds the same row without applying the grid.
    QCOMPARE(qelcat::badMaterialCell(mat, g).row, row);
}

void TstCatalogues::deviceWritesWholeBlockAndInstrumentKeepsIt()
{
    // The instrument is simulated over a pipe and starts with the Russian defaults, except for one
    // altered name.
    TQelSim sim;
    sim.setLine(TQelSim::linePipe);
    QByteArray odd = defaultMaterials(ruRU);
    // Offset 48 is material 2's name, since the block entries are 24 bytes apart. Its 16 bytes are
    // filled with 'Z', with no terminator.
    std::memset(odd.data() + 24 * 2, 'Z', 16); // a 16-byte name, no zero byte at all
    sim.setMaterials(odd);
    QVERIFY(sim.start());
    TQelBase dev;
    dev.SetLang(enUS);
    EventRecorder rec(dev);
    QVERIFY(testsupport::identify(dev, rec, sim.slavePath()));
    dev.ReadMaterials();
    QVERIFY(rec.waitFor(otMatRead));
    // The read copies the instrument's block byte for byte, unterminated name included.
    QCOMPARE(bytesOf(dev.MatCfg), odd);
    TStringGrid g;
    dev.UpdateMaterialsGrid(g);
    // Grid row 3 is material 2. A 16-byte name without a zero byte is shown as its first 15 bytes.
    QCOMPARE(g.cell(0, 3), QString(15, u'Z'));
    g.setCell(0, 4, QStringLiteral("Пенобетон"));
    // ApplyMaterials sends the whole block. Once the write completes, the instrument's copy equals
    // dev.MatCfg, and the untouched 16-byte name is still intact.
    dev.ApplyMaterials(g);
    QVERIFY(rec.waitFor(otMatWrite));
    QCOMPARE(sim.materials(), bytesOf(dev.MatCfg));
    QCOMPARE(QByteArray(dev.MatCfg[2].Name, 16), QByteArray(16, 'Z')); // untouched

    // ResetObjects uses the connection's language, set to English above, so object 0 is "Slab".
    dev.ResetObjects();
    TStringGrid og;
    dev.UpdateObjectsGrid(og);
    QCOMPARE(og.cell(0, 1), QStringLiteral("Slab"));
    dev.ApplyObjects(og);
    QVERIFY(rec.waitFor(otObjWrite));
    QCOMPARE(sim.objects(), defaultObjects(enUS));

    // Read back by another connection.
    TQelBase again;
    EventRecorder rec2(again);
    // The first connection is closed before the second one identifies on the same slave path.
    dev.Disconnect();
    QVERIFY(testsupport::identify(again, rec2, sim.slavePath()));
    again.ReadMaterials();
    QVERIFY(rec2.waitFor(otMatRead));
    again.ReadObjects();
    QVERIFY(rec2.waitFor(otObjRead));
    // The second read must return what the first connection wrote, showing that the instrument
    // kept both blocks.
    QCOMPARE(bytesOf(again.MatCfg), bytesOf(dev.MatCfg));
    QCOMPARE(bytesOf(again.ObjCfg), defaultObjects(enUS));
}

void TstCatalogues::badCellSendsNothing()
{
    TQelSim sim;
    sim.setLine(TQelSim::linePipe);
    QVERIFY(sim.start());
    TQelBase dev;
    EventRecorder rec(dev);
    QVERIFY(testsupport::identify(dev, rec, sim.slavePath()));
    dev.ReadMaterials();
    QVERIFY(rec.waitFor(otMatRead));
    const QByteArray before = bytesOf(dev.MatCfg);
    TStringGrid g;
    dev.UpdateMaterialsGrid(g);
    g.setCell(0, 2, QStringLiteral("Changed"));
    // A valid name edit in row 2 alongside a bad coefficient in row 5: the bad cell must stop the
    // whole write.
    g.setCell(2, 5, QStringLiteral("x"));
    dev.ApplyMaterials(g);
    QCOMPARE(bytesOf(dev.MatCfg), before);
    // The next answer is the read's: no write went before it.
    rec.ops.clear();
    dev.ReadMaterials();
    QVERIFY(rec.waitFor(otMatRead));
    // Only the read's event arrives and the instrument counted no write request, so ApplyMaterials
    // sent nothing.
    QCOMPARE(rec.ops, QList<TOperationType>{otMatRead});
    QCOMPARE(sim.requestCount(dcMatWrite), 0);
    QCOMPARE(sim.materials(), before);
}

void TstCatalogues::catalogueFileRoundTrip()
{
    TMatBlock mat = matBlock(defaultMaterials(ruRU));
    mat[1].A[0] = 1.23456f;
    // -3.4e38 is close to the float32 limit and 1e-45 rounds to the smallest subnormal, so the
    // JSON text must carry every bit.
    mat[2].A[1] = -3.4e38f;
    mat[3].A[0] = 1e-45f; // the smallest subnormal
    qelcat::storeName(mat[4].Name, QStringLiteral("Пенобетон D500"));
    TObjBlock obj{};
    qelcat::resetObjects(obj, ruRU);

    // Reading into blocks filled with 0xAA shows any entry that the JSON leaves unwritten.
    TMatBlock readM = filledMat();
    TObjBlock readO = filledObj();
    QString error;
    QVERIFY2(qelcat::materialsFromJson(qelcat::materialsJson(mat), readM, &error),
             qPrintable(error));
    QVERIFY2(qelcat::objectsFromJson(qelcat::objectsJson(obj), readO, &error), qPrintable(error));
    for (int i = 0; i < 20; ++i) {
        // Names are compared as decoded text up to 15 bytes. Byte 15 of a material may still hold
        // fill after an entered name is stored.
        QCOMPARE(qelfmt::decodeName(readM[size_t(i)].Name, 15),
                 qelfmt::decodeName(mat[size_t(i)].Name, 15));
        QCOMPARE(bitsOf(readM[size_t(i)].A[0]), bitsOf(mat[size_t(i)].A[0]));
        QCOMPARE(bitsOf(readM[size_t(i)].A[1]), bitsOf(mat[size_t(i)].A[1]));
        QCOMPARE(qelfmt::decodeName(readO[size_t(i)].Name, 15),
                 qelfmt::decodeName(obj[size_t(i)].Name, 15));
    }
    // Through a file written whole.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cat.json"));
    // The file is written whole and then read back as the exact bytes of objectsJson.
    QVERIFY(qelcat::writeFileAtomic(path, qelcat::objectsJson(obj), &error));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), qelcat::objectsJson(obj));

    // Back into the block it came from, a name longer than one typed keeps its bytes.
    std::memset(mat[6].Name, 'Z', 16);
    TMatBlock same = mat;
    QVERIFY(qelcat::materialsFromJson(qelcat::materialsJson(mat), same, &error));
    QCOMPARE(bytesOf(same), bytesOf(mat));
}

void TstCatalogues::catalogueFileRefusals_data()
{
    QTest::addColumn<QByteArray>("json");
    // Builds a file with 19 entries by cutting from the last comma before the final "{". This
    // relies on materialsJson ending with its entries in an array closed by "]}".
    auto nineteen = [] {
        QByteArray j = qelcat::materialsJson(TMatBlock{});
        const int cut = j.lastIndexOf("{");
        return j.left(j.lastIndexOf(",", cut)) + "]}";
    };
    QTest::newRow("not JSON") << QByteArray("materials: none");
    QTest::newRow("objects file") << qelcat::objectsJson(TObjBlock{});
    QTest::newRow("19 entries") << nineteen();
    QByteArray text = qelcat::materialsJson(TMatBlock{});
    // Relies on a zero coefficient being written as "b1": 0. The replacement turns it into a JSON
    // string.
    text.replace("\"b1\": 0", "\"b1\": \"1\"");
    QTest::newRow("coefficient as text") << text;
    QByteArray huge = qelcat::materialsJson(TMatBlock{});
    // 1e39 is valid JSON but exceeds float32 range, so it must be refused rather than stored as
    // infinity.
    huge.replace("\"b0\": 0", "\"b0\": 1e39");
    QTest::newRow("beyond float32") << huge;
}

// Every refusal must report an error and leave the target block byte for byte as it was.
void TstCatalogues::catalogueFileRefusals()
{
    QFETCH(QByteArray, json);
    TMatBlock mat = filledMat();
    QString error;
    QVERIFY(!qelcat::materialsFromJson(json, mat, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(bytesOf(mat), bytesOf(filledMat()));
}

void TstCatalogues::backupsKeepTheNewestPerInstrumentAndCatalogue()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Catalogues"));
    QString error;
    QStringList written;
    // Writes 23 materials backups for the same number and catalogue. Each call returns the path of
    // the file it wrote.
    for (int i = 0; i < 23; ++i)
        written << qelcat::backupCatalogue(folder, 2053, QStringLiteral("materials"),
                                           QByteArray::number(i), &error);
    // A different catalogue and a different number are counted separately, so neither one prunes
    // the materials files for 2053.
    QVERIFY(
        !qelcat::backupCatalogue(folder, 2053, QStringLiteral("objects"), "o", &error).isEmpty());
    QVERIFY(
        !qelcat::backupCatalogue(folder, 7, QStringLiteral("materials"), "x", &error).isEmpty());
    const QStringList kept =
        QDir(folder).entryList({QStringLiteral("2053_materials_*.json")}, QDir::Files, QDir::Name);
    // Only the newest 20 of the 23 are kept, so the first 3 written have been deleted.
    QCOMPARE(kept.size(), 20);
    for (int i = 0; i < 23; ++i)
        QCOMPARE(QFile::exists(written[i]), i >= 3);
    // 20 materials files plus one objects file for 2053 and one materials file for 7 gives 22.
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 22);
}

// Runs the tests without a GUI application. The moc include is needed because the Q_OBJECT class
// is declared in this .cpp file.
QTEST_GUILESS_MAIN(TstCatalogues)
#include "tst_catalogues.moc"
