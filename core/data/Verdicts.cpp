/*
 * Decides whether results and objects meet a requirement's lowest W and lowest m. A single result
 * must meet both minima. JudgeObjects groups results by object name in the order each object first
 * appears, summarises their W, m and dates, and then applies the decision rule. m is taken from
 * the results table's m column in kPa, so results are judged on the value the table shows.
 */
#include "Verdicts.h"

#include "ResultColumns.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool meetsW(const TCalcQEL& r, const TRequirement& req)
{
    // A minimum that is not set is always met.
    return !req.minW || r.w() >= *req.minW;
}

bool meetsM(std::optional<double> m, const TRequirement& req)
{
    // A set lowest m is not met by a result that has no m.
    return !req.minM || (m && *m >= *req.minM);
}

// A mean of values shown to a tenth, without the sum's binary noise: a mean of 10.1 and
// 9.9 meets a lowest m of 10.0.
double settled(double mean)
{
    // Rounding to a millionth removes any difference smaller than half of that.
    return std::round(mean * 1e6) / 1e6;
}

} // namespace

std::optional<TDecisionRule> DecisionRuleFromKey(const QString& key)
{
    // An unknown key gives no rule, so the caller decides what to fall back to.
    if (key == QLatin1String("each"))
        return TDecisionRule::EachResult;
    if (key == QLatin1String("mean"))
        return TDecisionRule::Mean;
    return std::nullopt;
}

QString DecisionRuleKey(TDecisionRule rule)
{
    // Any rule other than Mean is keyed as "each".
    return rule == TDecisionRule::Mean ? QStringLiteral("mean") : QStringLiteral("each");
}

QString DecisionRuleText(TDecisionRule rule, TLang lang)
{
    static constexpr TBiText kEach{
        "каждый результат: объект соответствует, когда каждый его результат удовлетворяет "
        "каждому заданному минимуму",
        "each result: the object conforms when every one of its results meets every minimum "
        "set"};
    static constexpr TBiText kMean{
        "среднее: объект соответствует, когда среднее m его результатов не ниже минимума m, "
        "а каждый результат не ниже минимальной марки W",
        "mean: the object conforms when the mean m of its results meets the minimum m and "
        "every result meets the minimum W"};
    return (rule == TDecisionRule::Mean ? kMean : kEach)(lang);
}

QString VerdictText(TVerdict verdict, TLang lang)
{
    static constexpr TBiText kConforms{"соответствует", "conforms"};
    static constexpr TBiText kNot{"не соответствует", "does not conform"};
    switch (verdict) {
    case TVerdict::Conforms:
        return kConforms(lang);
    case TVerdict::DoesNotConform:
        return kNot(lang);
    case TVerdict::None:
        break;
    }
    // A result or object with no requirement gets no text.
    return {};
}

std::optional<double> JudgedM(const TCalcQEL& result)
{
    const QVariant v = ColumnValue(rcM, result, puKPa);
    // A null column value means the result has no m to judge.
    if (v.isNull())
        return std::nullopt;
    return v.toDouble();
}

TVerdict ResultVerdict(const TCalcQEL& result, const TRequirement& requirement)
{
    // An empty requirement gives no verdict, rather than conforms.
    if (requirement.isEmpty())
        return TVerdict::None;
    return meetsW(result, requirement) && meetsM(JudgedM(result), requirement)
               ? TVerdict::Conforms
               : TVerdict::DoesNotConform;
}

TVerdict ResultVerdict(const TCalcQEL& result, const TRequirements& requirements)
{
    // An object with no requirement entry gets no verdict.
    const auto it = requirements.constFind(result.objectName());
    return it == requirements.cend() ? TVerdict::None : ResultVerdict(result, *it);
}

QList<TObjectJudgement> JudgeObjects(const QList<TCalcQEL>& results,
                                     const TRequirements& requirements, TDecisionRule rule)
{
    QList<TObjectJudgement> out;
    QHash<QString, qsizetype> at;
    for (int i = 0; i < results.size(); ++i) {
        const TCalcQEL& r = results[i];
        const QString object = r.objectName();
        auto found = at.constFind(object);
        if (found == at.cend()) {
            found = at.insert(object, out.size());
            // The m figures start as NaN and stay NaN when no result of the object has an m.
            TObjectJudgement j{object, {}, {}, 0, kNaN, kNaN, kNaN, {}, {}, {}, {}, {}};
            // An object missing from the requirements gets a default requirement, and its verdict
            // is left as first set.
            j.requirement = requirements.value(object);
            out.append(j);
        }
        TObjectJudgement& j = out[*found];
        j.rows.append(i);
        ++j.n;
        if (const QString m = r.materialName(); !j.materials.contains(m))
            j.materials.append(m);
        // The lowest W covers every result, with or without an m.
        j.lowestW = j.lowestW ? std::min(*j.lowestW, r.w()) : r.w();
        const QDate day = ColumnValue(rcDate, r, puKPa).toDate();
        // Results without a valid date leave the day range untouched.
        if (day.isValid()) {
            j.firstDay = j.firstDay.isValid() ? std::min(j.firstDay, day) : day;
            j.lastDay = j.lastDay.isValid() ? std::max(j.lastDay, day) : day;
        }
    }
    for (TObjectJudgement& j : out) {
        double sum = 0;
        qint64 count = 0;
        bool eachMeets = true, eachMeetsW = true;
        // A result without an m counts in n but not in the m figures; under EachResult it fails a
        // set lowest m.
        for (const int row : std::as_const(j.rows)) {
            const TCalcQEL& r = results[row];
            const std::optional<double> m = JudgedM(r);
            eachMeetsW = eachMeetsW && meetsW(r, j.requirement);
            eachMeets = eachMeets && meetsW(r, j.requirement) && meetsM(m, j.requirement);
            if (!m)
                continue;
            sum += *m;
            ++count;
            j.minM = count == 1 ? *m : std::min(j.minM, *m);
            j.maxM = count == 1 ? *m : std::max(j.maxM, *m);
        }
        if (count > 0)
            j.meanM = sum / double(count);
        if (j.requirement.isEmpty())
            continue;
        // Under EachResult m of 10.1 and 9.9 fail a lowest m of 10.0, but under Mean they pass.
        // Under Mean, an object whose results have no m fails a set lowest m.
        const bool meets =
            rule == TDecisionRule::EachResult
                ? eachMeets
                : eachMeetsW && (!j.requirement.minM ||
                                 (count > 0 && settled(j.meanM) >= *j.requirement.minM));
        j.verdict = meets ? TVerdict::Conforms : TVerdict::DoesNotConform;
    }
    return out;
}
