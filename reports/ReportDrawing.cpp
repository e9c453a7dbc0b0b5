// What the report engine draws with: its fonts and the frames of its boxes.
#include "ReportDrawing.h"

#include "ReportEngine.h"

#include <QMap>
#include <QPainter>
#include <algorithm>

namespace {

// Edges this close (device pixels) are one.
constexpr double kJoinPx = 1e-3;

// Segments on lines, by the line's place in thousandths of a device pixel: each [from, to].
using TEdges = QMap<qint64, QList<std::pair<double, double>>>;

// The key rounds the line's place to thousandths of a pixel, so edges at 10.0002 and 10.0004 fall
// on the same line.
void addEdge(TEdges& lines, double at, double from, double to)
{
    lines[qRound64(at * 1000)].append({from, to});
}

QList<std::pair<double, double>> merged(QList<std::pair<double, double>> spans)
{
    // Sorted by start, spans that overlap or touch within kJoinPx merge into one: [0, 5] and [5,
    // 9] become [0, 9].
    std::sort(spans.begin(), spans.end());
    QList<std::pair<double, double>> out;
    for (const auto& s : spans)
        if (!out.isEmpty() && s.first <= out.back().second + kJoinPx)
            out.back().second = std::max(out.back().second, s.second);
        else
            out.append(s);
    return out;
}

} // namespace

QFont ReportFont(const TReportObject& o, double pointSize)
{
    // Kerning, hinting and shaping are turned off, so each glyph has its own advance at every size
    // and resolution.
    QFont f(resolveFontFamily(o.family));
    f.setPointSizeF(pointSize);
    f.setBold(o.bold);
    f.setKerning(false);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setStyleStrategy(QFont::PreferNoShaping);
    return f;
}

void DrawFrames(QPainter& p, const QList<QRectF>& boxes, double width)
{
    // With no boxes, nothing is drawn and the painter's pen and brush stay as they were.
    if (boxes.isEmpty())
        return;
    TEdges rows, columns;
    // Each box adds its four edges. The edge that two neighbouring cells share lands on one key
    // and merges, so it is drawn once.
    for (const QRectF& b : boxes) {
        addEdge(rows, b.top(), b.left(), b.right());
        addEdge(rows, b.bottom(), b.left(), b.right());
        addEdge(columns, b.left(), b.top(), b.bottom());
        addEdge(columns, b.right(), b.top(), b.bottom());
    }
    QList<QLineF> lines;
    for (auto e = rows.cbegin(); e != rows.cend(); ++e)
        for (const auto& [from, to] : merged(*e))
            lines.append(QLineF(from, e.key() / 1000.0, to, e.key() / 1000.0));
    for (auto e = columns.cbegin(); e != columns.cend(); ++e)
        for (const auto& [from, to] : merged(*e))
            lines.append(QLineF(e.key() / 1000.0, from, e.key() / 1000.0, to));
    // Square ends close the corners as the boxes' own outlines did.
    p.setPen(QPen(Qt::black, width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    p.drawLines(lines);
}

// Heights, ascents and advances are measured against the given device, which here is the engine's
// metrics image.
TReportEngine::TSizedFont::TSizedFont(const QFont& f, QPaintDevice* device)
    : font(f), fm(f, device), height(fm.height()), ascent(fm.ascent())
{}

double TReportEngine::TSizedFont::advanceOf(QChar c)
{
    // Each character's advance is measured once per sized font and then kept.
    auto it = advances.constFind(c.unicode());
    if (it == advances.cend())
        it = advances.insert(c.unicode(), fm.horizontalAdvance(c));
    return *it;
}

double TReportEngine::TSizedFont::advance(const QString& text)
{
    double sum = 0;
    for (const QChar c : text) {
        // Scripts that are shaped, and marks that combine, are measured as laid out.
        const char16_t u = c.unicode();
        // From U+0590 up to U+1E00, from U+2E80 up to U+FB00, from U+FB1D on, and any combining
        // mark: the whole text is measured at once instead of summing the characters.
        if ((u >= 0x0590 && u < 0x1E00) || (u >= 0x2E80 && u < 0xFB00) || u >= 0xFB1D || c.isMark())
            return fm.horizontalAdvance(text);
        sum += advanceOf(c);
    }
    return sum;
}

TReportEngine::TSizedFont& TReportEngine::sized(const TReportObject& o, double pointSize) const
{
    // The key is the object's address and the point size in thousandths. A sized font is kept for
    // the engine's lifetime, so the objects must not move while the engine uses them.
    const auto key = std::make_pair(&o, qRound64(pointSize * 1000));
    auto it = fSized.find(key);
    if (it == fSized.end())
        it = fSized.insert(key, std::make_shared<TSizedFont>(ReportFont(o, pointSize),
                                                             const_cast<QImage*>(&fMetricsDevice)));
    return **it;
}
