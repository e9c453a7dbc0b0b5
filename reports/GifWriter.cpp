/*
 * Turns a rendered page into an 8-bit GIF with giflib. gifPalette counts the image's colours and
 * picks at most 256. writeGif sizes a giflib colour map from that palette, maps each pixel to its
 * nearest entry using a per-colour cache, and streams the rows to a QIODevice through
 * writeToDevice. It stops when the tick callback returns false.
 */
#include "GifWriter.h"

#include <QHash>
#include <QIODevice>
#include <algorithm>
#include <gif_lib.h>
#include <limits>

namespace {

constexpr int kPaletteSize = 256;
constexpr int kGreys = 32;

int distance(QRgb a, QRgb b)
{
    const int r = qRed(a) - qRed(b);
    const int g = qGreen(a) - qGreen(b);
    const int bl = qBlue(a) - qBlue(b);
    // Squared RGB distance, enough for comparing: colours (4,4,3) apart give 41, and colours
    // (4,4,4) apart give 48.
    return r * r + g * g + bl * bl;
}

bool isGrey(QRgb c)
{
    // A channel spread below 8 counts as grey, e.g. (120,124,127) with spread 7; such colours are
    // left to the grey ramp.
    return std::max({qRed(c), qGreen(c), qBlue(c)}) - std::min({qRed(c), qGreen(c), qBlue(c)}) < 8;
}

int writeToDevice(GifFileType* gif, const GifByteType* data, int size)
{
    auto* out = static_cast<QIODevice*>(gif->UserData);
    // giflib compares the returned count with size, so a short write makes its put calls fail.
    return int(out->write(reinterpret_cast<const char*>(data), size));
}

} // namespace

QList<QRgb> gifPalette(const QImage& img)
{
    const QImage rgb = img.convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        // Runs of one colour (the paper) counted at once.
        for (int x = 0; x < rgb.width();) {
            int run = 1;
            while (x + run < rgb.width() && line[x + run] == line[x])
                ++run;
            // Alpha is forced opaque, so colours that differ only in alpha count as one.
            counts[line[x] | 0xFF000000u] += run;
            x += run;
        }
    }
    QList<QRgb> palette;
    // With at most 256 distinct colours every colour is kept exactly, sorted by value so that the
    // order does not depend on the hash.
    if (counts.size() <= kPaletteSize) {
        palette = counts.keys();
        std::sort(palette.begin(), palette.end());
        return palette;
    }
    for (int i = 0; i < kGreys; ++i) {
        // 32 evenly spaced greys from 0 to 255: i=1 gives 8, i=16 gives 131 and i=31 gives 255, so
        // black and white are the ramp's ends.
        const int v = i * 255 / (kGreys - 1);
        palette.append(qRgb(v, v, v));
    }
    // The other colours by frequency; a colour close to one taken adds little.
    QList<std::pair<int, QRgb>> byCount;
    byCount.reserve(counts.size());
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (!isGrey(it.key()))
            byCount.append({it.value(), it.key()});
    std::sort(byCount.begin(), byCount.end(), [](const auto& a, const auto& b) {
        // Most frequent first; equal counts are ordered by colour value, so the result does not
        // depend on hash order.
        return a.first > b.first || (a.first == b.first && a.second < b.second);
    });
    for (const auto& [count, colour] : byCount) {
        if (palette.size() >= kPaletteSize)
            break;
        // A colour within squared distance 48 of an entry already taken is skipped, and its pixels
        // later map to that entry. The palette may therefore end with fewer than 256 entries.
        const bool near = std::any_of(palette.cbegin(), palette.cend(),
                                      [c = colour](QRgb p) { return distance(p, c) < 48; });
        if (!near)
            palette.append(colour);
    }
    return palette;
}

bool writeGif(const QImage& img, QIODevice& out, QString* error, const std::function<bool()>& tick)
{
    auto fail = [error](const char* why) {
        if (error)
            *error = QString::fromLatin1(why);
        return false;
    };
    if (img.isNull())
        return fail("no picture");
    const QImage rgb = img.convertToFormat(QImage::Format_RGB32);
    const QList<QRgb> palette = gifPalette(rgb);
    if (tick && !tick())
        return fail("cancelled");
    // giflib wants a power of two colours.
    int mapSize = 2;
    // The smallest power of two at least the palette size, never below 2: 40 colours give 64 and 1
    // colour gives 2.
    while (mapSize < palette.size())
        mapSize *= 2;
    ColorMapObject* map = GifMakeMapObject(mapSize, nullptr);
    if (!map)
        return fail("out of memory");
    for (int i = 0; i < mapSize; ++i) {
        // Entries past the palette repeat its last colour; the pixel search looks only inside the
        // palette, so they are never chosen.
        const QRgb c = palette.value(i, palette.last());
        map->Colors[i] =
            GifColorType{GifByteType(qRed(c)), GifByteType(qGreen(c)), GifByteType(qBlue(c))};
    }
    int err = 0;
    GifFileType* gif = EGifOpen(&out, writeToDevice, &err);
    if (!gif) {
        GifFreeMapObject(map);
        return fail(GifErrorString(err));
    }
    // true asks for the GIF89a version header.
    EGifSetGifVersion(gif, true);
    bool ok = EGifPutScreenDesc(gif, rgb.width(), rgb.height(), 8, 0, map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, rgb.width(), rgb.height(), false, nullptr) == GIF_OK;
    // Nearest palette entry per colour met, remembered: a page has few colours.
    QHash<QRgb, GifByteType> nearest;
    QList<GifByteType> line(rgb.width());
    bool stopped = false;
    for (int y = 0; ok && y < rgb.height(); ++y) {
        // Checked once every 256 rows, after rows 255, 511 and so on.
        if (tick && y % 256 == 255 && !tick()) {
            stopped = true;
            break;
        }
        const auto* px = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb c = px[x] | 0xFF000000u;
            // A pixel equal to its left neighbour reuses that index, skipping the lookup along
            // long runs of paper.
            if (x > 0 && px[x] == px[x - 1]) {
                line[x] = line[x - 1];
                continue;
            }
            auto it = nearest.constFind(c);
            if (it == nearest.cend()) {
                int best = 0;
                int bestDist = std::numeric_limits<int>::max();
                // The search stops at an exact match; on ties the earlier entry is kept.
                for (int i = 0; i < palette.size() && bestDist > 0; ++i)
                    if (const int d = distance(palette[i], c); d < bestDist)
                        best = i, bestDist = d;
                it = nearest.insert(c, GifByteType(best));
            }
            line[x] = *it;
        }
        ok = EGifPutLine(gif, line.data(), rgb.width()) == GIF_OK;
    }
    // Read before closing, since EGifCloseFile releases the GifFileType.
    const int putError = gif->Error;
    GifFreeMapObject(map);
    const bool closed = EGifCloseFile(gif, &err) == GIF_OK;
    // Cancelling is reported over a write error, and a write error over a close error; the file is
    // closed in every case.
    if (stopped)
        return fail("cancelled");
    if (!ok)
        return fail(GifErrorString(putError ? putError : E_GIF_ERR_WRITE_FAILED));
    if (!closed)
        return fail(GifErrorString(err));
    return true;
}
