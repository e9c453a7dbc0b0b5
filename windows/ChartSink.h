// The pressure graph of the main window: a chart of one line series, pressure against time.
#pragma once

#include "data/Curves.h"
#include "data/SeriesSink.h"

#include <QChartView>
#include <QColor>
#include <QImage>
#include <QList>
#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QStringList>

class QGraphicsSimpleTextItem;
class QLineSeries;
class QValueAxis;

// The chart widget: rubber-band zoom with the left button, zoom out with the right one while
// zoomed (the menu otherwise), scrolling by dragging with the middle one; a double click,
// Escape or Home asks for the whole series again. Dashed grid, no legend, white background
// (the palette's dark one in a dark style, with light texts). Tick steps leave every label
// room for its whole text. The series is drawn in software so that grabbed and printed
// images show it.
class TPressChartView : public QChartView
{
    Q_OBJECT
public:
    explicit TPressChartView(QWidget* parent = nullptr);

    QLineSeries* series() const { return fSeries; }
    QValueAxis* timeAxis() const { return fTimeAxis; }
    QValueAxis* pressureAxis() const { return fPressureAxis; }
    // A text in the middle of the plot, in place of the axes; empty shows the axes again.
    void setNote(const QString& text);
    QString note() const;
    // Shows x and y over these ranges. The tick step goes with the range, and is set in the
    // order that never lays out more ticks than the wider of the two steps allows: Qt Charts
    // lays out the ticks at once for whatever range and step it holds.
    void setRanges(double xMin, double xMax, double yMin, double yMax);
    // A part of the series is shown rather than all of it.
    bool isZoomed() const { return fZoomed; }
    void setZoomed(bool on) { fZoomed = on; }
    // The chart is drawn in the colours of a dark palette.
    bool isDark() const { return fDark; }
    // Lays the legend out beside or under the plot, wherever its names are whole.
    void placeLegend();

signals:
    // The chart took the colours of a palette that changed between light and dark.
    void paletteFollowed();
    // The user asked for the whole series.
    void resetZoomRequested();
    // The right button widened the ranges.
    void zoomedOut();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void followPalette();
    // The round step for lo..hi whose labels all fit along the plot whole.
    double stepFor(const QValueAxis* axis, double lo, double hi) const;
    void setAxisRange(QValueAxis* axis, double lo, double hi);

    QLineSeries* fSeries = nullptr;
    QValueAxis* fTimeAxis = nullptr;
    QValueAxis* fPressureAxis = nullptr;
    QGraphicsSimpleTextItem* fNote = nullptr;
    bool zoomOutClick(QEvent* event) const;

    bool fScrolling = false;
    bool fZoomed = false;
    bool fDark = false;
    QMargins fMargins;
    QPoint fLastPos;
};

// The graph as the device object fills it. Points are gathered and handed to the series in
// one go when the zoom is reset or the titles are set, the two calls that end a fill, since
// appending a long series point by point redraws it each time.
class TChartSink : public QObject, public ISeriesSink
{
    Q_OBJECT
public:
    // The view is created as a child of parent, or owned by the sink when parent is null.
    explicit TChartSink(QWidget* parent = nullptr);
    ~TChartSink() override;

    // ISeriesSink
    void clear() override;
    void addPoint(double x, double y) override;
    // Undoes any zoom or scroll and fits both axes to the points.
    void resetZoom() override;
    void setAxisTitles(const QString& left, const QString& bottom) override;
    void setTitle(const QString& title, const QString& note) override;

    QList<QPointF> points() const { return fPoints; }
    QString leftTitle() const;
    QString bottomTitle() const;
    // The result named above the graph, and why it shows no line (empty when it does).
    QString title() const { return fTitle; }
    QString note() const { return fNote; }
    TPressChartView* view() { return fView; }
    // What the chart shows, as pixels.
    QImage grabImage();

    // Several results over one another, each in its own colour and named in the legend,
    // fitted together; the next fill of a single result (clear()) takes them away, as an
    // empty overlay does.
    void setOverlay(const TOverlay& overlay);
    bool isOverlay() const { return !fOverlay.curves.isEmpty(); }
    const TOverlay& overlay() const { return fOverlay; }
    // The names the legend shows, in its order.
    QStringList legendNames() const;
    // The colour of the n-th curve of an overlay, on a light or a dark ground.
    static QColor curveColour(int n, bool dark = false);

private:
    void flush();
    void fitAxes();
    void dropOverlay();
    // The ranges that show every point with some room above and below.
    QRectF fitted() const;
    // What a series draws of these points over the range shown.
    QList<QPointF> shownPoints(const QList<QPointF>& points, bool sorted) const;

    QPointer<TPressChartView> fView;
    QList<QPointF> fPoints;
    bool fSorted = true; // the points come in order of time, as the graph fills them
    bool fRethin = false;
    QString fTitle;
    QString fNote;
    bool fPending = false;
    TOverlay fOverlay;
    QList<QLineSeries*> fCurveSeries;
};
