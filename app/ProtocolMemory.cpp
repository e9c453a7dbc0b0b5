/*
 * Keeps the last issued protocol form in the settings as JSON and derives the next form and the
 * requirements in force from it and the library. A form that no longer parses counts as none.
 */
#include "ProtocolMemory.h"

#include "library/Library.h"

#include <QJsonDocument>

namespace {

void keep(TGuiConfig& config, const TProtocolForm& form)
{
    // Compact JSON keeps the whole form in one settings value.
    config.ProtocolForm = QJsonDocument(ProtocolFormToJson(form)).toJson(QJsonDocument::Compact);
}

} // namespace

std::optional<TProtocolForm> RememberedProtocol(const TGuiConfig& config)
{
    if (config.ProtocolForm.isEmpty())
        return std::nullopt;
    QString error;
    // The parse error is dropped: a form that does not read gives no form.
    return ProtocolFormFromJson(config.ProtocolForm, config.Lang, error);
}

TRequirements RequirementsInUse(const TGuiConfig& config, TLibrary* library)
{
    TRequirements out;
    if (library)
        out = library->requirements().value_or(TRequirements());
    // Entries of the remembered form replace the library's under the same key.
    if (const std::optional<TProtocolForm> form = RememberedProtocol(config))
        out.insert(form->requirements);
    return out;
}

TProtocolForm NextProtocolForm(const TGuiConfig& config, TLibrary* library, const QDate& today,
                               const QString& replaces)
{
    TProtocolForm form = RememberedProtocol(config).value_or(TProtocolForm());
    form.requirements = RequirementsInUse(config, library);
    if (!form.issued.isValid() || form.issued < today)
        form.issued = today;
    if (!replaces.isEmpty()) {
        form.replaces = replaces;
        form.number.clear();
    }
    return form;
}

void RememberProtocol(TGuiConfig& config, const TProtocolForm& issued, const TProtocolForm& started,
                      const QStringList& objects)
{
    TProtocolForm kept = issued;
    // For keys outside `objects`, the value from `started` is written over whatever `issued`
    // holds.
    for (auto it = started.requirements.cbegin(); it != started.requirements.cend(); ++it)
        if (!objects.contains(it.key()))
            kept.requirements.insert(it.key(), it.value());
    keep(config, kept);
}

void ForgetProtocolRequirements(TGuiConfig& config)
{
    std::optional<TProtocolForm> form = RememberedProtocol(config);
    if (!form || form->requirements.isEmpty())
        return;
    form->requirements.clear();
    keep(config, *form);
}
