// The preview's pages one below the other. Only the pages in view are painted, so a report
// of a thousand pages opens at once.
#pragma once

#include "reports/PreparedReport.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QImage>
#include <QList>

// The pages one below the other, centred, each painted when it comes into view and kept
// for a few pages more.
class TReportPageView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    static constexpr int kCachedPages = 8;

    explicit TReportPageView(QWidget* parent = nullptr);
    void setReport(TReportEngine* engine, TReportPreviewModel* model);

    double zoom() const; // the factor in force for the viewport
    double screenDpi() const;
    QSize pageSizePx() const;
    int pageTop(int page) const; // in content pixels
    // Scrolls to put `page`'s top at the view's top.
    void scrollToPage(int page);
    // Scrolls so that the cell marked on the current page is in view.
    void showMarked();
    // The page under the view's upper third.
    int pageInView() const;
    // Pages painted since the report was set: the view never paints pages it does not show.
    int paintedPages() const { return fPainted; }
    void zoomChanged();

signals:
    void pageInViewChanged(int page);
    void pagePainted(int page);
    void zoomWheel(int steps); // Ctrl with the wheel

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void updateScrollBars();
    QImage pageImage(int page);
    int contentLeft() const;

    TReportEngine* fEngine = nullptr;
    TReportPreviewModel* fModel = nullptr;
    QHash<int, QImage> fCache;
    QList<int> fCacheOrder; // least recently used first
    double fCachedZoom = 0;
    int fPainted = 0;
    int fLastInView = -1;
    bool fAdjusting = false; // scroll bar changes that are no move of the user's
};
