// Lays a report out page by page and paints any one page on request. Pagination measures
// the rows without painting; a page keeps only where it starts and ends in the records, so
// a report of any length holds no page contents.
//
// Nothing is clipped: a text wider than its box steps its font down (to kMinPointSize) and
// wraps, and its band grows; a row or the detail band taller than the room left on a page
// goes on over the next page, split between two lines of text.
#pragma once

#include "ReportDataSet.h"
#include "ReportLayout.h"

#include <QDateTime>
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QList>
#include <QRectF>
#include <functional>
#include <memory>

class QPainter;

struct TReportPage
{
    int firstRec = 0;
    int recCount = 0;    // records shown on the page, whole or in part
    bool detail = false; // the once-only detail band, or its part, ends this page
    // Millimetres into the first record's row where the page takes it up (0: its top), and
    // into the last one's where the page leaves it (< 0: its bottom).
    double firstFrom = 0;
    double lastTo = -1;
    // The same for the detail band.
    double detailFrom = 0;
    double detailTo = -1;
};

// An object of a band with its text filled in (empty for a picture).
struct TBandText
{
    const TReportObject* object = nullptr;
    QString text;
};

// A text object as placed on a page: the part of its text on that page.
struct TReportCell
{
    QString text;
    QRectF rect; // mm from the paper's top-left corner
};

// One line of a text as it is printed.
struct TPrintedLine
{
    QString text;
    QPointF topLeft;  // mm from the paper's top-left corner
    double width = 0; // mm
};

class TReportEngine
{
public:
    // Fonts never step below this size to make a text fit its box.
    static constexpr double kMinPointSize = 7;

    TReportEngine(TReportLayout layout, TReportDataSet& data,
                  QDateTime created = QDateTime::currentDateTime());

    // Splits the records into pages. Must run before the pages are asked for.
    void paginate();
    int pageCount() const { return int(fPages.size()); }
    TReportPage page(int index) const { return fPages.value(index); }

    // Paints page `index` (from 0) with the paper's top-left corner at the painter's
    // origin, at the painter device's resolution.
    void paintPage(QPainter& p, int index);
    // Page `index` on white paper at `dpi`, anti-aliased.
    QImage pageImage(int index, double dpi);

    // Heights in mm: a band as the layout gives it, and the master row of a record as
    // laid out (it grows with a text that needs more room than its cell).
    double bandHeight(TBandKind kind) const;
    double rowHeight(int rec);
    // A template with its fields filled in, for page `index`.
    QString expand(const QString& text, int index) const;

    QString title() const { return fData.value(QStringLiteral("msgReportTitle")); }

    // The texts of page `index` with their boxes, in painting order, without painting.
    QList<TReportCell> pageCells(int index);
    // The lines of text on page `index` as they are printed, with the font size of each
    // (in the same order).
    QList<TPrintedLine> pageLines(int index, QList<double>* pointSizes = nullptr);
    // The objects of the band of `kind` with their texts for record `rec` (from 0), in the
    // band's order, page fields as on the first page: what exports that are not paged show.
    QList<TBandText> bandTexts(TBandKind kind, int rec = 0);
    int recordCount() const { return fData.ReportLinesTotal; }
    TReportDataSet& data() { return fData; }
    QDateTime created() const { return fCreated; }

    const TReportLayout& layout() const { return fLayout; }
    TReportLayout& layout() { return fLayout; }

private:
    // A text laid out in lines at the size it is printed.
    struct TTextBlock
    {
        double pointSize = 0;
        QList<QString> lines;
        QList<double> widths;  // mm
        double lineHeight = 0; // mm
        double ascent = 0;     // mm
        double height() const;
        double width() const;
    };
    // An object of a laid-out band: its box (x from the paper's left, y from the band's
    // top) and where its first line starts under the box's top.
    struct TLaidObject
    {
        const TReportObject* object = nullptr;
        QString text;
        TTextBlock block;
        QRectF box;
        double textTop = 0;
    };
    struct TLaidBand
    {
        TBandKind kind = TBandKind::MasterData;
        double height = 0;
        QList<TLaidObject> objects;
        // The furthest down that anything is printed.
        double contentBottom() const;
        // Whether anything is printed lower than `y`, and whether a line or picture lies
        // wholly between `from` and `to`.
        bool contentBelow(double y) const;
        bool contentWithin(double from, double to) const;
        // The lowest place at or above `limit` that cuts no line of text and no picture.
        double cutAt(double limit) const;
        // The top of the first line or picture that ends below `y`.
        double nextContent(double y) const;
    };
    using TPlaced = std::function<void(const TLaidObject&, const QRectF& box,
                                       const QList<TPrintedLine>& lines)>;

    TTextBlock layText(const TReportObject& o, const QString& text, double width,
                       double room) const;
    TTextBlock wrapText(const TReportObject& o, const QString& text, double pointSize, double width,
                        bool anywhere) const;
    TTextBlock wrapAtBlanks(const TReportObject& o, const QString& text, double pointSize,
                            double width) const;
    bool fitsOneLine(const TReportObject& o, const QString& text, double width) const;
    // Whether a word of `text` is plainly wider than `width` at `pointSize`, by the sum of
    // its characters' advances, without shaping it.
    bool aWordIsTooWide(const TReportObject& o, const QString& text, double pointSize,
                        double width) const;
    // The band as it is printed for the current record and page `index`; the cells of a row
    // that is split over pages have their texts at the top instead of in the middle.
    TLaidBand layBand(const TReportBand& band, int index, bool topAligned = false);
    TLaidBand layRow(int rec, bool topAligned);
    TLaidBand layDetail();
    // Where pagination stands: the page being filled and how far down it is (mm).
    struct TPageFlow
    {
        TReportPage page;
        double y = 0;
        double bottom = 0; // where the page's footer starts
    };
    void nextPage(TPageFlow& at, bool withHeader);
    // Puts a band on the pages from the current place: whole where it fits, else the part
    // that fits, cut between lines, and the rest on the following pages.
    void flow(TPageFlow& at, const TLaidBand& whole, const std::function<TLaidBand()>& split,
              bool isDetail, const std::function<void(double, double)>& mark);
    // The part of `band` from `from` to `to` (mm into it) placed with its top at `top`.
    void placePart(const TLaidBand& band, double top, double from, double to,
                   const TPlaced& placed) const;
    void placePage(int index, const TPlaced& placed);
    bool headerOn(int index) const;

    TReportLayout fLayout;
    TReportDataSet& fData;
    QDateTime fCreated;
    QList<TReportPage> fPages;
    QImage fMetricsDevice; // the resolution that text is measured at
    double fTitleHeight = 0;
    double fHeaderHeight = 0;
    double fFooterHeight = 0;
    // An object's font at one size: its metrics at the metrics resolution and the advances
    // of the characters it has measured. A text whose characters need no shaping measures
    // as the sum of their advances, which is how it is drawn (no kerning, no ligatures).
    struct TSizedFont
    {
        TSizedFont(const QFont& f, QPaintDevice* device);
        QFont font;
        QFontMetricsF fm;
        double height = 0; // px at the metrics resolution
        double ascent = 0;
        QHash<char16_t, double> advances;
        double advanceOf(QChar c);
        double advance(const QString& text);
    };
    TSizedFont& sized(const TReportObject& o, double pointSize) const;
    const TSizedFont& metricsOf(const TReportObject& o) const { return sized(o, o.pointSize); }
    double advance(const TReportObject& o, const QString& text) const;
    mutable QHash<std::pair<const TReportObject*, qint64>, std::shared_ptr<TSizedFont>> fSized;
    // The last text of each object that was laid out in more than one line, with all that
    // its lines depend on: a row that goes on over pages is laid out once, not again for
    // each page it is printed on, and a comment that rows repeat, once for the run of them.
    struct TLaidLines
    {
        QString family;
        double pointSize = 0;
        bool bold = false;
        bool wordWrap = false;
        double width = 0;
        double room = 0;
        QString text;
        TTextBlock block;
    };
    mutable QHash<const TReportObject*, TLaidLines> fLastLines;
    TTextBlock layLines(const TReportObject& o, const QString& text, double width,
                        double room) const;
    // Fields of objects whose text is one field and nothing else.
    mutable QHash<const TReportObject*, QString> fSoleField;
    QString textOf(const TReportObject& o, int index) const;
};
