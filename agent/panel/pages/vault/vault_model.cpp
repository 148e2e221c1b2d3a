#include "agent/panel/pages/vault/vault_model.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent/panel/ui/panel_text.hpp"
#include "base/unsigned_decimal.hpp"
#include "base/utf8.hpp"

namespace zelt::panel {

using nlohmann::json;

namespace {

std::string text_member(const json& entry, const char* key) {
  if (!entry.is_object()) return {};
  const auto it = entry.find(key);
  return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool ai_usable(const json& entry) {
  if (!entry.is_object()) return false;
  const auto it = entry.find("ai_usable");
  return it != entry.end() && it->is_boolean() && it->get<bool>();
}

std::string trimmed_category(const json& entry) {
  return base::trimmed_unicode_space(text_member(entry, "category"));
}

// Days since 1970-01-01 as a proleptic Gregorian date (the civil-from-days algorithm, in 64 bits so
// every positive 64-bit second count has a date).
struct CivilDate {
  std::int64_t year;
  unsigned month, day;
};
CivilDate civil_from_days(std::int64_t days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t doe = days - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

}  // namespace

VaultEntryView read_vault_entry(const json& entry) {
  VaultEntryView view;
  view.id = text_member(entry, "id");
  view.kind = text_member(entry, "kind");
  view.source = text_member(entry, "source");
  view.created_at = text_member(entry, "created_at");
  view.last_hit_at = text_member(entry, "last_hit_at");
  view.username = text_member(entry, "username");
  view.category = text_member(entry, "category");
  view.note = text_member(entry, "note");
  view.ai_usable = ai_usable(entry);
  if (entry.is_object())
    if (const auto it = entry.find("hit_count"); it != entry.end() && it->is_number_integer()) {
      if (it->is_number_unsigned())
        view.hit_count = it->get<std::uint64_t>();
      else if (it->get<std::int64_t>() > 0)
        view.hit_count = static_cast<std::uint64_t>(it->get<std::int64_t>());
    }
  return view;
}

std::vector<json> vault_reply_entries(const json& reply) {
  if (!reply.is_object()) return {};
  const auto it = reply.find("entries");
  if (it == reply.end() || !it->is_array()) return {};
  return std::vector<json>(it->begin(), it->end());
}

std::string vault_reference_text(std::string_view id) { return fmt::format("{{{{secret:{}}}}}", id); }

std::string vault_kind_label(std::string_view kind, bool english) {
  static constexpr std::pair<std::string_view, std::string_view> kLabels[] = {
      {"tool", "agent-Vault-model-a-i-tool"},   {"manual", "agent-Vault-model-manual"},
      {"detected", "agent-Vault-model-detected"}, {"password", "agent-Vault-model-password"},
      {"generated", "agent-Vault-model-generated"}};
  for (const auto& [name, key] : kLabels)
    if (name == kind) return localized_text(english, key);
  return std::string(kind);
}

std::optional<std::int64_t> parse_vault_timestamp(std::string_view text) {
  return base::parse_signed_decimal(base::trim_unicode_space(text));
}

std::string vault_date_text(std::string_view timestamp) {
  const auto seconds = parse_vault_timestamp(timestamp);
  if (!seconds || *seconds <= 0) return std::string(timestamp);
  const CivilDate date = civil_from_days(*seconds / 86400);
  const std::int64_t of_day = *seconds % 86400;
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", date.year, date.month, date.day, of_day / 3600,
                     of_day % 3600 / 60);
}

std::string vault_age_text(std::string_view timestamp, bool english, std::int64_t now) {
  const auto then = parse_vault_timestamp(timestamp);
  if (!then || *then <= 0) return localized_text(english, "agent-Vault-model-never");
  std::int64_t elapsed = 0;
  if (__builtin_sub_overflow(now, *then, &elapsed)) elapsed = std::numeric_limits<std::int64_t>::min();
  if (elapsed >= 86400) return fmt::format("{} {}", elapsed / 86400, localized_text(english, "agent-Vault-model-d-ago"));
  return localized_text(english, "agent-Vault-model-today");
}

std::string vault_age_text(std::string_view timestamp, bool english) {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  return vault_age_text(timestamp, english, std::max<std::int64_t>(now, 0));
}

bool VaultCategorySummary::has_category(std::string_view name) const {
  return std::any_of(categories.begin(), categories.end(), [&](const auto& pair) { return pair.first == name; });
}

VaultCategorySummary vault_category_summary(const std::vector<json>& entries) {
  VaultCategorySummary summary;
  for (const json& entry : entries) {
    if (ai_usable(entry)) ++summary.ai_usable_count;
    const std::string category = trimmed_category(entry);
    if (category.empty()) {
      ++summary.uncategorized_count;
      continue;
    }
    const auto it = std::find_if(summary.categories.begin(), summary.categories.end(),
                                 [&](const auto& pair) { return pair.first == category; });
    if (it != summary.categories.end())
      ++it->second;
    else
      summary.categories.emplace_back(category, 1);
  }
  // std::string compares as unsigned bytes, which is the UTF-8 text's byte order.
  std::sort(summary.categories.begin(), summary.categories.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  summary.total = entries.size();
  return summary;
}

bool vault_entry_matches(const VaultFilter& filter, const json& entry) {
  struct Match {
    const json& entry;
    bool operator()(const VaultFilterAll&) const { return true; }
    bool operator()(const VaultFilterAiUsable&) const { return ai_usable(entry); }
    bool operator()(const VaultFilterUncategorized&) const { return trimmed_category(entry).empty(); }
    bool operator()(const VaultFilterCategory& c) const { return trimmed_category(entry) == c.name; }
  };
  return std::visit(Match{entry}, filter);
}

void settle_vault_filter(VaultFilter& filter, const VaultCategorySummary& summary) {
  if (const auto* category = std::get_if<VaultFilterCategory>(&filter); category && !summary.has_category(category->name))
    filter = VaultFilterAll{};
}

std::vector<json> vault_filtered_entries(const VaultFilter& filter, const std::vector<json>& entries) {
  std::vector<json> kept;
  for (const json& entry : entries)
    if (vault_entry_matches(filter, entry)) kept.push_back(entry);
  return kept;
}

VaultEntryDraft new_vault_entry_draft(std::string_view username, std::string_view category, std::string_view note) {
  return VaultEntryDraft{std::string(username), std::string(category), std::string(note)};
}

}  // namespace zelt::panel
