/*
 * Embeds a report's fonts in a PDF as Type0 fonts with Identity-H encoding, where each two-byte
 * code in the page content is a glyph number of the full font. create loads the font's raw tables.
 * run, covers and advance map text to glyphs and widths, remembering which glyphs were used and
 * which characters each one stands for. write, called once all text is placed, emits the font
 * dictionaries, a width array, a harfbuzz subset of the used glyphs and a ToUnicode map built from
 * those remembered characters.
 */
#include "PdfFonts.h"

#include "PdfSyntax.h"

#include <QList>
#include <QVarLengthArray>
#include <algorithm>
#include <harfbuzz/hb-subset.h>

namespace {

// A text run cache of a font holds at most this many texts: the report's texts repeat, and
// a run of distinct values must not grow without bound.
constexpr qsizetype kMaxRuns = 20000;

constexpr char kHex[] = "0123456789ABCDEF";

void hex4(QByteArray& out, quint16 v)
{
    // Four upper-case hex digits, most significant first: 0x04A1 gives "04A1".
    const char d[4] = {kHex[v >> 12], kHex[(v >> 8) & 15], kHex[(v >> 4) & 15], kHex[v & 15]};
    out.append(d, 4);
}

QByteArray number(double v)
{
    QByteArray out;
    PdfNumber(out, v);
    out.chop(1); // the blank that separates it from what follows
    return out;
}

// The tables of a font as a font file: the subsetter reads a whole file.
hb_face_t* faceOf(const QRawFont& raw)
{
    static const char* const tags[] = {"head", "hhea", "maxp", "hmtx", "loca", "glyf",
                                       "cvt ", "fpgm", "prep", "post", "OS/2", "cmap",
                                       "name", "CFF ", "CFF2", "VORG", "gasp"};
    // Each present table is copied into a builder face (duplicate mode, as the QByteArray ends
    // with the iteration). Referencing the builder's blob serializes the tables into one font
    // file, from which a readable face is made. Tables the font lacks are skipped.
    hb_face_t* builder = hb_face_builder_create();
    for (const char* tag : tags) {
        const QByteArray table = raw.fontTable(tag);
        if (table.isEmpty())
            continue;
        hb_blob_t* blob = hb_blob_create(table.constData(), unsigned(table.size()),
                                         HB_MEMORY_MODE_DUPLICATE, nullptr, nullptr);
        hb_face_builder_add_table(builder, HB_TAG(tag[0], tag[1], tag[2], tag[3]), blob);
        hb_blob_destroy(blob);
    }
    hb_blob_t* file = hb_face_reference_blob(builder);
    hb_face_destroy(builder);
    hb_face_t* face = hb_face_create(file, 0);
    hb_blob_destroy(file);
    return face;
}

QByteArray cmapOf(const QHash<quint16, QString>& chars)
{
    QList<quint16> glyphs = chars.keys();
    std::sort(glyphs.begin(), glyphs.end());
    QByteArray out = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                     "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                     "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                     "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    // At most 100 entries go in each beginbfchar block: 250 glyphs give blocks of 100, 100 and 50.
    for (qsizetype i = 0; i < glyphs.size(); i += 100) {
        const qsizetype n = std::min<qsizetype>(100, glyphs.size() - i);
        out += QByteArray::number(n) + " beginbfchar\n";
        for (qsizetype k = i; k < i + n; ++k) {
            out += '<';
            hex4(out, glyphs[k]);
            out += "> <";
            // Each glyph maps to the UTF-16 units of its text, so a character beyond the BMP gives
            // two hex groups.
            for (const QChar c : chars[glyphs[k]])
                hex4(out, c.unicode());
            out += ">\n";
        }
        out += "endbfchar\n";
    }
    return out + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

} // namespace

std::unique_ptr<TPdfFont> TPdfFont::create(const QFont& font, int index, const TReserve& reserve)
{
    QFont design(font);
    // Kerning and hinting are turned off so that advances are the font's design values, matching
    // the widths written in the PDF.
    design.setKerning(false);
    design.setHintingPreference(QFont::PreferNoHinting);
    QRawFont raw = QRawFont::fromFont(design);
    // Only fonts with TrueType or CFF outlines can be embedded; any other font yields null.
    if (!raw.isValid() || (raw.fontTable("glyf").isEmpty() && raw.fontTable("CFF ").isEmpty()))
        return nullptr;
    std::unique_ptr<TPdfFont> f(new TPdfFont);
    f->fUnitsPerEm = raw.unitsPerEm();
    // A pixel size equal to units per em makes metrics come back in font units, which advance and
    // write then scale by units per em.
    raw.setPixelSize(f->fUnitsPerEm);
    f->fRaw = raw;
    f->fResource = "F" + QByteArray::number(index);
    QByteArray name;
    // The PostScript name keeps only the ASCII letters, digits and hyphens of "family-style".
    for (const QChar c : raw.familyName() + u'-' + raw.styleName())
        if (c.unicode() < 128 && (c.isLetterOrNumber() || c == u'-'))
            name += char(c.unicode());
    // Six upper-case letters and '+' form the subset prefix; the last three count the index in
    // base 26: index 0 gives QELAAA and index 27 gives QELABB.
    const QByteArray tag = QByteArray("QEL") + char('A' + (index / 676) % 26) +
                           char('A' + (index / 26) % 26) + char('A' + index % 26);
    f->fBaseName = tag + '+' + name;
    f->fId = reserve();
    // A sentinel that no hex run can equal, since runs hold only hex digits; in fRuns it marks a
    // text the font cannot fully draw.
    f->fMissing = QByteArray(1, '!');
    return f;
}

quint16 TPdfFont::glyphOf(char32_t c, const QChar* chars, int length)
{
    if (auto it = fGlyphOf.constFind(c); it != fGlyphOf.cend())
        return *it;
    quint32 glyphs[2] = {0, 0};
    int count = 2;
    // Up to two glyphs are requested and the first is kept; a failed lookup gives glyph 0, the
    // missing glyph.
    if (!fRaw.glyphIndexesForChars(chars, length, glyphs, &count) || count < 1)
        glyphs[0] = 0;
    const quint16 g = quint16(glyphs[0]);
    fGlyphOf.insert(c, g);
    // The first text seen for a glyph is what ToUnicode reports and what keeps the glyph in the
    // subset; glyph 0 is never recorded.
    if (g != 0 && !fCharsOf.contains(g))
        fCharsOf.insert(g, QString(chars, length));
    return g;
}

const QByteArray* TPdfFont::run(const QString& text)
{
    if (auto it = fRuns.constFind(text); it != fRuns.cend())
        return *it == fMissing ? nullptr : &*it;
    // The whole cache is dropped at the bound rather than evicting single entries.
    if (fRuns.size() >= kMaxRuns)
        fRuns.clear();
    QByteArray hex;
    hex.reserve(text.size() * 4);
    const QChar* p = text.constData();
    const QChar* const end = p + text.size();
    bool whole = true;
    while (p < end) {
        // An unpaired surrogate is taken alone as one code unit.
        const int length = p->isHighSurrogate() && p + 1 < end && p[1].isLowSurrogate() ? 2 : 1;
        const char32_t c = length == 2 ? QChar::surrogateToUcs4(p[0], p[1]) : p->unicode();
        quint16 g = glyphOf(c, p, length);
        if (g == 0) {
            // A blank the font has no glyph for (a tab) is a blank; anything else is drawn
            // in the font Qt falls back to.
            if (QChar::isSpace(c)) {
                const QChar blank(u' ');
                g = glyphOf(U' ', &blank, 1);
            }
            if (g == 0)
                whole = false;
        }
        // Glyph numbers go straight into the content as codes: glyphs 0x24 and 0x45 give
        // "00240045". A missing glyph still adds "0000", but the whole result is then cached as
        // the sentinel.
        hex4(hex, g);
        p += length;
    }
    // Caching a partial text as the sentinel lets the next lookup return null without scanning
    // again.
    const auto it = fRuns.insert(text, whole ? hex : fMissing);
    return whole ? &*it : nullptr;
}

bool TPdfFont::covers(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const char32_t c =
            length == 2 ? QChar::surrogateToUcs4(text[i], text[i + 1]) : text[i].unicode();
        // Same blank rule as run: a blank without a glyph still counts as covered, and empty text
        // is covered.
        if (glyphOf(c, text.data() + i, length) == 0 && !QChar::isSpace(c))
            return false;
        i += length - 1;
    }
    return true;
}

double TPdfFont::advance(QStringView text)
{
    double sum = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const char32_t c =
            length == 2 ? QChar::surrogateToUcs4(text[i], text[i + 1]) : text[i].unicode();
        quint16 g = glyphOf(c, text.data() + i, length);
        // The sum is in ems: an advance of 500 units in a 1000-unit font adds 0.5. A missing glyph
        // that is not a blank adds glyph 0's width.
        if (g == 0 && QChar::isSpace(c)) {
            const QChar blank(u' ');
            g = glyphOf(U' ', &blank, 1);
        }
        auto it = fAdvanceOf.constFind(g);
        if (it == fAdvanceOf.cend()) {
            const quint32 id = g;
            QPointF a;
            fRaw.advancesForGlyphIndexes(&id, &a, 1, QRawFont::UseDesignMetrics);
            it = fAdvanceOf.insert(g, a.x() / fUnitsPerEm);
        }
        sum += *it;
        i += length - 1;
    }
    return sum;
}

QByteArray TPdfFont::subset() const
{
    hb_face_t* face = faceOf(fRaw);
    hb_subset_input_t* input = hb_subset_input_create_or_fail();
    if (!input) {
        hb_face_destroy(face);
        return QByteArray();
    }
    hb_set_t* glyphs = hb_subset_input_glyph_set(input);
    // Glyph 0 is kept alongside the used glyphs, as the missing glyph the font falls back on.
    hb_set_add(glyphs, 0);
    for (auto it = fCharsOf.cbegin(); it != fCharsOf.cend(); ++it)
        hb_set_add(glyphs, it.key());
    // The pages name glyphs by their numbers in the whole font; what a PDF's font needs
    // besides the outlines and their metrics is left out.
    hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_NO_HINTING |
                                         HB_SUBSET_FLAGS_DESUBROUTINIZE);
    hb_set_t* drop = hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
    for (const char* tag : {"name", "cmap", "GSUB", "GPOS", "GDEF", "kern", "gasp", "DSIG", "hdmx",
                            "VDMX", "LTSH", "post"})
        hb_set_add(drop, HB_TAG(tag[0], tag[1], tag[2], tag[3]));
    hb_face_t* sub = hb_subset_or_fail(face, input);
    QByteArray out;
    if (sub) {
        hb_blob_t* blob = hb_face_reference_blob(sub);
        unsigned length = 0;
        const char* data = hb_blob_get_data(blob, &length);
        // The bytes are copied out before the blob is released; if subsetting fails the result is
        // empty.
        out = QByteArray(data, qsizetype(length));
        hb_blob_destroy(blob);
        hb_face_destroy(sub);
    }
    hb_subset_input_destroy(input);
    hb_face_destroy(face);
    return out;
}

void TPdfFont::write(const TReserve& reserve, const TObject& object, const TStream& stream) const
{
    const bool cff = fRaw.fontTable("glyf").isEmpty();
    // Object numbers are reserved up front so that the dictionaries can refer to one another
    // before any is written.
    const int glyphFont = reserve();
    const int descriptor = reserve();
    const int file = reserve();
    const int toUnicode = reserve();
    // Scale from font units to the 1000 units per em of PDF glyph space; a font with 1000 units
    // per em keeps its numbers.
    const double k = 1000 / fUnitsPerEm;

    QList<quint16> used = fCharsOf.keys();
    std::sort(used.begin(), used.end());
    QByteArray widths;
    if (!used.isEmpty()) {
        QVarLengthArray<quint32> ids(used.size());
        std::copy(used.cbegin(), used.cend(), ids.begin());
        QVarLengthArray<QPointF> advances(used.size());
        fRaw.advancesForGlyphIndexes(ids.constData(), advances.data(), int(ids.size()),
                                     QRawFont::UseDesignMetrics);
        // Runs of consecutive glyphs share one entry: first [w w w ...].
        for (qsizetype i = 0; i < used.size();) {
            // Consecutive glyph numbers share one entry: used glyphs 3, 4, 5 and 9 give "3 [w w w
            // ] 9 [w ] ".
            widths += QByteArray::number(used[i]) + " [";
            qsizetype j = i;
            do {
                widths += number(advances[j].x() * k) + ' ';
                ++j;
            } while (j < used.size() && used[j] == used[j - 1] + 1);
            widths += "] ";
            i = j;
        }
    }
    object(fId, "<< /Type /Font /Subtype /Type0 /BaseFont /" + fBaseName +
                    " /Encoding /Identity-H /DescendantFonts [" + QByteArray::number(glyphFont) +
                    " 0 R] /ToUnicode " + QByteArray::number(toUnicode) + " 0 R >>");
    // CFF outlines make a CIDFontType0, and TrueType makes a CIDFontType2 whose Identity
    // CIDToGIDMap makes each code its glyph number. /DW 1000 covers glyphs absent from /W, such as
    // glyph 0.
    object(glyphFont,
           "<< /Type /Font /Subtype /" + QByteArray(cff ? "CIDFontType0" : "CIDFontType2") +
               " /BaseFont /" + fBaseName +
               " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
               " /FontDescriptor " +
               QByteArray::number(descriptor) + " 0 R" +
               (cff ? QByteArray() : QByteArray(" /CIDToGIDMap /Identity")) + " /DW 1000 /W [" +
               widths + "] >>");
    const QRectF box = fRaw.boundingRect(0); // the missing glyph's box: a sensible bound
    const QByteArray head = fRaw.fontTable("head");
    QByteArray bbox;
    // head holds xMin, yMin, xMax and yMax as signed 16-bit big-endian values at offsets 36 to 42.
    // A shorter table falls back to the missing glyph's box with y negated, since Qt's y axis
    // points down.
    if (head.size() >= 44) {
        const auto s16 = [&head](int at) {
            return double(qint16((uchar(head[at]) << 8) | uchar(head[at + 1])));
        };
        bbox = number(s16(36) * k) + ' ' + number(s16(38) * k) + ' ' + number(s16(40) * k) + ' ' +
               number(s16(42) * k);
    } else {
        bbox = "0 " + number(-box.bottom() * k) + " 1000 " + number(-box.top() * k);
    }
    // 32 marks a nonsymbolic font, and 64 adds italic for any style other than normal.
    const int flags = 32 | (fRaw.style() == QFont::StyleNormal ? 0 : 64);
    object(descriptor,
           "<< /Type /FontDescriptor /FontName /" + fBaseName + " /Flags " +
               QByteArray::number(flags) + " /FontBBox [" + bbox + "] /ItalicAngle 0 /Ascent " +
               number(fRaw.ascent() * k) + " /Descent " + number(-fRaw.descent() * k) +
               " /CapHeight " + number(fRaw.capHeight() * k) + " /StemV 80 /" +
               (cff ? "FontFile3" : "FontFile2") + ' ' + QByteArray::number(file) + " 0 R >>");
    const QByteArray bytes = subset();
    // A CFF subset goes in FontFile3 as OpenType; a TrueType subset goes in FontFile2, with
    // Length1 giving its byte count.
    stream(file,
           cff ? QByteArray(" /Subtype /OpenType")
               : " /Length1 " + QByteArray::number(bytes.size()),
           bytes);
    // The ToUnicode map lets text be copied and searched in the PDF.
    stream(toUnicode, QByteArray(), cmapOf(fCharsOf));
}
