// Texts a person would see cut short: header captions the section leaves no room for, and
// the texts of a chart that Qt Charts shortened with "...".
#pragma once

#include <QChartView>
#include <QFontMetrics>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QHeaderView>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionHeader>

namespace testsupport {

// The captions of a horizontal header wider than the room its section leaves them, beside
// the sort indicator where the header shows it (on every section with `arrowOnEach`).
inline QStringList cutCaptions(const QHeaderView* header, bool arrowOnEach = false)
{
    QStringList cut;
    const QFontMetrics fm(header->font());
    for (int s = 0; s < header->count(); ++s) {
        if (header->isSectionHidden(s))
            continue;
        QStyleOptionHeader opt;
        opt.initFrom(header);
        opt.state |= QStyle::State_Horizontal;
        opt.orientation = Qt::Horizontal;
        opt.rect = QRect(0, 0, header->sectionSize(s), header->height());
        const bool arrow =
            arrowOnEach || (header->isSortIndicatorShown() && header->sortIndicatorSection() == s);
        opt.sortIndicator = arrow ? QStyleOptionHeader::SortDown : QStyleOptionHeader::None;
        const QRect room = header->style()->subElementRect(QStyle::SE_HeaderLabel, &opt, header);
        const QString caption = header->model()->headerData(s, Qt::Horizontal).toString();
        if (fm.horizontalAdvance(caption) > room.width())
            cut.append(caption);
    }
    return cut;
}

// The visible texts of the chart's scene that end cut short.
inline QStringList cutChartTexts(const QChartView* view)
{
    QStringList cut;
    for (QGraphicsItem* item : view->scene()->items()) {
        const auto* text = dynamic_cast<const QGraphicsTextItem*>(item);
        if (!text || !text->isVisible())
            continue;
        const QString shown = text->toPlainText();
        if (shown.endsWith(QLatin1String("...")) || shown.contains(QChar(0x2026)))
            cut.append(shown);
    }
    return cut;
}

// The visible texts of the chart's scene.
inline QStringList chartTexts(const QChartView* view)
{
    QStringList all;
    for (QGraphicsItem* item : view->scene()->items())
        if (const auto* text = dynamic_cast<const QGraphicsTextItem*>(item);
            text && text->isVisible())
            all.append(text->toPlainText());
    return all;
}

} // namespace testsupport
