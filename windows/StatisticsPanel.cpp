/*
 * Shows a series of test results as a table of statistics, with an optional verdict list beneath
 * it. setFigures builds three forms of the same figures at once: cells for the table, plain text,
 * and HTML. mime() hands the text and HTML out together. setVerdicts fills a label that stays
 * hidden until some object has a verdict.
 */
#include "StatisticsPanel.h"

#include "trans.h"

#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QTableWidget>
#include <QVBoxLayout>

TStatisticsPanel::TStatisticsPanel(QWidget* parent)
    : QWidget(parent), fCaption(new QLabel(this)), fTable(new QTableWidget(this)),
      fVerdicts(new QLabel(this))
{
    setObjectName(QStringLiteral("StatisticsPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(fCaption);
    layout->addWidget(fTable);
    layout->addWidget(fVerdicts);
    fVerdicts->setObjectName(QStringLiteral("StatisticsVerdicts"));
    fVerdicts->setWordWrap(true);
    fVerdicts->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The label stays hidden until setVerdicts has lines to show.
    fVerdicts->hide();
    fTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A contiguous selection lets a block of cells be selected in one piece.
    fTable->setSelectionMode(QAbstractItemView::ContiguousSelection);
    fTable->verticalHeader()->hide();
    fTable->horizontalHeader()->setStretchLastSection(false);
    // Figures and the group's names are made here in the language asked for.
    MarkComposed(fCaption);
    MarkComposed(fTable);
    MarkComposed(fVerdicts);
}

void TStatisticsPanel::setVerdicts(const QList<TObjectJudgement>& objects, TDecisionRule rule,
                                   TLang lang)
{
    static constexpr TBiText kRule{"Оценка (правило: %1):", "Verdict (rule: %1):"};
    QStringList lines;
    for (const TObjectJudgement& o : objects)
        if (o.verdict != TVerdict::None)
            lines.append(o.object + QStringLiteral(": ") + VerdictText(o.verdict, lang));
    if (!lines.isEmpty())
        lines.prepend(kRule(lang).arg(DecisionRuleText(rule, lang)));
    fVerdicts->setText(lines.join(u'\n'));
    fVerdicts->setVisible(!lines.isEmpty());
}

QString TStatisticsPanel::verdictText() const
{
    return fVerdicts->text();
}

void TStatisticsPanel::setFigures(const QList<TStatGroup>& groups, TStatGrouping grouping,
                                  TLang lang, EPressureUnits unit, const QString& what)
{
    fCells = StatisticsCells(groups, grouping, lang, unit);
    fText = StatisticsText(groups, grouping, lang, unit);
    fHtml = StatisticsHtml(groups, grouping, lang, unit);
    fCaption->setText(what);

    // Row 0 of the cells is the header. Every later row becomes a table row, one up, since the
    // table has no header row of its own.
    const QStringList header = fCells.value(0);
    // clear() removes the previous items and header labels before the new sizes are set.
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
    // The text and HTML were built in setFigures, so a copy matches what the table shows.
    auto* m = new QMimeData;
    m->setText(fText);
    m->setHtml(fHtml);
    return m;
}

QString TStatisticsPanel::caption() const
{
    return fCaption->text();
}
