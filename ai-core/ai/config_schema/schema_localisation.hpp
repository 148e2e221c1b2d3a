// The settings schema and the setting labels in a display language. Titles and labels come from
// the message catalogues: "help-group-", "help-channel-group-" and "help-section-" followed by an
// id give the titles of the form groups, channel groups and custom sections; a setting's label is
// its help message id + "-label", else the label part of its help text, else its `x-labels`
// label, else the key itself. Any thread may call these at any time.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ai/config_schema/settings_help.hpp"
#include "i18n/language_tag.hpp"

namespace zelt::config_schema {

// Looks up one message id in the chosen language (with its fallbacks); nothing when no catalogue
// has it.
using MessageLookup = std::function<std::optional<std::string>(std::string_view id)>;

// A help text's part named `part` ("label", "summary", "details" or "where"): the text before the
// first "|", or after the first, second or third, up to the next "|", without surrounding Unicode
// white space. Nothing when the part is empty, the text does not reach it, or the name is unknown.
std::optional<std::string> help_text_part(std::string_view text, std::string_view part);

// The label of `key` by the rule above, reading `x-labels` from `schema` and the help message id
// from `catalogue`. A "-label" message is used exactly as found, untrimmed.
std::string schema_label(std::string_view key, const nlohmann::json& schema,
                         const std::vector<SettingsHelpEntry>& catalogue, const MessageLookup& lookup);

// The same for the process-wide schema and catalogue, in `locale`.
std::string schema_label_for_locale(std::string_view key, const i18n::LanguageTag& locale);

// A copy of `schema` with the titles of `x-groups`, `x-channel-groups` and `x-custom-sections`
// replaced where a message exists and every `x-labels` value replaced by the setting's label.
// Everything else stays as it was; malformed elements are left alone.
nlohmann::json localized_config_schema(const nlohmann::json& schema, const std::vector<SettingsHelpEntry>& catalogue,
                                       const MessageLookup& lookup);

// The process-wide schema localised for `locale`: a fresh copy on every call; the shared schema
// is never changed.
nlohmann::json localized_config_schema(const i18n::LanguageTag& locale);

}  // namespace zelt::config_schema
