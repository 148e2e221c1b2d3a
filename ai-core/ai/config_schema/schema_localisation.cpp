#include "ai/config_schema/schema_localisation.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <nlohmann/json.hpp>

#include "ai/config_schema/settings_schema.hpp"
#include "base/utf8.hpp"
#include "i18n/localisation.hpp"

namespace zelt::config_schema {
namespace {

using nlohmann::json;

constexpr std::array<std::string_view, 4> kHelpParts = {"label", "summary", "details", "where"};

MessageLookup lookup_in(const i18n::LanguageTag& locale) {
  return [locale](std::string_view id) { return i18n::translate(locale, id); };
}

void localise_titles(json& list, std::string_view prefix, const MessageLookup& lookup) {
  if (!list.is_array()) return;
  for (auto& element : list) {
    if (!element.is_object()) continue;
    const auto id = element.find("id");
    if (id == element.end() || !id->is_string()) continue;
    if (auto title = lookup(std::string(prefix) + id->get<std::string>())) element["title"] = std::move(*title);
  }
}

}  // namespace

std::optional<std::string> help_text_part(std::string_view text, std::string_view part) {
  const auto wanted = std::ranges::find(kHelpParts, part);
  if (wanted == kHelpParts.end()) return std::nullopt;
  std::size_t index = static_cast<std::size_t>(wanted - kHelpParts.begin());
  while (index > 0) {
    const auto bar = text.find('|');
    if (bar == std::string_view::npos) return std::nullopt;
    text.remove_prefix(bar + 1);
    --index;
  }
  const std::string_view piece = base::trim_unicode_space(text.substr(0, text.find('|')));
  if (piece.empty()) return std::nullopt;
  return std::string(piece);
}

std::string schema_label(std::string_view key, const json& schema, const std::vector<SettingsHelpEntry>& catalogue,
                         const MessageLookup& lookup) {
  if (const SettingsHelpEntry* entry = find_settings_help(catalogue, key)) {
    if (auto label = lookup(entry->help_message_id + "-label")) return std::move(*label);
    if (auto help = lookup(entry->help_message_id))
      if (auto label = help_text_part(*help, "label")) return std::move(*label);
  }
  if (schema.is_object()) {
    const auto labels = schema.find("x-labels");
    if (labels != schema.end() && labels->is_object()) {
      const auto it = labels->find(std::string(key));
      if (it != labels->end() && it->is_string()) return it->get<std::string>();
    }
  }
  return std::string(key);
}

std::string schema_label_for_locale(std::string_view key, const i18n::LanguageTag& locale) {
  return schema_label(key, admin_config_schema_json(), settings_help_catalogue(), lookup_in(locale));
}

json localized_config_schema(const json& schema, const std::vector<SettingsHelpEntry>& catalogue,
                             const MessageLookup& lookup) {
  json out = schema;
  if (!out.is_object()) return out;
  const std::array<std::pair<const char*, std::string_view>, 3> lists = {{
      {"x-groups", "help-group-"},
      {"x-channel-groups", "help-channel-group-"},
      {"x-custom-sections", "help-section-"},
  }};
  for (const auto& [member, prefix] : lists)
    if (const auto it = out.find(member); it != out.end()) localise_titles(*it, prefix, lookup);
  if (const auto labels = out.find("x-labels"); labels != out.end() && labels->is_object()) {
    // Labels are chosen against the unchanged schema, so a key's own x-labels text is the fallback.
    for (auto& [key, value] : labels->items()) value = schema_label(key, schema, catalogue, lookup);
  }
  return out;
}

json localized_config_schema(const i18n::LanguageTag& locale) {
  return localized_config_schema(admin_config_schema_json(), settings_help_catalogue(), lookup_in(locale));
}

}  // namespace zelt::config_schema
