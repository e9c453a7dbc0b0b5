/*
 * Writes a PDF file straight to a QIODevice as a QPaintEngine: QPainter's drawing calls land in
 * TPdfEngine, which maps every coordinate through the painter's transform itself and appends
 * content operators to the buffer of the current page. Each finished page becomes a compressed
 * content stream and a page object. Object numbers come from reserve(), which grows the table of
 * byte offsets that the cross-reference section is written from at the end. Objects 1 to 3
 * (catalogue, page tree, resources) are reserved by begin() but written last, because they list
 * every page, font and image. TPdfWriter is the paint device around the engine; calls must run
 * begin, drawing and newPage, then end.
 */
#include "PdfWriter.h"

#include "PdfFonts.h"
#include "PdfSyntax.h"

#include <QFontMetricsF>
#include <QHash>
#include <QIODevice>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <vector>

namespace {

constexpr double kPtPerInch = 72;
constexpr double kMmPerInch = 25.4;

} // namespace

// The engine behind the writer: the file's objects, the page being painted and the state
// last written into it, so that each change of colour, line or font is written once.
class TPdfEngine : public QPaintEngine
{
public:
    // The cleared features (gradients, pattern and masked brushes, opacity, perspective,
    // composition and blend modes) are declared unsupported; the brush is only ever written as its
    // plain colour. `pagePt` is in points, and `dpi` relates the painter's device pixels to them.
    TPdfEngine(QIODevice* out, QSizeF pagePt, int dpi)
        : QPaintEngine(QPaintEngine::PaintEngineFeatures(
              QPaintEngine::AllFeatures & ~QPaintEngine::PatternBrush &
              ~QPaintEngine::LinearGradientFill & ~QPaintEngine::RadialGradientFill &
              ~QPaintEngine::ConicalGradientFill & ~QPaintEngine::PerspectiveTransform &
              ~QPaintEngine::PorterDuff & ~QPaintEngine::ConstantOpacity &
              ~QPaintEngine::MaskedBrush & ~QPaintEngine::BlendModes &
              ~QPaintEngine::RasterOpModes & ~QPaintEngine::ObjectBoundingModeGradients)),
          fOut(out), fPagePt(pagePt), fDpi(dpi)
    {}

    // Read only by finishDocument, so both may be set at any time before end(); the creator is
    // written as the Producer too.
    QString title;
    QString creator;

    // A second begin() neither restarts the file nor writes a header; it only reports the earlier
    // outcome. Entry 0 of fOffsets is the free object, so reserve() hands out numbers from 4.
    bool begin(QPaintDevice*) override
    {
        if (fStarted)
            return !fFailed;
        fStarted = true;
        fOffsets.assign(4, 0); // 1 the catalogue, 2 the page tree, 3 the resources
        write("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
        startPage();
        return !fFailed;
    }

    // The open page is finished first, because finishDocument lists fPages and writes the offsets
    // table.
    bool end() override
    {
        if (!fStarted || fEnded)
            return !fFailed;
        fEnded = true;
        finishPage();
        finishDocument();
        return !fFailed;
    }

    // Fails before begin() and after end(), when no page is open.
    bool newPage()
    {
        if (!fStarted || fEnded)
            return false;
        finishPage();
        startPage();
        return !fFailed;
    }

    bool failed() const { return fFailed; }
    Type type() const override { return QPaintEngine::User; }

    // The transform is taken before the clip, so clipBy maps a new clip path with the transform of
    // the same state change. Re-enabling the clip reuses the kept fClip; the region is turned into
    // a path.
    void updateState(const QPaintEngineState& s) override
    {
        const DirtyFlags f = s.state();
        if (f & DirtyTransform)
            fTransform = s.transform();
        if (f & DirtyPen)
            fPen = s.pen();
        if (f & DirtyBrush)
            fBrush = s.brush();
        if (f & DirtyClipEnabled)
            setClip(s.isClipEnabled() ? fClip : QPainterPath(), s.isClipEnabled());
        if (f & DirtyClipPath)
            clipBy(s.clipPath(), s.clipOperation());
        if (f & DirtyClipRegion) {
            QPainterPath p;
            p.addRegion(s.clipRegion());
            clipBy(p, s.clipOperation());
        }
    }

    // The op is chosen before mapping, so a path with neither pen nor brush costs nothing; the
    // mapped path is in device pixels, which the page's single cm turns into points.
    void drawPath(const QPainterPath& path) override
    {
        const char* op = paintOp(path.fillRule());
        if (!op)
            return;
        const QPainterPath mapped = fTransform.map(path);
        if (clippedAway(mapped.controlPointRect()))
            return;
        beginGraphics();
        pathOps(mapped);
        fPage.append(op).append('\n');
    }

    // A polyline is only stroked and left open; the other modes close the outline with h and fill
    // it by their rule. Unlike drawPath, nothing is tested against the clip here.
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override
    {
        if (count < 2)
            return;
        const bool line = mode == PolylineMode;
        const char* op =
            line ? strokeOp() : paintOp(mode == OddEvenMode ? Qt::OddEvenFill : Qt::WindingFill);
        if (!op)
            return;
        beginGraphics();
        for (int i = 0; i < count; ++i) {
            const QPointF p = fTransform.map(points[i]);
            PdfNumber(fPage, p.x());
            PdfNumber(fPage, p.y());
            fPage.append(i == 0 ? "m\n" : "l\n");
        }
        if (!line)
            fPage.append("h ");
        fPage.append(op).append('\n');
    }

    // One box around all lines is tested against the clip; each line becomes its own subpath, and
    // a single S strokes them all.
    void drawLines(const QLineF* lines, int count) override
    {
        const char* op = strokeOp();
        if (!op)
            return;
        QRectF box;
        for (int i = 0; i < count; ++i)
            box |= QRectF(lines[i].p1(), lines[i].p2()).normalized();
        if (clippedAway(fTransform.mapRect(box)))
            return;
        beginGraphics();
        for (int i = 0; i < count; ++i) {
            const QLineF l = fTransform.map(lines[i]);
            PdfNumber(fPage, l.x1());
            PdfNumber(fPage, l.y1());
            fPage.append("m ");
            PdfNumber(fPage, l.x2());
            PdfNumber(fPage, l.y2());
            fPage.append("l\n");
        }
        fPage.append(op).append('\n');
    }

    // A rotating transform cannot keep a rectangle axis-aligned for re, so each one goes through
    // drawPath. Otherwise each rectangle is tested on its own, the state is written before the
    // first one kept, and one op paints them all: of two rectangles, one outside the clip, only
    // one re is written.
    void drawRects(const QRectF* rects, int count) override
    {
        if (fTransform.isRotating()) {
            for (int i = 0; i < count; ++i) {
                QPainterPath p;
                p.addRect(rects[i]);
                drawPath(p);
            }
            return;
        }
        const char* op = paintOp(Qt::WindingFill);
        if (!op)
            return;
        bool begun = false;
        for (int i = 0; i < count; ++i) {
            const QRectF r = fTransform.mapRect(rects[i]);
            if (clippedAway(r))
                continue;
            if (!begun)
                beginGraphics();
            begun = true;
            for (const double v : {r.x(), r.y(), r.width(), r.height()})
                PdfNumber(fPage, v);
            fPage.append("re\n");
        }
        if (begun)
            fPage.append(op).append('\n');
    }

    // fPen is swapped for the round-capped copy so that beginGraphics writes its line state, then
    // swapped back; the next drawing compares line states and rewrites the real one.
    void drawPoints(const QPointF* points, int count) override
    {
        if (fPen.style() == Qt::NoPen)
            return;
        // A point is a dot of the pen's width: a line of no length with round ends.
        QPen pen = fPen;
        pen.setCapStyle(Qt::RoundCap);
        std::swap(pen, fPen);
        beginGraphics();
        for (int i = 0; i < count; ++i) {
            const QPointF p = fTransform.map(points[i]);
            PdfNumber(fPage, p.x());
            PdfNumber(fPage, p.y());
            fPage.append("m ");
            PdfNumber(fPage, p.x());
            PdfNumber(fPage, p.y());
            fPage.append("l S\n");
        }
        std::swap(pen, fPen);
    }

    void drawPixmap(const QRectF& r, const QPixmap& pm, const QRectF& sr) override
    {
        drawImage(r, pm.toImage(), sr, Qt::AutoColor);
    }

    // The source rectangle is widened to whole pixels and cut to the image; a copy is made only
    // when a part is shown. The whole image is drawn into the place its clip test covers.
    void drawImage(const QRectF& r, const QImage& image, const QRectF& sr,
                   Qt::ImageConversionFlags) override
    {
        if (image.isNull() || r.isEmpty())
            return;
        const QRect whole = image.rect();
        const QRect part = sr.toAlignedRect() & whole;
        if (clippedAway(fTransform.mapRect(r)))
            return;
        const QImage shown = part == whole ? image : image.copy(part);
        const QByteArray name = imageName(shown);
        beginGraphics();
        // The image's unit square onto the rectangle, its first row at the top.
        const QTransform place =
            QTransform(r.width(), 0, 0, -r.height(), r.x(), r.bottom()) * fTransform;
        // Example: r = (10, 20, 100, 50) maps the unit square's (0,0) to (10,70) and (1,1) to
        // (110,20); q and Q keep that cm from the later drawings.
        fPage.append("q ");
        PdfMatrix(fPage, place);
        fPage.append("cm /").append(name).append(" Do Q\n");
    }

    // Text takes the pen's colour, so with no pen nothing is drawn.
    void drawTextItem(const QPointF& p, const QTextItem& ti) override
    {
        if (fPen.style() == Qt::NoPen)
            return;
        if (!drawRun(fTransform, p, ti.font(), ti.text(), fPen.color()))
            QPaintEngine::drawTextItem(p, ti); // glyphs of other fonts, as outlines
    }

    // Called by the writer, not through QPainter, so the clip is fetched from the painter first
    // and the transform comes as an argument. The whole line is tried as one run; only when a
    // character is missing is it split into stretches of alternating coverage. Example: "ab" plus
    // a missing character plus "c" gives the runs "ab" (text), the missing one (outline), "c"
    // (text), each starting where the last one's advance ended.
    void drawPlainText(const QTransform& t, const QPointF& p, const QFont& font,
                       const QString& text)
    {
        followPainterClip();
        if (drawRun(t, p, font, text, Qt::black))
            return;
        // Characters the font lacks are drawn as outlines in the font Qt falls back to; the
        // rest of the line stays text.
        TPdfFont* f = fontFor(font);
        const double size = pixelSize(font);
        QPointF at = p;
        for (qsizetype i = 0; i < text.size();) {
            const bool ofFont =
                f && f->covers(QStringView(text).mid(i, 1 + text[i].isHighSurrogate()));
            qsizetype j = i;
            while (j < text.size()) {
                // A high surrogate counts as two units only when something follows it, so a pair
                // is never split between stretches.
                const qsizetype n = text[j].isHighSurrogate() && j + 1 < text.size() ? 2 : 1;
                if ((f && f->covers(QStringView(text).mid(j, n))) != ofFont)
                    break;
                j += n;
            }
            const QString part = text.mid(i, j - i);
            if (ofFont) {
                drawRun(t, at, font, part, Qt::black);
                // The advance in ems times the size in pixels gives device pixels.
                at.rx() += f->advance(part) * size;
            } else {
                drawOutline(t, at, font, part);
                // Metrics on the painter's device, so the advance is measured at that device's
                // resolution.
                at.rx() += QFontMetricsF(font, painter() ? painter()->device() : nullptr)
                               .horizontalAdvance(part);
            }
            i = j;
        }
    }

private:
    // ---- the file
    void write(const QByteArray& bytes)
    {
        // The first short write sets fFailed; later writes are dropped and fPos stops counting.
        if (fFailed)
            return;
        if (fOut->write(bytes) != bytes.size())
            fFailed = true;
        fPos += bytes.size();
    }

    // An object number is its index in fOffsets; its offset stays 0 until object() or stream()
    // writes it, so each number reserved must be written once.
    int reserve()
    {
        fOffsets.push_back(0);
        return int(fOffsets.size()) - 1;
    }

    // The offset is taken before the write, so the table points at the "id 0 obj" line.
    void object(int id, const QByteArray& body)
    {
        fOffsets[size_t(id)] = fPos;
        write(QByteArray::number(id) + " 0 obj\n" + body + "\nendobj\n");
    }

    // The dictionary is spliced in after "<<", so callers pass it with a leading space, or empty;
    // the Length is that of the compressed bytes.
    void stream(int id, const QByteArray& dict, const QByteArray& data)
    {
        const QByteArray packed = qCompress(data, 6).mid(4); // the zlib stream without Qt's size
        fOffsets[size_t(id)] = fPos;
        write(QByteArray::number(id) + " 0 obj\n<<" + dict + " /Filter /FlateDecode /Length " +
              QByteArray::number(packed.size()) + ">>\nstream\n");
        write(packed);
        write("\nendstream\nendobj\n");
    }

    // ---- pages
    void startPage()
    {
        // Each content stream starts in the default graphics state, so nothing written before
        // carries over.
        fPage.clear();
        forgetWrittenState();
        fClipGroup = false;
        // Device pixels, y down, onto points, y up.
        const double k = kPtPerInch / fDpi;
        // Example: at 300 dpi k is 0.24 and an A4 page gives "0.24 0 0 -0.24 0 842 cm", taking the
        // device's top-left pixel to the page's top-left corner.
        PdfNumber(fPage, k);
        fPage.append("0 0 ");
        PdfNumber(fPage, -k);
        fPage.append("0 ");
        PdfNumber(fPage, std::round(fPagePt.height()));
        fPage.append("cm\n");
        // A clip still on is written again into the new page's stream.
        if (fClipOn)
            fClipDirty = true;
    }

    void finishPage()
    {
        // The text object and the clip's q are closed so the stream is balanced; the content
        // number is reserved before the page's, which refers to it.
        endText();
        if (fClipGroup)
            fPage.append("Q\n");
        const int content = reserve();
        stream(content, QByteArray(), fPage);
        const int page = reserve();
        object(page, "<<\n/Type /Page\n/Parent 2 0 R\n/MediaBox [0 0 " +
                         QByteArray::number(qRound(fPagePt.width())) + ' ' +
                         QByteArray::number(qRound(fPagePt.height())) +
                         "]\n/Resources 3 0 R\n/Contents " + QByteArray::number(content) +
                         " 0 R\n>>");
        fPages.push_back(page);
        fPage.clear();
    }

    // Fonts are written first because their write() reserves further numbers, and every number
    // must be written before the offsets table. With one page and no fonts or images the numbers
    // are 1 to 3, content 4, page 5, info 6, and the table has 7 entries.
    void finishDocument()
    {
        QByteArray fonts;
        for (const auto& f : fFonts) {
            f->write([this] { return reserve(); },
                     [this](int id, const QByteArray& body) { object(id, body); },
                     [this](int id, const QByteArray& dict, const QByteArray& data) {
                         stream(id, dict, data);
                     });
            fonts += " /" + f->resourceName() + ' ' + QByteArray::number(f->objectId()) + " 0 R";
        }
        QByteArray images;
        for (auto it = fImages.cbegin(); it != fImages.cend(); ++it)
            images += " /" + it->name + ' ' + QByteArray::number(it->id) + " 0 R";
        object(3, "<< /ProcSet [/PDF /Text /ImageB /ImageC] /Font <<" + fonts + " >> /XObject <<" +
                      images + " >> >>");
        QByteArray kids;
        for (const int p : fPages)
            kids += QByteArray::number(p) + " 0 R ";
        object(2, "<<\n/Type /Pages\n/Kids [" + kids + "]\n/Count " +
                      QByteArray::number(qsizetype(fPages.size())) + "\n>>");
        object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        const int info = reserve();
        object(info, "<< /Title " + PdfTextString(title) + " /Creator " + PdfTextString(creator) +
                         " /Producer " + PdfTextString(creator) + " >>");
        const qint64 xref = fPos;
        QByteArray table =
            "xref\n0 " + QByteArray::number(qsizetype(fOffsets.size())) + "\n0000000000 65535 f \n";
        // Each entry is ten digits of offset and five of generation; entry 0 heads the free list.
        for (size_t i = 1; i < fOffsets.size(); ++i)
            table += QByteArray::number(fOffsets[i]).rightJustified(10, '0') + " 00000 n \n";
        write(table);
        write("trailer\n<< /Size " + QByteArray::number(qsizetype(fOffsets.size())) +
              " /Root 1 0 R /Info " + QByteArray::number(info) + " 0 R >>\nstartxref\n" +
              QByteArray::number(xref) + "\n%%EOF\n");
    }

    // ---- state written into the page
    void forgetWrittenState()
    {
        // An empty snippet never equals a written one, so beginGraphics and drawRun write the
        // state anew.
        fStrokeColour = QByteArray();
        fFillColour = QByteArray();
        fLineState = QByteArray();
        fFontState = QByteArray();
    }

    void endText()
    {
        if (fInText)
            fPage.append("ET\n");
        fInText = false;
    }

    // Paths are kept in device space, mapped by the transform current when the clip is set.
    // IntersectClip with no clip on acts as a replacement.
    void clipBy(const QPainterPath& path, Qt::ClipOperation op)
    {
        const QPainterPath mapped = fTransform.map(path);
        if (op == Qt::NoClip)
            setClip(QPainterPath(), false);
        else if (op == Qt::IntersectClip && fClipOn)
            setClip(fClip.intersected(mapped), true);
        else
            setClip(mapped, true);
    }

    // The box lets clippedAway test drawings cheaply; the clip itself is written only at the next
    // drawing, by applyClip.
    void setClip(const QPainterPath& clip, bool on)
    {
        fClip = clip;
        fClipBox = clip.boundingRect();
        fClipOn = on;
        fClipDirty = true;
    }

    // A drawing wholly outside the clip is left out: some painters (the text layout's
    // tables) draw a whole document on every page and leave the rest to the clip.
    bool clippedAway(const QRectF& box) const
    {
        // Strokes reach beyond their geometry, so the box is grown by the pen width plus one
        // pixel: a 4-pixel pen grows it by 5 on each side.
        const double m = fPen.style() == Qt::NoPen ? 1 : penWidth() + 1;
        return fClipOn && !fClipBox.intersects(box.adjusted(-m, -m, m, m));
    }

    // The text drawn without QPainter gets the painter's clip as it is now: QPainter hands
    // its state over only at its own next drawing.
    void followPainterClip()
    {
        // Every call marks the clip changed, so the next run closes and reopens the clip group.
        const QPainter* p = painter();
        if (!p)
            return;
        if (!p->hasClipping()) {
            if (fClipOn)
                setClip(QPainterPath(), false);
            return;
        }
        setClip(p->transform().map(p->clipPath()), true);
    }

    // A PDF clip only shrinks within its q, so a change needs Q, which also restores colours, line
    // state and font, hence forgetWrittenState. q and Q cannot stand inside BT/ET, so text is
    // ended first.
    void applyClip()
    {
        if (!fClipDirty)
            return;
        fClipDirty = false;
        endText();
        if (fClipGroup) {
            fPage.append("Q\n");
            forgetWrittenState();
            fClipGroup = false;
        }
        if (!fClipOn)
            return;
        fPage.append("q\n");
        pathOps(fClip);
        fPage.append(fClip.fillRule() == Qt::OddEvenFill ? "W* n\n" : "W n\n");
        fClipGroup = true;
    }

    // The clip goes first since its Q resets what was written; each colour is written only for the
    // part that paints.
    void beginGraphics()
    {
        applyClip();
        endText();
        if (fPen.style() != Qt::NoPen) {
            QByteArray stroke;
            PdfColour(stroke, fPen.color(), "RG");
            if (stroke != fStrokeColour)
                fPage.append(fStrokeColour = stroke);
            const QByteArray line = lineState();
            if (line != fLineState)
                fPage.append(fLineState = line);
        }
        if (fBrush.style() != Qt::NoBrush) {
            QByteArray fill;
            PdfColour(fill, fBrush.color(), "rg");
            if (fill != fFillColour)
                fPage.append(fFillColour = fill);
        }
    }

    // Cosmetic pens ignore the transform, and width 0 means one pixel; others scale by the square
    // root of the determinant: scaling by 2 turns a 1.5 pen into 3.
    double penWidth() const
    {
        const double scale = std::sqrt(std::abs(fTransform.determinant()));
        if (fPen.isCosmetic())
            return fPen.widthF() > 0 ? fPen.widthF() : 1.0;
        return std::max(fPen.widthF(), 0.0) * scale;
    }

    // Qt's dash pattern is in pen widths, multiplied here by the width, at least 1 so a thin pen
    // still dashes: a dash of {4, 2} at width 3 writes [12 6]. A square cap gives 2 and a miter
    // join 0.
    QByteArray lineState() const
    {
        QByteArray s;
        const double w = penWidth();
        PdfNumber(s, w);
        s.append("w ");
        s.append(fPen.capStyle() == Qt::FlatCap    ? "0"
                 : fPen.capStyle() == Qt::RoundCap ? "1"
                                                   : "2");
        s.append(" J ");
        s.append(fPen.joinStyle() == Qt::RoundJoin   ? "1"
                 : fPen.joinStyle() == Qt::BevelJoin ? "2"
                                                     : "0");
        s.append(" j [");
        if (fPen.style() != Qt::SolidLine)
            for (const double d : fPen.dashPattern())
                PdfNumber(s, d * std::max(w, 1.0));
        s.append("] 0 d\n");
        return s;
    }

    const char* strokeOp() const { return fPen.style() == Qt::NoPen ? nullptr : "S"; }

    // B and B* fill, then stroke; the starred forms use the even-odd rule. Null when there is
    // neither pen nor brush.
    const char* paintOp(Qt::FillRule rule) const
    {
        const bool stroke = fPen.style() != Qt::NoPen;
        const bool fill = fBrush.style() != Qt::NoBrush;
        if (stroke && fill)
            return rule == Qt::OddEvenFill ? "B*" : "B";
        if (fill)
            return rule == Qt::OddEvenFill ? "f*" : "f";
        return stroke ? "S" : nullptr;
    }

    // QPainterPath stores a cubic as a CurveTo element and two data elements, read together as one
    // c; a CurveTo without both following elements is written as a line.
    void pathOps(const QPainterPath& path)
    {
        for (int i = 0; i < path.elementCount(); ++i) {
            const QPainterPath::Element& e = path.elementAt(i);
            if (e.type == QPainterPath::CurveToElement && i + 2 < path.elementCount()) {
                for (int k = 0; k < 3; ++k) {
                    PdfNumber(fPage, path.elementAt(i + k).x);
                    PdfNumber(fPage, path.elementAt(i + k).y);
                }
                fPage.append("c\n");
                i += 2;
                continue;
            }
            PdfNumber(fPage, e.x);
            PdfNumber(fPage, e.y);
            fPage.append(e.type == QPainterPath::MoveToElement ? "m\n" : "l\n");
        }
    }

    // ---- text
    double pixelSize(const QFont& font) const
    {
        // Example: 10 points at 300 dpi is 41.67 pixels.
        return font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * fDpi / kPtPerInch;
    }

    void drawOutline(const QTransform& t, const QPointF& p, const QFont& font, const QString& text)
    {
        // The outline at 16 times its size in pixels, scaled down: a font without a device
        // is sized for the screen, and in whole pixels.
        QFont big(font);
        // Example: 41.67 pixels become 667, scaled back to 41.6875; addText puts the baseline at
        // the origin, which the matrix moves to `p`.
        big.setPixelSize(qRound(pixelSize(font) * 16));
        QPainterPath path;
        path.addText(QPointF(), big, text);
        const QTransform saved = fTransform;
        const QPen pen = fPen;
        const QBrush brush = fBrush;
        fTransform = QTransform(1.0 / 16, 0, 0, 1.0 / 16, p.x(), p.y()) * t;
        fPen = Qt::NoPen;
        fBrush = Qt::black;
        drawPath(path);
        fTransform = saved;
        fPen = pen;
        fBrush = brush;
    }

    // False when the font cannot be embedded or lacks a glyph, so the caller draws outlines; true
    // for empty text. BT stays open across runs until a graphics drawing or clip change ends it.
    bool drawRun(const QTransform& t, const QPointF& pos, const QFont& font, const QString& text,
                 const QColor& colourOf)
    {
        if (text.isEmpty())
            return true;
        TPdfFont* f = fontFor(font);
        const QByteArray* run = f ? f->run(text) : nullptr;
        if (!run)
            return false;
        applyClip();
        QByteArray fill;
        PdfColour(fill, colourOf, "rg");
        if (fill != fFillColour) {
            // A colour may be set inside a text object.
            fPage.append(fFillColour = fill);
        }
        if (!fInText) {
            fPage.append("BT\n");
            fInText = true;
            // Td moves from the last line's start within this text object, so a new BT must begin
            // with Tm.
            fTextUpright = false;
        }
        const double size = pixelSize(font);
        QByteArray fontState = '/' + f->resourceName() + ' ';
        // The size is in device pixels, which the page's cm scales to points; Tf persists across
        // text objects until a Q.
        PdfNumber(fontState, size);
        fontState.append("Tf\n");
        if (fontState != fFontState)
            fPage.append(fFontState = fontState);
        // Text space (y up) onto the device (y down); a line in the same direction as the
        // last moves from it.
        const QPointF at = t.map(pos);
        const bool upright = t.m11() == 1 && t.m12() == 0 && t.m21() == 0 && t.m22() == 1;
        if (upright && fTextUpright) {
            // The page's cm flips y: from a line at (100, 200) to one at (100, 250) writes "0 -50
            // Td", down 50 pixels.
            PdfNumber(fPage, at.x() - fTextAt.x());
            PdfNumber(fPage, fTextAt.y() - at.y());
            fPage.append("Td <");
        } else {
            PdfNumber(fPage, t.m11());
            PdfNumber(fPage, t.m12());
            // The y row is negated so glyphs drawn y-up stand upright after the flip.
            PdfNumber(fPage, -t.m21());
            PdfNumber(fPage, -t.m22());
            PdfNumber(fPage, at.x());
            PdfNumber(fPage, at.y());
            fPage.append("Tm <");
        }
        fTextUpright = upright;
        fTextAt = at;
        fPage.append(*run).append("> Tj\n");
        return true;
    }

    // Fonts differing only in size share one TPdfFont. A font that cannot be embedded is kept as
    // null, so it is not tried again; its index is not used, so resource names stay F1, F2 and so
    // on.
    TPdfFont* fontFor(const QFont& font)
    {
        if (fLastFont && font == fLastQFont)
            return fLastFont;
        const QString key = font.family() + u'/' + QString::number(font.weight()) + u'/' +
                            QString::number(int(font.style()));
        auto it = fFontByKey.find(key);
        if (it == fFontByKey.end()) {
            std::unique_ptr<TPdfFont> f =
                TPdfFont::create(font, int(fFonts.size()) + 1, [this] { return reserve(); });
            it = fFontByKey.insert(key, f.get());
            if (f)
                fFonts.push_back(std::move(f));
        }
        fLastQFont = font;
        fLastFont = *it;
        return fLastFont;
    }

    // ---- images
    struct TImageObject
    {
        // The number of the image XObject.
        int id;
        // The resource name, Im followed by its count, listed in object 3.
        QByteArray name;
    };

    // Keyed by QImage::cacheKey, so the same image drawn again reuses its object. The pixels are
    // written as 24-bit RGB, with rows copied without their scan-line padding; the alpha channel
    // becomes a grey soft mask referenced by /SMask.
    QByteArray imageName(const QImage& image)
    {
        const qint64 key = image.cacheKey();
        if (auto it = fImages.constFind(key); it != fImages.cend())
            return it->name;
        const TImageObject o{reserve(), "Im" + QByteArray::number(fImages.size() + 1)};
        const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
        QByteArray pixels;
        pixels.reserve(rgb.width() * rgb.height() * 3);
        for (int y = 0; y < rgb.height(); ++y)
            pixels.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), rgb.width() * 3);
        QByteArray dict = " /Type /XObject /Subtype /Image /Width " +
                          QByteArray::number(rgb.width()) + " /Height " +
                          QByteArray::number(rgb.height()) +
                          " /ColorSpace /DeviceRGB /BitsPerComponent 8";
        if (image.hasAlphaChannel()) {
            const QImage alpha = image.convertToFormat(QImage::Format_Alpha8);
            QByteArray a;
            a.reserve(alpha.width() * alpha.height());
            for (int y = 0; y < alpha.height(); ++y)
                a.append(reinterpret_cast<const char*>(alpha.constScanLine(y)), alpha.width());
            const int mask = reserve();
            stream(mask,
                   " /Type /XObject /Subtype /Image /Width " + QByteArray::number(alpha.width()) +
                       " /Height " + QByteArray::number(alpha.height()) +
                       " /ColorSpace /DeviceGray /BitsPerComponent 8",
                   a);
            dict += " /SMask " + QByteArray::number(mask) + " 0 R";
        }
        stream(o.id, dict, pixels);
        fImages.insert(key, o);
        return o.name;
    }

    QIODevice* fOut;
    QSizeF fPagePt;
    int fDpi;
    bool fStarted = false;
    bool fEnded = false;
    bool fFailed = false;
    // The byte offset of the next write, that is, the offset of the next object.
    qint64 fPos = 0;
    std::vector<qint64> fOffsets;
    std::vector<int> fPages;
    // The content of the page being painted, flushed by finishPage.
    QByteArray fPage;

    // The painter's latest transform, applied by the engine to every coordinate.
    QTransform fTransform;
    QPen fPen;
    QBrush fBrush;
    // The clip in device pixels; fClipOn says whether it applies.
    QPainterPath fClip;
    QRectF fClipBox;
    bool fClipOn = false;
    // Set when the clip changed and the page's stream does not yet show it.
    bool fClipDirty = false;
    bool fClipGroup = false; // the page has a clip's q open
    bool fInText = false;
    bool fTextUpright = false; // the last line's matrix was a move only
    QPointF fTextAt;           // where the last line started, on the device
    // The last snippets written, compared byte for byte before writing again.
    QByteArray fStrokeColour, fFillColour, fLineState, fFontState;

    // Owns the fonts in the order of their resource indices.
    std::vector<std::unique_ptr<TPdfFont>> fFonts;
    QHash<QString, TPdfFont*> fFontByKey;
    QFont fLastQFont;
    TPdfFont* fLastFont = nullptr;
    // Keyed by image cache key.
    QHash<qint64, TImageObject> fImages;
};

// Millimetres to points: A4, 210 × 297 mm, gives 595.28 × 841.89 points.
TPdfWriter::TPdfWriter(QIODevice* out, QSizeF pageMm, int dpi)
    : fEngine(std::make_unique<TPdfEngine>(out, pageMm / kMmPerInch * kPtPerInch, dpi)),
      fPageMm(pageMm), fDpi(dpi)
{}

TPdfWriter::~TPdfWriter() = default;

void TPdfWriter::setTitle(const QString& title)
{
    fEngine->title = title;
}

void TPdfWriter::setCreator(const QString& creator)
{
    fEngine->creator = creator;
}

bool TPdfWriter::newPage()
{
    return fEngine->newPage();
}

bool TPdfWriter::failed() const
{
    return fEngine->failed();
}

void TPdfWriter::drawPlainText(const QTransform& transform, const QPointF& pos, const QFont& font,
                               const QString& text)
{
    // Text drawn here bypasses QPainter; the engine uses the painter's clip but takes the
    // transform given.
    fEngine->drawPlainText(transform, pos, font, text);
}

QPaintEngine* TPdfWriter::paintEngine() const
{
    return fEngine.get();
}

// Sizes in device pixels at the writer's dpi: A4 at 300 dpi is 2480 × 3508.
int TPdfWriter::metric(PaintDeviceMetric metric) const
{
    switch (metric) {
    case PdmWidth:
        return qRound(fPageMm.width() / kMmPerInch * fDpi);
    case PdmHeight:
        return qRound(fPageMm.height() / kMmPerInch * fDpi);
    case PdmWidthMM:
        return qRound(fPageMm.width());
    case PdmHeightMM:
        return qRound(fPageMm.height());
    case PdmNumColors:
        return INT_MAX;
    case PdmDepth:
        return 32;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY:
        return fDpi;
    case PdmDevicePixelRatio:
        return 1;
    case PdmDevicePixelRatioScaled:
        return int(devicePixelRatioFScale());
    }
    return 0;
}
