// The instrument's two catalogues as plain blocks: filling the editor's grid, taking the
// grid back, the factory defaults, and the catalogue file that carries a catalogue from
// one instrument to another.
#pragma once

#include "QelTypes.h"

#include <QByteArray>
#include <QString>
#include <array>

class TStringGrid;

using TMatBlock = std::array<TQelMaterial, kMaterialCount>;
using TObjBlock = std::array<TQelObject, kObjectCount>;

namespace qelcat {

// Column widths of the editors' grids, in pixels.
constexpr int kMatNameWidth = 260;
constexpr int kMatCoefWidth = 68;
constexpr int kObjNameWidth = 260;
// A name entered is stored as at most this many bytes in Windows-1251 and a zero byte, in
// both catalogues: the last byte of a material's 16-byte field is never written. A longer
// name read from the instrument is shown whole and, while untouched, written back as it was.
constexpr int kMatNameMax = 14;
constexpr int kObjNameMax = 14;
// A field shows at most this many bytes of its name.
constexpr int kShownNameMax = 15;

QString defaultMaterialName(int i, TLang lang);
QString defaultObjectName(int i, TLang lang);

// The bytes a name takes in its field, the zero byte not counted.
int nameBytes(const QString& text);
// The text as it will be stored: each character that Windows-1251 cannot carry becomes '?'.
QString storableName(const QString& text);

// Writes text as at most maxBytes bytes and a zero byte into a name field; the bytes of the
// field after that zero byte keep what they held.
void storeName(char* field, int maxBytes, const QString& text);
template <size_t N> void storeName(char (&field)[N], const QString& text)
{
    static_assert(N == sizeof(TQelMaterial::Name) || N == sizeof(TQelObject::Name));
    storeName(field, N == sizeof(TQelMaterial::Name) ? kMatNameMax : kObjNameMax, text);
}
// The name a field shows: its bytes up to the first zero byte, at most kShownNameMax.
QString shownName(const char* field);

// A coefficient as shown: Scientific 4/2.
QString coefText(float value);
// A coefficient entered: a decimal number in the locale's format or with a point, in
// scientific notation or not, finite and within float32. False for anything else.
bool parseCoef(const QString& text, float* value);

void fillMaterialsGrid(const TMatBlock& block, TLang lang, TStringGrid& grid);
void fillObjectsGrid(const TObjBlock& block, TLang lang, TStringGrid& grid);

// A grid cell by its grid column and row; row -1 when there is none.
struct TCell
{
    int col = -1;
    int row = -1;
    bool isValid() const { return row >= 0; }
};

// Takes rows 1 to 20 of the grid into the block. A cell whose text is still the shown text
// of the block's value keeps that value byte for byte, so that a write never rounds a
// calibration or cuts a name nobody touched; an edited coefficient is parsed, an edited
// name stored. All or nothing: when a cell does not parse, the block stays as it was and
// that cell is returned.
TCell applyMaterialsGrid(TMatBlock& block, const TStringGrid& grid);
// The first cell that applyMaterialsGrid would refuse; invalid when there is none.
TCell badMaterialCell(const TMatBlock& block, const TStringGrid& grid);
void applyObjectsGrid(TObjBlock& block, const TStringGrid& grid);

// The factory catalogues in a language: each default name and a zero byte go into their
// field, whose later bytes stay; every material gets b0 = 0 and b1 = 1.
void resetMaterials(TMatBlock& block, TLang lang);
void resetObjects(TObjBlock& block, TLang lang);

// The catalogue file: {"materials": [{"name", "b0", "b1"}, ...]} or
// {"objects": [{"name"}, ...]}, 20 entries, the coefficients exact. "block" carries the
// block's bytes as well, for a backup that restores what the instrument held.
QByteArray materialsJson(const TMatBlock& block);
QByteArray objectsJson(const TObjBlock& block);
// A catalogue file as read, before it meets a block: each name is kept only as far as it can
// matter to a field, so that a file of huge names costs no more than its reading.
struct TMatFile
{
    std::array<QString, kMaterialCount> names;
    std::array<float, kMaterialCount> b0{};
    std::array<float, kMaterialCount> b1{};
};
struct TObjFile
{
    std::array<QString, kObjectCount> names;
};
// Reads a catalogue file; false with the reason in error (English, for the log line or the
// box), and `file` as it was.
bool readMaterialsFile(const QByteArray& json, TMatFile& file, QString* error);
bool readObjectsFile(const QByteArray& json, TObjFile& file, QString* error);
// Puts a file read into the block, names stored as entered ones (a name the block already
// shows keeps its bytes).
void applyMaterialsFile(const TMatFile& file, TMatBlock& block);
void applyObjectsFile(const TObjFile& file, TObjBlock& block);
// Both at once; all or nothing.
bool materialsFromJson(const QByteArray& json, TMatBlock& block, QString* error);
bool objectsFromJson(const QByteArray& json, TObjBlock& block, QString* error);

// Writes a whole file or leaves the old one; false with the reason.
bool writeFileAtomic(const QString& path, const QByteArray& bytes, QString* error);

// Keeps a copy of a catalogue as read from an instrument in folder, named by the serial
// number, the catalogue ("materials" or "objects") and the time, and removes all but the
// newest `keep` of that instrument and catalogue. Returns the file written; empty on
// failure, with the reason.
QString backupCatalogue(const QString& folder, int serial, const QString& kind,
                        const QByteArray& json, QString* error, int keep = 20);

} // namespace qelcat
