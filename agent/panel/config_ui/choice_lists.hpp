// The choice lists of the configuration pages: one table of `ChoiceList` records (widget id, row
// label, default, entries, the text of the closed box) drawn by one function. An entry is selected
// when the bound text equals its value exactly; a pick stores a copy of the value; a bound text
// that matches no entry stays until the user picks one. Labels are message keys (a fixed text shows
// as written). Also the list edits of the agents page. GUI thread only, inside a frame.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace zelt::panel {

struct ChoiceEntry {
  std::string_view value;
  std::string_view label;
};

struct ChoiceList {
  std::string_view id;
  std::string_view row_label;
  std::string_view fallback;  // the bound text when the member is missing or not a text
  bool empty_is_fallback = false;
  std::span<const ChoiceEntry> entries;
  // The entry whose label the closed box shows (and which is highlighted, when `highlight_fallback`)
  // for a bound text that matches no entry; -1 shows the text as stored.
  int fallback_entry = -1;
  bool highlight_fallback = false;
  // When not empty, the closed box's text (as written) for a bound text that matches no entry.
  std::string_view unmatched_text = {};
};

// The lists, by the setting they edit.
namespace choices {
extern const ChoiceList kTerminalBackend, kMcpTransport, kSmtpTls, kImapTls, kApiSwitchMode, kToolTier, kTaskProfile,
    kPlanMode, kAgentTone, kFetchBackend, kSearchProvider, kGatewayToolExecution, kCapabilityTier, kReviewerMode,
    kDodLevel;
}

// The bound text of `list` from a member of the configuration (its default when missing, not a
// text, or empty where the list says so).
std::string choice_bound_text(const ChoiceList& list, const nlohmann::json* member);

// The text of the closed box for `bound`.
std::string choice_shown_text(bool english, const ChoiceList& list, std::string_view bound);

// One row: the label and the combo box; a pick changes `bound`. `id_suffix` tells apart the lists
// of one kind on one page (an index or an agent id).
void draw_choice_row(bool english, const ChoiceList& list, std::string& bound, std::string_view id_suffix = {});

// Reads the member `key` of `object`, draws the row and writes the text back, every frame.
void choice_member_row(bool english, const ChoiceList& list, nlohmann::json& object, std::string_view key);

// ASCII lower case, then "google"/"googlecse" → "google_cse", "duckduckgo" → "duck_duck_go",
// "semanticscholar" → "semantic_scholar".
std::string normalize_search_provider(std::string_view text);

// The agents page's list edits, each in place and order-keeping.
void remove_listed_strings(std::vector<std::string>& list, std::span<const std::string> remove);
void remove_objects_by_id(nlohmann::json& array, std::string_view id);
void remove_string_values(nlohmann::json& array, std::string_view text);

}  // namespace zelt::panel
