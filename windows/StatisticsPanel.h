// The figures of a series of tests under the results table: one row per group and
// quantity, as the copy commands give them.
#pragma once

#include "data/Statistics.h"
#include "data/Verdicts.h"

#include <QWidget>

class QLabel;
class QMimeData;
class QTableWidget;

class TStatisticsPanel : public QWidget
{
    Q_OBJECT
public:
    explicit TStatisticsPanel(QWidget* parent = nullptr);

    // Shows the figures; `what` says over which results they were taken.
    void setFigures(const QList<TStatGroup>& groups, TStatGrouping grouping, TLang lang,
                    EPressureUnits unit, const QString& what);
    // Under the figures, each judged object's verdict by `rule`, the rule named; nothing
    // where no object has a requirement.
    void setVerdicts(const QList<TObjectJudgement>& objects, TDecisionRule rule, TLang lang);
    QString verdictText() const;
    // The cells shown, the header row first.
    QList<QStringList> cells() const { return fCells; }
    QString text() const { return fText; }
    QString html() const { return fHtml; }
    // The figures as text/plain and text/html; the caller owns the result.
    QMimeData* mime() const;
    QTableWidget* table() const { return fTable; }
    QString caption() const;

private:
    QLabel* fCaption;
    QTableWidget* fTable;
    QLabel* fVerdicts;
    QList<QStringList> fCells;
    QString fText;
    QString fHtml;
};
