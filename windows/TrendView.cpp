/*
 * Plots the judged value m of each result against its date and time, with lines for the mean and
 * mean ± 2 SD, and offers the plot as PNG, SVG or clipboard image. TrendData picks and sorts the
 * points and works out the statistics. TTrendPlot::setData then fixes the value and time ranges
 * that the painting routines use to map points. paint() draws the whole picture into any painter,
 * so the widget, the image export and the SVG export all share one drawing path. TTrendView wraps
 * the plot with a summary line and three buttons.
 */
#include "TrendView.h"

#include "data/ResultColumns.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSvgGenerator>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

// These values index kTexts and must keep its order. tCopy, tPng and tSvg must also stay
// consecutive, because the buttons are labelled with tCopy + i.
enum : int
{
    tTitle,
    tCopy,
    tPng,
    tSvg,
    tSummary,
    tMarked,
    tNoPoints,
    tMean,
    tPlus,
    tMinus,
};
constexpr TBiText kTexts[] = {
    {"Тренд m", "Trend of m"},
    {"&Копировать", "&Copy"},
    {"Сохранить &PNG...", "Save &PNG..."},
    {"Сохранить &SVG...", "Save &SVG..."},
    {"Результатов: %1, среднее m: %2, СКО: %3", "Results: %1, mean m: %2, SD: %3"},
    {"не соответствуют: %1", "do not conform: %1"},
    {"Нет результатов с числом m", "No results with a number m"},
    {"среднее", "mean"},
    {"среднее + 2 СКО", "mean + 2 SD"},
    {"среднее − 2 СКО", "mean − 2 SD"},
};

constexpr double kMargin = 8;

// Four significant digits. A non-finite value, such as a mean or SD with too few points, shows as
// a dash.
QString number(double v)
{
    return std::isfinite(v) ? QString::number(v, 'g', 4) : QStringLiteral("—");
}

} // namespace

TTrendData TrendData(const QList<TCalcQEL>& results, const TRequirements& requirements)
{
    TTrendData out;
    double sum = 0;
    for (const TCalcQEL& r : results) {
        const std::optional<double> m = JudgedM(r);
        const QDate day = ColumnValue(rcDate, r, puKPa).toDate();
        // A result needs both a finite m and a valid date to be plotted. An invalid time still
        // leaves the point in.
        if (!m || !std::isfinite(*m) || !day.isValid())
            continue;
        const QDateTime at(day, ColumnValue(rcTime, r, puKPa).toTime());
        out.points.append({at, *m, ResultVerdict(r, requirements) == TVerdict::DoesNotConform});
        sum += *m;
    }
    // A stable sort keeps results with the same date and time in their original order.
    std::stable_sort(out.points.begin(), out.points.end(),
                     [](const TTrendPoint& a, const TTrendPoint& b) { return a.at < b.at; });
    const qsizetype n = out.points.size();
    if (n > 0)
        out.mean = sum / double(n);
    if (n > 1) {
        double squares = 0;
        for (const TTrendPoint& p : out.points)
            squares += (p.m - out.mean) * (p.m - out.mean);
        // The sample standard deviation divides by n − 1: m = 1, 2, 3 gives mean 2, squares 2 and
        // SD 1. With one point the SD is not set here.
        out.sd = std::sqrt(squares / double(n - 1));
    }
    return out;
}

TTrendPlot::TTrendPlot(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TrendPlot"));
    setMinimumSize(320, 200);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TTrendPlot::setData(const TTrendData& data, TLang lang)
{
    fData = data;
    fLang = lang;
    // The scale takes every point and both limits.
    double low = qInf(), high = -qInf();
    for (const TTrendPoint& p : fData.points) {
        low = std::min(low, p.m);
        high = std::max(high, p.m);
    }
    if (std::isfinite(fData.sd)) {
        low = std::min(low, fData.mean - 2 * fData.sd);
        high = std::max(high, fData.mean + 2 * fData.sd);
    }
    if (!(low <= high)) {
        low = 0;
        high = 1;
    }
    // m = 1, 2, 3 with SD 1 gives 0 to 4, padded by 0.2 to −0.2 to 4.2. A single value of 5 gives
    // pad 0.5, and 0 gives pad 0.1, so fHigh is always above fLow.
    const double pad = high > low ? (high - low) * 0.05 : std::max(std::abs(high) * 0.1, 0.1);
    fLow = low - pad;
    fHigh = high + pad;
    if (fData.points.isEmpty()) {
        fFirst = 0;
        fLast = 1;
    } else {
        fFirst = fData.points.first().at.toSecsSinceEpoch();
        fLast = fData.points.last().at.toSecsSinceEpoch();
    }
    // A single time, or none, gives a zero span. It is widened to a day centred on that time so
    // the mappings never divide by zero.
    if (fLast <= fFirst) {
        fFirst -= 43200; // a single moment shows as the middle of a day
        fLast = fFirst + 86400;
    }
    // Room for the first and last points' dots.
    const qint64 room = (fLast - fFirst) / 40;
    fFirst -= room;
    fLast += room;
    update();
}

void TTrendPlot::setLanguage(TLang lang)
{
    fLang = lang;
    update();
}

QRectF TTrendPlot::plotArea(const QRectF& area) const
{
    const QFontMetricsF fm(font());
    // The left margin is wide enough for a label like "0000.000" plus margins on both sides. The
    // bottom margin holds two text lines for the dates, and the top margin one line for the
    // caption.
    const double left = fm.horizontalAdvance(QStringLiteral("0000.000")) + 2 * kMargin;
    const double bottom = fm.height() * 2 + kMargin;
    const double top = fm.height() + kMargin;
    return area.adjusted(left, top, -2 * kMargin, -bottom);
}

double TTrendPlot::yOf(double m, const QRectF& area) const
{
    const QRectF plot = plotArea(area);
    return plot.bottom() - (m - fLow) / (fHigh - fLow) * plot.height();
}

void TTrendPlot::paintScales(QPainter& p, const QRectF& plot) const
{
    const QFontMetricsF fm(font());
    p.setPen(QPen(QColor(0xc8, 0xc8, 0xc8), 0, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    constexpr int kTicks = 5;
    // m at round steps: 1, 2 or 5 times a power of ten.
    const double raw = (fHigh - fLow) / (2 * kTicks);
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    const double step = power * (raw > 5 * power ? 10 : raw > 2 * power ? 5 : raw > power ? 2 : 1);
    for (double m = std::ceil(fLow / step) * step; m <= fHigh; m += step) {
        const double y = plot.bottom() - (m - fLow) / (fHigh - fLow) * plot.height();
        p.setPen(QPen(QColor(0xc8, 0xc8, 0xc8), 0, Qt::DashLine));
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        p.setPen(Qt::black);
        p.drawText(QRectF(0, y - fm.height() / 2, plot.left() - kMargin, fm.height()),
                   Qt::AlignRight | Qt::AlignVCenter, number(std::abs(m) < step / 2 ? 0.0 : m));
    }
    for (int i = 0; i <= kTicks; ++i) {
        const double x = plot.left() + plot.width() * i / kTicks;
        p.setPen(QPen(QColor(0xc8, 0xc8, 0xc8), 0, Qt::DashLine));
        p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        p.setPen(Qt::black);
        const QDateTime at =
            QDateTime::fromSecsSinceEpoch(fFirst + qint64(double(fLast - fFirst) * i / kTicks));
        const QString label = at.toString(QStringLiteral("dd.MM.yyyy"));
        const double w = fm.horizontalAdvance(label);
        // The clamp keeps the first and last date labels from running past the plot's left and
        // right edges.
        const double lx = std::clamp(x - w / 2, plot.left() - kMargin, plot.right() - w);
        p.drawText(QPointF(lx, plot.bottom() + fm.ascent() + 4), label);
    }
    p.setPen(Qt::black);
    p.drawRect(plot);
    p.drawText(QPointF(plot.left(), plot.top() - kMargin / 2), ColumnCaption(rcM, fLang, puKPa));
}

void TTrendPlot::paintLines(QPainter& p, const QRectF& plot) const
{
    // With no points the mean is not finite and no lines are drawn.
    if (!std::isfinite(fData.mean))
        return;
    auto line = [&](double m, const QPen& pen, const QString& name) {
        const double y = plot.bottom() - (m - fLow) / (fHigh - fLow) * plot.height();
        p.setPen(pen);
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        p.setPen(pen.color().darker(130));
        // Each line's name sits at the right end, just above the line, in a darker shade of the
        // line's colour.
        p.drawText(QPointF(plot.right() - QFontMetricsF(font()).horizontalAdvance(name) - 4, y - 3),
                   name);
    };
    line(fData.mean, QPen(meanColour(), 2), kTexts[tMean](fLang));
    if (std::isfinite(fData.sd)) {
        const QPen dashed(limitColour(), 2, Qt::DashLine);
        line(fData.mean + 2 * fData.sd, dashed, kTexts[tPlus](fLang));
        line(fData.mean - 2 * fData.sd, dashed, kTexts[tMinus](fLang));
    }
}

void TTrendPlot::paintPoints(QPainter& p, const QRectF& plot) const
{
    const double span = double(fLast - fFirst);
    auto at = [&](const TTrendPoint& pt) {
        return QPointF(plot.left() +
                           double(pt.at.toSecsSinceEpoch() - fFirst) / span * plot.width(),
                       plot.bottom() - (pt.m - fLow) / (fHigh - fLow) * plot.height());
    };
    // The conforming first, as one path; the marked ones over them, larger, ringed.
    QPainterPath dots;
    // With the default odd-even rule, the overlapping parts of two dots would be left unfilled.
    dots.setFillRule(Qt::WindingFill); // overlapping dots stay filled
    for (const TTrendPoint& pt : fData.points)
        if (!pt.nonConforming)
            dots.addEllipse(at(pt), 3, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(pointColour());
    p.drawPath(dots);
    p.setPen(QPen(markColour(), 2));
    p.setBrush(markColour().lighter(150));
    // The marked points are drawn after the others, so they stay on top where points overlap.
    for (const TTrendPoint& pt : fData.points)
        if (pt.nonConforming)
            p.drawEllipse(at(pt), 5, 5);
}

void TTrendPlot::paint(QPainter& p, const QRectF& area) const
{
    // save() and restore() leave the caller's painter as it was, which matters when the painter
    // belongs to an SVG or an image.
    p.save();
    p.fillRect(area, Qt::white);
    p.setFont(font());
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF plot = plotArea(area);
    paintScales(p, plot);
    // The scales are drawn before the clip so their labels outside the plot area are kept. Lines
    // and points are clipped to the plot.
    p.setClipRect(plot);
    paintLines(p, plot);
    paintPoints(p, plot);
    p.setClipping(false);
    if (fData.points.isEmpty()) {
        p.setPen(Qt::darkGray);
        p.drawText(plot, Qt::AlignCenter, kTexts[tNoPoints](fLang));
    }
    p.restore();
}

QImage TTrendPlot::image(const QSize& size) const
{
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    QPainter p(&img);
    // The same drawing is used as on screen, just into an image of the given size.
    paint(p, QRectF(QPointF(0, 0), QSizeF(size)));
    return img;
}

void TTrendPlot::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The opaque-paint attribute set in the constructor holds because paint() fills the whole area
    // white.
    paint(p, rect());
}

// Qt::Window makes the view a top-level window even when it has a parent.
TTrendView::TTrendView(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("TrendView"));
    fPlot = new TTrendPlot;
    fSummary = new QLabel;
    fSummary->setObjectName(QStringLiteral("TrendSummary"));
    auto* bar = new QHBoxLayout;
    bar->addWidget(fSummary, 1);
    const char* names[] = {"TrendCopy", "TrendPng", "TrendSvg"};
    // The buttons are created in the order copy, PNG, SVG, which matches the object names and the
    // tCopy + i labels.
    for (int i = 0; i < 3; ++i) {
        auto* b = new QPushButton;
        b->setObjectName(QString::fromLatin1(names[i]));
        bar->addWidget(b);
        fButtons << b;
    }
    connect(fButtons[0], &QPushButton::clicked, this, &TTrendView::copy);
    connect(fButtons[1], &QPushButton::clicked, this, [this] { saveAs(false); });
    connect(fButtons[2], &QPushButton::clicked, this, [this] { saveAs(true); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(fPlot, 1);
    layout->addLayout(bar);
    resize(800, 480);
    ApplyLanguage(fLang);
}

void TTrendView::setData(const TTrendData& data, TLang lang)
{
    fPlot->setData(data, lang);
    // ApplyLanguage runs after the plot has the new data, so the summary counts the new points.
    ApplyLanguage(lang);
}

void TTrendView::ApplyLanguage(TLang lang)
{
    fLang = lang;
    setWindowTitle(kTexts[tTitle](lang));
    for (int i = 0; i < fButtons.size(); ++i)
        fButtons[i]->setText(kTexts[tCopy + i](lang));
    const TTrendData& d = fPlot->data();
    // The summary adds a count of non-conforming points only when there is at least one.
    const auto marked = std::count_if(d.points.begin(), d.points.end(),
                                      [](const auto& p) { return p.nonConforming; });
    QString text = kTexts[tSummary](lang).arg(d.points.size()).arg(number(d.mean), number(d.sd));
    if (marked > 0)
        text += QStringLiteral("; ") + kTexts[tMarked](lang).arg(marked);
    fSummary->setText(text);
    fPlot->setLanguage(lang);
}

QImage TTrendView::picture() const
{
    // Exports use the plot's current on-screen size.
    return fPlot->image(fPlot->size());
}

void TTrendView::copy()
{
    QApplication::clipboard()->setImage(picture());
}

bool TTrendView::savePng(const QString& path) const
{
    return picture().save(path, "PNG");
}

bool TTrendView::saveSvg(const QString& path) const
{
    QSvgGenerator svg;
    svg.setFileName(path);
    svg.setSize(fPlot->size());
    // The view box matches the size, so one SVG unit equals one plot pixel.
    svg.setViewBox(QRect(QPoint(0, 0), fPlot->size()));
    svg.setTitle(kTexts[tTitle](fLang));
    QPainter p;
    if (!p.begin(&svg))
        return false;
    fPlot->paint(p, QRectF(QPointF(0, 0), QSizeF(fPlot->size())));
    // end() reports whether the SVG output finished, and that becomes the result of the save.
    return p.end();
}

void TTrendView::saveAs(bool svg)
{
    const QString filter = svg ? QStringLiteral("SVG (*.svg)") : QStringLiteral("PNG (*.png)");
    const QString path = QFileDialog::getSaveFileName(
        this, windowTitle(), svg ? QStringLiteral("trend.svg") : QStringLiteral("trend.png"),
        filter);
    // An empty path means the dialog was cancelled, and nothing is saved.
    if (path.isEmpty())
        return;
    // The only sign of a failed save is a beep.
    if (!(svg ? saveSvg(path) : savePng(path)))
        QApplication::beep();
}
