// A font of the PDF writer: the glyph codes of each text drawn in it, the widths and
// characters of the glyphs used, and at the end the font itself as a subset of those
// glyphs (HarfBuzz's subsetter, the glyph numbers kept, so that the codes written in the
// pages stay valid), with a map from glyphs to characters for search and copy.
#pragma once

#include <QByteArray>
#include <QFont>
#include <QHash>
#include <QRawFont>
#include <QString>
#include <functional>
#include <memory>

class TPdfFont
{
public:
    using TReserve = std::function<int()>;
    using TObject = std::function<void(int id, const QByteArray& body)>;
    using TStream = std::function<void(int id, const QByteArray& dict, const QByteArray& data)>;

    // The font that `font` resolves to, named F<index> in the pages; null when it cannot be
    // embedded (no outlines to be had).
    static std::unique_ptr<TPdfFont> create(const QFont& font, int index, const TReserve& reserve);

    // The glyph codes of `text` as the hexadecimal string a page shows, each glyph in four
    // digits; null when a character of it has no glyph in this font.
    const QByteArray* run(const QString& text);
    // Whether the font has a glyph for each character of `text` (blanks always count).
    bool covers(QStringView text);
    // The advance of `text` in ems, each character at its glyph's own advance.
    double advance(QStringView text);

    QByteArray resourceName() const { return fResource; }
    int objectId() const { return fId; }

    // Writes the font's objects: the composite font, its glyph font and descriptor, the
    // subset and the map to characters.
    void write(const TReserve& reserve, const TObject& object, const TStream& stream) const;

private:
    TPdfFont() = default;
    // The glyph of a character; 0 when the font has none.
    quint16 glyphOf(char32_t c, const QChar* chars, int length);
    QByteArray subset() const;

    QRawFont fRaw;
    double fUnitsPerEm = 1000;
    QByteArray fResource;
    QByteArray fBaseName;
    int fId = 0;
    QHash<char32_t, quint16> fGlyphOf;
    QHash<quint16, QString> fCharsOf;  // the characters each glyph used stands for
    QHash<quint16, double> fAdvanceOf; // in ems
    QHash<QString, QByteArray> fRuns;
    QByteArray fMissing; // the run of a text with a character the font lacks
};
