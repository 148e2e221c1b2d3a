// The agent's two read-only help tools that answer from the settings side of the product:
// `config_schema` (the settings help catalogue: a setting's section, label, requirement, default,
// secret and expert flags, example and hints) and `product_help` (the feature catalogue: entry
// point, prerequisites, steps and the settings involved). Neither reads the user's configuration,
// so neither can show a configured value; the default of a secret setting is never shown either.
// Pure functions of their arguments and the process-wide catalogues; any thread.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace zelt::i18n {
class LanguageTag;
}

namespace zelt::config_schema {

struct SettingsHelpEntry;

// Whether the settings search lists `entry`: `lowered_query` (trimmed and lower-cased by the
// caller; empty matches all) is a substring of the lower-cased key, label in `locale`, group name
// or help text in `locale`, tried in that order; and `lowered_group` (empty matches all) is a
// substring of the lower-cased group name.
bool help_entry_matches(std::string_view lowered_query, std::string_view lowered_group,
                        const SettingsHelpEntry& entry, const i18n::LanguageTag& locale);

// `config_schema`: `field` (exact key), else `query` and `group` filters, `limit` 1–50 (default
// 20); without any of them the section summary. JSON text; an unknown `field` is an error. Labels
// and summaries in English when `english` is set, else in Chinese.
std::expected<std::string, std::string> config_schema_tool(const nlohmann::json& arguments, bool english);

// One feature of the product as `product_help` presents it.
struct ProductFeature {
  std::string_view id;
  std::string_view title_zh;
  std::string_view title_en;
  // Search words beside the id and titles (lower case).
  std::vector<std::string_view> keywords;
  std::vector<std::string_view> prerequisites_zh;
  std::vector<std::string_view> prerequisites_en;
  std::vector<std::string_view> steps_zh;
  std::vector<std::string_view> steps_en;
  // Keys of the settings help catalogue.
  std::vector<std::string_view> config_paths;
};

// The feature catalogue, in display order.
std::span<const ProductFeature> product_features();

// `product_help`: each feature's entry point is the settings section of its first setting;
// `feature_id` (exact), else `query` (words matched against id, titles and
// keywords, best first), `limit` 1–10 (default 5); without either the list of features. JSON text;
// an unknown `feature_id` is an error naming the known ids.
std::expected<std::string, std::string> product_help_tool(const nlohmann::json& arguments, bool english);

}  // namespace zelt::config_schema
