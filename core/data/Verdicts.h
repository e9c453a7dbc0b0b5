// Verdicts against a design requirement: each object may have a lowest W grade and a lowest
// m its results must show; a result and an object conform or do not, by the decision rule
// the laboratory names on its protocol. The tables, the statistics, the protocol and the
// command line all judge here, so that they agree.
#pragma once

#include "data/QelTypes.h"
#include "i18n/Lang.h"

#include <QDate>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

// What an object's results must show; neither set: no requirement.
struct TRequirement
{
    std::optional<uint32_t> minW; // the lowest W grade
    std::optional<double> minM;   // the lowest m, s/cm³

    bool isEmpty() const { return !minW && !minM; }
    bool operator==(const TRequirement&) const = default;
};

// The requirements by object name, as the table shows the name.
using TRequirements = QMap<QString, TRequirement>;

enum class TDecisionRule
{
    EachResult, // every result meets every minimum set
    Mean,       // the mean m meets the lowest m; every result meets the lowest W
};

enum class TVerdict
{
    None, // no requirement applies, or no result to judge
    Conforms,
    DoesNotConform,
};

// The rule's name in files and on the command line: "each" or "mean"; nothing for any other.
std::optional<TDecisionRule> DecisionRuleFromKey(const QString& key);
QString DecisionRuleKey(TDecisionRule rule);
// The rule as the protocol states it.
QString DecisionRuleText(TDecisionRule rule, TLang lang);
// "conforms" / "does not conform"; empty for None.
QString VerdictText(TVerdict verdict, TLang lang);

// The m a verdict judges: the table's value (rounded as shown); none when the table shows
// no number (NAN, INF), which meets no lowest m.
std::optional<double> JudgedM(const TCalcQEL& result);

// The result's own verdict: whether it meets every minimum of the requirement. None for an
// empty requirement.
TVerdict ResultVerdict(const TCalcQEL& result, const TRequirement& requirement);
// The same for the requirement of the result's object in `requirements`.
TVerdict ResultVerdict(const TCalcQEL& result, const TRequirements& requirements);

// One object's results summed up against its requirement.
struct TObjectJudgement
{
    QString object;
    QStringList materials; // as first met in the results
    QList<int> rows;       // the results' indexes, in the order given
    qint64 n = 0;
    // Over the results with a number m (JudgedM); NaN when none has one.
    double meanM, minM, maxM;
    std::optional<uint32_t> lowestW;
    QDate firstDay, lastDay; // the dates of the tests; invalid when no date is valid
    TRequirement requirement;
    TVerdict verdict = TVerdict::None;
};

// Every object of the results, in the order first met, judged by `rule`. An object with no
// requirement gets the verdict None; an object named only in the requirements is not listed.
QList<TObjectJudgement> JudgeObjects(const QList<TCalcQEL>& results,
                                     const TRequirements& requirements, TDecisionRule rule);
