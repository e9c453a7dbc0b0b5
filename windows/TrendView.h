// The trend of m: one point per result over the time of its test, the mean and mean ± 2 SD
// as lines, the results that do not conform to their object's requirement marked. Painted
// with QPainter, so that ten thousand points draw at once and the same picture goes to the
// screen, the clipboard, a PNG and an SVG.
#pragma once

#include "data/QelTypes.h"
#include "data/Verdicts.h"
#include "i18n/Lang.h"

#include <QDateTime>
#include <QList>
#include <QWidget>

class QLabel;
class QPainter;
class QPushButton;

struct TTrendPoint
{
    QDateTime at; // the test's date and time
    double m = 0; // s/cm³, as the table shows it
    bool nonConforming = false;
};

// The points of the results that have a number m and a date, in time order, and their mean
// and sample standard deviation (NaN where there are too few points for them).
struct TTrendData
{
    QList<TTrendPoint> points;
    double mean = qQNaN();
    double sd = qQNaN();
};
TTrendData TrendData(const QList<TCalcQEL>& results, const TRequirements& requirements);

// The plot itself.
class TTrendPlot : public QWidget
{
    Q_OBJECT
public:
    explicit TTrendPlot(QWidget* parent = nullptr);
    void setData(const TTrendData& data, TLang lang);
    void setLanguage(TLang lang);
    const TTrendData& data() const { return fData; }
    // Draws the trend into `area` of any paint device.
    void paint(QPainter& p, const QRectF& area) const;
    // Where a value of m lies across `area`, as paint() draws it.
    double yOf(double m, const QRectF& area) const;
    QImage image(const QSize& size) const;

    static QColor pointColour() { return QColor(0x1f, 0x5f, 0xbf); }
    static QColor markColour() { return QColor(0xd0, 0x20, 0x20); }
    static QColor meanColour() { return QColor(0x20, 0x80, 0x30); }
    static QColor limitColour() { return QColor(0xe0, 0x80, 0x00); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The plotting area inside `area`, room left for the scales.
    QRectF plotArea(const QRectF& area) const;
    void paintScales(QPainter& p, const QRectF& plot) const;
    void paintLines(QPainter& p, const QRectF& plot) const;
    void paintPoints(QPainter& p, const QRectF& plot) const;

    TTrendData fData;
    TLang fLang = ruRU;
    double fLow = 0, fHigh = 1;   // m across the plot
    qint64 fFirst = 0, fLast = 1; // seconds since the epoch across the plot
};

// The trend's window: the plot and its commands.
class TTrendView : public QWidget
{
    Q_OBJECT
public:
    explicit TTrendView(QWidget* parent = nullptr);
    void setData(const TTrendData& data, TLang lang);
    TTrendPlot* plot() const { return fPlot; }
    // The picture as the window shows it, at the plot's size.
    QImage picture() const;
    bool savePng(const QString& path) const;
    bool saveSvg(const QString& path) const;

public slots:
    void copy();
    void ApplyLanguage(TLang lang);

private:
    void saveAs(bool svg);

    TTrendPlot* fPlot = nullptr;
    QLabel* fSummary = nullptr;
    QList<QPushButton*> fButtons;
    TLang fLang = ruRU;
};
