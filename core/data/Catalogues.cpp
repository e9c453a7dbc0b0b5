/*
 * Converts the instrument's material and object catalogue blocks to and from the editor's string
 * grids and a JSON catalogue file, and keeps timed backups of that file. Wherever a grid cell or a
 * file entry meets a block, its text is first compared with what the block already shows, so an
 * untouched name keeps its bytes and an untouched coefficient keeps its exact value. A file is
 * read in two steps. readMaterialsFile or readObjectsFile checks every entry into a TMatFile or
 * TObjFile, and the apply functions then put it into a block; materialsFromJson and
 * objectsFromJson chain the two. Files are written through QSaveFile, so a failed write leaves the
 * old file in place.
 */
#include "Catalogues.h"

#include "Formats.h"
#include "StringGrid.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSaveFile>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>

namespace qelcat {

namespace {

// The factory names of the first objects.
constexpr TBiText kObjectNames[11] = {
    {"Плита", "Slab"},          {"Перекрытие", "Floor"},
    {"Колонна", "Column"},      {"Свая", "Pile"},
    {"Балка", "Beam"},          {"Ферма", "Truss"},
    {"Блок", "Block"},          {"Стен.панель", "Wallboard"},
    {"Ригель", "Girth rail"},   {"Фунд. балка", "Base beam"},
    {"Диафрагма", "Diaphragm"},
};
constexpr TBiText kConcrete{"Бетон", "Concrete"};
constexpr TBiText kMaterialN{"Материал %1", "Material %1"};
constexpr TBiText kObjectN{"Объект %1", "Object %1"};
// The captions of the name columns of the catalogue grids.
constexpr TBiText kMaterialCaption{"Материал", "Material"};
constexpr TBiText kObjectCaption{"Объект", "Object"};

// Only a JSON number that is finite and within float range is accepted. A string, null or 1e39
// returns false and leaves *out untouched.
bool coefFromJson(const QJsonValue& v, float* out)
{
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    if (!std::isfinite(d) || std::fabs(d) > double(FLT_MAX))
        return false;
    *out = float(d);
    return true;
}

// An empty array means failure, with the reason in *error. Callers test isEmpty(), and a valid
// list never is empty because it must hold exactly kMaterialCount entries.
QJsonArray entries(const QByteArray& json, const char* key, QString* error)
{
    QJsonParseError pe{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &pe);
    if (pe.error != QJsonParseError::NoError) {
        *error = pe.errorString();
        return {};
    }
    // A document whose top level is not an object yields an empty object here, so it fails with
    // the "no list" reason.
    const QJsonValue list = doc.object().value(QLatin1String(key));
    if (!list.isArray()) {
        *error = QStringLiteral("no \"%1\" list").arg(QLatin1String(key));
        return {};
    }
    const QJsonArray a = list.toArray();
    if (a.size() != kMaterialCount) {
        *error = QStringLiteral("%1 entries instead of %2").arg(a.size()).arg(kMaterialCount);
        return {};
    }
    return a;
}

} // namespace

// Index 0 is the concrete entry; every other index is numbered by itself, so i = 3 gives "Material
// 3".
QString defaultMaterialName(int i, TLang lang)
{
    if (i == 0)
        return kConcrete(lang);
    return kMaterialN(lang).arg(i);
}

// The first 11 indices take factory names, and numbering then restarts at 1: i = 11 gives "Object
// 1" and i = 15 gives "Object 5".
QString defaultObjectName(int i, TLang lang)
{
    if (i < 11)
        return kObjectNames[i](lang);
    return kObjectN(lang).arg(i - 10);
}

int nameBytes(const QString& text)
{
    // One byte for each character, whether the code page has it or writes '?'.
    qsizetype n = 0;
    // Counts code points rather than UTF-16 units, so five Cyrillic letters count as 5 bytes. The
    // count is clamped so that huge text still fits an int.
    qelfmt::forEachCodePoint(text, [&n](char32_t) { ++n; });
    return int(qMin<qsizetype>(n, INT_MAX));
}

QString storableName(const QString& text)
{
    QString out;
    out.reserve(text.size());
    qelfmt::forEachCodePoint(text, [&out](char32_t c) {
        // Only what comes back as itself is kept, so that the text shown is the text stored;
        // a zero byte would end the name.
        char b = 0;
        out += c != 0 && qelfmt::nameByte(c, &b) ? QChar(char16_t(c)) : QChar(u'?');
    });
    return out;
}

// The field must have room for maxBytes + 1 bytes. Each code point encodes as one byte, so cutting
// to maxBytes code points bounds the copy; a 20-character name with maxBytes 14 writes 14 bytes
// and a zero at field[14].
void storeName(char* field, int maxBytes, const QString& text)
{
    // Cut first: only the characters that fit are converted.
    const QByteArray bytes = qelfmt::encodeName(qelfmt::leftCodePoints(text, maxBytes));
    std::memcpy(field, bytes.constData(), size_t(bytes.size()));
    field[bytes.size()] = '\0';
}

QString shownName(const char* field)
{
    // The length is bounded, so a field that holds no zero byte is still read only as far as
    // kShownNameMax.
    return qelfmt::decodeName(field, kShownNameMax);
}

QString coefText(float value)
{
    // cellCoef compares a cell with this text, so this format decides which coefficient cells
    // count as untouched.
    return qelfmt::scientific(value, 4, 2);
}

bool parseCoef(const QString& text, float* value)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    // Group separators are refused: in a locale with a decimal comma "1.235" would
    // otherwise read as 1235.
    QLocale loc;
    loc.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    double d = loc.toDouble(t, &ok);
    if (!ok)
        d = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(d) || std::fabs(d) > double(FLT_MAX))
        return false;
    *value = float(d);
    return true;
}

void fillMaterialsGrid(const TMatBlock& block, TLang lang, TStringGrid& grid)
{
    grid.beginFill();
    // Column 0 holds names and columns 1 and 2 hold b0 and b1. Row 0 holds the captions, and
    // material i sits on row i + 1.
    grid.setSize(3, kMaterialCount + 1);
    grid.setFixedRows(2);
    grid.setCell(0, 0, kMaterialCaption(lang));
    grid.setCell(1, 0, QStringLiteral("b0"));
    grid.setCell(2, 0, QStringLiteral("b1"));
    for (int i = 0; i < kMaterialCount; ++i) {
        const TQelMaterial& m = block[size_t(i)];
        grid.setCell(0, i + 1, shownName(m.Name));
        grid.setCell(1, i + 1, coefText(m.A[0]));
        grid.setCell(2, i + 1, coefText(m.A[1]));
    }
    grid.setColWidth(0, kMatNameWidth);
    grid.setColWidth(1, kMatCoefWidth);
    grid.setColWidth(2, kMatCoefWidth);
    grid.endFill();
}

void fillObjectsGrid(const TObjBlock& block, TLang lang, TStringGrid& grid)
{
    grid.beginFill();
    grid.setSize(1, kObjectCount + 1);
    grid.setFixedRows(1);
    grid.setCell(0, 0, kObjectCaption(lang));
    for (int i = 0; i < kObjectCount; ++i)
        grid.setCell(0, i + 1, shownName(block[size_t(i)].Name));
    grid.setColWidth(0, kObjNameWidth);
    grid.endFill();
}

namespace {

// The value a coefficient cell stands for: the block's own when its shown text is
// unchanged, otherwise the cell parsed.
bool cellCoef(const QString& text, float current, float* out)
{
    if (text == coefText(current)) {
        *out = current;
        return true;
    }
    return parseCoef(text, out);
}

} // namespace

TCell badMaterialCell(const TMatBlock& block, const TStringGrid& grid)
{
    // Runs the real apply on a throwaway copy, so the caller's block never changes.
    TMatBlock copy = block;
    return applyMaterialsGrid(copy, grid);
}

TCell applyMaterialsGrid(TMatBlock& block, const TStringGrid& grid)
{
    // All edits go into a copy, and the block is replaced only after every cell is accepted. An
    // unparsable b1 for material 4 returns {2, 5} and leaves the block as it was.
    TMatBlock out = block;
    for (int i = 0; i < kMaterialCount; ++i) {
        TQelMaterial& m = out[size_t(i)];
        const int row = i + 1;
        // Stores the name only when its text differs from the shown one, so bytes beyond the shown
        // part survive an untouched name.
        if (grid.cell(0, row) != shownName(m.Name))
            storeName(m.Name, grid.cell(0, row));
        for (int k = 0; k < 2; ++k) {
            float v = 0;
            if (!cellCoef(grid.cell(1 + k, row), m.A[k], &v))
                return TCell{1 + k, row};
            m.A[k] = v;
        }
    }
    block = out;
    return {};
}

// Names only: this function has nothing to parse, so it cannot fail and edits the block in place.
void applyObjectsGrid(TObjBlock& block, const TStringGrid& grid)
{
    for (int i = 0; i < kObjectCount; ++i) {
        TQelObject& o = block[size_t(i)];
        if (grid.cell(0, i + 1) != shownName(o.Name))
            storeName(o.Name, grid.cell(0, i + 1));
    }
}

void resetMaterials(TMatBlock& block, TLang lang)
{
    for (int i = 0; i < kMaterialCount; ++i) {
        TQelMaterial& m = block[size_t(i)];
        storeName(m.Name, defaultMaterialName(i, lang));
        m.A[0] = 0.0f;
        m.A[1] = 1.0f;
    }
}

void resetObjects(TObjBlock& block, TLang lang)
{
    for (int i = 0; i < kObjectCount; ++i)
        storeName(block[size_t(i)].Name, defaultObjectName(i, lang));
}

QByteArray materialsJson(const TMatBlock& block)
{
    QJsonArray list;
    for (const TQelMaterial& m : block)
        list.append(QJsonObject{{QStringLiteral("name"), shownName(m.Name)},
                                {QStringLiteral("b0"), double(m.A[0])},
                                {QStringLiteral("b1"), double(m.A[1])}});
    // The raw block bytes go along base64-encoded; the readers in this file do not look at them.
    const QByteArray raw(reinterpret_cast<const char*>(block.data()), kMatCfgSize);
    return QJsonDocument(
               QJsonObject{{QStringLiteral("materials"), list},
                           {QStringLiteral("block"), QString::fromLatin1(raw.toBase64())}})
        .toJson();
}

QByteArray objectsJson(const TObjBlock& block)
{
    QJsonArray list;
    for (const TQelObject& o : block)
        list.append(QJsonObject{{QStringLiteral("name"), shownName(o.Name)}});
    const QByteArray raw(reinterpret_cast<const char*>(block.data()), kObjCfgSize);
    return QJsonDocument(
               QJsonObject{{QStringLiteral("objects"), list},
                           {QStringLiteral("block"), QString::fromLatin1(raw.toBase64())}})
        .toJson();
}

namespace {

// A name of the file as far as it can matter: one character more than any field shows, so
// that a longer name still differs from every name shown, and no more of it is kept.
QString nameAsRead(const QJsonValue& name)
{
    const QString text = name.toString();
    // Keeping kShownNameMax + 1 code points lets a 40-character name stay different from any shown
    // name while costing only 16 characters; storeName later cuts it to the field. Short names are
    // returned as they are, without a copy.
    const QStringView head = qelfmt::leftCodePoints(text, kShownNameMax + 1);
    return head.size() == text.size() ? text : head.toString();
}

} // namespace

bool readMaterialsFile(const QByteArray& json, TMatFile& file, QString* error)
{
    QString why;
    const QJsonArray list = entries(json, "materials", &why);
    if (list.isEmpty()) {
        if (error)
            *error = why;
        return false;
    }
    // Entries are gathered in out and assigned only at the end, so `file` stays as it was on any
    // failure.
    TMatFile out;
    for (int i = 0; i < kMaterialCount; ++i) {
        // An entry that is not an object becomes an empty object, which fails below for lack of a
        // name.
        const QJsonObject e = list[i].toObject();
        const QJsonValue name = e.value(QStringLiteral("name"));
        float b0 = 0, b1 = 0;
        if (!name.isString() || !coefFromJson(e.value(QStringLiteral("b0")), &b0) ||
            !coefFromJson(e.value(QStringLiteral("b1")), &b1)) {
            if (error)
                *error = QStringLiteral("material %1 is not a name with b0 and b1").arg(i);
            return false;
        }
        out.names[size_t(i)] = nameAsRead(name);
        out.b0[size_t(i)] = b0;
        out.b1[size_t(i)] = b1;
    }
    file = std::move(out);
    return true;
}

bool readObjectsFile(const QByteArray& json, TObjFile& file, QString* error)
{
    QString why;
    const QJsonArray list = entries(json, "objects", &why);
    if (list.isEmpty()) {
        if (error)
            *error = why;
        return false;
    }
    TObjFile out;
    for (int i = 0; i < kObjectCount; ++i) {
        const QJsonValue v = list[i];
        // An entry may be a bare string or an object with a "name".
        const QJsonValue name = v.isString() ? v : v.toObject().value(QStringLiteral("name"));
        if (!name.isString()) {
            if (error)
                *error = QStringLiteral("object %1 has no name").arg(i);
            return false;
        }
        out.names[size_t(i)] = nameAsRead(name);
    }
    file = std::move(out);
    return true;
}

void applyMaterialsFile(const TMatFile& file, TMatBlock& block)
{
    for (int i = 0; i < kMaterialCount; ++i) {
        TQelMaterial& m = block[size_t(i)];
        if (file.names[size_t(i)] != shownName(m.Name))
            storeName(m.Name, file.names[size_t(i)]);
        // Coefficients are taken as they stand, since the file carries them exactly; names are
        // stored only when they differ from what the field shows.
        m.A[0] = file.b0[size_t(i)];
        m.A[1] = file.b1[size_t(i)];
    }
}

void applyObjectsFile(const TObjFile& file, TObjBlock& block)
{
    for (int i = 0; i < kObjectCount; ++i) {
        TQelObject& o = block[size_t(i)];
        if (file.names[size_t(i)] != shownName(o.Name))
            storeName(o.Name, file.names[size_t(i)]);
    }
}

bool materialsFromJson(const QByteArray& json, TMatBlock& block, QString* error)
{
    TMatFile file;
    if (!readMaterialsFile(json, file, error))
        return false;
    applyMaterialsFile(file, block);
    return true;
}

bool objectsFromJson(const QByteArray& json, TObjBlock& block, QString* error)
{
    TObjFile file;
    if (!readObjectsFile(json, file, error))
        return false;
    applyObjectsFile(file, block);
    return true;
}

bool writeFileAtomic(const QString& path, const QByteArray& bytes, QString* error)
{
    QSaveFile f(path);
    // QSaveFile writes to a temporary file and replaces the target only on commit(). A short write
    // skips the commit, and the temporary file is then discarded.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

QString backupCatalogue(const QString& folder, int serial, const QString& kind,
                        const QByteArray& json, QString* error, int keep)
{
    QDir dir(folder);
    // mkpath(".") creates the folder and any missing parents; an existing folder succeeds.
    if (!dir.mkpath(QStringLiteral("."))) {
        if (error)
            *error = QStringLiteral("cannot create %1").arg(folder);
        return {};
    }
    // Names follow "<serial>_<kind>_yyyyMMdd-HHmmss-zzz-NNN.json", and the prefix keeps each
    // instrument's catalogues apart.
    const QString prefix = QStringLiteral("%1_%2_").arg(serial).arg(kind);
    // The time sorts the names; a counter keeps two backups of one millisecond apart.
    const QString stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    QString path;
    // Takes the first counter value whose file does not exist. The three zero-padded digits keep
    // name order equal to creation order up to 999 files within one millisecond.
    for (int n = 0;; ++n) {
        path = dir.filePath(prefix + stamp + QStringLiteral("-%1.json").arg(n, 3, 10, QChar(u'0')));
        if (!QFileInfo::exists(path))
            break;
    }
    if (!writeFileAtomic(path, json, error))
        return {};
    // The list is sorted by name ascending, so oldest first, and includes the file just written.
    // With keep = 20 and 21 matching files, only the oldest is removed.
    QStringList old = dir.entryList({prefix + QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    while (old.size() > keep)
        dir.remove(old.takeFirst());
    return path;
}

} // namespace qelcat
