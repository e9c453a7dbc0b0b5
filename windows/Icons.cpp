/*
 * Draws the command icons in code as strokes on a 24-unit grid, so they scale to any size. Each
 * name maps to a drawing function in one hash, built once from six groups. TDrawnIcon, the QIcon
 * engine behind CommandIcon, looks up its name at paint time and takes its colours from the
 * application palette then in force and from the icon mode. It then centres and scales the grid
 * into the requested rectangle and runs the drawing. Shared helpers give repeated shapes (sheets,
 * arrows, the instrument, the floppy) one look across icons.
 */
#include "Icons.h"

#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <functional>

namespace {

// Accents of a middle lightness: they stand out on a white and on a dark grey alike.
const QColor kBlue(47, 123, 217);
const QColor kGreen(46, 158, 79);
const QColor kRed(217, 68, 58);
const QColor kAmber(227, 162, 26);

// The colours one paint call draws with: the outline and paper come from the palette, and the four
// accents from the constants above, lightened on a dark window and all replaced by one grey when
// disabled.
struct TInk
{
    QColor fg;    // outlines: the text colour of the palette in force
    QColor paper; // the inside of sheets: the base colour
    QColor blue, green, red, amber;
};

using TDraw = std::function<void(QPainter&, const TInk&)>;

// Everything is drawn on a 24 x 24 grid and scaled.
QPen line(const QColor& c, qreal w = 1.8)
{
    // Round caps and joins keep short strokes and corners soft when scaled; the default width of
    // 1.8 grid units becomes 1.2 pixels in a 16-pixel icon.
    return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A paper-filled rectangle with a thin outline, the base of the document icons.
void sheet(QPainter& p, const TInk& k, const QRectF& r)
{
    p.setPen(line(k.fg, 1.5));
    p.setBrush(k.paper);
    p.drawRect(r);
}

void arrow(QPainter& p, const QColor& c, QPointF from, QPointF to)
{
    p.setPen(line(c, 2.4));
    p.drawLine(from, to);
    // The head: a line from the tip back toward the start is copied, turned 35° either way and cut
    // to 5 units, giving the two barbs. For the exit arrow from (11,12) to (22,12), the back line
    // points at 180°, so the barbs end near (17.9,14.9) and (17.9,9.1).
    const QLineF l(to, from);
    QLineF a = l;
    a.setLength(5);
    a.setAngle(l.angle() + 35);
    QLineF b = l;
    b.setLength(5);
    b.setAngle(l.angle() - 35);
    p.drawLine(a);
    p.drawLine(b);
}

// The handheld instrument: a body with its screen.
void instrument(QPainter& p, const TInk& k, qreal x)
{
    p.setPen(line(k.fg, 1.6));
    p.setBrush(Qt::NoBrush);
    // A 10-by-19 body starting at x; with x = 2 it fills the left half of the grid and leaves the
    // right half for an arrow at x = 18.
    p.drawRoundedRect(QRectF(x, 2.5, 10, 19), 2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(k.blue);
    // The screen and the button are filled without an outline.
    p.drawRect(QRectF(x + 2.2, 5, 5.6, 6));
    p.setBrush(k.fg);
    p.drawEllipse(QPointF(x + 5, 16.5), 1.4, 1.4);
}

void floppy(QPainter& p, const TInk& k, const QRectF& r)
{
    p.setPen(line(k.fg, 1.5));
    p.setBrush(k.blue);
    p.drawRoundedRect(r, 1.5, 1.5);
    // Parts are placed as fractions of r, so the same floppy serves both the full 18-unit save
    // icon and the 15-unit one under the pencil. The label spans 60% of the width from 55% of the
    // height down, and the shutter spans 44% at the top.
    const qreal w = r.width(), h = r.height();
    p.setPen(Qt::NoPen);
    p.setBrush(k.paper);
    p.drawRect(QRectF(r.left() + w * 0.2, r.top() + h * 0.55, w * 0.6, h * 0.38));
    p.setBrush(k.fg);
    p.drawRect(QRectF(r.left() + w * 0.28, r.top() + 1, w * 0.44, h * 0.28));
}

void printer(QPainter& p, const TInk& k)
{
    // Drawn back to front: the sheet behind, the body over it, the printed sheet over the body,
    // then its lines and a green light.
    sheet(p, k, QRectF(7, 2.5, 10, 7));
    p.setPen(line(k.fg, 1.6));
    p.setBrush(k.fg);
    p.drawRoundedRect(QRectF(2.5, 9, 19, 8), 1.5, 1.5);
    sheet(p, k, QRectF(6.5, 14, 11, 7.5));
    p.setPen(line(k.fg, 1.1));
    p.drawLine(QPointF(8.5, 17), QPointF(15.5, 17));
    p.drawLine(QPointF(8.5, 19.3), QPointF(13.5, 19.3));
    p.setPen(Qt::NoPen);
    p.setBrush(k.green);
    p.drawEllipse(QPointF(18.5, 11.5), 1.2, 1.2);
}

void twoSheets(QPainter& p, const TInk& k)
{
    sheet(p, k, QRectF(3, 2.5, 11, 14));
    sheet(p, k, QRectF(9, 7.5, 12, 14));
}

void circleSign(QPainter& p, const TInk& k, const QString& sign)
{
    p.setPen(Qt::NoPen);
    p.setBrush(k.blue);
    p.drawEllipse(QRectF(2, 2, 20, 20));
    // The pixel size is in grid units, since the painter is already scaled, so 15 of 24 fills most
    // of the disc at any icon size. White stays white on the blue disc in any palette.
    QFont f = p.font();
    f.setPixelSize(15);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(2, 2, 20, 20), Qt::AlignCenter, sign);
}

void roundArrow(QPainter& p, const QColor& c, bool clockwise)
{
    p.setPen(line(c, 2.4));
    p.setBrush(Qt::NoBrush);
    const QRectF r(4, 4, 16, 16);
    // Angles are in sixteenths of a degree, counted anticlockwise from three o'clock, and a
    // negative span runs clockwise. Either way the arc covers 280°, leaving 80° of the circle
    // open.
    p.drawArc(r, clockwise ? 100 * 16 : 80 * 16, clockwise ? -280 * 16 : 280 * 16);
    // The head at the arc's end.
    const QPointF end =
        clockwise ? QPointF(12 + 8 * 0.99, 12 + 8 * 0.17) : QPointF(12 - 8 * 0.99, 12 + 8 * 0.17);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    QPainterPath head;
    head.moveTo(end + QPointF(-3.6, -1));
    head.lineTo(end + QPointF(3.6, -1));
    head.lineTo(end + QPointF(0, clockwise ? 4 : 4));
    head.closeSubpath();
    p.drawPath(head);
}

void curvedArrow(QPainter& p, const TInk& k, bool left)
{
    QPainterPath path;
    if (left) {
        path.moveTo(20, 19);
        path.cubicTo(20, 10, 14, 8, 6, 8);
    } else {
        path.moveTo(4, 19);
        path.cubicTo(4, 10, 10, 8, 18, 8);
    }
    p.setPen(line(k.blue, 2.6));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    // The head sits at (x, 8) with its barbs pointing back along the curve: for undo, they run
    // from (6,8) to (11,3.5) and to (11,12.5).
    const qreal x = left ? 6 : 18;
    const qreal d = left ? 5 : -5;
    p.drawLine(QPointF(x, 8), QPointF(x + d, 3.5));
    p.drawLine(QPointF(x, 8), QPointF(x + d, 12.5));
}

// Opening, saving and closing files, and leaving.
QHash<QString, TDraw> fileDrawings()
{
    return {
        {QStringLiteral("document-open"),
         [](QPainter& p, const TInk& k) {
             // An open folder: the back is an unfilled outline, and the amber flap is drawn after
             // it so that it lies in front.
             p.setPen(line(k.fg, 1.6));
             p.setBrush(Qt::NoBrush);
             QPainterPath back;
             back.moveTo(2.5, 19.5);
             back.lineTo(2.5, 4.5);
             back.lineTo(9, 4.5);
             back.lineTo(11, 7);
             back.lineTo(19, 7);
             back.lineTo(19, 10);
             p.drawPath(back);
             QPainterPath flap;
             flap.moveTo(2.5, 19.5);
             flap.lineTo(6.5, 10.5);
             flap.lineTo(22, 10.5);
             flap.lineTo(18, 19.5);
             flap.closeSubpath();
             p.setBrush(k.amber);
             p.drawPath(flap);
         }},
        {QStringLiteral("document-save"),
         [](QPainter& p, const TInk& k) { floppy(p, k, QRectF(3, 3, 18, 18)); }},
        {QStringLiteral("document-save-as"),
         [](QPainter& p, const TInk& k) {
             floppy(p, k, QRectF(2, 2, 15, 15));
             // The pencil lies across the floppy's lower right corner and is drawn after it, so it
             // sits on top.
             p.setPen(line(k.fg, 1.2));
             p.setBrush(k.amber);
             QPainterPath pencil;
             pencil.moveTo(21.5, 11);
             pencil.lineTo(23, 12.5);
             pencil.lineTo(14, 21.5);
             pencil.lineTo(11.5, 22.5);
             pencil.lineTo(12.5, 20);
             pencil.closeSubpath();
             p.drawPath(pencil);
         }},
        {QStringLiteral("document-close"),
         [](QPainter& p, const TInk& k) {
             sheet(p, k, QRectF(3, 2.5, 13, 19));
             // The red cross reaches past the sheet's right edge and is drawn after the sheet, so
             // it stays whole.
             p.setPen(line(k.red, 2.6));
             p.drawLine(QPointF(13, 11), QPointF(21, 19));
             p.drawLine(QPointF(21, 11), QPointF(13, 19));
         }},
        {QStringLiteral("application-exit"),
         [](QPainter& p, const TInk& k) {
             p.setPen(line(k.fg, 1.6));
             p.setBrush(Qt::NoBrush);
             // A door with a knob; the red arrow leaves through its right side.
             p.drawRect(QRectF(3, 2.5, 10, 19));
             p.setBrush(k.fg);
             p.drawEllipse(QPointF(10.5, 12), 0.9, 0.9);
             arrow(p, k.red, QPointF(11, 12), QPointF(22, 12));
         }},
    };
}

// Printing and exporting.
QHash<QString, TDraw> outputDrawings()
{
    return {
        {QStringLiteral("document-print"), [](QPainter& p, const TInk& k) { printer(p, k); }},
        {QStringLiteral("print-selection"),
         [](QPainter& p, const TInk& k) {
             // A page of ruled lines; the blue band drawn between them marks the chosen part.
             sheet(p, k, QRectF(4, 2, 16, 20));
             p.setPen(line(k.fg, 1.2));
             for (qreal y : {6.0, 9.5, 17.5})
                 p.drawLine(QPointF(7, y), QPointF(17, y));
             p.setPen(Qt::NoPen);
             p.setBrush(k.blue);
             p.drawRect(QRectF(5.5, 11.5, 13, 4));
         }},
        {QStringLiteral("document-export"),
         [](QPainter& p, const TInk& k) {
             sheet(p, k, QRectF(3, 2.5, 12, 19));
             // The green arrow starts inside the sheet and leaves past its right edge.
             arrow(p, k.green, QPointF(9, 12), QPointF(21.5, 12));
         }},
    };
}

// The instrument: reading, writing, its catalogues, its clock and its screen.
QHash<QString, TDraw> deviceDrawings()
{
    return {
        {QStringLiteral("device-read"),
         [](QPainter& p, const TInk& k) {
             instrument(p, k, 2);
             // A green arrow pointing down beside the instrument; device-write below has an amber
             // arrow pointing up.
             arrow(p, k.green, QPointF(18, 3), QPointF(18, 20));
         }},
        {QStringLiteral("device-write"),
         [](QPainter& p, const TInk& k) {
             instrument(p, k, 2);
             arrow(p, k.amber, QPointF(18, 21), QPointF(18, 4));
         }},
        {QStringLiteral("materials"),
         [](QPainter& p, const TInk& k) {
             // Five blocks in three rows: amber at the bottom, one paper block in the middle and
             // red at the top.
             p.setPen(line(k.fg, 1.3));
             p.setBrush(k.amber);
             p.drawRect(QRectF(2.5, 15, 9, 6));
             p.drawRect(QRectF(12.5, 15, 9, 6));
             p.setBrush(k.paper);
             p.drawRect(QRectF(7.5, 9, 9, 6));
             p.setBrush(k.red);
             p.drawRect(QRectF(2.5, 3, 9, 6));
             p.drawRect(QRectF(12.5, 3, 9, 6));
         }},
        {QStringLiteral("objects"),
         [](QPainter& p, const TInk& k) {
             p.setPen(line(k.fg, 1.6));
             p.setBrush(Qt::NoBrush);
             p.drawRect(QRectF(5, 2.5, 14, 19));
             p.setPen(Qt::NoPen);
             p.setBrush(k.blue);
             // Six blue windows in a 3-by-2 grid, then a door at the bottom centre.
             for (qreal y : {5.0, 9.5, 14.0})
                 for (qreal x : {7.5, 13.0})
                     p.drawRect(QRectF(x, y, 3.5, 2.8));
             p.setBrush(k.fg);
             p.drawRect(QRectF(10.5, 17.5, 3, 4));
         }},
        {QStringLiteral("clock"),
         [](QPainter& p, const TInk& k) {
             p.setPen(line(k.fg, 1.8));
             p.setBrush(k.paper);
             p.drawEllipse(QRectF(2.5, 2.5, 19, 19));
             p.setPen(line(k.blue, 2.2));
             // Both hands start at the centre (12,12): one points straight up, the other toward
             // about four o'clock.
             p.drawLine(QPointF(12, 12), QPointF(12, 6));
             p.drawLine(QPointF(12, 12), QPointF(16.5, 14.5));
         }},
        {QStringLiteral("video-display"),
         [](QPainter& p, const TInk& k) {
             p.setPen(line(k.fg, 1.6));
             p.setBrush(k.blue);
             p.drawRect(QRectF(2.5, 3.5, 19, 13));
             p.setBrush(Qt::NoBrush);
             p.drawLine(QPointF(12, 16.5), QPointF(12, 20.5));
             p.drawLine(QPointF(7, 20.5), QPointF(17, 20.5));
         }},
    };
}

// The window's look and its help.
QHash<QString, TDraw> helpDrawings()
{
    return {
        {QStringLiteral("preferences-desktop-theme"),
         [](QPainter& p, const TInk& k) {
             p.setPen(line(k.fg, 1.5));
             p.setBrush(k.paper);
             p.drawEllipse(QRectF(2.5, 3.5, 19, 17));
             p.setPen(Qt::NoPen);
             // Four accent dots on a paper-filled palette, each 2.2 units in radius.
             const QList<QPair<QPointF, QColor>> dots = {{{8, 8.5}, k.red},
                                                         {{13.5, 7.5}, k.amber},
                                                         {{17, 12}, k.green},
                                                         {{8, 14.5}, k.blue}};
             for (const auto& [at, colour] : dots) {
                 p.setBrush(colour);
                 p.drawEllipse(at, 2.2, 2.2);
             }
         }},
        {QStringLiteral("help-contents"),
         [](QPainter& p, const TInk& k) { circleSign(p, k, QStringLiteral("?")); }},
        {QStringLiteral("help-about"),
         [](QPainter& p, const TInk& k) { circleSign(p, k, QStringLiteral("i")); }},
    };
}

// Copying, deleting, undoing.
QHash<QString, TDraw> editDrawings()
{
    return {
        {QStringLiteral("edit-copy"), [](QPainter& p, const TInk& k) { twoSheets(p, k); }},
        {QStringLiteral("copy-table"),
         [](QPainter& p, const TInk& k) {
             twoSheets(p, k);
             p.setPen(line(k.blue, 1.2));
             // Grid lines on the front sheet only, which spans x 9 to 21 and y 7.5 to 21.5.
             for (qreal y : {11.5, 15.0, 18.5})
                 p.drawLine(QPointF(10, y), QPointF(20, y));
             p.drawLine(QPointF(15, 8.5), QPointF(15, 21));
         }},
        {QStringLiteral("copy-image"),
         [](QPainter& p, const TInk& k) {
             twoSheets(p, k);
             p.setPen(Qt::NoPen);
             p.setBrush(k.green);
             QPainterPath hill;
             hill.moveTo(10, 21);
             hill.lineTo(14, 14);
             hill.lineTo(17, 18);
             hill.lineTo(18.5, 16);
             hill.lineTo(20.5, 21);
             hill.closeSubpath();
             p.drawPath(hill);
             p.setBrush(k.amber);
             // A hill with a sun above it, both on the front sheet.
             p.drawEllipse(QPointF(17.5, 11), 1.6, 1.6);
         }},
        {QStringLiteral("edit-delete"),
         [](QPainter& p, const TInk& k) {
             p.setPen(line(k.fg, 1.6));
             p.setBrush(Qt::NoBrush);
             QPainterPath can;
             can.moveTo(5.5, 7);
             can.lineTo(7, 21.5);
             can.lineTo(17, 21.5);
             can.lineTo(18.5, 7);
             p.drawPath(can);
             p.drawLine(QPointF(10, 10), QPointF(10.5, 18.5));
             p.drawLine(QPointF(14, 10), QPointF(13.5, 18.5));
             // The red lid and handle are drawn last, so they lie over the can's open top.
             p.setPen(line(k.red, 2.2));
             p.drawLine(QPointF(3.5, 5.5), QPointF(20.5, 5.5));
             p.drawLine(QPointF(9.5, 3), QPointF(14.5, 3));
         }},
        {QStringLiteral("list-remove"),
         [](QPainter& p, const TInk& k) {
             // Rows of a list, one of them struck out.
             p.setPen(line(k.fg, 1.6));
             for (qreal y : {6.0, 12.0, 18.0})
                 p.drawLine(QPointF(4, y), QPointF(14, y));
             // The red minus sits between the second and third rows and reaches past their ends.
             p.setPen(line(k.red, 2.4));
             p.drawLine(QPointF(13, 15), QPointF(21, 15));
         }},
        {QStringLiteral("edit-undo"), [](QPainter& p, const TInk& k) { curvedArrow(p, k, true); }},
        {QStringLiteral("edit-redo"), [](QPainter& p, const TInk& k) { curvedArrow(p, k, false); }},
    };
}

// Zooming, reverting, refreshing, pausing and going on.
QHash<QString, TDraw> viewDrawings()
{
    return {
        {QStringLiteral("zoom-original"),
         [](QPainter& p, const TInk& k) {
             p.setPen(line(k.fg, 2));
             p.setBrush(k.paper);
             p.drawEllipse(QRectF(2.5, 2.5, 14, 14));
             p.setPen(line(k.fg, 3));
             p.drawLine(QPointF(14.5, 14.5), QPointF(21, 21));
             p.setPen(Qt::NoPen);
             p.setBrush(k.blue);
             p.drawRect(QRectF(6.5, 6.5, 6, 6));
         }},
        {QStringLiteral("document-revert"),
         [](QPainter& p, const TInk& k) {
             roundArrow(p, k.amber, false);
             p.setPen(Qt::NoPen);
             p.setBrush(k.fg);
             p.drawEllipse(QPointF(12, 12), 2.2, 2.2);
         }},
        {QStringLiteral("view-refresh"),
         [](QPainter& p, const TInk& k) { roundArrow(p, k.green, true); }},
        {QStringLiteral("media-playback-pause"),
         [](QPainter& p, const TInk& k) {
             p.setPen(Qt::NoPen);
             p.setBrush(k.fg);
             p.drawRoundedRect(QRectF(6, 4, 4, 16), 1, 1);
             p.drawRoundedRect(QRectF(14, 4, 4, 16), 1, 1);
         }},
        {QStringLiteral("media-playback-start"),
         [](QPainter& p, const TInk& k) {
             p.setPen(line(k.fg, 1.4));
             p.setBrush(k.green);
             QPainterPath play;
             play.moveTo(7, 4);
             play.lineTo(19, 12);
             play.lineTo(7, 20);
             play.closeSubpath();
             p.drawPath(play);
         }},
    };
}

const QHash<QString, TDraw>& drawings()
{
    // Built once, on the first call, as a function-local static, which C++ initialises only once
    // even when several threads call at the same time. QHash::insert of a whole hash replaces
    // equal keys, so a name in two groups would keep the later group's drawing.
    static const QHash<QString, TDraw> all = [] {
        QHash<QString, TDraw> drawn;
        for (const auto& group : {fileDrawings, outputDrawings, deviceDrawings, helpDrawings,
                                  editDrawings, viewDrawings})
            drawn.insert(group());
        return drawn;
    }();
    return all;
}

class TDrawnIcon : public QIconEngine
{
public:
    explicit TDrawnIcon(const QString& name) : fName(name) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        // An unknown name paints nothing, which leaves a pixmap from pixmap() fully transparent.
        const auto it = drawings().constFind(fName);
        if (it == drawings().cend())
            return;
        // The palette in force when painted: a change of style repaints in its colours.
        const QPalette pal = QGuiApplication::palette();
        TInk ink{pal.color(QPalette::WindowText),
                 pal.color(QPalette::Base),
                 kBlue,
                 kGreen,
                 kRed,
                 kAmber};
        // On a dark background the accents are drawn lighter, so that they stand out as much.
        if (pal.color(QPalette::Window).lightness() < 128)
            for (QColor* c : {&ink.blue, &ink.green, &ink.red, &ink.amber})
                *c = c->lighter(140);
        // Selected icons draw their outlines in the highlighted-text colour, which reads on the
        // selection background; the accents stay as they are.
        if (mode == QIcon::Selected)
            ink.fg = pal.color(QPalette::HighlightedText);
        // Disabled icons draw every outline and accent in the disabled text colour, so the whole
        // icon is one grey; the paper is kept.
        if (mode == QIcon::Disabled) {
            ink.fg = pal.color(QPalette::Disabled, QPalette::WindowText);
            for (QColor* c : {&ink.blue, &ink.green, &ink.red, &ink.amber})
                *c = ink.fg;
        }
        // Saved and restored around the transform and render hint, so a caller that paints several
        // icons with one painter keeps its own state.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The 24-unit grid is fitted to the shorter side and centred along the longer one. A
        // 32-by-24 rectangle gives a side of 24, a shift of 4 along x and a scale of 1; a 48-by-48
        // rectangle gives a scale of 2.
        const qreal side = qMin(rect.width(), rect.height());
        painter->translate(rect.x() + (rect.width() - side) / 2.0,
                           rect.y() + (rect.height() - side) / 2.0);
        painter->scale(side / 24.0, side / 24.0);
        (*it)(*painter, ink);
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pm(size);
        // Filled transparent first, so anything the drawing leaves unpainted shows the background
        // beneath.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(), size), mode, state);
        return pm;
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override
    {
        // Drawn in device pixels, then tagged with the ratio: a 16-by-16 icon at scale 2 becomes a
        // 32-by-32 pixmap that shows at 16 logical pixels, sharp on high-density screens.
        QPixmap pm = pixmap(size * scale, mode, state);
        pm.setDevicePixelRatio(scale);
        return pm;
    }

    // Any size is honoured, since the drawing scales to it.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QString iconName() override { return fName; }
    QString key() const override { return QStringLiteral("qel-drawn"); }
    // The name is the only state, so a copy is a new engine with the same name.
    QIconEngine* clone() const override { return new TDrawnIcon(fName); }
    // Reports an unknown name as null, in line with paint, which draws nothing for it.
    bool isNull() override { return !drawings().contains(fName); }

private:
    QString fName;
};

} // namespace

QIcon CommandIcon(const QString& name)
{
    // QIcon takes ownership of the engine.
    return QIcon(new TDrawnIcon(name));
}

QStringList CommandIconNames()
{
    // QHash order is arbitrary, so the names are sorted to give a stable list.
    QStringList names = drawings().keys();
    names.sort();
    return names;
}
