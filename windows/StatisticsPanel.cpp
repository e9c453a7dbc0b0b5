#include "StatisticsPanel.h"

#include "trans.h"

#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QTableWidget>
#include <QVBoxLayout>

TStatisticsPanel::TStatisticsPanel(QWidget* parent)
    : QWidget(parent), fCaption(new QLabel(this)), fTable(new QTableWidget(this))
{
    setObjectName(QStringLiteral("StatisticsPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(fCaption);
    layout->addWidget(fTable);
    fTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fTable->setSelectionMode(QAbstractItemView::ContiguousSelection);
    fTable->verticalHeader()->hide();
    fTable->horizontalHeader()->setStretchLastSection(false);
    // Figures and the group's names are made here in the language asked for.
    MarkComposed(fCaption);
    MarkComposed(fTable);
}

void TStatisticsPanel::setFigures(const QList<TStatGroup>& groups, TStatGrouping grouping,
                                  TLang lang, EPressureUnits unit, const QString& what)
{
    fCells = StatisticsCells(groups, grouping, lang, unit);
    fText = StatisticsText(groups, grouping, lang, unit);
    fHtml = StatisticsHtml(groups, grouping, lang, unit);
    fCaption->setText(what);

    const QStringList header = fCells.value(0);
    fTable->clear();
    fTable->setColumnCount(int(header.size()));
    fTable->setRowCount(int(fCells.size()) - 1);
    fTable->setHorizontalHeaderLabels(header);
    for (int r = 1; r < fCells.size(); ++r) {
        for (int c = 0; c < fCells[r].size(); ++c) {
            auto* item = new QTableWidgetItem(fCells[r][c]);
            // Figures line up at the decimal separator's side; names and captions read left.
            const bool figure = c >= header.size() - 6;
            item->setTextAlignment((figure ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
            fTable->setItem(r - 1, c, item);
        }
    }
    fTable->resizeColumnsToContents();
}

QMimeData* TStatisticsPanel::mime() const
{
    auto* m = new QMimeData;
    m->setText(fText);
    m->setHtml(fHtml);
    return m;
}

QString TStatisticsPanel::caption() const
{
    return fCaption->text();
}
