// Verdicts against design requirements, checked against a model that judges in whole tenths
// of s/cm³, so that no floating-point sum can decide a verdict at the minimum.
#include "ResultBuilder.h"
#include "data/Verdicts.h"

#include <QRandomGenerator>
#include <QTest>

#include <cmath>

namespace {

// Builds a B25 result for the named object, dated day `day` of May 2024 at 10:00.
// rulesDifferOnlyInM relies on that date for its first and last days. The builder is returned
// without build() and is converted to a result on return.
TCalcQEL result(const char* object, float m, uint32_t w, int day = 1)
{
    return TResultBuilder()
        .object(QString::fromUtf8(object))
        .material(QStringLiteral("B25"))
        .m(m)
        .w(w)
        .at({24, 5, int8_t(day), 10, 0});
}

// The model: each m in tenths, as the table shows it; a non-finite m is none.
struct Model
{
    // Rounds m×10 to the nearest whole number, as the table rounds it. For example, 9.96f gives
    // 99.6…, which rounds to 100 and so counts as exactly 10.0. NaN and both infinities give no
    // value.
    static std::optional<qint64> tenths(float m)
    {
        if (!std::isfinite(m))
            return std::nullopt;
        return qint64(std::llround(double(m) * 10));
    }
    // Gives None when the requirement or the result list is empty. W must be met by every result
    // under both rules. Only the m test depends on the rule, and it is done entirely in integer
    // tenths.
    static TVerdict judge(const QList<TCalcQEL>& rs, const TRequirement& req, TDecisionRule rule)
    {
        if (req.isEmpty() || rs.isEmpty())
            return TVerdict::None;
        // Left 0 when there is no minM; it is then never read, because every m test first checks
        // req.minM.
        const qint64 min10 = req.minM ? qint64(std::llround(*req.minM * 10)) : 0;
        bool allW = true, allM = true;
        qint64 sum = 0, n = 0;
        for (const TCalcQEL& r : rs) {
            if (req.minW && r.w() < *req.minW)
                allW = false;
            const auto t = tenths(r.m());
            // Under the each-result rule, a result without a finite m fails the minimum, but only
            // when a minimum m is set.
            if (req.minM && (!t || *t < min10))
                allM = false;
            // Only finite m values enter the sum and the count n, so the mean rule ignores NaN and
            // infinite results.
            if (t) {
                sum += *t;
                ++n;
            }
        }
        bool ok = allW;
        if (req.minM)
            ok = ok && (rule == TDecisionRule::EachResult ? allM : n > 0 && sum >= min10 * n);
        return ok ? TVerdict::Conforms : TVerdict::DoesNotConform;
    }
};

} // namespace

class TestVerdicts : public QObject
{
    Q_OBJECT
private slots:
    void edgesOfTheMinimum_data()
    {
        QTest::addColumn<float>("m");
        QTest::addColumn<uint>("w");
        QTest::addColumn<int>("expected");
        const int yes = int(TVerdict::Conforms), no = int(TVerdict::DoesNotConform);
        QTest::newRow("exactly at both minimums") << 10.0f << 6u << yes;
        // 9.96 rounds to 100 tenths, so it conforms even though it lies below 10.0 as a float.
        QTest::newRow("m shown as the minimum") << 9.96f << 6u << yes; // shows 10.0
        QTest::newRow("m a tenth below") << 9.9f << 6u << no;
        // W 4 misses the minimum of 6 even though m is well above 10.0.
        QTest::newRow("W a grade below") << 12.0f << 4u << no;
        // W 8 meets the minimum, so the only failure is that no m is shown.
        QTest::newRow("m not a number") << std::numeric_limits<float>::quiet_NaN() << 8u << no;
        QTest::newRow("m infinite") << std::numeric_limits<float>::infinity() << 8u << no;
    }
    void edgesOfTheMinimum()
    {
        QFETCH(float, m);
        QFETCH(uint, w);
        QFETCH(int, expected);
        // minW 6, minM 10.0. The same single result must get the same verdict from ResultVerdict
        // and from JudgeObjects under the each-result rule.
        const TRequirement req{6u, 10.0};
        QCOMPARE(int(ResultVerdict(result("Slab", m, w), req)), expected);
        const auto objects =
            JudgeObjects({result("Slab", m, w)}, {{"Slab", req}}, TDecisionRule::EachResult);
        QCOMPARE(objects.size(), 1);
        QCOMPARE(int(objects[0].verdict), expected);
        // An empty requirement gives None, whatever the values are.
        QCOMPARE(int(ResultVerdict(result("Slab", m, w), TRequirement{})), int(TVerdict::None));
    }

    // Random results and requirements judged by both rules agree with the model; objects
    // without requirement or without results get no verdict.
    void judgementsAgreeWithTheModel()
    {
        // A fixed seed makes the 300 rounds repeat exactly.
        QRandomGenerator rng(20261214);
        const char* names[] = {"Slab", "Wall", "Плита", "Pier"};
        for (int round = 0; round < 300; ++round) {
            QList<TCalcQEL> rs;
            // Zero to eleven results, so empty rounds are drawn too.
            const int count = rng.bounded(0, 12);
            for (int i = 0; i < count; ++i) {
                // About one result in twenty has NaN m. The rest are 6.0 to 13.9 in tenths, the
                // same range as the minimums, so verdicts often fall right at the edge.
                const float m = rng.bounded(20) == 0 ? std::numeric_limits<float>::quiet_NaN()
                                                     : float(rng.bounded(60, 140)) / 10.0f;
                rs.append(result(names[rng.bounded(4)], m, uint32_t(rng.bounded(2, 12)),
                                 1 + rng.bounded(28)));
            }
            TRequirements reqs;
            for (const char* n : names) {
                TRequirement req;
                // Each minimum is set with probability 2/3, and the requirement is inserted with
                // probability 3/4. A requirement with neither field is inserted as empty and must
                // give None.
                if (rng.bounded(3) > 0)
                    req.minW = uint32_t(rng.bounded(2, 12));
                if (rng.bounded(3) > 0)
                    req.minM = double(rng.bounded(60, 140)) / 10.0;
                if (rng.bounded(4) > 0)
                    reqs.insert(QString::fromUtf8(n), req);
            }
            for (const TDecisionRule rule : {TDecisionRule::EachResult, TDecisionRule::Mean}) {
                const QList<TObjectJudgement> got = JudgeObjects(rs, reqs, rule);
                QSet<QString> seen;
                // For each judged object, its results are found in rs by name. The count, the rows
                // and the verdict must match the model, and each listed row must get the model's
                // single-result verdict.
                for (const TObjectJudgement& j : got) {
                    QList<TCalcQEL> mine;
                    for (const TCalcQEL& r : rs)
                        if (r.objectName() == j.object)
                            mine.append(r);
                    QCOMPARE(j.n, mine.size());
                    QCOMPARE(j.rows.size(), mine.size());
                    QCOMPARE(int(j.verdict), int(Model::judge(mine, reqs.value(j.object), rule)));
                    // j.rows holds indices into rs, not into mine.
                    for (const int row : j.rows)
                        QCOMPARE(int(ResultVerdict(rs[row], reqs)),
                                 int(Model::judge({rs[row]}, reqs.value(j.object),
                                                  TDecisionRule::EachResult)));
                    seen.insert(j.object);
                }
                // Every object that has a result appears, and seen.size() == got.size() means no
                // object is judged twice.
                for (const TCalcQEL& r : rs)
                    QVERIFY(seen.contains(r.objectName()));
                QCOMPARE(seen.size(), got.size());
            }
        }
    }

    // The mean rule forgives a result under the lowest m that the each-result rule does
    // not, never one under the lowest W; the figures are over the results with a number m.
    void rulesDifferOnlyInM()
    {
        const TRequirements reqs{{"Slab", TRequirement{6u, 10.0}}};
        const QList<TCalcQEL> rs{result("Slab", 10.1f, 6, 3), result("Slab", 9.9f, 8, 1),
                                 result("Slab", std::numeric_limits<float>::quiet_NaN(), 8, 2)};
        // 10.1 and 9.9 are 101 and 99 tenths, so the mean is exactly 10.0 and conforms. The
        // each-result rule fails on the 99.
        const auto mean = JudgeObjects(rs.mid(0, 2), reqs, TDecisionRule::Mean);
        QCOMPARE(int(mean[0].verdict), int(TVerdict::Conforms));
        QCOMPARE(int(JudgeObjects(rs.mid(0, 2), reqs, TDecisionRule::EachResult)[0].verdict),
                 int(TVerdict::DoesNotConform));
        // n counts all three results. minM and maxM come only from the two finite m values, and
        // the NaN result is left out of the mean, so the object still conforms.
        const auto withNan = JudgeObjects(rs, reqs, TDecisionRule::Mean)[0];
        QCOMPARE(withNan.n, 3);
        QCOMPARE(withNan.minM, 9.9);
        QCOMPARE(withNan.maxM, 10.1);
        // Both results with a finite m have W at or above 6, and the lowest of them, 6, belongs to
        // the 10.1 result. The days 1 and 3 bound the dates whatever order the results are in.
        QCOMPARE(*withNan.lowestW, 6u);
        QCOMPARE(withNan.firstDay, QDate(2024, 5, 1));
        QCOMPARE(withNan.lastDay, QDate(2024, 5, 3));
        QCOMPARE(int(withNan.verdict), int(TVerdict::Conforms));
        // The requirement has no minimum m. The W 6 result misses W 7, and the mean rule does not
        // forgive that.
        const TRequirements higherW{{"Slab", TRequirement{7u, {}}}};
        QCOMPARE(int(JudgeObjects(rs, higherW, TDecisionRule::Mean)[0].verdict),
                 int(TVerdict::DoesNotConform));
        // No results give no judgements at all.
        QVERIFY(JudgeObjects({}, reqs, TDecisionRule::Mean).isEmpty());
    }

    void rulesAndVerdictsHaveTheirNames()
    {
        for (const TDecisionRule rule : {TDecisionRule::EachResult, TDecisionRule::Mean}) {
            // Each rule's key reads back as the same rule, and each rule's text differs between
            // the two languages.
            QCOMPARE(DecisionRuleFromKey(DecisionRuleKey(rule)), rule);
            QVERIFY(DecisionRuleText(rule, ruRU) != DecisionRuleText(rule, enUS));
        }
        // A string that is not a key gives a value that tests false.
        QVERIFY(!DecisionRuleFromKey(QStringLiteral("Each")));
        QCOMPARE(VerdictText(TVerdict::DoesNotConform, enUS), QStringLiteral("does not conform"));
        QCOMPARE(VerdictText(TVerdict::Conforms, ruRU), QStringLiteral("соответствует"));
        QVERIFY(VerdictText(TVerdict::None, enUS).isEmpty());
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestVerdicts)
#include "tst_verdicts.moc"
