/*
 * Converts a protocol form to and from JSON. One table of keys and member pointers drives both
 * directions for the text fields, so writing and reading share one key list. Dates travel as ISO
 * strings, and an invalid date becomes an empty one. Requirements travel as one nested object per
 * object name. Reading stops at the first bad field, puts the reason in `error` in the caller's
 * language and returns nothing. It checks the texts, then received and issued, then the rule, then
 * the requirements, and last whether number and issued are present.
 */
#include "ProtocolForm.h"

#include <QJsonDocument>
#include <QJsonValue>

#include <cmath>

namespace {

constexpr TBiText kNotObject{"Форма протокола должна быть объектом JSON",
                             "The protocol form must be a JSON object"};
constexpr TBiText kNotText{"Поле «%1» формы должно быть строкой",
                           "The form's field \"%1\" must be a string"};
constexpr TBiText kBadDate{"Поле «%1» формы не является датой ГГГГ-ММ-ДД: %2",
                           "The form's field \"%1\" is not a date YYYY-MM-DD: %2"};
constexpr TBiText kBadRule{"Правило решения должно быть «each» или «mean»: %1",
                           "The decision rule must be \"each\" or \"mean\": %1"};
constexpr TBiText kMissing{"В форме нет поля «%1»", "The form has no \"%1\""};
constexpr TBiText kBadRequirement{
    "Требование к объекту «%1»: min_w — целая марка от 0, min_m — число от 0",
    "The requirement of object \"%1\": min_w is a whole grade from 0, min_m a number from 0"};

struct TTextField
{
    const char* key;
    // A member pointer lets one loop read or write every text field of the form.
    QString TProtocolForm::*field;
};

constexpr TTextField kTexts[] = {
    {"number", &TProtocolForm::number},
    {"customer", &TProtocolForm::customer},
    {"customer_contact", &TProtocolForm::customerContact},
    {"site", &TProtocolForm::site},
    {"method", &TProtocolForm::method},
    {"operator", &TProtocolForm::operatorName},
    {"authorised_by", &TProtocolForm::authorisedBy},
    {"authorised_function", &TProtocolForm::authorisedFunction},
    {"sampling", &TProtocolForm::sampling},
    {"deviations", &TProtocolForm::deviations},
    {"replaces", &TProtocolForm::replaces},
};

// An invalid date is written as an empty string, which readDate reads back as not stated.
QString dateKey(const QDate& d)
{
    return d.isValid() ? d.toString(Qt::ISODate) : QString();
}

bool readDate(const QJsonObject& o, const char* key, QDate& out, TLang lang, QString& error)
{
    const QJsonValue v = o.value(QLatin1String(key));
    // Absent, null or empty means the date is not stated: `out` keeps its value, so received stays
    // invalid.
    if (v.isUndefined() || v.isNull() || v.toString().isEmpty())
        return true;
    if (!v.isString()) {
        error = kNotText(lang).arg(QLatin1String(key));
        return false;
    }
    out = QDate::fromString(v.toString(), Qt::ISODate);
    // The length check admits only the ten characters YYYY-MM-DD, for example 2024-03-07, with
    // nothing after them.
    if (!out.isValid() || v.toString().size() != 10) {
        error = kBadDate(lang).arg(QLatin1String(key), v.toString());
        return false;
    }
    return true;
}

} // namespace

QJsonObject RequirementsToJson(const TRequirements& requirements)
{
    QJsonObject out;
    for (auto it = requirements.cbegin(); it != requirements.cend(); ++it) {
        QJsonObject r;
        // Only stated minimums are written; an object with neither becomes an empty JSON object.
        if (it->minW)
            r.insert(QStringLiteral("min_w"), qint64(*it->minW));
        if (it->minM)
            r.insert(QStringLiteral("min_m"), *it->minM);
        out.insert(it.key(), r);
    }
    return out;
}

std::optional<TRequirements> RequirementsFromJson(const QJsonObject& object, TLang lang,
                                                  QString& error)
{
    TRequirements out;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QJsonObject r = it.value().toObject();
        TRequirement req;
        // Once `ok` is false, the later checks are skipped, and the entry fails as a whole.
        bool ok = it.value().isObject();
        if (const QJsonValue w = r.value(QStringLiteral("min_w")); ok && !w.isUndefined()) {
            const double v = w.toDouble(-1);
            // min_w must be a whole number from 0 to the uint32 maximum: 6 passes, while 6.5, -1
            // or a string (read as -1) fail.
            ok = w.isDouble() && v >= 0 && v <= 4294967295.0 && std::floor(v) == v;
            req.minW = uint32_t(ok ? v : 0);
        }
        if (const QJsonValue m = r.value(QStringLiteral("min_m")); ok && !m.isUndefined()) {
            ok = m.isDouble() && std::isfinite(m.toDouble()) && m.toDouble() >= 0;
            req.minM = m.toDouble();
        }
        if (!ok) {
            error = kBadRequirement(lang).arg(it.key());
            return std::nullopt;
        }
        // An entry req.isEmpty() reports as empty is not kept, so the result may hold fewer keys
        // than the JSON object.
        if (!req.isEmpty())
            out.insert(it.key(), req);
    }
    return out;
}

QJsonObject ProtocolFormToJson(const TProtocolForm& form)
{
    QJsonObject o;
    for (const TTextField& f : kTexts)
        o.insert(QLatin1String(f.key), form.*(f.field));
    o.insert(QStringLiteral("received"), dateKey(form.received));
    o.insert(QStringLiteral("issued"), dateKey(form.issued));
    o.insert(QStringLiteral("rule"), DecisionRuleKey(form.rule));
    o.insert(QStringLiteral("requirements"), RequirementsToJson(form.requirements));
    return o;
}

std::optional<TProtocolForm> ProtocolFormFromJson(const QByteArray& json, TLang lang,
                                                  QString& error)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject()) {
        error = kNotObject(lang);
        return std::nullopt;
    }
    const QJsonObject o = doc.object();
    TProtocolForm form;
    for (const TTextField& f : kTexts) {
        const QJsonValue v = o.value(QLatin1String(f.key));
        // An absent or null text keeps the default empty string; a present string is trimmed.
        if (v.isUndefined() || v.isNull())
            continue;
        if (!v.isString()) {
            error = kNotText(lang).arg(QLatin1String(f.key));
            return std::nullopt;
        }
        form.*(f.field) = v.toString().trimmed();
    }
    if (!readDate(o, "received", form.received, lang, error) ||
        !readDate(o, "issued", form.issued, lang, error))
        return std::nullopt;
    // Without a rule the form keeps EachResult; the error prints the value through QVariant, so a
    // non-string rule still shows in it.
    if (const QJsonValue rule = o.value(QStringLiteral("rule")); !rule.isUndefined()) {
        const auto r = DecisionRuleFromKey(rule.toString());
        if (!r) {
            error = kBadRule(lang).arg(rule.toVariant().toString());
            return std::nullopt;
        }
        form.rule = *r;
    }
    // A missing or non-object "requirements" reads as an empty object, which gives no
    // requirements.
    const auto reqs =
        RequirementsFromJson(o.value(QStringLiteral("requirements")).toObject(), lang, error);
    if (!reqs)
        return std::nullopt;
    form.requirements = *reqs;
    // These checks come after every type check, so a malformed field is reported before a missing
    // one, and number before issued.
    for (const auto& [key, empty] :
         {std::pair{"number", form.number.isEmpty()}, std::pair{"issued", !form.issued.isValid()}})
        if (empty) {
            error = kMissing(lang).arg(QLatin1String(key));
            return std::nullopt;
        }
    return form;
}
