// What the panel holds of the agent's secret vault: the list entry read leniently from the agent's
// reply, the reference text of an entry, the texts derived from it (kind label, creation date, age
// of the last use), the category summary and the list filter, and the edit draft of an entry. The
// panel never opens the vault file; these are views of `/api/vault` replies. Pure functions; any
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace zelt::panel {

// One entry object of the list reply, each member with its default when missing or of another
// type.
struct VaultEntryView {
  std::string id, kind, source, created_at, last_hit_at, username, category, note;
  bool ai_usable = false;
  // "hit_count" when it is a positive integer, else 0.
  std::uint64_t hit_count = 0;
};
VaultEntryView read_vault_entry(const nlohmann::json& entry);

// The entries of a list reply: its "entries" array, or none for any other shape.
std::vector<nlohmann::json> vault_reply_entries(const nlohmann::json& reply);

// "{{secret:" + id + "}}": how the agent and the configuration name a value without holding it.
std::string vault_reference_text(std::string_view id);

// The label of a kind ("tool", "manual", "detected", "password", "generated", compared exactly);
// any other kind is shown as it is.
std::string vault_kind_label(std::string_view kind, bool english);

// A timestamp text (decimal seconds since 1970, blanks around allowed) as "YYYY-MM-DD HH:MM" in
// UTC; a text that is no positive number is given back unchanged.
std::string vault_date_text(std::string_view timestamp);

// How long ago a timestamp text was: "N " + the days-ago text from a whole day on, the today text
// below a day and for a time to come, the never text when it is no positive number. `now` is the
// current time in seconds since 1970; the one-argument form reads the system clock.
std::string vault_age_text(std::string_view timestamp, bool english, std::int64_t now);
std::string vault_age_text(std::string_view timestamp, bool english);

struct VaultCategorySummary {
  // Distinct trimmed non-empty categories with their counts, sorted by name in byte order.
  std::vector<std::pair<std::string, std::size_t>> categories;
  std::size_t total = 0;
  std::size_t ai_usable_count = 0;
  std::size_t uncategorized_count = 0;
  bool has_category(std::string_view name) const;
};
VaultCategorySummary vault_category_summary(const std::vector<nlohmann::json>& entries);

// Which entries a list shows.
struct VaultFilterAll {
  bool operator==(const VaultFilterAll&) const = default;
};
struct VaultFilterAiUsable {
  bool operator==(const VaultFilterAiUsable&) const = default;
};
struct VaultFilterUncategorized {
  bool operator==(const VaultFilterUncategorized&) const = default;
};
struct VaultFilterCategory {
  std::string name;
  bool operator==(const VaultFilterCategory&) const = default;
};
using VaultFilter = std::variant<VaultFilterAll, VaultFilterAiUsable, VaultFilterUncategorized, VaultFilterCategory>;

bool vault_entry_matches(const VaultFilter& filter, const nlohmann::json& entry);
// A category filter whose category no longer occurs in `summary` falls back to All.
void settle_vault_filter(VaultFilter& filter, const VaultCategorySummary& summary);
// The entries `filter` keeps, in their order.
std::vector<nlohmann::json> vault_filtered_entries(const VaultFilter& filter, const std::vector<nlohmann::json>& entries);

// The panel's edit copy of an entry's changeable texts.
struct VaultEntryDraft {
  std::string username, category, note;
  bool operator==(const VaultEntryDraft&) const = default;
};
VaultEntryDraft new_vault_entry_draft(std::string_view username, std::string_view category, std::string_view note);

// A timestamp text read as a signed 64-bit decimal (an optional single sign, digits, blanks around
// allowed); nothing for anything else.
std::optional<std::int64_t> parse_vault_timestamp(std::string_view text);

}  // namespace zelt::panel
