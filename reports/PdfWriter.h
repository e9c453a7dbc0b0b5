// A PDF written page by page as it is painted through QPainter. Made for long reports of
// short, much repeated texts: each text is drawn as one run of glyphs whose codes are kept
// once per font and text, the fonts are embedded as subsets of the glyphs used (with the
// map back to their characters, so that text can be searched and copied), an image drawn
// on many pages is kept once, and each page's content is compressed and written as soon as
// the page ends. Only the document's structure (pages, fonts, images) stays in memory.
//
// Paths, lines, rectangles, points, polygons, solid pens and brushes, clip rectangles and
// paths, images and pixmaps and any affine transform are drawn as vectors and images; what
// the engine does not draw itself (gradients, patterns, opacity) QPainter brings to it as
// images.
#pragma once

#include <QPaintDevice>
#include <QSizeF>
#include <QString>
#include <memory>

class QIODevice;
class QFont;
class QPointF;
class QTransform;
class TPdfEngine;

class TPdfWriter : public QPaintDevice
{
public:
    // Pages of `pageMm` (width, height in millimetres) at `dpi` device pixels per inch,
    // written into `out`, which must stay open until the painter ends.
    TPdfWriter(QIODevice* out, QSizeF pageMm, int dpi = 300);
    ~TPdfWriter() override;

    void setTitle(const QString& title);
    void setCreator(const QString& creator);
    // Ends the page painted and starts the next; false when the output failed.
    bool newPage();
    // The output failed (a write error); the file is not whole.
    bool failed() const;

    // Draws one line of plain text with its baseline starting at `pos` (device pixels,
    // before `transform`), as QPainter::drawText(pos, text) would with this font and a
    // black pen, without QPainter's shaping: the report's texts are measured without
    // kerning, glyph by glyph, the way they are drawn here.
    void drawPlainText(const QTransform& transform, const QPointF& pos, const QFont& font,
                       const QString& text);

    QPaintEngine* paintEngine() const override;

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    std::unique_ptr<TPdfEngine> fEngine;
    QSizeF fPageMm;
    int fDpi;
};
