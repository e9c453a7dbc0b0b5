// GIF pictures through giflib: Qt reads GIF but cannot write it.
#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <functional>

class QIODevice;

// At most 256 colours for `img`: every colour when it has no more; else black, white, a
// grey ramp for the text's anti-aliasing and the most frequent other colours (a graph's
// lines), so that text stays black and lines keep their colour.
QList<QRgb> gifPalette(const QImage& img);

// `img` as a GIF89a with the palette above, each pixel its nearest palette colour.
// `tick` is called between slices of the work (a page takes a while); false from it stops
// the writing.
bool writeGif(const QImage& img, QIODevice& out, QString* error = nullptr,
              const std::function<bool()>& tick = {});
