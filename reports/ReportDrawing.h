// The report engine's fonts and frames, shared by its layout and its painting.
#pragma once

#include <QFont>
#include <QList>
#include <QRectF>

class QPainter;
struct TReportObject;

// Texts are measured and drawn glyph by glyph at the font's own advances, without kerning,
// ligatures or hinting: the same at every resolution, and as the PDF writer places them.
QFont ReportFont(const TReportObject& o, double pointSize);

// The frames of a page's boxes as lines: an edge that boxes share, or that goes on from one
// box to the next, is one line drawn once.
void DrawFrames(QPainter& p, const QList<QRectF>& boxes, double width);
