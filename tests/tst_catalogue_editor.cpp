// What the editor windows decide, against the stand-in: the write question on closing, Exit,
// Restore factory, a bad cell, the backup of the catalogue as read and the catalogue file.
#include "TestSupport.h"
#include "app/CatalogueEditor.h"
#include "data/Formats.h"
#include "sim/QelSim.h"
#include "sim/SimArchive.h"

#include <QDir>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>

using testsupport::EventRecorder;

namespace {

// An instrument whose material 3 holds b1 = 1.23456, material 6 and object 4 names of 15
// bytes (the object's without a zero byte), read by a device object as the editor's command
// does.
struct Rig
{
    explicit Rig(TLang lang = enUS)
    {
        mats = defaultMaterials(enUS);
        const float b1 = 1.23456f;
        std::memcpy(mats.data() + 24 * 3 + 20, &b1, 4);
        std::memcpy(mats.data() + 24 * 6, kLongLatin, 16);
        objs = defaultObjects(ruRU);
        std::memcpy(objs.data() + 15 * 4, qelfmt::encodeName(kLongCyrillic()).constData(), 15);
        sim.setMaterials(mats);
        sim.setObjects(objs);
        sim.setLine(TQelSim::linePipe);
        started = sim.start();
        dev = std::make_shared<TQelBase>();
        dev->SetLang(lang);
        rec = std::make_unique<EventRecorder>(*dev);
    }
    static constexpr char kLongLatin[] = "Foundation slab";
    static QString kLongCyrillic() { return QStringLiteral("Перекрытие №12а"); }

    bool read(TCatalogueEditor& ed)
    {
        if (!started || !testsupport::identify(*dev, *rec, sim.slavePath()))
            return false;
        dev->ReadMaterials();
        dev->ReadObjects();
        if (!rec->waitFor(otMatRead) || !rec->waitFor(otObjRead))
            return false;
        ed.setBackupFolder(backups.filePath(QStringLiteral("Catalogues")));
        ed.begin(dev);
        return true;
    }
    // Waits for the answer to a read sent now: any write sent before it is answered first.
    QList<TOperationType> answersUpToRead()
    {
        rec->ops.clear();
        dev->ReadMaterials();
        rec->waitFor(otMatRead);
        return rec->ops;
    }
    QStringList backupFiles() const
    {
        return QDir(backups.filePath(QStringLiteral("Catalogues"))).entryList(QDir::Files);
    }
    QByteArray mats;
    QByteArray objs;
    TQelSim sim;
    bool started = false;
    std::shared_ptr<TQelBase> dev;
    std::unique_ptr<EventRecorder> rec;
    QTemporaryDir backups;
};

// The edits a test makes in a grid before closing.
enum TEdit
{
    edNone,
    edSameTexts, // every cell given its own text, as an editor opened and left does
    edTypedBack, // a cell changed and typed back to what it was
    edName,
    edRestore,
    edBadCell
};

void makeEdit(TCatalogueEditor& ed, TEdit edit)
{
    TStringGrid& g = ed.grid();
    switch (edit) {
    case edNone:
        break;
    case edSameTexts:
        for (int r = 1; r < g.rowCountAll(); ++r)
            for (int c = 0; c < g.colCount(); ++c)
                QVERIFY(g.setData(g.index(r - 1, c), g.cell(c, r), Qt::EditRole) || r == 1);
        break;
    case edTypedBack: {
        const QString was = g.cell(0, 5);
        g.setCell(0, 5, QStringLiteral("Bridge"));
        QVERIFY(ed.isChanged());
        g.setCell(0, 5, was);
        break;
    }
    case edName:
        g.setCell(0, 5, QStringLiteral("Bridge"));
        break;
    case edRestore:
        ed.restoreFactory();
        break;
    case edBadCell:
        g.setCell(ed.kind() == TCatalogueEditor::ckMaterials ? 1 : 0, 5, QStringLiteral("1,2,3"));
        break;
    }
}

} // namespace

Q_DECLARE_METATYPE(TAnswer)

class TstCatalogueEditor : public QObject
{
    Q_OBJECT
private slots:
    void closingAsksOnlyAfterARealChange_data();
    void closingAsksOnlyAfterARealChange();
    void longNamesGoBackToTheInstrumentWhole_data();
    void longNamesGoBackToTheInstrumentWhole();
    void saveKeepsUntouchedValueAndBacksUpWhatWasRead();
    void badCellKeepsWindowOpenAndChangesNothing_data();
    void badCellKeepsWindowOpenAndChangesNothing();
    void fileLoadedIsWrittenOnlyBySave();
    void fileCheckedBeforeAnyInstrument();
    void failedBackupIsToldAndDoesNotStopTheWrite();
};

void TstCatalogueEditor::closingAsksOnlyAfterARealChange_data()
{
    QTest::addColumn<TCatalogueEditor::TKind>("kind");
    QTest::addColumn<int>("edit");
    QTest::addColumn<TAnswer>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<bool>("written");
    for (const auto kind : {TCatalogueEditor::ckMaterials, TCatalogueEditor::ckObjects}) {
        const QByteArray k = kind == TCatalogueEditor::ckMaterials ? "materials" : "objects";
        auto row = [&k, kind](const char* what, TEdit edit, TAnswer answer, bool asked, bool closes,
                              bool written) {
            QTest::addRow("%s: %s", k.constData(), what)
                << kind << int(edit) << answer << asked << closes << written;
        };
        row("nothing", edNone, TAnswer::Yes, false, true, false);
        row("every cell left as it was", edSameTexts, TAnswer::Yes, false, true, false);
        row("a cell typed back", edTypedBack, TAnswer::Yes, false, true, false);
        row("a name, then Yes", edName, TAnswer::Yes, true, true, true);
        row("a name, then No", edName, TAnswer::No, true, true, false);
        row("a name, then Cancel", edName, TAnswer::Cancel, true, false, false);
        row("Restore factory, then Yes", edRestore, TAnswer::Yes, true, true, true);
        row("Restore factory, then Cancel", edRestore, TAnswer::Cancel, true, false, false);
    }
    QTest::newRow("materials: a bad cell, then Yes")
        << TCatalogueEditor::ckMaterials << int(edBadCell) << TAnswer::Yes << true << false
        << false;
}

void TstCatalogueEditor::closingAsksOnlyAfterARealChange()
{
    QFETCH(TCatalogueEditor::TKind, kind);
    QFETCH(int, edit);
    QFETCH(TAnswer, answer);
    QFETCH(bool, asked);
    QFETCH(bool, closes);
    QFETCH(bool, written);
    Rig r;
    TCatalogueEditor ed(kind);
    QVERIFY(r.read(ed));
    QVERIFY(!ed.isChanged());
    makeEdit(ed, TEdit(edit));
    QCOMPARE(ed.isChanged(), asked);
    int questions = 0;
    QCOMPARE(ed.mayClose([&] {
        ++questions;
        return answer;
    }),
             closes);
    QCOMPARE(questions, asked ? 1 : 0);
    QCOMPARE(ed.ExecResult, written);
    // Cancel goes back to editing with the changes still there; the next close asks again.
    if (!closes)
        QVERIFY(ed.isChanged());
    const bool isMat = kind == TCatalogueEditor::ckMaterials;
    const QList<TOperationType> answers = r.answersUpToRead();
    QCOMPARE(answers.contains(isMat ? otMatWrite : otObjWrite), written);
    QCOMPARE(r.sim.requestCount(dcMatWrite) + r.sim.requestCount(dcObjWrite), written ? 1 : 0);
    QCOMPARE(r.backupFiles().size(), written ? 1 : 0);
}

void TstCatalogueEditor::longNamesGoBackToTheInstrumentWhole_data()
{
    QTest::addColumn<TLang>("lang");
    QTest::newRow("English") << enUS;
    QTest::newRow("Russian") << ruRU;
}

void TstCatalogueEditor::longNamesGoBackToTheInstrumentWhole()
{
    QFETCH(TLang, lang);
    Rig r(lang);
    TCatalogueEditor mats(TCatalogueEditor::ckMaterials);
    QVERIFY(r.read(mats));
    TCatalogueEditor objs(TCatalogueEditor::ckObjects);
    objs.begin(r.dev);
    QCOMPARE(mats.grid().cell(0, 7), QString::fromLatin1(Rig::kLongLatin));
    QCOMPARE(objs.grid().cell(0, 5), Rig::kLongCyrillic());
    QCOMPARE(mats.nameLimit(), 14);
    QCOMPARE(objs.nameLimit(), 14);
    // 15 bytes typed: 14 of them and the zero byte; the material's last byte stays as it was.
    mats.grid().setCell(0, 3, Rig::kLongCyrillic());
    objs.grid().setCell(0, 3, QStringLiteral("Bridge"));
    QVERIFY(mats.save());
    QVERIFY(r.rec->waitFor(otMatWrite));
    QVERIFY(objs.save());
    QVERIFY(r.rec->waitFor(otObjWrite));
    QByteArray expectedMats = r.mats;
    const QByteArray cyr = qelfmt::encodeName(Rig::kLongCyrillic());
    std::memcpy(expectedMats.data() + 24 * 2, cyr.constData(), 14);
    expectedMats[24 * 2 + 14] = '\0';
    QCOMPARE(r.sim.materials(), expectedMats);
    QByteArray expectedObjs = r.objs;
    std::memcpy(expectedObjs.data() + 15 * 2, "Bridge", 7);
    QCOMPARE(r.sim.objects(), expectedObjs);
}

void TstCatalogueEditor::saveKeepsUntouchedValueAndBacksUpWhatWasRead()
{
    Rig r;
    TCatalogueEditor ed(TCatalogueEditor::ckMaterials);
    QVERIFY(r.read(ed));
    QCOMPARE(ed.grid().cell(2, 4),
             QStringLiteral("1.235E+00").replace(u'.', QLocale().decimalPoint()));
    ed.grid().setCell(0, 5, QStringLiteral("Foam concrete"));
    ed.restoreFactory(); // the defaults replace the edit...
    ed.grid().setCell(0, 6, QStringLiteral("Gypsum"));
    ed.grid().setCell(2, 6, QStringLiteral("2.5"));
    QVERIFY(ed.save());
    QVERIFY(r.rec->waitFor(otMatWrite));
    QByteArray expected = defaultMaterials(enUS);
    // "Material 6" and its zero byte leave the rest of the longer name read before.
    std::memcpy(expected.data() + 24 * 6 + 11, r.mats.constData() + 24 * 6 + 11, 5);
    std::memcpy(expected.data() + 24 * 5, "Gypsum\0", 7);
    const float v = 2.5f;
    std::memcpy(expected.data() + 24 * 5 + 20, &v, 4);
    QCOMPARE(r.sim.materials(), expected);
    // ...and the backup is the catalogue as it was read, 1.23456 included.
    QCOMPARE(r.backupFiles().size(), 1);
    QVERIFY(r.backupFiles().first().startsWith(QStringLiteral("2053_materials_")));
    QFile f(ed.lastBackup());
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Put back over the catalogue it was read from, every name is untouched and goes back
    // byte for byte, the 15-byte one included.
    TMatBlock back{};
    std::memcpy(back.data(), r.mats.constData(), kMatCfgSize);
    std::memset(back.data(), 0x11, 8); // the first name typed since
    QVERIFY(qelcat::materialsFromJson(f.readAll(), back, nullptr));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(back.data()), kMatCfgSize), r.mats);

    // Untouched, the value goes back exactly.
    TCatalogueEditor again(TCatalogueEditor::ckMaterials);
    r.sim.setMaterials(r.mats);
    QVERIFY(r.read(again));
    again.grid().setCell(0, 2, QStringLiteral("Renamed"));
    QVERIFY(again.save());
    QVERIFY(r.rec->waitFor(otMatWrite));
    QCOMPARE(r.sim.materials().mid(24 * 3 + 20, 4), r.mats.mid(24 * 3 + 20, 4));
}

void TstCatalogueEditor::badCellKeepsWindowOpenAndChangesNothing_data()
{
    QTest::addColumn<bool>("throughQuestion");
    QTest::newRow("Write to device") << false;
    QTest::newRow("Yes to the close question") << true;
}

void TstCatalogueEditor::badCellKeepsWindowOpenAndChangesNothing()
{
    QFETCH(bool, throughQuestion);
    Rig r;
    TCatalogueEditor ed(TCatalogueEditor::ckMaterials);
    QVERIFY(r.read(ed));
    const QByteArray before(reinterpret_cast<const char*>(r.dev->MatCfg.data()), kMatCfgSize);
    ed.grid().setCell(0, 2, QStringLiteral("Renamed"));
    ed.grid().setCell(1, 8, QStringLiteral("1,2,3"));
    if (throughQuestion)
        QVERIFY(!ed.mayClose([] { return TAnswer::Yes; }));
    else
        QVERIFY(!ed.save());
    QCOMPARE(ed.badCell().col, 1);
    QCOMPARE(ed.badCell().row, 8);
    QCOMPARE(ed.badCellText(enUS),
             QStringLiteral("Row 8, column b0: not a number the instrument can store. "
                            "Nothing was written."));
    QVERIFY(ed.isChanged());
    QVERIFY(!ed.ExecResult);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(r.dev->MatCfg.data()), kMatCfgSize), before);
    QCOMPARE(r.answersUpToRead(), QList<TOperationType>{otMatRead});
    QCOMPARE(r.sim.requestCount(dcMatWrite), 0);
    QVERIFY(r.backupFiles().isEmpty());
}

void TstCatalogueEditor::fileLoadedIsWrittenOnlyBySave()
{
    Rig r;
    TCatalogueEditor ed(TCatalogueEditor::ckObjects);
    QVERIFY(r.read(ed));
    ed.grid().setCell(0, 1, QStringLiteral("Bridge"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("objects.json"));
    QString error;
    QVERIFY2(ed.saveToFile(path, &error), qPrintable(error));
    QVERIFY(ed.isChanged()); // saving a file writes nothing to the instrument
    // Another instrument takes the file.
    Rig other;
    TCatalogueEditor ed2(TCatalogueEditor::ckObjects);
    QVERIFY(other.read(ed2));
    QVERIFY2(ed2.loadFromFile(path, &error), qPrintable(error));
    QCOMPARE(ed2.grid().cell(0, 1), QStringLiteral("Bridge"));
    QVERIFY(ed2.isChanged());
    QCOMPARE(other.sim.requestCount(dcObjWrite), 0);
    QVERIFY(ed2.save());
    QVERIFY(other.rec->waitFor(otObjWrite));
    QCOMPARE(other.sim.objects().left(7), QByteArray("Bridge\0", 7));
    // A file that is not a catalogue changes nothing.
    QVERIFY(!ed2.loadFromFile(dir.filePath(QStringLiteral("missing.json")), &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(ed2.grid().cell(0, 1), QStringLiteral("Bridge"));
}

// A file is read and checked whole before an instrument is read (the command line's --set);
// the file of the other catalogue, or none, is refused with its reason and leaves the file
// read before as it was.
void TstCatalogueEditor::fileCheckedBeforeAnyInstrument()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("materials.json"));
    TMatBlock block{};
    char* bytes = reinterpret_cast<char*>(block.data());
    std::memcpy(bytes, defaultMaterials(enUS).constData(), kMatCfgSize);
    std::memcpy(bytes + 24 * 2, "Gypsum\0", 7);
    QVERIFY(qelcat::writeFileAtomic(path, qelcat::materialsJson(block), nullptr));
    const QString objects = dir.filePath(QStringLiteral("objects.json"));
    TObjBlock objBlock{};
    QVERIFY(qelcat::writeFileAtomic(objects, qelcat::objectsJson(objBlock), nullptr));

    TCatalogueEditor ed(TCatalogueEditor::ckMaterials);
    TCatalogueEditor::TFile file;
    QString error;
    QVERIFY2(ed.readFile(path, file, &error), qPrintable(error));
    QCOMPARE(file.materials.names[2], QStringLiteral("Gypsum"));
    for (const QString& wrong : {objects, dir.filePath(QStringLiteral("missing.json"))}) {
        error.clear();
        QVERIFY(!ed.readFile(wrong, file, &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(file.materials.names[2], QStringLiteral("Gypsum"));
    }
    ed.applyFile(file); // no instrument yet: nothing to put it into
    QVERIFY(!ed.isChanged());

    Rig r;
    QVERIFY(r.read(ed));
    ed.applyFile(file);
    QCOMPARE(ed.grid().cell(0, 3), QStringLiteral("Gypsum"));
    QVERIFY(ed.isChanged());
    QCOMPARE(r.sim.requestCount(dcMatWrite), 0);
    QVERIFY(ed.save());
    QVERIFY(r.rec->waitFor(otMatWrite));
    QCOMPARE(r.sim.materials().mid(24 * 2, 7), QByteArray("Gypsum\0", 7));
    QCOMPARE(r.backupFiles().size(), 1);
    QVERIFY(ed.backupError().isEmpty());
}

// A backup folder that cannot be made: the write goes on, and the reason is kept to be told.
void TstCatalogueEditor::failedBackupIsToldAndDoesNotStopTheWrite()
{
    Rig r;
    TCatalogueEditor ed(TCatalogueEditor::ckObjects);
    QVERIFY(r.read(ed));
    const QString blocker = r.backups.filePath(QStringLiteral("file"));
    QVERIFY(qelcat::writeFileAtomic(blocker, "x", nullptr));
    ed.setBackupFolder(blocker + QStringLiteral("/Catalogues"));
    ed.restoreFactory();
    QVERIFY(ed.save());
    QVERIFY(r.rec->waitFor(otObjWrite));
    QVERIFY(ed.lastBackup().isEmpty());
    QVERIFY(!ed.backupError().isEmpty());
    QCOMPARE(r.sim.requestCount(dcObjWrite), 1);
}

QTEST_GUILESS_MAIN(TstCatalogueEditor)
#include "tst_catalogue_editor.moc"
