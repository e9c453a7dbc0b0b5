// What a test protocol states that the results do not: the customer, the site, the method,
// who authorises it, the decision rule and each object's requirement. The protocol dialog
// fills it and remembers it; the command line reads it from a JSON form.
#pragma once

#include "data/Verdicts.h"
#include "i18n/Lang.h"

#include <QByteArray>
#include <QDate>
#include <QJsonObject>
#include <QString>
#include <optional>

struct TProtocolForm
{
    QString number; // the protocol's unique number
    QString customer;
    QString customerContact;
    QString site;
    QString method;
    QDate received; // the date the items were received; invalid: not stated
    QDate issued;
    QString operatorName;
    QString authorisedBy;
    QString authorisedFunction;
    QString sampling; // the sampling plan; empty: none applies
    QString deviations;
    QString replaces; // the number of the protocol this one amends; empty: none
    TDecisionRule rule = TDecisionRule::EachResult;
    TRequirements requirements;

    bool operator==(const TProtocolForm&) const = default;
};

// The form as JSON, with the keys the command line documents: number, customer,
// customer_contact, site, method, received, issued (YYYY-MM-DD; received may be empty),
// operator, authorised_by, authorised_function, sampling, deviations, replaces, rule
// ("each" or "mean") and requirements ({"OBJECT": {"min_w": 6, "min_m": 10.0}}).
QJsonObject ProtocolFormToJson(const TProtocolForm& form);
// Reads a form; nothing, with the reason in `error` (in `lang`), for a form that is not
// one: a key of the wrong type, a date or rule that does not read, a minimum that is not
// a number of its kind, no number or no date of issue.
std::optional<TProtocolForm> ProtocolFormFromJson(const QByteArray& json, TLang lang,
                                                  QString& error);
// The requirements alone, as the "requirements" object of a form.
QJsonObject RequirementsToJson(const TRequirements& requirements);
std::optional<TRequirements> RequirementsFromJson(const QJsonObject& object, TLang lang,
                                                  QString& error);
