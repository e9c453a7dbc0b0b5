// A banded report layout: paper, margins and bands whose objects are placed in millimetres.
// Texts are templates: [BasicGrid."Name"] is a field of the data feed, and [Date], [Time],
// [Page] and [TotalPages#] are filled in when a page is painted.
#pragma once

#include "data/QelTypes.h"
#include "i18n/Lang.h"

#include <QImage>
#include <QList>
#include <QMarginsF>
#include <QPageLayout>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <functional>

class QPainter;

// A picture drawn when its page is painted, at that page's resolution: `box` is the picture's
// box in the painter's own units (no rotation), kept at the proportions of the object's box.
using TPicturePainter = std::function<void(QPainter& p, const QRectF& box)>;

// A picture object's content: pixels, or a painter that draws it for the page.
struct TReportPicture
{
    TReportPicture() = default;
    TReportPicture(QImage pixels) : image(std::move(pixels)) {}
    TReportPicture(TPicturePainter painter) : paint(std::move(painter)) {}
    QImage image;
    TPicturePainter paint;
};

enum class TBandKind
{
    ReportTitle, // once, at the top of the first page
    PageHeader,  // every page
    MasterData,  // one per record
    Detail,      // once, after the records
    PageFooter   // at the bottom of every page
};

struct TReportObject
{
    QString name;
    QString text;      // template; empty for a picture
    double left = 0;   // mm from the band's left edge
    double top = 0;    // mm from the band's top
    double width = 0;  // mm
    double height = 0; // mm; a text that needs more room grows past it
    QString family = QStringLiteral("Arial");
    double pointSize = 10;
    bool bold = false;
    bool frame = false;        // all four sides
    bool alignLeft = false;    // else centred horizontally
    bool centreOnBand = false; // width fitted to the text, centred on the band's width
    bool wordWrap = false;     // breaks at words and takes the height it needs
    bool picture = false;      // draws `paint`, else `image`, into the box (left-aligned
                               // with alignLeft)
    bool literal = false;      // `text` is shown as it stands, with no fields filled in
    QImage image;
    TPicturePainter paint;
};

struct TReportBand
{
    TBandKind kind = TBandKind::MasterData;
    double height = 0; // mm; a band is never lower than its lowest object
    // Master band of the comment layout: every cell of a row takes the tallest one's height.
    bool stretchRow = false;
    QList<TReportObject> objects;
};

struct TReportLayout
{
    QString name;
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    QSizeF paper;      // mm, in the orientation
    QMarginsF margins; // mm: left, top, right, bottom
    QList<TReportBand> bands;

    const TReportBand* band(TBandKind kind) const;
    TReportBand* band(TBandKind kind);
    TReportObject* findObject(const QString& name);
    double usableWidth() const { return paper.width() - margins.left() - margins.right(); }
    double usableHeight() const { return paper.height() - margins.top() - margins.bottom(); }
};

// The three layouts: the table, the table with comments (landscape), one result with its
// graph.
TReportLayout frxReportOS();
TReportLayout frxReportOS_comment();
TReportLayout frxReportSingle();

// A table of more columns than the layout's (the instrument of each result after the
// record's columns): the columns past the layout's get the instrument column's width in
// the layout each, and the layout's own give that room up in proportion, so that the table
// keeps its width.
void widenTable(TReportLayout& layout, int columns);

// The line under the report's date that names the instrument the results come from
// (object "Instrument"); nothing for an empty name.
void applyInstrument(TReportLayout& layout, const QString& instrument, TLang lang);

// "Arial" is drawn with the metric-compatible Liberation Sans where it is installed, else
// with the system's sans font; other families are used as named.
QString resolveFontFamily(const QString& family);
